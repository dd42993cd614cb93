#include "json/populated_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>

namespace json {

namespace {

// Smaller blocks are left to fault: the call would cost more than it saves.
constexpr std::size_t kWorthPopulating = 1 << 20;

}  // namespace

void* PopulatedMemory::do_allocate(std::size_t bytes, std::size_t alignment) {
  void* block = ::operator new(bytes, std::align_val_t(alignment));
#if defined(__linux__)
  if (bytes >= kWorthPopulating) {
#ifndef MADV_POPULATE_WRITE
    constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14
#endif
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<std::uintptr_t>(block) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(block) + bytes) / page * page;
    if (begin < end) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
  }
#endif
  return block;
}

void PopulatedMemory::do_deallocate(void* block, std::size_t bytes, std::size_t alignment) {
  (void)bytes;  // clang declares the sized form only with -fsized-deallocation
  ::operator delete(block, std::align_val_t(alignment));
}

}  // namespace json
