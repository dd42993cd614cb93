#include "ledger/save_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "ledger/file_system.h"
#include "ledger/save_error.h"

namespace ledger {

namespace {

[[noreturn]] void fail(const std::string& path, int code, FileKind kind = FileKind::regular) {
  throw SaveError(SaveError::Stage::lock, code, path, kind);
}

// The permissions a new lock file gets: no more than the data file's.
mode_t lock_file_mode(const std::string& target) {
  struct stat st = {};
  if (::stat(target.c_str(), &st) == 0) return st.st_mode & 0666;
  return 0666;  // as the data file will get (the umask applies to both)
}

struct LockFile {
  int fd;
  bool created;  // by this call
};

// Opens the regular file at `path`, creating it when nothing is there, without
// following a link and without blocking on a FIFO or a device. Throws
// SaveError(lock) when something else is there or it cannot be opened.
LockFile open_lock_file(const std::string& path, mode_t mode) {
  constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
  for (;;) {
    struct stat st = {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      fail(path, 0, file_kind(st.st_mode));  // not opened: a device is never touched
    }
    bool created = true;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | kFlags, mode);
    if (fd < 0 && errno == EEXIST) {
      created = false;
      fd = ::open(path.c_str(), O_RDWR | kFlags);
      // A lock file left by a copy run by another user may be read-only to us;
      // flock takes a file open for reading as well.
      if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_RDONLY | kFlags);
    }
    if (fd < 0) {
      const int error = errno;
      // Gone or replaced between the looks: look again.
      if (error == EINTR || (!created && error == ENOENT)) continue;
      if (error == ELOOP) fail(path, 0, FileKind::link);
      fail(path, error);
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      const int error = errno;
      ::close(fd);
      if (!S_ISREG(st.st_mode)) fail(path, 0, file_kind(st.st_mode));
      fail(path, error);
    }
    return {fd, created};
  }
}

}  // namespace

SaveLock::SaveLock(const std::string& target, std::chrono::milliseconds patience,
                   const std::function<void()>& waiting, LockCall lock_call)
    : path_(target + ".lock") {
  if (lock_call == nullptr) lock_call = ::flock;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point give_up = Clock::now() + patience;
  const mode_t mode = lock_file_mode(target);
  bool told = false;
  for (;;) {
    const LockFile file = open_lock_file(path_, mode);
    if (lock_call(file.fd, LOCK_EX | LOCK_NB) == 0) {
      // The holder before us may have removed the file (and someone made a
      // new one) while we waited.
      if (file_system::still_named(file.fd, path_)) {
        struct stat st = {};
        fd_ = file.fd;
        remove_ = ::fstat(fd_, &st) == 0 && st.st_uid == ::geteuid();
        return;
      }
      ::close(file.fd);
      continue;
    }
    const int error = errno;
    if (error != EWOULDBLOCK && error != EINTR) {
      // A lock file made for nothing is not left in the user's folder.
      if (file.created && file_system::still_named(file.fd, path_)) ::unlink(path_.c_str());
      ::close(file.fd);
      fail(path_, error);
    }
    ::close(file.fd);
    if (error == EINTR) continue;
    if (Clock::now() >= give_up) throw SaveError(SaveError::Stage::busy, EWOULDBLOCK);
    if (!told && waiting) {
      told = true;
      waiting();
    }
    std::this_thread::sleep_for(kRetryPause);
  }
}

SaveLock::~SaveLock() {
  // Removed while still locked: whoever waits on this file finds, once it is
  // free, that it no longer has the name, and locks a new one.
  if (remove_ && file_system::still_named(fd_, path_)) ::unlink(path_.c_str());
  ::close(fd_);
}

}  // namespace ledger
