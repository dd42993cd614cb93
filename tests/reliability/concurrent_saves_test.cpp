// Several copies of the program saving into one ledger at once: separate
// processes, each loading the file once and then adding its records one save
// at a time, as a user of each copy would. The file must end with every record
// of every copy exactly once, each copy's in the order it added them, in a
// valid file in the exact layout; and with as many records as saves reported
// success, also where the lock cannot be taken.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "json/writer.h"
#include "ledger/data_file.h"
#include "ledger/operations.h"
#include "odd_files.h"
#include "scratch_files.h"

namespace ledger {

using json::Document;
using json::Node;
using json::write_json;
namespace {

constexpr int kCopies = 4;
constexpr int kRecordsEach = 500;

std::string note_of(int copy, int record) {
  return "копия " + std::to_string(copy) + " запись " + std::to_string(record);
}

// A copy of the program: waits for `go`, then adds its records. Reports the
// longest save in milliseconds through `report`; exits 3 on a failed save.
[[noreturn]] void run_copy(const std::string& path, int copy, int go, int report) {
  char byte;
  if (::read(go, &byte, 1) != 1) _exit(2);
  DataFile file(path);
  Document doc = file.load();
  double longest = 0;
  for (int record = 0; record < kRecordsEach; ++record) {
    append_record(doc, record % 2 ? kExpense : kIncome, "20.05.2024", copy + record / 100.0,
                  note_of(copy, record));
    const auto start = std::chrono::steady_clock::now();
    try {
      file.save(doc);
    } catch (const SaveError& e) {
      std::fprintf(stderr, "copy %d, record %d: %s\n", copy, record, e.what());
      _exit(3);
    }
    longest = std::max(
        longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
  }
  const std::string line = std::to_string(longest);
  if (::write(report, line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(2);
  _exit(0);
}

TEST(ConcurrentSaves, EveryRecordOfEveryCopyEndsInTheFileOnce) {
  const test_files::ScratchDirectory scratch("ledger-concurrent");
  const std::string path = scratch.data_file();

  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  std::vector<std::pair<pid_t, int>> copies;  // process, its report pipe
  for (int copy = 0; copy < kCopies; ++copy) {
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) run_copy(path, copy, go[0], report[1]);
    ::close(report[1]);
    copies.emplace_back(child, report[0]);
  }
  const auto start = std::chrono::steady_clock::now();
  const std::string all(kCopies, 'g');
  ASSERT_EQ(::write(go[1], all.data(), all.size()), kCopies);

  double longest = 0;
  for (const auto& [child, report] : copies) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "a copy failed, status " << status;
    char text[64] = {};
    if (::read(report, text, sizeof text - 1) > 0) longest = std::max(longest, std::stod(text));
    ::close(report);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::close(go[0]);
  ::close(go[1]);

  const LoadResult result = read_data_file(path);
  ASSERT_EQ(result.status, LoadStatus::loaded);
  EXPECT_EQ(test_files::read_file(path), write_json(result.document));

  // Each copy's records, in each list, in the order the copy added them.
  std::map<std::string, std::pair<int, int>> added;  // note: copy, record
  for (int copy = 0; copy < kCopies; ++copy) {
    for (int record = 0; record < kRecordsEach; ++record)
      added[note_of(copy, record)] = {copy, record};
  }
  std::map<std::string, int> seen;
  for (const auto list : {kIncome, kExpense}) {
    std::vector<int> last(kCopies, -1);
    for (const Node& record : operation_list(result.document.root(), list)) {
      const std::string note(record.find("note")->text());
      ++seen[note];
      const auto it = added.find(note);
      ASSERT_NE(it, added.end()) << note;
      const auto [copy, number] = it->second;
      EXPECT_GT(number, last[copy]) << "out of order: " << note;
      last[copy] = number;
    }
  }
  EXPECT_EQ(seen.size(), added.size());
  for (const auto& [note, count] : seen) EXPECT_EQ(count, 1) << note;
  EXPECT_EQ(scratch.names(), std::set<std::string>{"accounting_data.json"});
  std::cout << kCopies << " copies x " << kRecordsEach << " saves: " << seconds
            << " s in all, the longest save (lock wait included) " << longest << " ms\n";
}

// A copy of the program as the window runs it: a record that could not be
// saved is taken back out. Waits for `go`, tries `saves` saves, and reports
// how many succeeded through `report`.
[[noreturn]] void run_counting_copy(const std::string& path, int copy, int saves, int go,
                                    int report) {
  char byte;
  if (::read(go, &byte, 1) != 1) _exit(2);
  DataFile file(path);
  Document doc = file.load();
  int succeeded = 0;
  for (int record = 0; record < saves; ++record) {
    const AppendedRecord added =
        append_record(doc, kIncome, "20.05.2024", 1, note_of(copy, record));
    try {
      file.save(doc);
      ++succeeded;
    } catch (const SaveError&) {
      undo_append(doc, added);
    }
  }
  const std::string line = std::to_string(succeeded);
  if (::write(report, line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(2);
  _exit(0);
}

TEST(ConcurrentSaves, AsManyRecordsInTheFileAsSavesReportedWhateverStandsAtTheLockPath) {
  using test_files::Odd;
  constexpr int kSaves = 300;
  for (const Odd odd :
       {Odd::nothing, Odd::own_file, Odd::directory, Odd::dangling_link, Odd::fifo, Odd::socket}) {
    SCOPED_TRACE(test_files::odd_name(odd));
    const test_files::ScratchDirectory scratch("ledger-concurrent-lock");
    const std::string path = scratch.data_file();
    ASSERT_TRUE(test_files::make_odd(odd, path + ".lock"));

    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<std::pair<pid_t, int>> copies;
    for (int copy = 0; copy < kCopies; ++copy) {
      int report[2];
      ASSERT_EQ(::pipe(report), 0);
      std::fflush(nullptr);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) run_counting_copy(path, copy, kSaves, go[0], report[1]);
      ::close(report[1]);
      copies.emplace_back(child, report[0]);
    }
    const std::string all(kCopies, 'g');
    ASSERT_EQ(::write(go[1], all.data(), all.size()), kCopies);
    int succeeded = 0;
    for (const auto& [child, report] : copies) {
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
      char text[32] = {};
      if (::read(report, text, sizeof text - 1) > 0) succeeded += std::stoi(text);
      ::close(report);
    }
    ::close(go[0]);
    ::close(go[1]);

    const LoadResult result = read_data_file(path);
    const std::size_t records = result.status == LoadStatus::loaded
                                    ? operation_list(result.document.root(), kIncome).size()
                                    : 0;
    EXPECT_EQ(records, static_cast<std::size_t>(succeeded));
    EXPECT_EQ(succeeded, odd == Odd::nothing || odd == Odd::own_file ? kCopies * kSaves : 0);
    std::cout << kCopies << " copies x " << kSaves << " saves, lock path "
              << test_files::odd_name(odd) << ": " << succeeded << " saves reported, " << records
              << " records in the file\n";
  }
}

}  // namespace
}  // namespace ledger
