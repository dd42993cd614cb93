// The system calls a load or a save makes on the data file, its lock, the
// conflict copies and their folder: every open, look, read, write, flush,
// rename, removal, mode and owner change, and the folder's listing. They are
// the system's own; a test puts others in their place to make one of them
// fail the way a failing disk, a network share or a short system can (EIO,
// ETIMEDOUT, EMFILE, ...), at any step of a load or a save.
//
// A test replaces the table only while no load or save runs; the calls
// themselves may be made from several threads at once (the folder is listed
// on a thread of its own at start-up).
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace ledger::sys {

struct Calls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* into, std::size_t size);
  ssize_t (*pread)(int fd, void* into, std::size_t size, off_t offset);
  ssize_t (*write)(int fd, const void* from, std::size_t size);
  int (*stat)(const char* path, struct stat* st);
  int (*lstat)(const char* path, struct stat* st);
  int (*fstat)(int fd, struct stat* st);
  int (*fsync)(int fd);
  int (*fdatasync)(int fd);
  int (*linkat)(int from_dir, const char* from, int to_dir, const char* to, int flags);
  // renameat2(2): `flags` 0 or RENAME_NOREPLACE.
  int (*renameat2)(int from_dir, const char* from, int to_dir, const char* to, unsigned flags);
  int (*unlinkat)(int dir, const char* path, int flags);
  int (*fchmod)(int fd, mode_t mode);
  int (*fchown)(int fd, uid_t owner, gid_t group);
  ssize_t (*readlink)(const char* path, char* into, std::size_t size);
  DIR* (*opendir)(const char* path);
  dirent* (*readdir)(DIR* listing);
};

// The system's own calls.
const Calls& system_calls();

// The calls in use: the system's own unless a test put others in their place.
Calls& calls();

inline int open(const char* path, int flags, mode_t mode = 0) {
  return calls().open(path, flags, mode);
}
inline ssize_t read(int fd, void* into, std::size_t size) {
  return calls().read(fd, into, size);
}
inline ssize_t pread(int fd, void* into, std::size_t size, off_t offset) {
  return calls().pread(fd, into, size, offset);
}
inline ssize_t write(int fd, const void* from, std::size_t size) {
  return calls().write(fd, from, size);
}
inline int stat(const char* path, struct stat* st) {
  return calls().stat(path, st);
}
inline int lstat(const char* path, struct stat* st) {
  return calls().lstat(path, st);
}
inline int fstat(int fd, struct stat* st) {
  return calls().fstat(fd, st);
}
inline int fsync(int fd) {
  return calls().fsync(fd);
}
inline int fdatasync(int fd) {
  return calls().fdatasync(fd);
}
inline int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  return calls().linkat(from_dir, from, to_dir, to, flags);
}
inline int rename(const char* from, const char* to, unsigned flags = 0) {
  return calls().renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
}
inline int unlink(const char* path) {
  return calls().unlinkat(AT_FDCWD, path, 0);
}
inline int fchmod(int fd, mode_t mode) {
  return calls().fchmod(fd, mode);
}
inline int fchown(int fd, uid_t owner, gid_t group) {
  return calls().fchown(fd, owner, group);
}
inline ssize_t readlink(const char* path, char* into, std::size_t size) {
  return calls().readlink(path, into, size);
}
inline DIR* opendir(const char* path) {
  return calls().opendir(path);
}
inline dirent* readdir(DIR* listing) {
  return calls().readdir(listing);
}

}  // namespace ledger::sys
