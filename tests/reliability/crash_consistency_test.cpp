// Saves of a growing ledger killed at random moments: after every kill the data
// file must read back complete, as one of the documents that were being saved
// (or the one before), and temporary files must not accumulate: a kill in the
// moment between naming the new file and renaming it may leave that one file,
// complete, under its fixed name, and the next save removes it; a kill while
// the save holds its lock may leave the lock file, which the next save takes
// over (the kernel let go of the lock with the process) and removes.
#include <gtest/gtest.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): kill() is POSIX's
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "json/writer.h"
#include "ledger/data_file.h"
#include "ledger/ledger_document.h"
#include "ledger/operations.h"
#include "scratch_files.h"

namespace ledger {

using json::Document;
using json::write_json;
namespace {

namespace fs = std::filesystem;

constexpr int kKills = 300;
constexpr const char* kLeftover = "accounting_data.json.saving";
constexpr const char* kLockFile = "accounting_data.json.lock";

// Record `n` of the growing ledger; notes of varied length make the saves
// differ in size and take a while.
void append_nth(Document& doc, std::size_t n) {
  const std::string note = "запись " + std::to_string(n) + " " + std::string(n % 61 * 40, 'x');
  append_record(doc, n % 3 == 0 ? kExpense : kIncome, "15.03.2024",
                0.25 * static_cast<double>(n) + 1, note);
}

std::size_t record_count(const Document& doc) {
  return operation_list(doc.root(), kIncome).size() + operation_list(doc.root(), kExpense).size();
}

// The child: load, tell the parent through `ready`, then append and save until killed.
[[noreturn]] void save_forever(const std::string& path, int ready) {
  DataFile file(path);
  Document doc = file.load();
  if (::write(ready, "r", 1) != 1) _exit(4);
  for (std::size_t n = record_count(doc);; ++n) {
    append_nth(doc, n);
    try {
      file.save(doc);
    } catch (...) {
      _exit(3);
    }
  }
}

using test_files::read_file;

TEST(CrashConsistency, KilledSavesLeaveACompleteFileAndNoTemporaryFile) {
  const test_files::ScratchDirectory scratch("ledger-crash");
  const fs::path& dir = scratch.dir();
  const std::string path = scratch.data_file();

  std::mt19937 random(20240315);
  Document expected = fresh_document();  // the ledger with `saved` records
  std::size_t saved = 0, previous = 0;
  int advanced = 0, unchanged = 0, leftovers = 0, lock_files = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) save_forever(path, ready[1]);
    // The random moment counts from the end of the child's load, so that it
    // falls among the saves however long starting and loading take.
    ::close(ready[1]);
    char byte;
    const bool child_loaded = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    EXPECT_TRUE(child_loaded) << "the child ended before it had loaded the file";
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<>(0, 12000)(random)));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child ended by itself, status " << status;

    std::set<std::string> names = scratch.names();
    const bool leftover = names.erase(kLeftover) == 1;
    lock_files += static_cast<int>(names.erase(kLockFile));
    if (saved == 0 && names.empty()) {  // killed before the first save was in place
      if (leftover) {
        ++leftovers;
        Document first = fresh_document();
        append_nth(first, 0);
        EXPECT_EQ(read_file(dir / kLeftover), write_json(first)) << "after kill " << kill;
      }
      ++unchanged;
      continue;
    }
    ASSERT_EQ(names, std::set<std::string>{"accounting_data.json"}) << "after kill " << kill;

    const LoadResult loaded = read_data_file(path);
    ASSERT_EQ(loaded.status, LoadStatus::loaded) << "after kill " << kill;
    const std::size_t count = record_count(loaded.document);
    ASSERT_GE(count, saved) << "a saved record was lost after kill " << kill;
    for (; saved < count; ++saved) append_nth(expected, saved);
    ASSERT_TRUE(loaded.document == expected) << "after kill " << kill;
    ASSERT_EQ(read_file(path), write_json(expected)) << "after kill " << kill;
    if (leftover) {  // the next document, complete, that was about to replace the file
      ++leftovers;
      Document next = read_data_file(path).document;
      append_nth(next, count);
      EXPECT_EQ(read_file(dir / kLeftover), write_json(next)) << "after kill " << kill;
    }
    (count > previous ? advanced : unchanged) += 1;
    previous = count;
  }
  std::cout << "kills: " << kKills << ", records saved: " << saved
            << ", kills after new saves: " << advanced << ", before any new save: " << unchanged
            << ", with the leftover: " << leftovers << ", with the lock file: " << lock_files
            << "\n";
  EXPECT_GT(advanced, kKills / 10);  // the kills did fall among the saves

  // The next save leaves the data file alone in the directory.
  DataFile file(path);
  Document doc = file.load();
  append_nth(doc, saved);
  file.save(doc);
  EXPECT_EQ(scratch.names(), std::set<std::string>{"accounting_data.json"});
}

}  // namespace
}  // namespace ledger
