#include "ledger/system_calls.h"

#include <stdio.h>  // NOLINT(modernize-deprecated-headers): renameat2() is glibc's, declared there
#include <unistd.h>

namespace ledger::sys {

namespace {

int open_file(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}

}  // namespace

const Calls& system_calls() {
  static const Calls system{open_file, ::read,   ::pread,     ::write,   ::stat,      ::lstat,
                            ::fstat,   ::fsync,  ::fdatasync, ::linkat,  ::renameat2, ::unlinkat,
                            ::fchmod,  ::fchown, ::readlink,  ::opendir, ::readdir};
  return system;
}

Calls& calls() {
  static Calls in_use = system_calls();
  return in_use;
}

}  // namespace ledger::sys
