// The lock every copy of the program takes on a ledger for the length of one
// save, so that saves from several copies (or several machines on a shared
// folder) follow one another instead of overwriting one another.
//
// It is a kernel lock (flock) on the file "<data file>.lock" beside the data
// file: it goes with the process that holds it, so a copy killed in the middle
// of a save never holds up the next one. The lock file is removed when the
// save ends; one left by a killed copy is taken over and removed by the next.
#pragma once

#include <chrono>
#include <string>

namespace ledger {

class SaveLock {
 public:
  // How often a copy waiting for the lock tries again. A copy that saves
  // again right after a save waits longer than this first (see DataFile), so
  // that the others get their turn.
  static constexpr std::chrono::milliseconds kRetryPause{1};

  // Locks the data file `target` (its real path, links followed), waiting at
  // most `patience` while another copy holds it; then throws SaveError(busy).
  // Where no lock file can be made (a directory that takes no new files, a file
  // system without locks), nothing can be locked: the save goes on without.
  SaveLock(const std::string& target, std::chrono::milliseconds patience);
  ~SaveLock();
  SaveLock(const SaveLock&) = delete;
  SaveLock& operator=(const SaveLock&) = delete;

  bool held() const { return fd_ >= 0; }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace ledger
