#include "ledger/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ledger/save_error.h"
#include "ledger/system_calls.h"

namespace ledger::file_system {

namespace {

// How much of a new file is written before it is started on its way to disk.
constexpr std::size_t kWritebackStep = std::size_t{1} << 20;

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = sys::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// A name of this process's own: "<pid>-<n>", a new n at every call.
std::string own_number() {
  static std::atomic<unsigned> counter = 0;
  return std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

FileIdentity identity_of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::uint64_t>(st.st_size),
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

Look look_of(const struct stat& st) {
  const bool regular = S_ISREG(st.st_mode);
  return {identity_of(st), regular, regular && st.st_uid == ::geteuid() && st.st_nlink == 1};
}

// Gives the new file `fd` the owner and group of `kept` where the process may
// give them (a save run by root must not take a file away from its owner),
// then the mode `mode`. When the group cannot be given, the file would be open
// to a group the kept file was not shared with: it gets its owner's bits
// alone. False with errno set when the mode cannot be given.
bool give_owner_and_mode(int fd, const struct stat& kept, mode_t mode) {
  bool group_kept = kept.st_gid == ::getegid();
  if (kept.st_uid != ::geteuid() || !group_kept) {
    // The owner may be out of reach (only root gives files away) while the
    // group is not (any member of it may give it).
    group_kept = sys::fchown(fd, kept.st_uid, kept.st_gid) == 0 ||
                 sys::fchown(fd, static_cast<uid_t>(-1), kept.st_gid) == 0;
  }
  if (!group_kept) mode &= ~static_cast<mode_t>(S_IRWXG | S_IRWXO);
  return sys::fchmod(fd, mode) == 0;
}

// Copies `from` into a new file `to`, which must not exist yet, with the
// permissions of `from` and, where the process may give them, its owner and
// group. Flushed to disk. Returns the copy, open; on failure an invalid
// descriptor with errno set, and then `to` is not left.
FileDescriptor copy_to_new_file(const std::string& from, const std::string& to) {
  FileDescriptor in(sys::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!in.valid()) return in;
  struct stat kept = {};
  if (sys::fstat(in.get(), &kept) != 0) return FileDescriptor(-1);
  if (!S_ISREG(kept.st_mode)) {
    errno = EINVAL;
    return FileDescriptor(-1);
  }
  // Readable by its owner alone until it has the rights of the file it keeps.
  FileDescriptor out(sys::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!out.valid()) return out;
  char buffer[1 << 16];
  bool ok = true;
  for (;;) {
    const ssize_t n = sys::read(in.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    if (!write_all(out.get(), {buffer, static_cast<std::size_t>(n)})) {
      ok = false;
      break;
    }
  }
  if (ok && !give_owner_and_mode(out.get(), kept, kept.st_mode & 07777)) ok = false;
  if (ok && sys::fsync(out.get()) != 0) ok = false;
  if (!ok) {
    const int error = errno;
    sys::unlink(to.c_str());
    errno = error;
    return FileDescriptor(-1);
  }
  return out;
}

// The name a new file takes for the moment before it replaces the data file:
// "<data file>.saving". A save killed in that moment leaves at most this one
// file, which the next save removes; when anything else holds the name (a
// directory, a link, another user's file), a save takes a name of its own,
// "<data file>.saving-<pid>-<n>", and leaves what is there alone.
constexpr char kSavingSuffix[] = ".saving";

// A new file of this save, open as `fd`, and the name it has, if any.
struct NewFile {
  FileDescriptor fd;
  std::string name;  // empty while the file is nameless
};

// True when `name` holds what a killed save of this user left: a regular file
// of this user with no other name.
bool is_own_leftover(const std::string& name) {
  const std::optional<Look> look = look_at(name);
  return look && look->own_single_file;
}

// Gives a name beside `target` to the new file by calling `make_name` (which
// sets errno) with each name in turn until one was free: "<target>.saving"
// first, freed of a leftover of a killed save, then names of this save's own.
// Returns the name, or nothing with errno set.
template <class MakeName>
std::optional<std::string> take_fresh_name(const std::string& target, MakeName make_name) {
  std::string usual = target + kSavingSuffix;
  if (make_name(usual)) return usual;
  if (errno != EEXIST) return std::nullopt;
  if (is_own_leftover(usual) && sys::unlink(usual.c_str()) == 0 && make_name(usual)) return usual;
  for (int tries = 0; tries < 1000; ++tries) {
    std::string own = usual + "-" + own_number();
    if (make_name(own)) return own;
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

// Closes `file` on a thread of its own, which is not waited for; here where no
// thread can be had. Nothing is told: a close of a file only read decides
// nothing.
void close_beside(FileDescriptor file) {
  if (!file.valid()) return;
  const int fd = file.release();
  try {
    std::thread([fd] { ::close(fd); }).detach();
  } catch (...) {
    ::close(fd);
  }
}

// Writes what `produce` gives to `fd`, a new file readable by its owner alone,
// fsynced, after giving it the owner and permissions it must have
// (replace_file); sets `hash` to the hash of the bytes written. False with
// errno set on failure.
bool fill_new_file(int fd, const Producer& produce, const struct stat* replaced,
                   ContentHash& hash) {
  ContentHasher hasher;
  if (replaced != nullptr) {
    // The replaced file's owner; then its permissions, but never so that its
    // owner could not read it back. A new file that cannot be given them would
    // be more readable than the one it replaces: the save stops instead.
    if (!give_owner_and_mode(fd, *replaced, (replaced->st_mode & 07777) | S_IRUSR | S_IWUSR))
      return false;
  } else {
    // What a new file gets here. Should the file system refuse it, the file
    // stays private to its owner, which loses nothing.
    (void)sys::fchmod(fd, new_file_mode());
  }
  std::size_t written = 0;
  std::size_t started = 0;
  const auto write_piece = [fd, &hasher, &written, &started](std::string_view piece) {
    if (!write_all(fd, piece)) return false;
    hasher.add(piece);
    written += piece.size();
#if defined(__linux__)
    // Each MiB written is started on its way to the disk at once, so that the
    // flush at the end has little left to wait for. Only the flush tells
    // whether the bytes are on disk: this asks, and is not told.
    if (written - started >= kWritebackStep) {
      (void)::sync_file_range(fd, static_cast<off_t>(started),
                              static_cast<off_t>(written - started), SYNC_FILE_RANGE_WRITE);
      started = written;
    }
#endif
    return true;
  };
  if (!produce(write_piece) || sys::fdatasync(fd) != 0) return false;
  hash = hasher.hash();
  return true;
}

// Removes `name` if it is still the file open as `fd`: never what someone put
// in its place.
void remove_own(const std::string& name, int fd) {
  const int error = errno;
  if (still_named(fd, name)) sys::unlink(name.c_str());
  errno = error;
}

// Writes what `produce` gives to a temporary file beside `target`, fsynced,
// and gives it a name of its own (take_fresh_name). The file is made readable
// by its owner alone and given its permissions only then (fill_new_file), so
// that no one else can open it in the moment between. It stays nameless while
// it is written where the system allows (O_TMPFILE), so that a kill mid-write
// leaves nothing. Nothing on failure, with errno set, and then nothing of this
// save is left.
std::optional<NewFile> stage_new_file(const std::string& target, const Producer& produce,
                                      const struct stat* replaced, ContentHash& hash) {
  const std::string dir = folder_of(target);
  {
    FileDescriptor fd(sys::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (fd.valid()) {
      if (!fill_new_file(fd.get(), produce, replaced, hash)) return std::nullopt;
      const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
      auto name = take_fresh_name(target, [&](const std::string& candidate) {
        return sys::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(),
                           AT_SYMLINK_FOLLOW) == 0;
      });
      if (name) return NewFile{std::move(fd), std::move(*name)};
      // No /proc to name it through: write it again under its name.
      if (errno != ENOENT) return std::nullopt;
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      return std::nullopt;
    }
  }
  FileDescriptor fd(-1);
  auto name = take_fresh_name(target, [&](const std::string& candidate) {
    fd = FileDescriptor(
        sys::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    return fd.valid();
  });
  if (!name) return std::nullopt;
  bool filled = false;
  try {
    filled = fill_new_file(fd.get(), produce, replaced, hash);
  } catch (...) {
    // What the producer threw (out of memory) leaves no file behind either.
    remove_own(*name, fd.get());
    throw;
  }
  if (filled) return NewFile{std::move(fd), std::move(*name)};
  remove_own(*name, fd.get());
  return std::nullopt;
}

}  // namespace

ReadOutcome outcome_of_failure(int error) {
  switch (error) {
    case ENOENT:
      return ReadOutcome::missing;
    case EACCES:        // no right to read it, or to reach it
    case EPERM:         // the same, from a security module
    case ELOOP:         // a loop of links, or a link where none may be
    case ENOTDIR:       // a part of its path is no directory
    case ENAMETOOLONG:  // its path, with the links followed, is too long
    case EOVERFLOW:     // too large to be described to this program
    case EFBIG:
      return ReadOutcome::unusable;
    default:
      return ReadOutcome::failed;
  }
}

OpenedFile open_regular_file(const std::string& path) {
  const auto failure = [] {
    const int error = errno;
    return OpenedFile{outcome_of_failure(error), error};
  };
  // Anything but a regular file is refused before it is opened: opening a
  // device can act on it.
  struct stat named = {};
  if (sys::stat(path.c_str(), &named) != 0) return failure();
  if (!S_ISREG(named.st_mode)) return {ReadOutcome::unusable};
  // O_NONBLOCK: a FIFO put at the path meanwhile must not hang the start-up.
  FileDescriptor fd(sys::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.valid()) return failure();
  struct stat st = {};
  if (sys::fstat(fd.get(), &st) != 0) return failure();
  if (!S_ISREG(st.st_mode)) return {ReadOutcome::unusable};
  if (static_cast<unsigned long long>(st.st_size) >= std::numeric_limits<std::uint32_t>::max())
    return {ReadOutcome::unusable};
  return {ReadOutcome::read, 0, ReadableFile{std::move(fd), static_cast<std::size_t>(st.st_size)}};
}

std::optional<Stamp> stamp_of(const std::string& path) {
  struct stat st = {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return Stamp{identity_of(st),
               static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
}

std::optional<Look> look_at(const std::string& path) {
  struct stat st = {};
  if (sys::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return look_of(st);
}

std::optional<Look> look_at(int fd) {
  struct stat st = {};
  if (sys::fstat(fd, &st) != 0) return std::nullopt;
  return look_of(st);
}

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string beside(const std::string& path, std::string_view name) {
  const std::size_t slash = path.rfind('/');
  std::string in_folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  return in_folder.append(name);
}

int flush_folder(const std::string& folder) noexcept {
  const FileDescriptor directory(sys::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory.valid()) return errno;
  if (sys::fsync(directory.get()) == 0 || errno == EINVAL) return 0;
  return errno;
}

std::optional<std::vector<std::string>> list_folder_of(const std::string& path) {
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(sys::opendir(folder_of(path).c_str()),
                                                    ::closedir);
  if (!listing) return std::nullopt;
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = sys::readdir(listing.get());
    if (entry == nullptr) {
      if (errno != 0) return std::nullopt;
      return names;
    }
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
}

FileDescriptor open_for_reading(const std::string& path) {
  return FileDescriptor(
      sys::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
}

bool still_named(int fd, const std::string& name) {
  const std::optional<Look> opened = look_at(fd);
  const std::optional<Look> named = opened ? look_at(name) : std::nullopt;
  return named && same_file(opened->identity, named->identity);
}

bool remove_if_unchanged(const std::string& path, const FileIdentity& read,
                         const ContentHash& hash) noexcept {
  try {
    const std::string aside = path + std::string(kRemovingSuffix) + own_number();
    // Out of the way first: from here on no one else's file can take its place
    // under this name. Where the file system cannot rename without replacing,
    // nothing is renamed, and the file stays.
    if (sys::rename(path.c_str(), aside.c_str(), RENAME_NOREPLACE) != 0) return false;
    bool same = false;
    {
      FileDescriptor fd(
          sys::open(aside.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
      const std::optional<Look> opened = fd.valid() ? look_at(fd.get()) : std::nullopt;
      if (opened && opened->own_single_file && opened->identity == read) {
        auto left = static_cast<std::size_t>(read.size);
        ContentHasher hasher;
        same = hash_rest(fd.get(), left, hasher) && hasher.hash() == hash &&
               still_named(fd.get(), aside);
      }
    }
    if (same && sys::unlink(aside.c_str()) == 0) return true;
    // Not what was read, or it could not be told: back where it was, but never
    // over what took that name meanwhile (it then keeps the name it has).
    const int error = errno;
    sys::rename(aside.c_str(), path.c_str(), RENAME_NOREPLACE);
    errno = error;
    return false;
  } catch (...) {
    // Out of memory: the file stays (under one of its two names).
    errno = ENOMEM;
    return false;
  }
}

std::optional<bool> regular_file_at(const std::string& path) {
  struct stat st = {};
  if (sys::stat(path.c_str(), &st) == 0) return S_ISREG(st.st_mode);
  if (outcome_of_failure(errno) == ReadOutcome::failed) return std::nullopt;
  return false;
}

ParallelHash hash_in_parallel(int fd, std::size_t size) {
  constexpr std::size_t kBlock = ContentHasher::kBlock;
  // Below this the threads' start costs about what they save.
  constexpr std::size_t kWorthIt = 4 * kBlock;
  constexpr unsigned kMostThreads = 4;  // the calling one among them
  if (size < kWorthIt) return {ParallelHash::Outcome::declined};
  const std::size_t count = (size + kBlock - 1) / kBlock;
  std::vector<ContentHash> blocks(count);
  std::atomic<std::size_t> next = 0;
  std::atomic<bool> stop = false;
  std::mutex mutex;
  ParallelHash::Outcome outcome = ParallelHash::Outcome::hashed;
  int error = 0;
  std::exception_ptr thrown;
  const auto end_with = [&](ParallelHash::Outcome why, int why_error, std::exception_ptr e) {
    const std::lock_guard<std::mutex> hold(mutex);
    if (outcome == ParallelHash::Outcome::hashed) {
      outcome = why;
      error = why_error;
      thrown = std::move(e);
    }
    stop = true;
  };
  // Each thread takes the next block in turn until none is left.
  const auto hash_blocks = [&]() noexcept {
    try {
      const auto buffer = std::make_unique_for_overwrite<char[]>(kBlock);
      for (std::size_t b = next++; b < count && !stop; b = next++) {
        const std::size_t at = b * kBlock;
        const std::size_t length = std::min(kBlock, size - at);
        std::size_t got = 0;
        while (got < length) {
          const ssize_t n =
              sys::pread(fd, buffer.get() + got, length - got, static_cast<off_t>(at + got));
          if (n < 0 && errno == EINTR) continue;
          if (n < 0) {
            end_with(ParallelHash::Outcome::failed, errno, nullptr);
            return;
          }
          if (n == 0) {  // fewer bytes than were there a moment ago: read from the start
            end_with(ParallelHash::Outcome::declined, 0, nullptr);
            return;
          }
          got += static_cast<std::size_t>(n);
        }
        blocks[b] = ContentHasher::of_block({buffer.get(), length});
      }
    } catch (...) {
      end_with(ParallelHash::Outcome::failed, ENOMEM, std::current_exception());
    }
  };
  std::vector<std::thread> helpers;
  // hardware_concurrency is 0 when not known: no thread beside the calling one.
  const std::size_t most = std::min<std::size_t>(std::thread::hardware_concurrency(), kMostThreads);
  const std::size_t threads = std::min(most, count / 2);
  const std::size_t wanted = threads > 0 ? threads - 1 : 0;
  helpers.reserve(wanted);
  for (std::size_t i = 0; i < wanted; ++i) {
    try {
      helpers.emplace_back(hash_blocks);
    } catch (...) {  // no thread to be had (std::system_error), or no memory for one
      break;
    }
  }
  if (helpers.empty()) return {ParallelHash::Outcome::declined};
  hash_blocks();
  for (std::thread& helper : helpers) helper.join();
  if (thrown) std::rethrow_exception(thrown);
  if (outcome != ParallelHash::Outcome::hashed) return {outcome, error};
  return {ParallelHash::Outcome::hashed, 0, ContentHasher::of_blocks(blocks)};
}

std::ptrdiff_t read_up_to(int fd, char* into, std::size_t room, std::size_t& left) {
  if (left == 0) return 0;
  for (;;) {
    const ssize_t n = sys::read(fd, into, std::min(room, left));
    if (n < 0 && errno == EINTR) continue;
    if (n > 0) left -= static_cast<std::size_t>(n);
    return n;
  }
}

std::string resolve_links(const std::string& path) {
  std::string target = path;
  for (int hops = 0; hops < 40; ++hops) {
    char link[4096];
    const ssize_t n = sys::readlink(target.c_str(), link, sizeof link);
    // Not a link, or nothing there.
    if (n < 0 && (errno == EINVAL || errno == ENOENT)) return target;
    if (n < 0) throw SaveError(SaveError::Stage::read, errno, target);
    if (static_cast<std::size_t>(n) == sizeof link) {
      throw SaveError(SaveError::Stage::write, ENAMETOOLONG, target);
    }
    std::string next(link, static_cast<std::size_t>(n));
    // A relative link leads to a path in its own folder.
    target = next.front() == '/' ? std::move(next) : beside(target, next);
  }
  throw SaveError(SaveError::Stage::write, ELOOP, path);
}

std::optional<struct stat> require_regular_file(const std::string& target) {
  struct stat st = {};
  if (sys::lstat(target.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::nullopt;
    throw SaveError(SaveError::Stage::read, errno, target);
  }
  if (!S_ISREG(st.st_mode)) {
    throw SaveError(SaveError::Stage::write, 0, target, file_kind(st.st_mode));
  }
  return st;
}

Replaced replace_file(const std::string& target, const Producer& produce) {
  const std::optional<struct stat> existing = require_regular_file(target);
  // Made before the rename: after it, nothing may fail but the fsync itself.
  const std::string folder = folder_of(target);
  Replaced replaced;
  auto staged = stage_new_file(target, produce, existing ? &*existing : nullptr, replaced.hash);
  if (!staged) throw SaveError(SaveError::Stage::write, errno);
  // The replaced file is held open over the rename, so that the rename only
  // takes its name; freeing its pages (some milliseconds for a large file)
  // is left to its last close, on a thread of its own (close_beside).
  FileDescriptor old_file(
      existing ? sys::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK) : -1);
  if (sys::rename(staged->name.c_str(), target.c_str()) != 0) {
    const int error = errno;
    remove_own(staged->name, staged->fd.get());
    throw SaveError(SaveError::Stage::write, error);
  }
  close_beside(std::move(old_file));
  // The rename itself reaches the disk with the folder. The new file is in
  // place either way: a failure here is told, not undone.
  replaced.directory_not_flushed = flush_folder(folder);
  return replaced;
}

mode_t new_file_mode() {
  // The umask can only be read by setting it. It is set to 077 meanwhile, so
  // that a file another thread may create in that moment is made more private,
  // never more open.
  const mode_t mask = ::umask(S_IRWXG | S_IRWXO);
  ::umask(mask);
  return 0666 & ~mask;
}

void remove_leftovers(const std::string& target, const std::vector<std::string>& names) {
  const std::string data_file = name_of(target);
  for (const std::string& name : names) {
    if (!is_own_numbered_name(name, data_file, ".saving-")) continue;
    const std::string path = beside(target, name);
    if (is_own_leftover(path)) sys::unlink(path.c_str());
  }
}

bool keep_copy(const std::string& from, const std::string& to) {
  // A hard link keeps the very bytes without copying; it follows a symbolic
  // link so that the copy holds the file the link leads to.
  FileDescriptor copy(-1);
  if (sys::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    if (errno == EEXIST) return false;
    copy = copy_to_new_file(from, to);
    if (!copy.valid()) return false;
  }
  // The copy's name is on disk before the file it keeps is replaced. When it
  // cannot be put there, the file is not replaced, and the name goes again.
  const int error = flush_folder(folder_of(to));
  if (error == 0) return true;
  if (copy.valid()) {
    remove_own(to, copy.get());
  } else {
    // The link: removed while it still is the file it keeps.
    const FileDescriptor original(
        sys::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (original.valid()) remove_own(to, original.get());
  }
  errno = error;
  return false;
}

}  // namespace ledger::file_system
