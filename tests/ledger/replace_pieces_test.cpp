// A replaced file is written piece by piece as its producer makes them
// (file_system::replace_file): the file holds exactly the pieces in their
// order, whatever their sizes and however many, with the hash of those bytes;
// a piece that cannot be written, a producer that fails or throws leave the
// old file as it was, with the reason of the one that failed, and no new file.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <new>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "failing_calls.h"
#include "ledger/error_text.h"
#include "ledger/file_system.h"
#include "ledger/save_error.h"
#include "scratch_files.h"

namespace ledger::file_system {
namespace {

ContentHash hash_of(std::string_view bytes) {
  ContentHasher hasher;
  hasher.add(bytes);
  return hasher.hash();
}

TEST(ReplacedPieces, TheFileHoldsEveryPieceInOrder) {
  test_files::ScratchDirectory scratch("ledger-replace-pieces");
  const std::string path = (scratch.dir() / "file").string();
  test_files::write_file(path, "old");
  // Pieces of sizes from none to some hundreds of kilobytes, several
  // mebibytes in all, each byte telling where it stands.
  std::mt19937 random(11);
  std::vector<std::string> pieces;
  std::string expected;
  for (int i = 0; i < 40; ++i) {
    const std::size_t size = i % 7 == 0 ? 0 : random() % (std::size_t{300} * 1024);
    std::string piece(size, '\0');
    for (char& c : piece) c = static_cast<char>('a' + (expected.size() + (&c - piece.data())) % 26);
    expected += piece;
    pieces.push_back(std::move(piece));
  }
  ASSERT_GT(expected.size(), std::size_t{4} << 20);
  const Producer producer = [&pieces](const std::function<bool(std::string_view)>& sink) {
    for (const std::string& piece : pieces) {
      if (!sink(piece)) return false;
    }
    return true;
  };
  EXPECT_EQ(replace_file(path, producer).hash, hash_of(expected));
  EXPECT_EQ(test_files::read_file(path), expected);
  EXPECT_EQ(scratch.names(), std::set<std::string>{"file"});
}

TEST(ReplacedPieces, AFailureAnywhereLeavesTheOldFileWithItsReason) {
  test_files::ScratchDirectory scratch("ledger-replace-pieces");
  const std::string path = (scratch.dir() / "file").string();
  const std::string big(std::size_t{1} << 20, 'x');
  struct Case {
    const char* what;
    Producer producer;
    std::vector<test_files::Fault> faults;
    int error;  // of the SaveError; 0: std::bad_alloc is thrown
  };
  const Case cases[] = {
      {"the producer fails after some pieces",
       [&big](const std::function<bool(std::string_view)>& sink) {
         if (!sink(big) || !sink(big)) return false;
         errno = ENOSPC;
         return false;
       },
       {},
       ENOSPC},
      {"the producer throws",
       [&big](const std::function<bool(std::string_view)>& sink) -> bool {
         if (!sink(big)) return false;
         throw std::bad_alloc();
       },
       {},
       0},
      {"the producer throws, the new file named from the start (no O_TMPFILE)",
       [&big](const std::function<bool(std::string_view)>& sink) -> bool {
         if (!sink(big)) return false;
         throw std::bad_alloc();
       },
       {{[](const test_files::CallSite& site) {
           return site.call == test_files::Call::open && (site.flags & O_TMPFILE) == O_TMPFILE;
         },
         EOPNOTSUPP}},
       0},
      {"the third piece cannot be written",
       [&big](const std::function<bool(std::string_view)>& sink) {
         for (int i = 0; i < 50; ++i) {
           if (!sink(big)) return false;
         }
         return true;
       },
       {{[](const test_files::CallSite& site) { return site.call == test_files::Call::write; }, EIO,
         3}},
       EIO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_files::write_file(path, "old");
    std::optional<test_files::FailingCalls> failing;
    if (!c.faults.empty()) failing.emplace(c.faults);
    try {
      replace_file(path, c.producer);
      ADD_FAILURE() << "replaced";
    } catch (const SaveError& e) {
      EXPECT_NE(c.error, 0);
      EXPECT_EQ(e.stage(), SaveError::Stage::write);
      EXPECT_NE(e.reason().find(error_text(c.error)), std::string::npos) << e.reason();
    } catch (const std::bad_alloc&) {
      EXPECT_EQ(c.error, 0);
    }
    failing.reset();
    EXPECT_EQ(test_files::read_file(path), "old");
    EXPECT_EQ(scratch.names(), std::set<std::string>{"file"});
  }
}

}  // namespace
}  // namespace ledger::file_system
