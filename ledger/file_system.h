// Where the data file touches the disk: the file-system mechanics under the
// save's decisions (DataFile, ledger/data_file.h), in plain POSIX calls, every
// one of them through ledger/system_calls.h, where a test can make it fail.
// Each function either does its whole job or leaves the files as they were.
//
//  - looking: what a file is (FileIdentity) and whether it is a regular file
//    of this user with one name, the only kind a save ever removes;
//  - reading: a regular file opened without blocking (never a device, a FIFO
//    or a directory), read within the size it had when opened, and hashed;
//  - writing: a temporary file written beside the old one, fsynced, and
//    atomically renamed over it (only ever over a regular file), the folder
//    then fsynced;
//  - removing a file that was read: only that very file with those very
//    bytes, never by name after a look (remove_if_unchanged);
//  - keeping: a hard link or a copy with the same mode and owner;
//  - links: the file at the end of a chain of symbolic links.
//
// The lock of a save is its own unit (ledger/save_lock.h).
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
  // Gives the descriptor up without closing it.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Which file something is, and its size and the time its bytes last changed:
// two looks that give equal identities saw the same file, and most likely
// the same bytes (a rewrite within one clock tick keeps size and time, so
// what must be the same bytes is compared by its ContentHash as well).
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// Whether two identities name the same file, whatever its size and time.
inline bool same_file(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.inode == b.inode;
}

// What stands at `path` (links followed), enough to tell that it was replaced
// or written since: its identity and, where the system keeps one, the time
// its status last changed (a rewrite that kept its modification time changes
// that). Looked at directly, not through the calls a test can make fail,
// since it only tells a load whether to read again. Nothing when nothing can
// be looked at there.
struct Stamp {
  FileIdentity identity;
  std::int64_t changed_ns = 0;
  friend bool operator==(const Stamp&, const Stamp&) = default;
};
std::optional<Stamp> stamp_of(const std::string& path);

// What one look at a file found.
struct Look {
  FileIdentity identity;
  bool regular = false;  // a regular file (not a link, a directory, ...)
  // A regular file of this user with no other name: the only kind of file a
  // save removes (a file with a second name may be someone's backup, which a
  // removal would only unname; another user's file is theirs).
  bool own_single_file = false;
};

// Looks at `path` itself (a link there is not followed), or at the open file
// `fd`. Nothing, with errno set, when the look fails.
std::optional<Look> look_at(const std::string& path);
std::optional<Look> look_at(int fd);

// The folder a path is in: "." for a bare name, "/" for a name in the root.
std::string folder_of(const std::string& path);

// The last part of a path: its name in its folder.
std::string name_of(const std::string& path);

// The path of `name` in the folder of `path`.
std::string beside(const std::string& path, std::string_view name);

// Fsyncs the folder `folder`, so that the names made or removed in it are on
// disk. Returns 0, or the system's error number when that could not be done.
// A file system that has no way to fsync a folder (EINVAL) has nothing to
// flush: its names are as safe as it keeps them.
int flush_folder(const std::string& folder) noexcept;

// The names in the folder of `path` ("." and ".." left out), as one listing.
// Nothing, with errno set, when the folder cannot be listed whole.
std::optional<std::vector<std::string>> list_folder_of(const std::string& path);

// A regular file open for reading, and its size when it was opened.
struct ReadableFile {
  FileDescriptor fd;
  std::size_t size;
};

// What an attempt to read a file came to.
enum class ReadOutcome {
  read,      // it was opened (and read, where the call reads it)
  missing,   // nothing is at the path
  unusable,  // what is there cannot be read as it is, and trying again will not
             // change that: no regular file (a directory, a FIFO, a device, ...),
             // no right to read it, a loop of links, a file of 4 GiB or more
  failed,    // the reading itself failed (a failing disk, a lost network share,
             // too many open files, ...): the file may be fine
};

// What a look at or a read of a file that failed with the system's error
// number `error` says: missing, unusable or failed (see ReadOutcome).
ReadOutcome outcome_of_failure(int error);

struct OpenedFile {
  ReadOutcome outcome;
  int error = 0;                                    // the system's error number, when a call failed
  std::optional<ReadableFile> file = std::nullopt;  // when `read`
};

// Opens the regular file at `path` (links followed) for reading, without
// blocking. Anything else there is refused before it is opened (opening a
// device can act on it), and so is a file of 4 GiB or more.
OpenedFile open_regular_file(const std::string& path);

// Opens the file at `path` itself (a link there is not followed) for reading,
// without blocking (a FIFO put there must not hang the caller). An invalid
// descriptor with errno set when it cannot be opened; look at what was opened
// (look_at) before reading it.
FileDescriptor open_for_reading(const std::string& path);

// True when `name` (itself, not what a link there leads to) is still the open
// file `fd`: someone may have removed or replaced it meanwhile. False also
// when that cannot be told (errno then set).
bool still_named(int fd, const std::string& name);

// Whether a regular file is at `path` (links followed): nothing (with errno
// set) when that cannot be told, false when nothing or something else is there.
std::optional<bool> regular_file_at(const std::string& path);

// Reads up to `room` bytes of `fd` into `into`, never beyond the `left` bytes
// still wanted, which it counts down. Returns how many, 0 at the end (or once
// `left` is 0), negative on a failure (errno set).
std::ptrdiff_t read_up_to(int fd, char* into, std::size_t room, std::size_t& left);

// Adds the rest of `fd`, up to the `left` bytes still wanted, to `hasher`.
// False when it cannot be read (errno set).
bool hash_rest(int fd, std::size_t& left, ContentHasher& hasher);

// What hash_in_parallel made of a file.
struct ParallelHash {
  enum class Outcome { hashed, failed, declined } outcome;
  int error = 0;  // the system's error number, when `failed`
  ContentHash hash = {};
};

// The ContentHasher hash of the first `size` bytes of the open file `fd`,
// its blocks read at their places and hashed on a few threads at once; `fd`'s
// offset is left where it was. Declined where that does not pay (a file of
// a few blocks, or no thread to be had), where it is not made (Windows), and
// when the file holds fewer bytes than `size` by then: the caller then reads
// it from the start as usual. Throws what a read throws (std::bad_alloc).
ParallelHash hash_in_parallel(int fd, std::size_t size);

// Removes the file at `path` if, and only if, it still is the file `read`
// with the bytes `hash`: never by name after a look, since a sync tool may
// put a newer version there at any moment. The file is first taken out of
// the way by an atomic rename to a name of this call's own beside it,
// "<path>.removing-<pid>-<n>" (never over anything: RENAME_NOREPLACE), then
// opened, looked at and hashed through that name, and removed only when it is
// that file with those bytes. Anything else is renamed back, again never over
// anything; when its name was taken meanwhile, it keeps the name it was given,
// a name like a conflict copy's (see set_aside_original). A file system
// without RENAME_NOREPLACE keeps the file. True when the file was removed;
// false when it stays, whatever failed (errno then tells, when a call failed).
bool remove_if_unchanged(const std::string& path, const FileIdentity& read,
                         const ContentHash& hash) noexcept;

// For a name that remove_if_unchanged gave a file, "<name>.removing-<pid>-<n>",
// the name it had; nothing for any other name. A kill between the rename and
// the removal leaves the file under that name, and a later look takes it for
// the file it was.
std::optional<std::string_view> set_aside_original(std::string_view name);

// What remove_if_unchanged puts between a name and its own numbers.
inline constexpr std::string_view kRemovingSuffix = ".removing-";

// True when `name` is `base` followed by `suffix` ("-" ended) and two numbers
// as the program writes them: "<base><suffix><pid>-<n>", decimal digits, no
// leading zero. The same rule on every platform: a folder may be shared
// between a Linux and a Windows computer.
bool is_own_numbered_name(std::string_view name, std::string_view base, std::string_view suffix);

// What is at a path now, seen by its bytes alone.
struct Glance {
  ReadOutcome outcome;
  int error = 0;                                   // the system's error number, when a call failed
  std::optional<ContentHash> hash = std::nullopt;  // when `read`
};
Glance glance_at(const std::string& path);

// The file at the end of the chain of symbolic links that starts at `path`
// (`path` itself when it is no link, or nothing is there): where a save
// writes, so that the links stay. Throws SaveError(write) on a loop, and
// SaveError(read) when a link cannot be read.
std::string resolve_links(const std::string& path);

// The status of the regular file at `target` (links not followed), nothing
// when nothing is there. Throws SaveError(write) naming `target` when anything
// else is there (a save never replaces it), and SaveError(read) when what is
// there cannot be looked at.
std::optional<struct stat> require_regular_file(const std::string& target);

// Gives the bytes of a new file, piece by piece, to the sink; false when the
// sink failed (errno set) or the bytes could not be made. The sink is called
// on the thread that calls the producer, where it makes the save's system
// calls; the producer may make the bytes on threads of its own meanwhile.
using Producer = std::function<bool(const std::function<bool(std::string_view)>& sink)>;

// What replace_file did.
struct Replaced {
  ContentHash hash;  // of the bytes written
  // The system's error number when the folder could not be fsynced after
  // the rename: the new file is in place and whole, but its name may not
  // survive a power cut (the old file would then be back). 0 when it is on
  // disk, or the file system has no way to fsync a folder (EINVAL).
  int directory_not_flushed = 0;
};

// Replaces the regular file `target` (links already followed), or creates it,
// with the bytes `produce` gives, crash-safely: they go to a temporary file in
// the same folder as they are made (nameless where the system allows), which
// is fsynced, named "<target>.saving" and atomically renamed over `target`;
// then the folder is fsynced. A leftover of a killed save at that name (a regular
// file of this user with no other name) is removed first; anything else there
// is left alone and the new file takes a name of its own.
//
// The new file is made readable and writable by its owner alone, and only
// then given the permissions it must have: the replaced file's owner and
// group where the process may give them, and its mode (always readable and
// writable by its owner); when its group cannot be given (fchown refused),
// its mode without the group's and others' bits, so that the new file is
// never more open than the one it replaces. When there was none, what a new
// file gets here (new_file_mode). Throws SaveError(write), and then `target`
// is as it was and nothing of this call is left. Once the new file is in
// place nothing throws: what fails after the rename is told in Replaced.
Replaced replace_file(const std::string& target, const Producer& produce);

// The permissions a new file of this process gets when it asks for read and
// write rights for all: 0666 less the umask.
mode_t new_file_mode();

// Removes what saves killed under a name of their own left beside `target`
// ("<target>.saving-<pid>-<n>", exactly that, numbers as the program writes
// them): a regular file of this user with no other name, never anything else.
// `names` is a listing of the folder (list_folder_of). Call it only while no
// other save of `target` can be running (under its lock). A leftover that
// cannot be removed stays.
void remove_leftovers(const std::string& target, const std::vector<std::string>& names);

// Keeps the regular file at `from` (links followed) under the new name `to`:
// a hard link, or where that cannot be (another file system) a copy made
// readable by its owner alone, then given the same owner and group where the
// process may give them, and the same mode (without the group's and others'
// bits when the group could not be given). On disk, its name
// included, when it returns true. False with errno set otherwise (EEXIST when
// `to` is taken), and then no new name is left (one the directory could not be
// fsynced for is removed again).
bool keep_copy(const std::string& from, const std::string& to);

}  // namespace ledger::file_system
