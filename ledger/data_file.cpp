#include "ledger/data_file.h"

#include <cerrno>
#include <ctime>
#include <future>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"
#include "ledger/conflict_copies.h"
#include "ledger/file_system.h"
#include "ledger/ledger_document.h"
#include "ledger/operations.h"

namespace ledger {

namespace {

std::string local_timestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d_%H-%M-%S", &local);
  return text;
}

// Writes the document over the file `target` (links already followed). The
// text goes to the file piece by piece as it is made, so no copy of the whole
// text is held in memory; its lists are made on a few threads while this one
// writes the text before them, and makes every system call of the save.
file_system::Replaced write_file(const json::Document& doc, const std::string& target) {
  return file_system::replace_file(target, [&doc](const auto& sink) {
    return json::write_json(doc.root(), sink, json::ParallelLayout{});
  });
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

// Keeps a copy of the file at `path` beside it, named
// "<stem>.unreadable-<date>_<time>[-N]<ext>", never overwriting an earlier
// copy (file_system::keep_copy: never more readable than the file it keeps,
// on disk when this returns). Returns the copy's path, or nothing when there
// is no regular file at `path`. Throws SaveError when the copy cannot be made
// or put on disk, or what is at `path` cannot be told.
std::optional<std::string> preserve_unreadable_file(const std::string& path) {
  const std::optional<bool> regular = file_system::regular_file_at(path);
  if (!regular) throw SaveError(SaveError::Stage::preserve_unreadable, errno, path);
  if (!*regular) return std::nullopt;

  const std::string name = file_system::name_of(path);
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) dot = name.size();
  const std::string stem =
      file_system::beside(path, name.substr(0, dot) + ".unreadable-" + local_timestamp());
  const std::string extension = name.substr(dot);

  for (int n = 1; n < 10000; ++n) {
    std::string copy = stem;
    if (n > 1) copy.append("-").append(std::to_string(n));
    copy += extension;
    if (file_system::keep_copy(path, copy)) return copy;
    if (errno == kFileExists) continue;
    throw SaveError(SaveError::Stage::preserve_unreadable, errno, path);
  }
  throw SaveError(SaveError::Stage::preserve_unreadable, kFileExists, path);
}

}  // namespace

LoadResult read_data_file(const std::string& path) {
  try {
    file_system::OpenedFile opened = file_system::open_regular_file(path);
    switch (opened.outcome) {
      case file_system::ReadOutcome::read:
        break;
      case file_system::ReadOutcome::missing:
        return {fresh_document(), LoadStatus::missing};
      case file_system::ReadOutcome::unusable:
        return {fresh_document(), LoadStatus::unreadable};
      case file_system::ReadOutcome::failed:
        return {fresh_document(), LoadStatus::read_failed, std::nullopt, opened.error};
    }
    // The text is parsed as it is read, a few hundred kilobytes at a time. At
    // most the size the file had when opened is read: a file that shrinks
    // meanwhile gives what is there.
    const int fd = opened.file->fd.get();
    std::size_t left = opened.file->size;
    int read_error = 0;
    ContentHasher hasher;
    const json::ReadSome read_some = [&](char* into, std::size_t room) -> std::ptrdiff_t {
      const std::ptrdiff_t n = file_system::read_up_to(fd, into, room, left);
      if (n > 0) hasher.add({into, static_cast<std::size_t>(n)});
      if (n < 0 && read_error == 0) read_error = errno;
      return n;
    };
    auto doc = json::parse_json(read_some, opened.file->size, read_options(opened.file->size));
    const bool usable = doc && has_ledger_shape(doc->root());
    // Whatever was read, a file not read whole is not known to be unusable.
    if (read_error != 0) {
      return {fresh_document(), LoadStatus::read_failed, std::nullopt, read_error};
    }
    // The reader stops at the first byte that cannot be JSON, and the rest of
    // an unusable file is not read: a save finds it changed, reads its start
    // again and keeps it aside (a file of 4 GiB of zeros is refused in
    // milliseconds, not hashed for seconds).
    if (!usable) return {fresh_document(), LoadStatus::unreadable};
    return {std::move(*doc), LoadStatus::loaded, hasher.hash()};
  } catch (const std::bad_alloc&) {
    return {fresh_document(), LoadStatus::out_of_memory};
  } catch (const std::exception&) {
    return {fresh_document(), LoadStatus::unreadable};
  }
}

namespace {

// How often a start-up reads the file and the folder again when they changed
// while it read them.
constexpr int kMostLoadReadings = 5;

}  // namespace

json::Document DataFile::load() {
  // A loop of links leaves no folder to look in.
  std::string target;
  try {
    target = file_system::resolve_links(path_);
  } catch (const SaveError&) {
    target.clear();
  }
  const std::string folder = target.empty() ? std::string() : file_system::folder_of(target);
  LoadResult result{fresh_document(), LoadStatus::missing};
  std::vector<ConflictCopy> copies;
  for (int reading = 1;; ++reading) {
    // The file and the folder as of one moment: another copy's save may
    // write the folded file and remove the copies between the two readings.
    using file_system::stamp_of;
    const auto file_before = target.empty() ? std::nullopt : stamp_of(target);
    const auto folder_before = target.empty() ? std::nullopt : stamp_of(folder);
    // The folder is listed on a thread of its own while the file is read:
    // listing a folder of ten thousand files takes the kernel some
    // milliseconds (docs/performance.md). Where no thread can be had, it is
    // listed afterwards.
    std::future<std::vector<std::string>> listed;
    const auto list = [target] { return conflict_copy_names(target); };
    if (!target.empty()) {
      try {
        listed = std::async(std::launch::async, list);
      } catch (const std::system_error&) {
        listed = std::async(std::launch::deferred, list);
      }
    }
    result = read_data_file(path_);
    copies.clear();
    try {
      const std::vector<std::string> names =
          listed.valid() ? listed.get() : std::vector<std::string>();
      if (result.status != LoadStatus::out_of_memory && !names.empty()) {
        // Each copy is folded as it is read, and its document freed.
        CopyFold fold(result.document, /*take_first_whole=*/result.status != LoadStatus::loaded);
        copies = read_and_fold_conflict_copies(target, names, fold);
      }
      // The folder is listed again only when it changed (its times).
      if (target.empty() || reading == kMostLoadReadings ||
          (stamp_of(target) == file_before &&
           (stamp_of(folder) == folder_before || conflict_copy_names(target) == names))) {
        break;
      }
    } catch (const std::bad_alloc&) {
      result = {fresh_document(), LoadStatus::out_of_memory};
      copies.clear();
      break;
    }
  }
  status_ = result.status;
  load_error_ = result.error;
  other_ledgers_.clear();
  for (const ConflictCopy& copy : copies) {
    if (copy.other_ledger) other_ledgers_.push_back(file_system::name_of(copy.path));
  }
  // After a failed reading nothing is known of the file: the first save finds
  // it changed, reads it, and adds this copy's records to what it holds.
  saw(status_ == LoadStatus::unreadable || status_ == LoadStatus::out_of_memory, result.hash,
      &result.document);
  return std::move(result.document);
}

SaveOutcome DataFile::save(json::Document& doc, const std::function<void()>& waiting) {
  // Other copies waiting for the lock try every kRetryPause: one that saves
  // again the moment it has saved lets them have their turn first.
  std::this_thread::sleep_until(last_save_end_ + 3 * SaveLock::kRetryPause);
  struct MarkEnd {
    std::chrono::steady_clock::time_point& end;
    ~MarkEnd() { end = std::chrono::steady_clock::now(); }
  } mark_end{last_save_end_};
  try {
    const std::string target = file_system::resolve_links(path_);
    // Refused before a lock file is made for it.
    file_system::require_regular_file(target);
    const SaveLock lock(target, lock_patience_, waiting, lock_call_);
    // One listing of the folder, under the lock: the leftovers of killed saves
    // and the conflict copies. A folder that cannot be listed leaves both for
    // a later save.
    const std::optional<std::vector<std::string>> names = file_system::list_folder_of(target);
    if (names) file_system::remove_leftovers(target, *names);
    return save_locked(doc, target, names ? *names : std::vector<std::string>());
  } catch (const std::bad_alloc&) {
    // Only ever before the new file is in place: nothing after it throws.
    throw SaveError(SaveError::Stage::write, kOutOfMemory);
  }
}

SaveOutcome DataFile::save_locked(json::Document& doc, const std::string& target,
                                  const std::vector<std::string>& names) {
  const file_system::Glance now = file_system::glance_at(target);
  if (now.outcome == file_system::ReadOutcome::failed) {
    throw SaveError(SaveError::Stage::read, now.error, target);
  }
  const bool unchanged = now.hash && *now.hash == seen_.hash;
  // What the file holds now, when someone else wrote a ledger there since.
  std::optional<json::Document> theirs;
  // Anything there but what this copy last saw as a usable ledger.
  if (now.outcome != file_system::ReadOutcome::missing && (!unchanged || seen_.unusable)) {
    std::optional<ContentHash> unusable_hash = now.hash;
    if (!unchanged) {
      LoadResult read = read_data_file(target);
      if (read.status == LoadStatus::out_of_memory) throw std::bad_alloc();
      if (read.status == LoadStatus::read_failed) {
        throw SaveError(SaveError::Stage::read, read.error, target);
      }
      if (read.status == LoadStatus::loaded) theirs = std::move(read.document);
    }
    if (!theirs) {
      // Nothing usable there: it is kept aside before it is replaced, once,
      // even when the write then fails.
      preserved_copy_ = preserve_unreadable_file(path_);
      saw(/*unusable=*/false, unusable_hash, nullptr);  // kept aside: it may go now
    }
  }
  const std::vector<std::string> copy_names = conflict_copy_names(target, names);
  if (!theirs && copy_names.empty()) return write(doc, target);
  const bool missing = now.outcome == file_system::ReadOutcome::missing;
  if (!theirs && !missing && unchanged && !seen_.unusable) {
    // The copies are folded into the file as it is, not into this copy's
    // document, which holds what the start-up folded in: so a copy is judged
    // by what it adds to the file.
    LoadResult read = read_data_file(target);
    if (read.status == LoadStatus::out_of_memory) throw std::bad_alloc();
    if (read.status == LoadStatus::read_failed) {
      throw SaveError(SaveError::Stage::read, read.error, target);
    }
    if (read.status == LoadStatus::loaded) theirs = std::move(read.document);
  }
  json::Document merged;
  std::vector<ConflictCopy> copies;
  if (theirs || missing) {
    // What this copy last read or wrote folds in after the copies, as one
    // more: a sync tool may have put the other computer's version in its
    // place, and its records are this copy's to keep. A missing file is
    // rebuilt from the copies, the first taken whole.
    merged = theirs ? std::move(*theirs) : fresh_document();
    CopyFold fold(merged, /*take_first_whole=*/!theirs);
    copies = read_and_fold_conflict_copies(target, copy_names, fold);
    fold.add_own(doc.root(), seen_.incomes, seen_.expenses);
  } else {
    // An unusable file, kept aside.
    merged = without_new_records(doc);
    CopyFold fold(merged, /*take_first_whole=*/false);
    copies = read_and_fold_conflict_copies(target, copy_names, fold);
  }
  append_new_records(doc, seen_.incomes, seen_.expenses, merged);
  SaveOutcome outcome = write(merged, target);
  // The new file is in place: the save has succeeded, whatever comes after,
  // and nothing below throws. The copies go only once the file's name is on
  // disk: after a power cut that took the rename back, the old file would be
  // there without them.
  doc = std::move(merged);
  if (outcome.directory_not_flushed == 0)
    outcome.removals_not_flushed = remove_folded_copies(copies);
  return outcome;
}

json::Document DataFile::without_new_records(const json::Document& doc) const {
  json::Document base;
  base.root() = base.copy_of(doc.root());
  for (const auto& [list, known] :
       {std::pair{kIncome, seen_.incomes}, std::pair{kExpense, seen_.expenses}}) {
    json::Node* records = base.find(base.root(), list);
    while (records != nullptr && records->size() > known) base.remove_last(*records);
  }
  return base;
}

SaveOutcome DataFile::write(const json::Document& doc, const std::string& target) {
  const file_system::Replaced replaced = write_file(doc, target);
  saw(/*unusable=*/false, replaced.hash, &doc);
  return {replaced.directory_not_flushed, 0};
}

void DataFile::saw(bool unusable, std::optional<ContentHash> hash, const json::Document* doc) {
  seen_.unusable = unusable;
  seen_.hash = hash;
  if (doc != nullptr) {
    seen_.incomes = operation_list(doc->root(), kIncome).size();
    seen_.expenses = operation_list(doc->root(), kExpense).size();
  }
}

}  // namespace ledger
