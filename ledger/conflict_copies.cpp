#include "ledger/conflict_copies.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "json/reader.h"
#include "ledger/conflict_names.h"
#include "ledger/content_hash.h"
#include "ledger/error_text.h"
#include "ledger/fold.h"
#include "ledger/ledger_document.h"
#include "ledger/operations.h"

namespace ledger {

namespace {

// The ledger in the `size` bytes of `fd`, if they can all be read and hold
// one; `hash` is then the hash of those bytes.
std::optional<json::Document> read_ledger(int fd, std::size_t size, ContentHash& hash) {
  std::size_t left = size;
  bool failed = false;
  ContentHasher hasher;
  const json::ReadSome read_some = [&](char* into, std::size_t room) -> std::ptrdiff_t {
    const std::ptrdiff_t n = file_system::read_up_to(fd, into, room, left);
    failed = failed || n < 0;
    if (n > 0) hasher.add({into, static_cast<std::size_t>(n)});
    return n;
  };
  auto doc = json::parse_json(read_some, size, read_options(size));
  if (failed || left != 0 || !doc || !has_ledger_shape(doc->root())) return std::nullopt;
  hash = hasher.hash();
  return doc;
}

std::optional<ConflictCopy> read_copy(std::string path) {
  // Looked at before it is opened: anything but a regular file of this user
  // with one name is never opened (opening a device can act on it, a FIFO
  // would wait for a writer).
  const std::optional<file_system::Look> named = file_system::look_at(path);
  if (!named || !named->own_single_file) return std::nullopt;
  const file_system::FileDescriptor fd = file_system::open_for_reading(path);
  const std::optional<file_system::Look> opened =
      fd.valid() ? file_system::look_at(fd.get()) : std::nullopt;
  if (!opened || !opened->own_single_file ||
      !file_system::same_file(opened->identity, named->identity) ||
      opened->identity.size >= std::numeric_limits<std::uint32_t>::max()) {
    return std::nullopt;
  }
  ContentHash hash;
  auto doc = read_ledger(fd.get(), static_cast<std::size_t>(opened->identity.size), hash);
  // A copy that changed while it was read (a tool still writing it) is left
  // for a later look.
  const std::optional<file_system::Look> after =
      doc ? file_system::look_at(fd.get()) : std::nullopt;
  if (!after || after->identity != opened->identity) return std::nullopt;
  return ConflictCopy{std::move(path), std::move(*doc), opened->identity, hash};
}

// The form `name` has as a conflict copy of the data file `file_name`, or as
// one that a save had taken out of the way to remove it; null when none.
const ConflictNameForm* copy_name_form(std::string_view name, std::string_view file_name) {
  while (const std::optional<std::string_view> original = file_system::set_aside_original(name))
    name = *original;
  return conflict_copy_form(name, file_name);
}

// True when `name` is such a copy.
bool is_copy_name(std::string_view name, std::string_view file_name) {
  return copy_name_form(name, file_name) != nullptr;
}

}  // namespace

std::vector<std::string> conflict_copy_names(const std::string& target,
                                             const std::vector<std::string>& names) {
  const std::string file_name = file_system::name_of(target);
  std::vector<std::string> copy_names;
  for (const std::string& name : names) {
    if (is_copy_name(name, file_name)) copy_names.push_back(name);
  }
  // Byte order: std::string compares its characters as unsigned bytes.
  std::sort(copy_names.begin(), copy_names.end());
  return copy_names;
}

std::vector<std::string> conflict_copy_names(const std::string& target) {
  const std::optional<std::vector<std::string>> names = file_system::list_folder_of(target);
  if (!names) return {};
  return conflict_copy_names(target, *names);
}

namespace {

std::optional<ConflictCopy> read_named_copy(const std::string& target, const std::string& name) {
  auto copy = read_copy(file_system::beside(target, name));
  if (copy) copy->people_too = copy_name_form(name, file_system::name_of(target))->people_too;
  return copy;
}

}  // namespace

std::vector<ConflictCopy> read_conflict_copies(const std::string& target) {
  return read_conflict_copies(target, conflict_copy_names(target));
}

std::vector<ConflictCopy> read_conflict_copies(const std::string& target,
                                               const std::vector<std::string>& names) {
  std::vector<ConflictCopy> copies;
  for (const std::string& name : conflict_copy_names(target, names)) {
    if (auto copy = read_named_copy(target, name)) copies.push_back(std::move(*copy));
  }
  return copies;
}

CopyFold::CopyFold(json::Document& doc, bool take_first_whole)
    : doc_(doc), start_(ledger_start(doc.root())), take_whole_(take_first_whole) {}

void CopyFold::add(ConflictCopy& copy) {
  if (take_whole_) {
    // All of it is in the document now; it is not needed any more, unless
    // a person may have made it.
    take_whole_ = false;
    doc_ = std::move(copy.document);
    copy.removable = !copy.people_too;
    added_ +=
        operation_list(doc_.root(), kIncome).size() + operation_list(doc_.root(), kExpense).size();
    start_ = ledger_start(doc_.root());
  } else if (!continues_ledger(start_.root(), copy.document.root())) {
    copy.other_ledger = true;
  } else {
    if (!fold_) fold_.emplace(doc_);
    const FoldResult result = fold_->fold(copy.document.root());
    added_ += result.added;
    // A backup or a duplicate a person made adds nothing, and stays theirs.
    copy.removable = !result.undecided && (!copy.people_too || result.added != 0);
  }
  copy.document = json::Document();
}

void CopyFold::add_own(const json::Node& own, std::size_t incomes, std::size_t expenses) {
  if (!fold_) fold_.emplace(doc_);
  const auto first = [&own](std::string_view list, std::size_t count) {
    const std::span<const json::Node> records = operation_list(own, list);
    return records.first(std::min(count, records.size()));
  };
  added_ += fold_->fold(first(kIncome, incomes), first(kExpense, expenses)).added;
}

std::vector<ConflictCopy> read_and_fold_conflict_copies(const std::string& target,
                                                        const std::vector<std::string>& names,
                                                        CopyFold& fold) {
  std::vector<ConflictCopy> copies;
  copies.reserve(names.size());
  for (const std::string& name : names) {
    auto copy = read_named_copy(target, name);
    if (!copy) continue;
    fold.add(*copy);
    copies.push_back(std::move(*copy));
  }
  return copies;
}

std::size_t fold_conflict_copies(json::Document& doc, std::vector<ConflictCopy>& copies,
                                 bool take_first_whole) {
  CopyFold fold(doc, take_first_whole);
  for (ConflictCopy& copy : copies) fold.add(copy);
  return fold.added();
}

int remove_folded_copies(const std::vector<ConflictCopy>& copies) noexcept {
  const ConflictCopy* removed = nullptr;
  for (const ConflictCopy& copy : copies) {
    if (copy.removable && file_system::remove_if_unchanged(copy.path, copy.identity, copy.hash))
      removed = &copy;
  }
  if (removed == nullptr) return 0;
  // The removals reach the disk together.
  try {
    return file_system::flush_folder(file_system::folder_of(removed->path));
  } catch (...) {
    return kOutOfMemory;
  }
}

}  // namespace ledger
