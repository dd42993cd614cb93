// The conflict copies of the data file that sync tools leave in its folder
// (ledger/conflict_names.h): finding them, reading them, folding them into the
// document (ledger/fold.h) and removing them once the folded file and its
// name are on disk (the folder fsynced after the rename).
//
// A copy is read only when it is a regular file of this user with no other
// name: it is looked at with lstat first and opened without following a link
// and without blocking, so a link, a directory, a FIFO, a device, another
// user's file or a file that is also known by another name (someone's backup,
// which a removal would only unname) is never opened and never touched. A copy
// that cannot be read whole, or holds no ledger, is left exactly as it is.
// Copies are taken in the byte order of their names, so that two computers
// folding the same files write the same bytes. A copy a killed save had taken
// out of the way to remove it ("<copy>.removing-<pid>-<n>",
// file_system::remove_if_unchanged) is a copy like the others.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "json/document.h"
#include "ledger/content_hash.h"
#include "ledger/file_system.h"
#include "ledger/fold.h"

namespace ledger {

// A usable conflict copy, read.
struct ConflictCopy {
  std::string path;
  json::Document document;
  // What the file was when it was read, and the hash of its bytes: only that
  // very file with those very bytes is ever removed.
  file_system::FileIdentity identity;
  ContentHash hash;
  // Its name is also one a person gives a duplicate or a backup
  // (ConflictNameForm::people_too).
  bool people_too = false;
  // Set by the fold: it does not continue the document's ledger (another
  // book), and was left out.
  bool other_ledger = false;
  // Set by the fold: the copy may go once the folded document is on disk.
  bool removable = false;
};

// The names of the conflict copies of the data file `target` in its folder
// (among `names`, a listing of it made with file_system::list_folder_of), in
// byte order; nothing when the folder cannot be listed.
std::vector<std::string> conflict_copy_names(const std::string& target);
std::vector<std::string> conflict_copy_names(const std::string& target,
                                             const std::vector<std::string>& names);

// The usable conflict copies of the data file `target` (its real path, links
// followed) in its folder, read, in the byte order of their names; the second
// form takes them from a listing of the folder already made
// (file_system::list_folder_of). Throws std::bad_alloc when memory runs out;
// every other failure leaves a copy out (a folder that cannot be listed, all
// of them).
std::vector<ConflictCopy> read_conflict_copies(const std::string& target);
std::vector<ConflictCopy> read_conflict_copies(const std::string& target,
                                               const std::vector<std::string>& names);

// Folds every copy that continues the ledger into `doc` (ledger/fold.h), in
// their order, and marks those that may go. A copy that does not continue it
// is another book: never folded, never removed (`other_ledger`). A copy whose
// name a person also gives a file (`people_too`) and whose records are all in
// `doc` already is an older backup or a duplicate: it is left as it is. When
// `doc` holds no ledger from the main file (`take_first_whole`), the first
// copy becomes the document, whole, and the others fold into it. Returns how
// many records were added.
std::size_t fold_conflict_copies(json::Document& doc, std::vector<ConflictCopy>& copies,
                                 bool take_first_whole);

// Folds copies into a document one at a time, as they are read, so that no
// more than one copy's document is held at once; the rules are
// fold_conflict_copies's. `doc` must outlive it and change only through it.
class CopyFold {
 public:
  CopyFold(json::Document& doc, bool take_first_whole);
  // Folds `copy` in, marks it, and frees its document.
  void add(ConflictCopy& copy);
  // Folds in what this program last read or wrote, last, whatever it begins
  // with: its records were this program's file's, and none may be lost. That
  // is the first `incomes` and `expenses` records of `own`, a document other
  // than the one folded into.
  void add_own(const json::Node& own, std::size_t incomes, std::size_t expenses);
  // How many records were added.
  std::size_t added() const { return added_; }

 private:
  json::Document& doc_;
  json::Document start_;  // ledger_start of the ledger before any copy folded in
  bool take_whole_;
  std::optional<Fold> fold_;
  std::size_t added_ = 0;
};

// Reads the copies `names` (conflict_copy_names) beside `target`, one at a
// time, folding each into `fold` as it is read; returns those read, marked,
// without their documents.
std::vector<ConflictCopy> read_and_fold_conflict_copies(const std::string& target,
                                                        const std::vector<std::string>& names,
                                                        CopyFold& fold);

// Removes each removable copy that still is the file that was read, with the
// same bytes (file_system::remove_if_unchanged), then fsyncs the folder. Call
// it only once the folded document is in place and its folder fsynced. A copy
// that cannot be removed, or was replaced meanwhile, stays, to be folded again
// (adding nothing, or its new records) by the next save. Never throws; returns
// 0, or the system's error number when the folder could not be fsynced after
// a removal (a removal may then come undone in a power cut: the copy is back,
// and folds again adding nothing).
int remove_folded_copies(const std::vector<ConflictCopy>& copies) noexcept;

}  // namespace ledger
