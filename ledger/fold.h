// Folding a sync tool's conflict copy of the ledger back into the main file's
// document, so that every record of both counts, and counts once.
//
// Both lists of a ledger only ever grow at their ends, so two versions of one
// ledger share each list's records up to where they parted, and each then has
// records of its own. The fold keeps the main document's records in their
// order and appends, list by list, the copy's records that the main document
// does not already hold, in the copy's order:
//
//  - the shared part is the longest run of equal records (equal in every
//    member) at the start of both lists;
//  - beyond it, each record of the copy is matched with an equal record of
//    the main document's own part that no earlier record of the copy was
//    matched with; the records left unmatched are appended.
//
// Folding the same copy again adds nothing, so a crash between writing the
// folded file and removing the copy, or a start-up that folds without
// writing, never counts a record twice. Only the two lists are touched: every
// other member stays as the main document has it.
//
// One case no rule can decide, since a record carries no identifier: equal
// records (the same date, amount and note) added on both sides after they
// parted are taken as one. Nothing is lost in any other case. The fold tells
// when it may have met that case (`undecided`), and the copy is then left
// where it is, for the user to look at, rather than removed: when a record of
// the copy's own part was matched with one of the main document's own part
// and the copy's own part does not, once folded, stand in the main document
// as one run in its order. A copy folded before stands there so, and so does
// one whose own records were added to the main document in the same order;
// equal records right after the shared part are part of it. Folding the same
// copy again tells the same.

//
// The cost of a fold grows with the records read: the main document's records
// beyond the shared part are hashed once for all the copies folded into it
// (`Fold`), and each copy's own records once, so ten thousand copies cost ten
// thousand copies' reading, not ten thousand times the main document, and a
// copy that parted from the main document a few records ago costs those few.
//
// Only a copy that continues this ledger is folded (`continues_ledger`): both
// lists only grow at their ends, so two versions of one ledger begin a list
// with the same record when it had one where they parted. So a copy continues
// the ledger when, of the lists that both sides have records in, one begins
// with the same record on both sides, or when there is no such list (a list
// empty on one side is the start of the other's). A copy whose lists all
// begin otherwise than the main document's is another book, never folded.
// Where both sides parted with every list they then both wrote in empty,
// their first records differ as another book's would: that case is taken
// for another book.

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "json/document.h"

namespace ledger {

struct FoldResult {
  std::size_t added = 0;   // records appended to the main document
  bool undecided = false;  // a record of the copy was taken for an equal one of the main
};

// True when `copy` continues the ledger `main` (both roots of documents with
// the ledger shape): one list that both have records in begins with equal
// records, or no list has records on both sides.
bool continues_ledger(const json::Node& main, const json::Node& copy);

// A small ledger with the first record of each of `root`'s lists: all that
// continues_ledger looks at, kept while `root` grows.
json::Document ledger_start(const json::Node& root);

// Folds copies, one after another, into one main document, whose records are
// hashed once. Nothing else may change `main` while this lives.
class Fold {
 public:
  explicit Fold(json::Document& main);
  // Folds the lists of `copy`, the root of a document with the ledger shape,
  // into the main document, which must have that shape too.
  FoldResult fold(const json::Node& copy);
  // The same for a copy's two lists, given apart (none of them the main
  // document's).
  FoldResult fold(std::span<const json::Node> incomes, std::span<const json::Node> expenses);

 private:
  // The hashes of a main list's records from `from` on; those before it
  // have not been needed yet.
  struct List {
    std::size_t from = 0;
    std::vector<std::uint64_t> hashes;  // of each record from `from` on, in list order
    // Where each hash stands in the list, in ascending order.
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> positions;
    void add(std::uint64_t hash);
  };
  // Makes `index` cover the main list `records` from `start` on.
  static void cover(List& index, std::span<const json::Node> records, std::size_t start);
  FoldResult fold_list(List& index, std::string_view list, std::span<const json::Node> theirs);

  json::Document& main_;
  List income_;
  List expense_;
};

// Folds one copy into `main`: Fold(main).fold(copy).
FoldResult fold_copy(json::Document& main, const json::Node& copy);

}  // namespace ledger
