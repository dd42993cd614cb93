// Folding a conflict copy into the main document: every record of both once,
// the main document's records and members first and as they were, and the
// same result however often the copy is folded.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "json/writer.h"
#include "ledger/fold.h"
#include "parse_document.h"
#include "short_ledger.h"

namespace ledger {
namespace {

using test_files::ledger_text;
using test_files::parse;

struct FoldCase {
  const char* what;
  const char* main;
  const char* copy;
  const char* folded;
  std::size_t added;
  bool undecided;
};

constexpr FoldCase kFolds[] = {
    {"the copy holds the main file and records of its own", "ab|x", "abc|xy", "abc|xy", 2, false},
    {"the main file holds the copy and records of its own", "abc|xy", "ab|x", "abc|xy", 0, false},
    {"both grew in both lists", "abc|xy", "abd|xz", "abcd|xyz", 2, false},
    {"both grew by several records", "abce|x", "abdfg|x", "abcedfg|x", 3, false},
    {"one side's list empty", "|x", "ab|", "ab|x", 2, false},
    {"both sides' lists empty", "|", "|", "|", 0, false},
    {"the copy empty", "ab|x", "|", "ab|x", 0, false},
    {"nothing shared", "a|x", "b|y", "ab|xy", 2, false},
    {"the copy already folded", "abcd|xyz", "abd|xz", "abcd|xyz", 0, false},
    {"the copy already folded, and saved on since", "abcde|xyzw", "abd|xz", "abcde|xyzw", 0, false},
    {"a record added again on one side", "aab|", "aabb|", "aabb|", 1, false},
    {"the same records added in the same order on both sides", "abcd|", "abcd|", "abcd|", 0, false},
    {"the same record added first on both sides, more after it", "abce|", "abcf|", "abcef|", 1,
     false},
    {"the same record added on both sides, among others", "abcg|", "abdc|", "abcgd|", 1, true},
    {"the same record added twice on one side and once on the other", "abc|", "abdcc|", "abcdc|", 2,
     true},
};

TEST(Fold, EveryRecordOfBothSidesOnceInTheMainFilesOrder) {
  for (const FoldCase& c : kFolds) {
    SCOPED_TRACE(c.what);
    json::Document main = parse(ledger_text(c.main));
    const json::Document copy = parse(ledger_text(c.copy));
    const FoldResult result = fold_copy(main, copy.root());
    EXPECT_EQ(json::write_json(main), json::write_json(parse(ledger_text(c.folded))));
    EXPECT_EQ(result.added, c.added);
    EXPECT_EQ(result.undecided, c.undecided);

    // Folding it again changes nothing and tells the same.
    const std::string once = json::write_json(main);
    const FoldResult again = fold_copy(main, copy.root());
    EXPECT_EQ(json::write_json(main), once);
    EXPECT_EQ(again.added, 0u);
    EXPECT_EQ(again.undecided, c.undecided);
  }
}

// One Fold keeps the main document's hashes across copies, the records each
// copy adds among them, and hashes only as far back as a copy reaches:
// folding a row of copies with it gives what folding each into a freshly
// hashed main document gives, whichever way their shared parts run.
TEST(Fold, ManyCopiesThroughOneFoldAsEachThroughItsOwn) {
  struct Row {
    const char* main;
    std::vector<const char*> copies;
  };
  const Row rows[] = {
      {"ab|x",
       {"abc|x", "abd|xy", "aab|", "abcc|xz", "|", "abdc|y", "b|q", "abce|", "abcd|xy", "aabb|xx"}},
      // Each copy parts from the main document earlier than the one before.
      {"abcdefgh|xyz",
       {"abcdefghi|xyz", "abcdefgj|xy", "abcdefgi|xyw", "abcdk|x", "abcdefghij|", "abl|xyzq",
        "abcdk|x", "m|", "abcdefghia|xyzqr"}},
  };
  for (const Row& row : rows) {
    json::Document one_by_one = parse(ledger_text(row.main));
    json::Document together = parse(ledger_text(row.main));
    Fold fold(together);
    for (const char* lists : row.copies) {
      SCOPED_TRACE(lists);
      const json::Document copy = parse(ledger_text(lists));
      const FoldResult alone = fold_copy(one_by_one, copy.root());
      const FoldResult shared = fold.fold(copy.root());
      EXPECT_EQ(shared.added, alone.added);
      EXPECT_EQ(shared.undecided, alone.undecided);
      EXPECT_EQ(json::write_json(together), json::write_json(one_by_one));
    }
  }
}

TEST(Fold, MembersTheProgramDoesNotUseStayAsTheMainFileHasThem) {
  json::Document main = parse(R"({"owner": "main", "expense": [
      {"date": "01.01.2024", "amount": 5, "note": "x", "tag": "main"}], "income": []})");
  const json::Document copy = parse(R"({"income": [
      {"date": "02.01.2024", "amount": 1.5, "note": "a", "tag": "copy"}], "expense": [
      {"date": "01.01.2024", "amount": 5, "note": "x", "tag": "main"},
      {"date": "01.01.2024", "amount": 5, "note": "x", "tag": "other"},
      {"date": "01.01.2024", "amount": 5.0, "note": "x", "tag": "main"}], "owner": "copy",
      "extra": true})");
  const FoldResult result = fold_copy(main, copy.root());
  // Records that differ in any member, an integer amount and a fraction of the
  // same value included, are different records.
  EXPECT_EQ(json::write_json(main), json::write_json(parse(R"({"owner": "main", "expense": [
      {"date": "01.01.2024", "amount": 5, "note": "x", "tag": "main"},
      {"date": "01.01.2024", "amount": 5, "note": "x", "tag": "other"},
      {"date": "01.01.2024", "amount": 5.0, "note": "x", "tag": "main"}], "income": [
      {"date": "02.01.2024", "amount": 1.5, "note": "a", "tag": "copy"}]})")));
  EXPECT_EQ(result.added, 3u);
  EXPECT_FALSE(result.undecided);
}

TEST(Fold, AListTheMainFileLacksIsAddedAtItsEnd) {
  json::Document main = parse(R"({"expense": [{"date": "01.01.2024", "amount": 5, "note": ""}]})");
  const json::Document copy = parse(ledger_text("a|"));
  fold_copy(main, copy.root());
  EXPECT_EQ(json::write_json(main),
            json::write_json(parse(R"({"expense": [{"date": "01.01.2024", "amount": 5, "note": ""}],
                                       "income": [{"date": "01.02.2024", "amount": 1.5,
                                                   "note": "a"}]})")));
}

}  // namespace
}  // namespace ledger
