#include "ledger/save_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "ledger/save_error.h"

namespace ledger {

namespace {

int open_lock_file(const std::string& path) {
  constexpr int kFlags = O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY;
  for (;;) {
    int fd = ::open(path.c_str(), O_RDWR | kFlags, 0666);
    // A lock file left by a copy run by another user may be read-only to us.
    if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_RDONLY | kFlags, 0666);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

// True when the open file `fd` is still the one named `path`: the holder
// before us may have removed it (and someone made a new one) while we waited.
bool still_named(int fd, const std::string& path) {
  struct stat held = {}, named = {};
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

SaveLock::SaveLock(const std::string& target, std::chrono::milliseconds patience)
    : path_(target + ".lock") {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point give_up = Clock::now() + patience;
  for (;;) {
    const int fd = open_lock_file(path_);
    if (fd < 0) return;  // nothing can be locked here
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      if (still_named(fd, path_)) {
        fd_ = fd;
        return;
      }
      ::close(fd);
      continue;
    }
    const int error = errno;
    ::close(fd);
    if (error != EWOULDBLOCK && error != EINTR) return;  // no locks on this file system
    if (Clock::now() >= give_up) {
      throw SaveError(SaveError::Stage::busy, std::system_category().message(EWOULDBLOCK));
    }
    std::this_thread::sleep_for(kRetryPause);
  }
}

SaveLock::~SaveLock() {
  if (fd_ < 0) return;
  // Removed while still locked: whoever waits on this file finds, once it is
  // free, that it no longer has the name, and locks a new one.
  ::unlink(path_.c_str());
  ::close(fd_);
}

}  // namespace ledger
