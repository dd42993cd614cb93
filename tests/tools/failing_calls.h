// Test helper: makes a system call of a load or a save fail (the way a failing
// disk, a lost network share or a short system makes it fail), throw
// std::bad_alloc (as an allocation there would), or lets something happen just
// before it (a sync tool replacing a file), through the table of calls in
// ledger/system_calls.h. Thread-safe: the folder is listed on a second thread
// at start-up.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "ledger/system_calls.h"

namespace test_files {

enum class Call {
  open,
  read,
  write,
  stat,
  lstat,
  fstat,
  fsync,
  fdatasync,
  linkat,
  rename,
  unlink,
  fchmod,
  fchown,
  readlink,
  opendir,
  readdir,
};

inline const char* call_name(Call call) {
  switch (call) {
    case Call::open:
      return "open";
    case Call::read:
      return "read";
    case Call::write:
      return "write";
    case Call::stat:
      return "stat";
    case Call::lstat:
      return "lstat";
    case Call::fstat:
      return "fstat";
    case Call::fsync:
      return "fsync";
    case Call::fdatasync:
      return "fdatasync";
    case Call::linkat:
      return "linkat";
    case Call::rename:
      return "rename";
    case Call::unlink:
      return "unlink";
    case Call::fchmod:
      return "fchmod";
    case Call::fchown:
      return "fchown";
    case Call::readlink:
      return "readlink";
    case Call::opendir:
      return "opendir";
    case Call::readdir:
      return "readdir";
  }
  return "?";
}

// One call as the program makes it: for the calls on an open file, the path
// is the one the system gives for it; for linkat and rename, the new name.
struct CallSite {
  Call call;
  std::string path;
  int flags = 0;           // of open, rename
  mode_t mode = 0;         // of open, fchmod
  std::string from = {};   // of linkat, rename
  bool directory = false;  // the call is on a directory
};

// The last part of a path: "accounting_data.json" of "/tmp/x/accounting_data.json".
inline std::string name_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Calls of the kind `call` on the file named `name` (the last part of its path).
inline std::function<bool(const CallSite&)> on(Call call, std::string name) {
  return [call, name = std::move(name)](const CallSite& site) {
    return site.call == call && !site.directory && name_of(site.path) == name;
  };
}

// Calls of the kind `call` on a directory (for open: to flush it, not to
// make a nameless file in it).
inline std::function<bool(const CallSite&)> on_directory(Call call) {
  return [call](const CallSite& site) {
    return site.call == call && site.directory && (site.flags & O_TMPFILE) != O_TMPFILE;
  };
}

// Calls of the kind `call` on a file whose name starts with `start`.
inline std::function<bool(const CallSite&)> on_names(Call call, std::string start) {
  return [call, start = std::move(start)](const CallSite& site) {
    return site.call == call && !site.directory && name_of(site.path).starts_with(start);
  };
}

// Every call of the kind `call` on a file (not a directory): the writes and
// flushes of the one new file a save makes, whatever its name.
inline std::function<bool(const CallSite&)> on_any(Call call) {
  return [call](const CallSite& site) { return site.call == call && !site.directory; };
}

// A Fault's error that makes the call throw std::bad_alloc instead.
constexpr int kOutOfMemory = -1;

// The `when`-th call that `matches` (every one, when `when` is 0) fails with
// `error`; or, with `error` 0, is made after `meanwhile` has run.
struct Fault {
  std::function<bool(const CallSite&)> matches;
  int error;
  int when = 1;
  std::function<void()> meanwhile = {};  // run just before that call
};

// While it lives, the calls its faults name fail; every other call is the
// system's own. Make one only while no load or save runs.
class FailingCalls {
 public:
  FailingCalls(std::function<bool(const CallSite&)> matches, int error, int when = 1)
      : FailingCalls(std::vector<Fault>{{std::move(matches), error, when}}) {}
  explicit FailingCalls(std::vector<Fault> faults)
      : faults_(std::move(faults)), matched_(faults_.size(), 0) {
    active().store(this);
    ledger::sys::Calls& calls = ledger::sys::calls();
    calls.open = [](const char* path, int flags, mode_t mode) {
      const bool directory = (flags & O_DIRECTORY) != 0;  // O_TMPFILE too
      if (act({Call::open, path, flags, mode, {}, directory})) return -1;
      return system().open(path, flags, mode);
    };
    calls.read = [](int fd, void* into, std::size_t size) -> ssize_t {
      if (act(on_fd(Call::read, fd))) return -1;
      return system().read(fd, into, size);
    };
    // A read at a given place is a read too.
    calls.pread = [](int fd, void* into, std::size_t size, off_t offset) -> ssize_t {
      if (act(on_fd(Call::read, fd))) return -1;
      return system().pread(fd, into, size, offset);
    };
    calls.write = [](int fd, const void* from, std::size_t size) -> ssize_t {
      if (act(on_fd(Call::write, fd))) return -1;
      return system().write(fd, from, size);
    };
    calls.stat = [](const char* path, struct stat* st) {
      if (act({Call::stat, path})) return -1;
      return system().stat(path, st);
    };
    calls.lstat = [](const char* path, struct stat* st) {
      if (act({Call::lstat, path})) return -1;
      return system().lstat(path, st);
    };
    calls.fstat = [](int fd, struct stat* st) {
      if (act(on_fd(Call::fstat, fd))) return -1;
      return system().fstat(fd, st);
    };
    calls.fsync = [](int fd) {
      if (act(on_fd(Call::fsync, fd))) return -1;
      return system().fsync(fd);
    };
    calls.fdatasync = [](int fd) {
      if (act(on_fd(Call::fdatasync, fd))) return -1;
      return system().fdatasync(fd);
    };
    calls.linkat = [](int from_dir, const char* from, int to_dir, const char* to, int flags) {
      if (act({Call::linkat, in(to_dir, to), 0, 0, in(from_dir, from)})) return -1;
      return system().linkat(from_dir, from, to_dir, to, flags);
    };
    calls.renameat2 = [](int from_dir, const char* from, int to_dir, const char* to,
                         unsigned flags) {
      if (act({Call::rename, in(to_dir, to), static_cast<int>(flags), 0, in(from_dir, from)}))
        return -1;
      return system().renameat2(from_dir, from, to_dir, to, flags);
    };
    calls.unlinkat = [](int dir, const char* path, int flags) {
      if (act({Call::unlink, in(dir, path), flags})) return -1;
      return system().unlinkat(dir, path, flags);
    };
    calls.fchmod = [](int fd, mode_t mode) {
      CallSite site = on_fd(Call::fchmod, fd);
      site.mode = mode;
      if (act(site)) return -1;
      return system().fchmod(fd, mode);
    };
    calls.fchown = [](int fd, uid_t owner, gid_t group) {
      if (act(on_fd(Call::fchown, fd))) return -1;
      return system().fchown(fd, owner, group);
    };
    calls.readlink = [](const char* path, char* into, std::size_t size) -> ssize_t {
      if (act({Call::readlink, path})) return -1;
      return system().readlink(path, into, size);
    };
    calls.opendir = [](const char* path) -> DIR* {
      if (act({Call::opendir, path, 0, 0, {}, true})) return nullptr;
      return system().opendir(path);
    };
    calls.readdir = [](DIR* listing) -> dirent* {
      // The end of a listing is told by errno left as it was: kept.
      const int before = errno;
      if (act({Call::readdir, path_of(::dirfd(listing)), 0, 0, {}, true})) return nullptr;
      errno = before;
      return system().readdir(listing);
    };
  }
  ~FailingCalls() {
    ledger::sys::calls() = ledger::sys::system_calls();
    active().store(nullptr);
  }
  FailingCalls(const FailingCalls&) = delete;
  FailingCalls& operator=(const FailingCalls&) = delete;

  // How many calls were made to fail (or to throw, or had something happen
  // before them).
  int failed() const {
    const std::lock_guard<std::mutex> hold(mutex_);
    return failed_;
  }

 private:
  static std::atomic<FailingCalls*>& active() {
    static std::atomic<FailingCalls*> active = nullptr;
    return active;
  }
  static const ledger::sys::Calls& system() { return ledger::sys::system_calls(); }

  // The path the system gives for the open file `fd`.
  static std::string path_of(int fd) {
    char path[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), path, sizeof path);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
  }

  // `path` as a call relative to the folder `dir` names it.
  static std::string in(int dir, const char* path) {
    if (dir == AT_FDCWD || path[0] == '/') return path;
    return path_of(dir) + "/" + path;
  }

  static CallSite on_fd(Call call, int fd) {
    struct stat st = {};
    const bool directory = system().fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    return {call, path_of(fd), 0, 0, {}, directory};
  }

  // Decides what becomes of the call `site`: true when it is to fail (errno
  // set); throws std::bad_alloc for kOutOfMemory.
  static bool act(const CallSite& site) {
    FailingCalls* self = active().load();
    if (self == nullptr) return false;
    int error = 0;
    std::function<void()> meanwhile;
    {
      const std::lock_guard<std::mutex> hold(self->mutex_);
      for (std::size_t i = 0; i < self->faults_.size(); ++i) {
        const Fault& fault = self->faults_[i];
        if (!fault.matches || !fault.matches(site)) continue;
        ++self->matched_[i];
        if (fault.when != 0 && self->matched_[i] != fault.when) continue;
        ++self->failed_;
        error = fault.error;
        meanwhile = fault.meanwhile;
        break;
      }
    }
    // Outside the lock: what happens meanwhile may make calls of its own.
    if (meanwhile) meanwhile();
    if (error == kOutOfMemory) throw std::bad_alloc();
    if (error == 0) return false;
    errno = error;
    return true;
  }

  mutable std::mutex mutex_;
  std::vector<Fault> faults_;
  std::vector<int> matched_;
  int failed_ = 0;
};

}  // namespace test_files
