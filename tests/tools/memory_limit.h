// Test helper: runs code in a child process whose address space is limited to
// what it uses now plus a margin, so that an allocation beyond the margin fails
// as it does on a machine short of memory.
#pragma once

#include <sys/resource.h>

#include <fstream>
#include <string>

#include "child_process.h"

namespace test_memory {

// True where an address-space limit can stand for short memory: not under
// AddressSanitizer or ThreadSanitizer, which reserve terabytes of address
// space for themselves.
inline bool limits_work() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return false;
#else
  return true;
#endif
#else
  return true;
#endif
}

// The process's address space in use now, in bytes.
inline unsigned long long address_space_in_use() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
  }
  return 0;
}

// Limits the address space of this process to what it uses now plus `margin`.
inline bool limit_address_space(unsigned long long margin) {
  const rlimit limit{address_space_in_use() + margin, RLIM_INFINITY};
  return address_space_in_use() != 0 && ::setrlimit(RLIMIT_AS, &limit) == 0;
}

// Runs `body` in a child process and returns its exit status (-1 when it died
// of a signal). The child exits with `body`'s result.
using test_files::in_child;

}  // namespace test_memory
