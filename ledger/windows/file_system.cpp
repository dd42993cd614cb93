// The file-system mechanics of ledger/file_system.h on Windows. The save's
// steps (ledger/data_file.h) are the same but for these:
//  1. The lock is LockFileEx on the first byte of "D.lock" (ledger/windows/
//     save_lock.cpp), which the system lets go of when its holder ends.
//  5-6. Windows has no nameless file: the temporary file is "D.saving" from
//     the start (a name of its own when that is taken by anything but a
//     killed save's leftover), shared with no one but for being renamed,
//     given the folder's inherited permissions and D's own access list
//     (protected from the folder's when D's was), written and flushed
//     (FlushFileBuffers). A kill leaves a partial "D.saving", which the next
//     save removes.
//  7-8. MoveFileExW(MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
//     returns once the rename is on disk: there is no folder to flush.
//  9-10. Each folded copy is opened shared for reading alone (no one can
//     write, rename or remove it meanwhile), checked to be the very file with
//     the very bytes that were folded, and removed through that handle
//     (FileDispositionInfo): no rename out of the way is needed.
// And besides: a file another program holds open (an antivirus, an indexer,
// a sync client) is tried again for a bounded time, then the save stops with
// the reason; a read-only data file (its attribute) is never replaced: the
// save stops and says so, the attribute left as the user set it.
#include "ledger/file_system.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "ledger/error_text.h"
#include "ledger/save_error.h"
#include "ledger/windows/files.h"

namespace ledger::file_system {

namespace {

using win::calls;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The UTF-16 path, or SaveError(stage) naming `path` when it is no UTF-8.
std::wstring wide_or_throw(const std::string& path, SaveError::Stage stage) {
  auto text = win::wide(path);
  if (!text) throw SaveError(stage, errno, path);
  return std::move(*text);
}

constexpr char kSavingSuffix[] = ".saving";

// What a POSIX save removing a conflict copy names it for the moment
// (file_system::remove_if_unchanged there); Windows removes through a handle.

// Seconds since 1970 in FILETIME's 100 ns ticks since 1601.
constexpr std::int64_t kUnixEpochTicks = 116444736000000000;

Look look_of(const win::Info& info, bool owned) {
  const bool regular = !info.directory() && !info.link();
  const FileIdentity identity{info.volume, info.index, info.size,
                              (static_cast<std::int64_t>(info.written) - kUnixEpochTicks) * 100};
  return {identity, regular, regular && info.links == 1 && owned};
}

// What the open file `handle` is; nothing with errno set.
std::optional<Look> look_through(HANDLE handle) {
  win::Info info;
  if (!win::info_of(handle, info)) return std::nullopt;
  return look_of(info, win::owned_by_this_user(handle));
}

// Removes the file at `path` if it is what a killed save left: a regular
// file of this user with one name, not read-only. It is opened, looked at and removed
// through one handle, so nothing that takes the name meanwhile is touched.
void remove_if_leftover(const std::wstring& path) {
  const win::Handle handle =
      win::open_path(path, DELETE | FILE_READ_ATTRIBUTES | READ_CONTROL, kShareAll, OPEN_EXISTING,
                     FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS);
  win::Info info;
  if (!handle.valid() || !win::info_of(handle.get(), info)) return;
  if (info.directory() || info.link() || info.read_only() || info.links != 1 ||
      !win::owned_by_this_user(handle.get()))
    return;
  win::remove_open(handle.get());
}

// A new file of this save, open, and its name.
struct NewFile {
  win::Handle handle;
  std::wstring name;
};

// Creates a new file beside `target`: "<target>.saving" first, freed of a
// leftover of a killed save, then names of this save's own. Shared with no
// one while it is written, but for being renamed. Nothing with errno set.
std::optional<NewFile> create_new_file(const std::string& target) {
  const auto create = [](const std::wstring& name) {
    return win::Handle(calls().CreateFileW(
        name.c_str(), GENERIC_WRITE | DELETE | READ_CONTROL | WRITE_DAC, FILE_SHARE_DELETE, nullptr,
        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  };
  // Whether the name was taken: CreateFileW says "access denied" rather than
  // "exists" for a folder or a file being removed.
  const auto taken = [](const std::wstring& name, DWORD code) {
    return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS ||
           (code == ERROR_ACCESS_DENIED && win::look_at(name, /*follow_links=*/false));
  };
  const std::wstring usual = wide_or_throw(target + kSavingSuffix, SaveError::Stage::write);
  win::Handle handle = create(usual);
  if (handle.valid()) return NewFile{std::move(handle), usual};
  DWORD code = ::GetLastError();
  // "Access denied" at the usual name may also be a leftover another program
  // is removing, which cannot be looked at: names of this save's own then.
  if (!taken(usual, code) && code != ERROR_ACCESS_DENIED) {
    win::fail_with(code);
    return std::nullopt;
  }
  remove_if_leftover(usual);
  handle = create(usual);
  if (handle.valid()) return NewFile{std::move(handle), usual};
  static unsigned counter = 0;
  for (int tries = 0; tries < 1000; ++tries) {
    const std::wstring own =
        wide_or_throw(target + kSavingSuffix + "-" + std::to_string(::GetCurrentProcessId()) + "-" +
                          std::to_string(++counter),
                      SaveError::Stage::write);
    handle = create(own);
    if (handle.valid()) return NewFile{std::move(handle), own};
    code = ::GetLastError();
    if (!taken(own, code)) break;
  }
  win::fail_with(code);
  return std::nullopt;
}

// Copies the bytes of the open file `from` to the open file `to`; false with
// errno set.
bool copy_bytes(HANDLE from, HANDLE to) {
  constexpr DWORD kPiece = 1 << 16;
  const auto buffer = std::make_unique<char[]>(kPiece);
  for (;;) {
    DWORD n = 0;
    if (!calls().ReadFile(from, buffer.get(), kPiece, &n, nullptr))
      return win::fail_with_last_error();
    if (n == 0) return true;
    if (!win::write_all(to, buffer.get(), n)) return false;
  }
}

// Throws SaveError(write) saying that the data file `target` is read-only.
[[noreturn]] void refuse_read_only(const std::string& target) {
  throw SaveError(SaveError::Stage::write, 0, target, FileKind::read_only);
}

}  // namespace

ReadOutcome outcome_of_failure(int error) {
  switch (static_cast<DWORD>(error)) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ReadOutcome::missing;
    case ERROR_ACCESS_DENIED:          // no right to read it (or a directory)
    case ERROR_CANT_RESOLVE_FILENAME:  // a loop of links
    case ERROR_FILENAME_EXCED_RANGE:   // its path is too long
    case ERROR_INVALID_NAME:           // a name Windows does not take
    case ERROR_DIRECTORY:              // a part of its path is no folder
    case ERROR_NO_UNICODE_TRANSLATION:
    case ERROR_FILE_TOO_LARGE:
      return ReadOutcome::unusable;
    default:
      return ReadOutcome::failed;
  }
}

std::optional<Stamp> stamp_of(const std::string& path) {
  // Windows keeps no status-change time that a rewrite keeping its write time
  // would change; the identity, size and write time are what there is.
  const auto name = win::wide(path);
  if (!name) return std::nullopt;
  const std::optional<win::Info> info = win::look_at(*name, /*follow_links=*/true);
  if (!info) return std::nullopt;
  return Stamp{look_of(*info, false).identity, 0};
}

std::optional<Look> look_at(const std::string& path) {
  const auto name = win::wide(path);
  if (!name) return std::nullopt;
  const win::Handle handle =
      win::open_path(*name, FILE_READ_ATTRIBUTES | READ_CONTROL, kShareAll, OPEN_EXISTING,
                     FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS);
  if (!handle.valid()) return std::nullopt;
  return look_through(handle.get());
}

std::optional<Look> look_at(int fd) {
  return look_through(win::handle_of(fd));
}

std::string folder_of(const std::string& path) {
  return win::folder_of(path);
}

std::string name_of(const std::string& path) {
  return win::name_in_folder(path);
}

std::string beside(const std::string& path, std::string_view name) {
  std::string in_folder = path.substr(0, path.size() - name_of(path).size());
  return in_folder.append(name);
}

int flush_folder(const std::string& /*folder*/) noexcept {
  // Windows has no way to flush a folder: a rename reaches the disk with
  // MOVEFILE_WRITE_THROUGH, a removal as the file system keeps it.
  return 0;
}

std::optional<std::vector<std::string>> list_folder_of(const std::string& path) {
  const auto pattern = win::wide(folder_of(path) + "\\*");
  if (!pattern) return std::nullopt;
  WIN32_FIND_DATAW found = {};
  const HANDLE listing = calls().FindFirstFileW(pattern->c_str(), &found);
  if (listing == INVALID_HANDLE_VALUE) {
    win::fail_with_last_error();
    return std::nullopt;
  }
  std::vector<std::string> names;
  bool whole = true;
  for (;;) {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(win::narrow(name));
    if (!calls().FindNextFileW(listing, &found)) {
      whole = ::GetLastError() == ERROR_NO_MORE_FILES;
      if (!whole) win::fail_with_last_error();
      break;
    }
  }
  const int error = errno;
  ::FindClose(listing);
  errno = error;
  if (!whole) return std::nullopt;
  return names;
}

FileDescriptor open_for_reading(const std::string& path) {
  const auto name = win::wide(path);
  if (!name) return FileDescriptor(-1);
  win::Handle handle = win::open_path(*name, GENERIC_READ | READ_CONTROL, kShareAll, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN);
  if (!handle.valid()) return FileDescriptor(-1);
  if (::GetFileType(handle.get()) != FILE_TYPE_DISK) {
    win::fail_with(ERROR_INVALID_FUNCTION);
    return FileDescriptor(-1);
  }
  return FileDescriptor(win::descriptor_of(std::move(handle)));
}

bool remove_if_unchanged(const std::string& path, const FileIdentity& read,
                         const ContentHash& hash) noexcept {
  try {
    const auto name = win::wide(path);
    if (!name) return false;
    // Shared for reading alone: while it is looked at and hashed no one can
    // write it, rename it or remove it. Removed through this very handle, so
    // only ever that file with those bytes; no rename is needed as on POSIX.
    win::Handle handle =
        win::open_path(*name, GENERIC_READ | DELETE | READ_CONTROL, FILE_SHARE_READ, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN);
    if (!handle.valid()) return false;
    const std::optional<Look> opened = look_through(handle.get());
    if (!opened || !opened->own_single_file || opened->identity != read) return false;
    const HANDLE raw = handle.get();
    FileDescriptor fd(win::descriptor_of(std::move(handle)));
    if (!fd.valid()) return false;
    auto left = static_cast<std::size_t>(read.size);
    ContentHasher hasher;
    if (!hash_rest(fd.get(), left, hasher) || hasher.hash() != hash) return false;
    return win::remove_open(raw);
  } catch (...) {
    errno = kOutOfMemory;
    return false;
  }
}

OpenedFile open_regular_file(const std::string& path) {
  const auto failure = [] {
    const int error = errno;
    return OpenedFile{outcome_of_failure(error), error};
  };
  const auto name = win::wide(path);
  if (!name) return failure();
  // A folder is refused before it is opened for reading.
  const auto looked = win::look_at(*name, /*follow_links=*/true);
  if (!looked) return failure();
  if (looked->directory()) return {ReadOutcome::unusable};
  win::Handle handle = win::open_path(*name, GENERIC_READ, kShareAll, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN);
  if (!handle.valid()) return failure();
  if (::GetFileType(handle.get()) != FILE_TYPE_DISK) return {ReadOutcome::unusable};
  win::Info info;
  if (!win::info_of(handle.get(), info)) return failure();
  if (info.directory()) return {ReadOutcome::unusable};
  if (info.size >= std::numeric_limits<std::uint32_t>::max()) return {ReadOutcome::unusable};
  FileDescriptor fd(win::descriptor_of(std::move(handle)));
  if (!fd.valid()) return failure();
  return {ReadOutcome::read, 0, ReadableFile{std::move(fd), static_cast<std::size_t>(info.size)}};
}

bool still_named(int fd, const std::string& name) {
  win::Info opened;
  if (!win::info_of(win::handle_of(fd), opened)) return false;
  const auto path = win::wide(name);
  if (!path) return false;
  const auto looked = win::look_at(*path, /*follow_links=*/false);
  return looked && looked->same_file(opened);
}

std::optional<bool> regular_file_at(const std::string& path) {
  const auto name = win::wide(path);
  if (name) {
    if (const auto looked = win::look_at(*name, /*follow_links=*/true)) return !looked->directory();
  }
  if (outcome_of_failure(errno) == ReadOutcome::failed) return std::nullopt;
  return false;
}

ParallelHash hash_in_parallel(int /*fd*/, std::size_t /*size*/) {
  return {ParallelHash::Outcome::declined};
}

std::ptrdiff_t read_up_to(int fd, char* into, std::size_t room, std::size_t& left) {
  if (left == 0) return 0;
  const std::size_t want = std::min({room, left, std::size_t{1} << 30});
  DWORD n = 0;
  // A part of it locked by another program (LockFileEx) for a moment.
  if (!win::retrying_while_held([&] {
        return calls().ReadFile(win::handle_of(fd), into, static_cast<DWORD>(want), &n, nullptr) !=
               FALSE;
      }))
    return -1;
  left -= n;
  return static_cast<std::ptrdiff_t>(n);
}

std::string resolve_links(const std::string& path) {
  const std::wstring name = wide_or_throw(path, SaveError::Stage::write);
  const auto self = win::look_at(name, /*follow_links=*/false);
  if (!self) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return path;
    throw SaveError(SaveError::Stage::read, errno, path);
  }
  if (!self->link()) return path;
  // A symbolic link (or a junction): the file it leads to, by the name the
  // system gives the file once it is opened through the link.
  const win::Handle target = win::open_path(name, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING,
                                            FILE_FLAG_BACKUP_SEMANTICS);
  if (!target.valid()) {
    const DWORD code = ::GetLastError();
    // A link to nothing: the link itself is written, becoming a file.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return path;
    throw SaveError(SaveError::Stage::write, errno, path);
  }
  std::wstring final_name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = calls().GetFinalPathNameByHandleW(target.get(), final_name.data(),
                                                      static_cast<DWORD>(final_name.size()),
                                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) {
      win::fail_with_last_error();
      throw SaveError(SaveError::Stage::read, errno, path);
    }
    if (n < final_name.size()) {
      final_name.resize(n);
      return win::narrow(final_name);
    }
    final_name.resize(n);
  }
}

std::optional<struct stat> require_regular_file(const std::string& target) {
  const std::wstring name = wide_or_throw(target, SaveError::Stage::write);
  const auto looked = win::look_at(name, /*follow_links=*/false);
  if (!looked) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return std::nullopt;
    throw SaveError(SaveError::Stage::read, errno, target);
  }
  if (looked->directory()) throw SaveError(SaveError::Stage::write, 0, target, FileKind::directory);
  if (looked->link()) throw SaveError(SaveError::Stage::write, 0, target, FileKind::link);
  struct stat st = {};
  st.st_mode =
      static_cast<unsigned short>(_S_IFREG | _S_IREAD | (looked->read_only() ? 0 : _S_IWRITE));
  st.st_size = static_cast<off_t>(looked->size);
  st.st_nlink = static_cast<short>(looked->links);
  return st;
}

Replaced replace_file(const std::string& target, const Producer& produce) {
  const std::optional<struct stat> existing = require_regular_file(target);
  if (existing && (existing->st_mode & _S_IWRITE) == 0) refuse_read_only(target);
  const std::wstring target_name = wide_or_throw(target, SaveError::Stage::write);
  // The replaced file, open only to read its permissions.
  win::Handle replaced;
  if (existing) {
    replaced = win::open_path(target_name, READ_CONTROL, kShareAll, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT);
    if (!replaced.valid()) throw SaveError(SaveError::Stage::write, errno, target);
  }
  std::optional<NewFile> staged = create_new_file(target);
  if (!staged) throw SaveError(SaveError::Stage::write, errno);
  const auto give_up = [&staged](int error) {
    win::remove_open(staged->handle.get());
    return SaveError(SaveError::Stage::write, error);
  };
  if (replaced.valid() && !win::copy_permissions(replaced.get(), staged->handle.get()))
    throw give_up(errno);
  replaced = win::Handle();
  ContentHasher hasher;
  const HANDLE handle = staged->handle.get();
  const auto write_piece = [handle, &hasher](std::string_view piece) {
    if (!win::write_all(handle, piece.data(), piece.size())) return false;
    hasher.add(piece);
    return true;
  };
  bool produced = false;
  try {
    produced = produce(write_piece);
  } catch (...) {
    // What the producer threw (out of memory) leaves no new file behind either.
    win::remove_open(handle);
    throw;
  }
  if (!produced) throw give_up(errno);
  if (!calls().FlushFileBuffers(handle)) {
    win::fail_with_last_error();
    throw give_up(errno);
  }
  const bool moved = win::retrying_while_held(
      [&] {
        return calls().MoveFileExW(staged->name.c_str(), target_name.c_str(),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
      },
      /*denied_too=*/true);
  if (!moved) {
    const int error = errno;
    // Made read-only meanwhile: say so rather than "access denied".
    const auto now = win::look_at(target_name, /*follow_links=*/false);
    if (now && now->read_only()) {
      win::remove_open(handle);
      refuse_read_only(target);
    }
    throw give_up(error);
  }
  // The rename is on disk (MOVEFILE_WRITE_THROUGH): no folder to flush.
  return {hasher.hash(), 0};
}

mode_t new_file_mode() {
  // Windows gives a new file the folder's inherited permissions.
  return _S_IREAD | _S_IWRITE;
}

void remove_leftovers(const std::string& target, const std::vector<std::string>& names) {
  const std::string data_file = name_of(target);
  for (const std::string& name : names) {
    if (!is_own_numbered_name(name, data_file, ".saving-")) continue;
    if (const auto path = win::wide(beside(target, name))) remove_if_leftover(*path);
  }
}

bool keep_copy(const std::string& from, const std::string& to) {
  std::string original;
  try {
    original = resolve_links(from);
  } catch (const SaveError&) {
    return false;  // errno tells why
  }
  const auto from_name = win::wide(original);
  const auto to_name = win::wide(to);
  if (!from_name || !to_name) return false;
  // A hard link keeps the very bytes without copying. Windows has no folder
  // to flush for its name: NTFS logs it in its journal, which reaches the disk
  // in order, so at the latest with the rename of the new data file that
  // MOVEFILE_WRITE_THROUGH waits for.
  if (calls().CreateHardLinkW(to_name->c_str(), from_name->c_str(), nullptr)) return true;
  const DWORD code = ::GetLastError();
  if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) {
    errno = kFileExists;
    return false;
  }
  // Another volume, or one without hard links (FAT): a copy, shared with no
  // one until it has the permissions of the file it keeps.
  const win::Handle in = win::open_path(*from_name, GENERIC_READ | READ_CONTROL, kShareAll,
                                        OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN);
  if (!in.valid()) return false;
  const win::Handle out(calls().CreateFileW(to_name->c_str(),
                                            GENERIC_WRITE | DELETE | READ_CONTROL | WRITE_DAC, 0,
                                            nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out.valid()) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
      errno = kFileExists;
      return false;
    }
    return win::fail_with(error);
  }
  if (win::copy_permissions(in.get(), out.get()) && copy_bytes(in.get(), out.get()) &&
      (calls().FlushFileBuffers(out.get()) || win::fail_with_last_error()))
    return true;
  const int error = errno;
  win::remove_open(out.get());
  errno = error;
  return false;
}

}  // namespace ledger::file_system
