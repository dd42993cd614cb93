#include "ledger/data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <limits>
#include <memory>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>

#include "json/reader.h"
#include "json/writer.h"
#include "ledger/operations.h"
#include "ledger/save_lock.h"

namespace ledger {

namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

std::string system_reason(int error) {
  return std::system_category().message(error);
}

// Opens the regular file at `path` for reading. Returns nothing on any
// failure; `missing` tells whether nothing exists there.
std::optional<std::pair<FileDescriptor, std::size_t>> open_regular_file(const std::string& path,
                                                                        bool& missing) {
  // O_NONBLOCK: a FIFO planted at the path must not hang the start-up.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  missing = !fd.valid() && errno == ENOENT;
  if (!fd.valid()) return std::nullopt;
  struct stat st = {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (static_cast<unsigned long long>(st.st_size) >= std::numeric_limits<std::uint32_t>::max())
    return std::nullopt;
  return std::pair{std::move(fd), static_cast<std::size_t>(st.st_size)};
}

// Reads up to `room` bytes of `fd` into `into`, never beyond the `left` bytes
// still wanted, which it counts down. Returns how many, 0 at the end (or once
// `left` is 0), negative on a failure.
std::ptrdiff_t read_up_to(int fd, char* into, std::size_t room, std::size_t& left) {
  for (;;) {
    const ssize_t n = ::read(fd, into, std::min(room, left));
    if (n < 0 && errno == EINTR) continue;
    if (n > 0) left -= static_cast<std::size_t>(n);
    return n;
  }
}

// What is at a path now, seen by its bytes alone.
struct Glance {
  bool missing = false;
  std::optional<ContentHash> hash;  // nothing when it cannot be read whole
};

// Reads the rest of `fd`, up to the `left` bytes still wanted, into `hasher`.
// False when it cannot be read.
bool hash_rest(int fd, std::size_t& left, ContentHasher& hasher) {
  constexpr std::size_t kPiece = 1 << 18;
  const auto buffer = std::make_unique<char[]>(kPiece);
  for (;;) {
    const std::ptrdiff_t n = read_up_to(fd, buffer.get(), kPiece, left);
    if (n < 0) return false;
    if (n == 0) return true;
    hasher.add({buffer.get(), static_cast<std::size_t>(n)});
  }
}

Glance glance_at(const std::string& path) {
  Glance glance;
  auto file = open_regular_file(path, glance.missing);
  ContentHasher hasher;
  if (file && hash_rest(file->first.get(), file->second, hasher)) glance.hash = hasher.hash();
  return glance;
}

// Lengths of the two lists of `doc`: what a later save counts new records from.
std::pair<std::size_t, std::size_t> list_lengths(const json::Document& doc) {
  return {operation_list(doc.root(), kIncome).size(), operation_list(doc.root(), kExpense).size()};
}

std::string local_timestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d_%H-%M-%S", &local);
  return text;
}

// Copies `from` into a new file `to`, which must not exist yet. Sets errno on failure.
bool copy_to_new_file(const std::string& from, const std::string& to) {
  FileDescriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!in.valid()) return false;
  FileDescriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!out.valid()) return false;
  char buffer[1 << 16];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    for (ssize_t written = 0; ok && written < n;) {
      const ssize_t w = ::write(out.get(), buffer + written, static_cast<std::size_t>(n - written));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0)
        ok = false;
      else
        written += w;
    }
    if (!ok) break;
  }
  if (ok && ::fsync(out.get()) != 0) ok = false;
  if (!ok) {
    const int error = errno;
    ::unlink(to.c_str());
    errno = error;
  }
  return ok;
}

// Suffix of the name a new file takes for the moment before it replaces the
// data file. A fixed name: a save killed in that moment leaves at most this one
// file, which the next save removes.
constexpr char kSavingSuffix[] = ".saving";

// Where a save writes: the file at the end of a chain of symbolic links, so that
// the links stay and their target gets the new content.
std::string resolve_links(const std::string& path) {
  std::string target = path;
  for (int hops = 0; hops < 40; ++hops) {
    char link[4096];
    const ssize_t n = ::readlink(target.c_str(), link, sizeof link);
    // Not a link, or nothing there.
    if (n < 0 && (errno == EINVAL || errno == ENOENT)) return target;
    if (n < 0) throw SaveError(SaveError::Stage::write, system_reason(errno));
    if (static_cast<std::size_t>(n) == sizeof link) {
      throw SaveError(SaveError::Stage::write, system_reason(ENAMETOOLONG));
    }
    std::string next(link, static_cast<std::size_t>(n));
    const std::size_t slash = target.rfind('/');
    if (next.front() != '/' && slash != std::string::npos) next.insert(0, target, 0, slash + 1);
    target = std::move(next);
  }
  throw SaveError(SaveError::Stage::write, system_reason(ELOOP));
}

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Writes the document `root` to a new file in `dir`, flushed to disk, and gives
// it the name `temporary`. The text goes to the file piece by piece as it is
// made, so no copy of the whole text is held in memory. The file stays nameless while it is written
// where the system allows (O_TMPFILE), so that a kill mid-write leaves nothing. False with errno
// set on failure, and then nothing is left at `temporary`.
bool stage_new_file(const std::string& dir, const std::string& temporary, const json::Node& root,
                    const struct stat* replaced, ContentHash& hash) {
  const auto fill = [&](int fd) {
    ContentHasher hasher;
    if (replaced != nullptr) {
      // The replaced file's owner, where the process may give it (a save run
      // by root must not take the file away from its owner); then its
      // permissions, but never so that its owner could not read it back.
      if (replaced->st_uid != ::geteuid() || replaced->st_gid != ::getegid())
        (void)::fchown(fd, replaced->st_uid, replaced->st_gid);
      ::fchmod(fd, (replaced->st_mode & 07777) | S_IRUSR | S_IWUSR);
    }
    off_t written = 0;
    off_t started = 0;  // of the bytes whose way to disk has been started
    const auto write_piece = [fd, &written, &started, &hasher](std::string_view piece) {
      if (!write_all(fd, piece)) return false;
      hasher.add(piece);
      written += static_cast<off_t>(piece.size());
      // Start writing what is new to disk, a megabyte or more at a time (less
      // often costs the final flush more waiting, more often costs more
      // calls), while the next pieces are made.
      constexpr off_t kWritebackStep = off_t{1} << 20;
      if (written - started >= kWritebackStep) {
        ::sync_file_range(fd, started, written - started, SYNC_FILE_RANGE_WRITE);
        started = written;
      }
      return true;
    };
    if (!json::write_json(root, write_piece) || ::fdatasync(fd) != 0) return false;
    hash = hasher.hash();
    return true;
  };
  {
    FileDescriptor fd(::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (fd.valid()) {
      if (!fill(fd.get())) return false;
      const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return true;
      // No /proc to name it through: write it again under its name.
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      return false;
    }
  }
  FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!fd.valid()) return false;
  if (fill(fd.get())) return true;
  const int error = errno;
  ::unlink(temporary.c_str());
  errno = error;
  return false;
}

}  // namespace

LoadResult read_data_file(const std::string& path) {
  try {
    bool missing = false;
    auto file = open_regular_file(path, missing);
    if (!file)
      return {json::Document::fresh(), missing ? LoadStatus::missing : LoadStatus::unreadable};
    // The text is parsed as it is read, a few hundred kilobytes at a time. At
    // most the size the file had when opened is read: a file that shrinks
    // meanwhile gives what is there.
    const int fd = file->first.get();
    std::size_t left = file->second;
    bool failed = false;
    ContentHasher hasher;
    const json::ReadSome read_some = [&](char* into, std::size_t room) -> std::ptrdiff_t {
      const std::ptrdiff_t n = read_up_to(fd, into, room, left);
      if (n > 0) hasher.add({into, static_cast<std::size_t>(n)});
      failed = failed || n < 0;
      return n;
    };
    auto doc = json::parse_json(read_some, file->second);
    if (!doc || !has_ledger_shape(doc->root())) {
      // The bytes of a file that could be read whole tell a later save
      // whether it is still the same file.
      std::optional<ContentHash> hash;
      if (!failed && hash_rest(fd, left, hasher)) hash = hasher.hash();
      return {json::Document::fresh(), LoadStatus::unreadable, hash};
    }
    return {std::move(*doc), LoadStatus::loaded, hasher.hash()};
  } catch (const std::bad_alloc&) {
    return {json::Document::fresh(), LoadStatus::out_of_memory};
  } catch (const std::exception&) {
    return {json::Document::fresh(), LoadStatus::unreadable};
  }
}

namespace {

// Writes the document `root` over the file `target` (links already followed);
// returns the hash of the bytes written.
ContentHash write_file(const json::Node& root, const std::string& target) {
  const std::string dir = directory_of(target);
  const std::string temporary = target + kSavingSuffix;

  // A leftover of a save that was killed between naming and renaming its file.
  ::unlink(temporary.c_str());
  struct stat existing = {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  ContentHash hash;
  if (!stage_new_file(dir, temporary, root, exists ? &existing : nullptr, hash)) {
    throw SaveError(SaveError::Stage::write, system_reason(errno));
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    throw SaveError(SaveError::Stage::write, system_reason(error));
  }
  // The rename itself reaches the disk with the directory.
  FileDescriptor directory(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.valid()) ::fsync(directory.get());
  return hash;
}

// Appends to `to` the records of `from`'s lists beyond the first `incomes`
// and `expenses`.
void append_new_records(const json::Document& from, std::size_t incomes, std::size_t expenses,
                        json::Document& to) {
  for (const auto& [list, known] : {std::pair{kIncome, incomes}, std::pair{kExpense, expenses}}) {
    const auto records = operation_list(from.root(), list);
    for (std::size_t i = known; i < records.size(); ++i) {
      append_to_list(to, list, to.copy_of(records[i]));
    }
  }
}

}  // namespace

void write_data_file(const json::Document& doc, const std::string& path) {
  write_file(doc.root(), resolve_links(path));
}

std::optional<std::string> preserve_unreadable_file(const std::string& path) {
  struct stat st = {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;

  const std::size_t slash = path.rfind('/');
  const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot <= name_start) dot = path.size();
  const std::string stem = path.substr(0, dot) + ".unreadable-" + local_timestamp();
  const std::string extension = path.substr(dot);

  for (int n = 1; n < 10000; ++n) {
    std::string copy = stem;
    if (n > 1) copy.append("-").append(std::to_string(n));
    copy += extension;
    // A hard link keeps the very bytes without copying; it follows a symbolic
    // link so that the copy holds the file the save is about to replace.
    if (::linkat(AT_FDCWD, path.c_str(), AT_FDCWD, copy.c_str(), AT_SYMLINK_FOLLOW) == 0)
      return copy;
    if (errno == EEXIST) continue;
    if (copy_to_new_file(path, copy)) return copy;
    if (errno == EEXIST) continue;
    throw SaveError(SaveError::Stage::preserve_unreadable, system_reason(errno));
  }
  throw SaveError(SaveError::Stage::preserve_unreadable, system_reason(EEXIST));
}

json::Document DataFile::load() {
  LoadResult result = read_data_file(path_);
  status_ = result.status;
  seen_ = status_ == LoadStatus::loaded    ? Seen::usable
          : status_ == LoadStatus::missing ? Seen::nothing
                                           : Seen::unusable;
  seen_hash_ = result.hash;
  std::tie(known_incomes_, known_expenses_) = list_lengths(result.document);
  return std::move(result.document);
}

void DataFile::save(json::Document& doc) {
  // Other copies waiting for the lock try every kRetryPause: one that saves
  // again the moment it has saved lets them have their turn first.
  std::this_thread::sleep_until(last_save_end_ + 3 * SaveLock::kRetryPause);
  struct MarkEnd {
    std::chrono::steady_clock::time_point& end;
    ~MarkEnd() { end = std::chrono::steady_clock::now(); }
  } mark_end{last_save_end_};
  try {
    const std::string target = resolve_links(path_);
    const SaveLock lock(target, lock_patience_);
    save_locked(doc, target);
  } catch (const std::bad_alloc&) {
    throw SaveError(SaveError::Stage::write, system_reason(ENOMEM));
  }
}

void DataFile::save_locked(json::Document& doc, const std::string& target) {
  const Glance now = glance_at(target);
  const bool unchanged = now.hash && *now.hash == seen_hash_;
  if (now.missing || (unchanged && seen_ != Seen::unusable)) {
    write(doc, target);
    return;
  }
  std::optional<ContentHash> unusable_hash = now.hash;
  if (!unchanged) {
    // Someone else wrote the file since: what it holds now is the base.
    LoadResult theirs = read_data_file(target);
    if (theirs.status == LoadStatus::out_of_memory) throw std::bad_alloc();
    if (theirs.status == LoadStatus::loaded) {
      append_new_records(doc, known_incomes_, known_expenses_, theirs.document);
      write(theirs.document, target);
      doc = std::move(theirs.document);
      return;
    }
    unusable_hash = theirs.hash;
  }
  // Nothing usable there: it is kept aside before it is replaced, once, even
  // when the write then fails.
  preserved_copy_ = preserve_unreadable_file(path_);
  seen_ = Seen::kept_aside;
  seen_hash_ = unusable_hash;
  write(doc, target);
}

void DataFile::write(const json::Document& doc, const std::string& target) {
  seen_hash_ = write_file(doc.root(), target);
  seen_ = Seen::usable;
  std::tie(known_incomes_, known_expenses_) = list_lengths(doc);
}

}  // namespace ledger
