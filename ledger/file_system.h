// Where the data file touches the disk: the file-system mechanics under the
// save's decisions (DataFile, ledger/data_file.h), in plain POSIX calls. Each
// function either does its whole job or leaves the files as they were.
//
//  - reading: a regular file opened without blocking (never a device, a FIFO
//    or a directory), read within the size it had when opened, and hashed;
//  - writing: a new file written beside the old one, flushed, and renamed
//    over it (only ever over a regular file), the directory then flushed;
//  - keeping: a hard link or a copy with the same mode and owner;
//  - links: the file at the end of a chain of symbolic links.
//
// The lock of a save is its own unit (ledger/save_lock.h).
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ledger/content_hash.h"

namespace ledger::file_system {

// An open file descriptor, closed with the object.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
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

// A regular file open for reading, and its size when it was opened.
struct ReadableFile {
  FileDescriptor fd;
  std::size_t size;
};

// Opens the regular file at `path` (links followed) for reading, without
// blocking. Anything else there is refused before it is opened (opening a
// device can act on it), and so is a file of 4 GiB or more. Nothing on any
// failure; `missing` then tells whether nothing exists at the path.
std::optional<ReadableFile> open_regular_file(const std::string& path, bool& missing);

// True when `name` (itself, not what a link there leads to) is still the open
// file `fd`: someone may have removed or replaced it meanwhile.
bool still_named(int fd, const std::string& name);

// True when a regular file is at `path` (links followed).
bool regular_file_at(const std::string& path);

// Reads up to `room` bytes of `fd` into `into`, never beyond the `left` bytes
// still wanted, which it counts down. Returns how many, 0 at the end (or once
// `left` is 0), negative on a failure.
std::ptrdiff_t read_up_to(int fd, char* into, std::size_t room, std::size_t& left);

// Adds the rest of `fd`, up to the `left` bytes still wanted, to `hasher`.
// False when it cannot be read.
bool hash_rest(int fd, std::size_t& left, ContentHasher& hasher);

// What is at a path now, seen by its bytes alone.
struct Glance {
  bool missing = false;
  std::optional<ContentHash> hash;  // nothing when it cannot be read whole
};
Glance glance_at(const std::string& path);

// The file at the end of the chain of symbolic links that starts at `path`
// (`path` itself when it is no link, or nothing is there): where a save
// writes, so that the links stay. Throws SaveError(write) on a loop.
std::string resolve_links(const std::string& path);

// The status of the regular file at `target` (links not followed), nothing
// when nothing is there. Throws SaveError(write) naming `target` when anything
// else is there: a save never replaces it.
std::optional<struct stat> require_regular_file(const std::string& target);

// Gives the bytes of a new file, piece by piece, to the sink; false when the
// sink failed (errno set) or the bytes could not be made.
using Producer = std::function<bool(const std::function<bool(std::string_view)>& sink)>;

// Replaces the regular file `target` (links already followed), or creates it,
// with the bytes `produce` gives, crash-safely: they go to a new file in the
// same directory as they are made (nameless where the system allows), which
// is flushed, named "<target>.saving" and renamed over `target`; then the
// directory is flushed. A leftover of a killed save at that name (a regular
// file of this user with no other name) is removed first; anything else there
// is left alone and the new file takes a name of its own. The new file keeps
// the replaced file's permissions (always readable and writable by its owner)
// and, where the process may give them, its owner and group. Returns the hash
// of the bytes written. Throws SaveError(write), and then `target` is as it
// was and nothing of this call is left.
ContentHash replace_file(const std::string& target, const Producer& produce);

// Keeps the regular file at `from` (links followed) under the new name `to`:
// a hard link, or where that cannot be (another file system) a copy with the
// same permissions and, where the process may give them, the same owner and
// group. On disk, its name included, when it returns true. False with errno
// set otherwise (EEXIST when `to` is taken).
bool keep_copy(const std::string& from, const std::string& to);

}  // namespace ledger::file_system
