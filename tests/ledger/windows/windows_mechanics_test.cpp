// The save's promises on Windows, through the Windows mechanics: line ends,
// a failing call at every step of a load and a save, two processes locking,
// a file another program holds open, a read-only file, Cyrillic paths,
// leftovers, kept-aside and conflict copies, and the replaced file's
// permissions.
#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>
#include <windows.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "failing_windows_calls.h"
#include "json/reader.h"
#include "json/writer.h"
#include "ledger/data_file.h"
#include "ledger/error_text.h"
#include "ledger/file_system.h"
#include "ledger/operations.h"
#include "line_ends.h"
#include "windows_files.h"

namespace ledger {
namespace {

using json::write_json;
using test_files::written_lines;
using win_test::read_file;
using win_test::ScratchFolder;
using win_test::write_file;
using namespace std::chrono_literals;

// A ledger as the program writes it on Linux, with a member it does not use.
constexpr std::string_view kLinuxLedger =
    "{\n"
    "  \"income\": [\n"
    "    {\n"
    "      \"date\": \"01.01.2024\",\n"
    "      \"amount\": 150,\n"
    "      \"note\": \"Зарплата\",\n"
    "      \"tag\": \"работа\"\n"
    "    }\n"
    "  ],\n"
    "  \"expense\": [],\n"
    "  \"owner\": \"Аня\"\n"
    "}";

// The same ledger with one more expense, as any platform writes it.
constexpr std::string_view kWithExpense =
    "{\n"
    "  \"income\": [\n"
    "    {\n"
    "      \"date\": \"01.01.2024\",\n"
    "      \"amount\": 150,\n"
    "      \"note\": \"Зарплата\",\n"
    "      \"tag\": \"работа\"\n"
    "    }\n"
    "  ],\n"
    "  \"expense\": [\n"
    "    {\n"
    "      \"date\": \"02.01.2024\",\n"
    "      \"amount\": 99.5,\n"
    "      \"note\": \"Кофе\"\n"
    "    }\n"
    "  ],\n"
    "  \"owner\": \"Аня\"\n"
    "}";

std::string with_line_end(std::string_view lf_text, std::string_view line_end) {
  std::string text;
  for (const char c : lf_text) {
    if (c == '\n') {
      text += line_end;
    } else {
      text += c;
    }
  }
  return text;
}

void add_expense(json::Document& doc) {
  append_record(doc, kExpense, "02.01.2024", 99.5, "Кофе");
}

TEST(WindowsLineEnds, AnyLineEndIsReadAndTheSaveWritesCrLf) {
  EXPECT_EQ(json::layout::kLineEnd, "\r\n");
  for (const std::string_view line_end : {"\n", "\r\n", "\r"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(line_end)));
    const ScratchFolder scratch;
    const std::string file_text = with_line_end(kLinuxLedger, line_end);
    write_file(scratch.data_file(), file_text);
    DataFile file(scratch.data_file());
    json::Document doc = file.load();
    ASSERT_EQ(file.load_status(), LoadStatus::loaded);
    // Opening it writes nothing.
    EXPECT_EQ(read_file(scratch.data_file()), file_text);
    add_expense(doc);
    file.save(doc);
    // Every record kept, the member it does not use in place; the bytes are
    // the writer's, with CR LF.
    EXPECT_EQ(read_file(scratch.data_file()), written_lines(kWithExpense));
    EXPECT_EQ(scratch.names(), std::set<std::string>{"accounting_data.json"});
  }
}

// Each call of the seam, made to fail with an error a failing disk, a lost
// network share or a short system gives, at each step of a save: the save
// either stops with the Russian reason and leaves the file as it was and
// nothing of its own (but possibly its empty lock file, which the next save
// takes over), or succeeds having written the whole new file; the next save
// writes the record either way.
TEST(WindowsFailingCalls, EachCallFailingAtEachStepOfASave) {
  struct Case {
    win_test::Call call;
    DWORD error;
  };
  using win_test::Call;
  const Case cases[] = {
      {Call::CreateFileW, ERROR_TOO_MANY_OPEN_FILES},
      // A folder without write permission.
      {Call::CreateFileW, ERROR_ACCESS_DENIED},
      // An antivirus holding the file for a moment: tried again, and saved.
      {Call::CreateFileW, ERROR_SHARING_VIOLATION},
      {Call::ReadFile, ERROR_CRC},
      {Call::WriteFile, ERROR_DISK_FULL},
      {Call::FlushFileBuffers, ERROR_NETNAME_DELETED},
      // A network drive that cannot put the bytes on its disk.
      {Call::FlushFileBuffers, ERROR_INVALID_FUNCTION},
      {Call::GetFileInformationByHandle, ERROR_IO_DEVICE},
      {Call::SetFileInformationByHandle, ERROR_WRITE_PROTECT},
      {Call::MoveFileExW, ERROR_UNEXP_NET_ERR},
      {Call::MoveFileExW, ERROR_ACCESS_DENIED},
      {Call::LockFileEx, ERROR_NOT_READY},
      {Call::UnlockFileEx, ERROR_INVALID_HANDLE},
      {Call::FindFirstFileW, ERROR_BAD_NETPATH},
      {Call::FindNextFileW, ERROR_NOT_ENOUGH_MEMORY},
      {Call::GetVolumeInformationByHandleW, ERROR_NOT_READY},
      {Call::GetSecurityInfo, ERROR_NOT_ENOUGH_MEMORY},
      {Call::SetSecurityInfo, ERROR_HANDLE_DISK_FULL},
  };
  int failed_saves = 0, tried = 0;
  for (const Case& c : cases) {
    // How many calls of this kind a save makes.
    int count = 0;
    {
      const ScratchFolder scratch;
      write_file(scratch.data_file(), written_lines(kLinuxLedger));
      DataFile file(scratch.data_file());
      json::Document doc = file.load();
      add_expense(doc);
      const win_test::FailingCalls counting(c.call, 0, c.error);
      file.save(doc);
      count = counting.count(c.call);
    }
    for (int when = 1; when <= count; ++when) {
      SCOPED_TRACE(std::string(win_test::call_name(c.call)) + " #" + std::to_string(when));
      ++tried;
      const ScratchFolder scratch;
      const std::string before = written_lines(kLinuxLedger);
      write_file(scratch.data_file(), before);
      DataFile file(scratch.data_file(), 300ms);
      json::Document doc = file.load();
      add_expense(doc);
      bool saved = false;
      {
        const win_test::FailingCalls failing(c.call, when, c.error);
        try {
          file.save(doc);
          saved = true;
        } catch (const SaveError& error) {
          ++failed_saves;
          EXPECT_NE(error.reason().find(error_text(static_cast<int>(c.error))), std::string::npos)
              << error.reason();
        }
      }
      const std::set<std::string> names = scratch.names();
      if (saved) {
        EXPECT_EQ(read_file(scratch.data_file()), written_lines(kWithExpense));
      } else {
        EXPECT_EQ(read_file(scratch.data_file()), before);
      }
      for (const std::string& name : names) {
        EXPECT_TRUE(name == "accounting_data.json" || name == "accounting_data.json.lock") << name;
      }
      // The next save, with nothing failing, writes the record once.
      file.save(doc);
      EXPECT_EQ(read_file(scratch.data_file()), written_lines(kWithExpense));
      EXPECT_EQ(scratch.names(), std::set<std::string>{"accounting_data.json"});
    }
  }
  std::cout << tried << " saves with one call failing: " << failed_saves
            << " stopped with the reason, the others saved whole\n";
  EXPECT_GT(failed_saves, 10);
}

// The same at each step of a load: a failed reading is never an unusable
// file, and the first save then reads the file again and keeps its records.
TEST(WindowsFailingCalls, EachCallFailingAtEachStepOfALoad) {
  using win_test::Call;
  const Call calls[] = {Call::CreateFileW, Call::ReadFile, Call::GetFileInformationByHandle,
                        Call::FindFirstFileW, Call::FindNextFileW};
  for (const Call call : calls) {
    int count = 0;
    {
      const ScratchFolder scratch;
      write_file(scratch.data_file(), written_lines(kLinuxLedger));
      const win_test::FailingCalls counting(call, 0, ERROR_IO_DEVICE);
      DataFile(scratch.data_file()).load();
      count = counting.count(call);
    }
    for (int when = 1; when <= count; ++when) {
      SCOPED_TRACE(std::string(win_test::call_name(call)) + " #" + std::to_string(when));
      const ScratchFolder scratch;
      write_file(scratch.data_file(), written_lines(kLinuxLedger));
      DataFile file(scratch.data_file());
      json::Document doc;
      {
        const win_test::FailingCalls failing(call, when, ERROR_IO_DEVICE);
        doc = file.load();
      }
      EXPECT_NE(file.load_status(), LoadStatus::unreadable);
      if (file.load_status() == LoadStatus::read_failed) {
        EXPECT_EQ(file.load_error(), static_cast<int>(ERROR_IO_DEVICE));
      } else {
        EXPECT_EQ(file.load_status(), LoadStatus::loaded);
      }
      add_expense(doc);
      file.save(doc);
      EXPECT_EQ(read_file(scratch.data_file()), written_lines(kWithExpense));
      EXPECT_FALSE(file.preserved_copy().has_value());
    }
  }
}

// Every Windows error a load or a save can meet has a Russian text of the
// program's own, whatever language Windows speaks.
TEST(WindowsErrorTexts, EveryCodeASaveCanMeetIsToldInRussian) {
  const DWORD codes[] = {ERROR_ACCESS_DENIED,
                         ERROR_SHARING_VIOLATION,
                         ERROR_LOCK_VIOLATION,
                         ERROR_DISK_FULL,
                         ERROR_HANDLE_DISK_FULL,
                         ERROR_PATH_NOT_FOUND,
                         ERROR_FILE_NOT_FOUND,
                         ERROR_WRITE_PROTECT,
                         ERROR_NOT_READY,
                         ERROR_NETNAME_DELETED,
                         ERROR_BAD_NETPATH,
                         ERROR_UNEXP_NET_ERR,
                         ERROR_CRC,
                         ERROR_IO_DEVICE,
                         ERROR_NOT_ENOUGH_MEMORY,
                         ERROR_TOO_MANY_OPEN_FILES,
                         ERROR_FILENAME_EXCED_RANGE,
                         ERROR_INVALID_NAME,
                         ERROR_DIRECTORY,
                         ERROR_CANT_RESOLVE_FILENAME,
                         ERROR_FILE_EXISTS,
                         ERROR_ALREADY_EXISTS,
                         ERROR_INVALID_FUNCTION,
                         ERROR_NOT_SUPPORTED,
                         ERROR_DELETE_PENDING,
                         ERROR_NO_UNICODE_TRANSLATION};
  for (const DWORD code : codes) {
    const std::string text = error_text(static_cast<int>(code));
    EXPECT_EQ(text.find("системная ошибка"), std::string::npos) << code;
    // Cyrillic letters begin with 0xD0 or 0xD1 in UTF-8.
    EXPECT_NE(text.find_first_of("\xD0\xD1"), std::string::npos) << code;
  }
  EXPECT_NE(error_text(123456).find("123456"), std::string::npos);
}

TEST(WindowsLock, ACopyHoldingTheLockMakesASaveBusyAndAKilledOneHoldsUpNothing) {
  const ScratchFolder scratch;
  write_file(scratch.data_file(), written_lines(kLinuxLedger));
  DataFile file(scratch.data_file(), 300ms);
  json::Document doc = file.load();
  add_expense(doc);
  const ScratchFolder signals;
  const std::string ready = signals.dir() + "\\ready";
  win_test::ChildProcess holder(L"--hold-lock \"" + win_test::wide(scratch.data_file()) + L"\" \"" +
                                win_test::wide(ready) + L"\"");
  ASSERT_TRUE(win_test::wait_for_file(ready));
  try {
    file.save(doc);
    ADD_FAILURE() << "saved while another copy held the lock";
  } catch (const SaveError& error) {
    EXPECT_EQ(error.stage(), SaveError::Stage::busy);
  }
  EXPECT_EQ(read_file(scratch.data_file()), written_lines(kLinuxLedger));
  // Killed while it holds the lock: the system lets go of it.
  holder.kill();
  DataFile patient(scratch.data_file());
  json::Document again = patient.load();
  add_expense(again);
  patient.save(again);
  EXPECT_EQ(read_file(scratch.data_file()), written_lines(kWithExpense));
  EXPECT_FALSE(scratch.names().contains("accounting_data.json.lock"));
}

// The notes of the incomes in the data file at `path`, in their order.
std::vector<std::string> income_notes(const std::string& path) {
  const auto doc = json::parse_json(read_file(path));
  std::vector<std::string> notes;
  if (!doc) return notes;
  for (const json::Node& record : operation_list(doc->root(), kIncome)) {
    const json::Node* note = record.find("note");
    if (note != nullptr && note->is_string()) notes.emplace_back(note->text());
  }
  return notes;
}

// Three copies (processes) adding 40 records each, one save each, all at
// once: every record in the file once, each copy's in its order.
TEST(WindowsCopies, EveryRecordOfEveryCopyEndsInTheFileOnce) {
  const ScratchFolder scratch;
  constexpr int kRecords = 40;
  {
    std::vector<std::unique_ptr<win_test::ChildProcess>> copies;
    for (const char* tag : {"a", "b", "c"}) {
      copies.push_back(std::make_unique<win_test::ChildProcess>(
          L"--save \"" + win_test::wide(scratch.data_file()) + L"\" " + win_test::wide(tag) + L" " +
          std::to_wstring(kRecords)));
    }
    for (auto& copy : copies) ASSERT_TRUE(copy->wait(120000));
  }
  const std::vector<std::string> notes = income_notes(scratch.data_file());
  EXPECT_EQ(notes.size(), 3u * kRecords);
  for (const std::string tag : {"a", "b", "c"}) {
    int next = 0;
    for (const std::string& note : notes) {
      if (note.starts_with(tag + " ")) {
        EXPECT_EQ(note, tag + " " + std::to_string(next));
        ++next;
      }
    }
    EXPECT_EQ(next, kRecords) << tag;
  }
  EXPECT_EQ(scratch.names(), std::set<std::string>{"accounting_data.json"});
}

// A copy killed (TerminateProcess) at a random moment while it saves, again
// and again: the file is always a whole ledger holding at least the records
// it held before, and at most one leftover of a killed save is there, which
// the next save removes.
TEST(WindowsCopies, KilledSavesLeaveAWholeFile) {
  const ScratchFolder scratch;
  std::mt19937 random(20240102);
  std::size_t before = 0;
  int leftovers_seen = 0, locks_seen = 0;
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE(round);
    {
      win_test::ChildProcess saver(L"--save \"" + win_test::wide(scratch.data_file()) + L"\" k" +
                                   std::to_wstring(round) + L" 100000");
      ::Sleep(std::uniform_int_distribution<DWORD>(150, 600)(random));
      saver.kill();
    }
    const std::vector<std::string> notes = income_notes(scratch.data_file());
    const std::string text = read_file(scratch.data_file());
    // A whole ledger: read back and written again, the same bytes.
    const auto doc = json::parse_json(text);
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ(write_json(*doc), text);
    EXPECT_GE(notes.size(), before);
    before = notes.size();
    for (const std::string& name : scratch.names()) {
      EXPECT_TRUE(name == "accounting_data.json" || name == "accounting_data.json.saving" ||
                  name == "accounting_data.json.lock")
          << name;
      leftovers_seen += name == "accounting_data.json.saving" ? 1 : 0;
      locks_seen += name == "accounting_data.json.lock" ? 1 : 0;
    }
  }
  std::cout << "25 kills: " << before << " records saved, the temporary file left "
            << leftovers_seen << " times, the lock file " << locks_seen << " times\n";
  EXPECT_GT(before, 0u);
  DataFile file(scratch.data_file());
  json::Document doc = file.load();
  add_expense(doc);
  file.save(doc);
  EXPECT_EQ(scratch.names(), std::set<std::string>{"accounting_data.json"});
}

// An antivirus, an indexer or a sync client holding the data file open,
// shared with no writer and no removal: the save tries again for a while,
// then stops with the Russian reason, the record not lost; once the file is
// free, the same save writes it.
TEST(WindowsHeldFile, AFileAnotherProgramHoldsIsTriedAgainThenRefused) {
  const ScratchFolder scratch;
  write_file(scratch.data_file(), written_lines(kLinuxLedger));
  DataFile file(scratch.data_file());
  json::Document doc = file.load();
  add_expense(doc);
  const ScratchFolder signals;
  const std::string ready = signals.dir() + "\\ready";
  {
    win_test::ChildProcess holder(L"--hold-open \"" + win_test::wide(scratch.data_file()) +
                                  L"\" \"" + win_test::wide(ready) + L"\" 60000");
    ASSERT_TRUE(win_test::wait_for_file(ready));
    const auto start = std::chrono::steady_clock::now();
    try {
      file.save(doc);
      ADD_FAILURE() << "replaced a file another program holds";
    } catch (const SaveError& error) {
      EXPECT_EQ(error.stage(), SaveError::Stage::write);
      EXPECT_TRUE(error.reason().find("другой программой") != std::string::npos ||
                  error.reason().find("нет прав") != std::string::npos)
          << error.reason();
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(win::calls().busy_patience_ms));
    EXPECT_LT(waited, 30s);
    EXPECT_EQ(read_file(scratch.data_file()), written_lines(kLinuxLedger));
    EXPECT_EQ(operation_list(doc.root(), kExpense).size(), 1u);
  }
  file.save(doc);
  EXPECT_EQ(read_file(scratch.data_file()), written_lines(kWithExpense));
  EXPECT_EQ(scratch.names(), std::set<std::string>{"accounting_data.json"});

  // Let go of within the patience: the save just takes a little longer.
  const std::string ready2 = signals.dir() + "\\ready2";
  win_test::ChildProcess brief(L"--hold-open \"" + win_test::wide(scratch.data_file()) + L"\" \"" +
                               win_test::wide(ready2) + L"\" 500");
  ASSERT_TRUE(win_test::wait_for_file(ready2));
  append_record(doc, kIncome, "03.01.2024", 1, "");
  file.save(doc);
  EXPECT_EQ(read_file(scratch.data_file()), write_json(doc));
}

// A data file that another program holds shared with no one cannot be read
// at start-up: a failed reading (after the patience), never an unusable
// file; the first save once it is free keeps its records.
TEST(WindowsHeldFile, AFileHeldFromReadingIsAFailedReadingNotAnUnusableFile) {
  const ScratchFolder scratch;
  write_file(scratch.data_file(), written_lines(kLinuxLedger));
  const ScratchFolder signals;
  const std::string ready = signals.dir() + "\\ready";
  DataFile file(scratch.data_file());
  json::Document doc;
  {
    win_test::ChildProcess holder(L"--hold-open \"" + win_test::wide(scratch.data_file()) +
                                  L"\" \"" + win_test::wide(ready) + L"\" 60000 alone");
    ASSERT_TRUE(win_test::wait_for_file(ready));
    doc = file.load();
    EXPECT_EQ(file.load_status(), LoadStatus::read_failed);
    EXPECT_EQ(file.load_error(), static_cast<int>(ERROR_SHARING_VIOLATION));
    EXPECT_NE(error_text(file.load_error()).find("другой программой"), std::string::npos);
  }
  add_expense(doc);
  file.save(doc);
  EXPECT_EQ(read_file(scratch.data_file()), written_lines(kWithExpense));
  EXPECT_FALSE(file.preserved_copy().has_value());
}

// Whatever stands at the temporary name "<data file>.saving" but a killed
// save's leftover stays, and the saves take names of their own.
TEST(WindowsLeftovers, SomethingElseAtTheTemporaryNameStays) {
  const ScratchFolder scratch;
  const std::string saving = scratch.data_file() + ".saving";
  ASSERT_TRUE(::CreateDirectoryW(win_test::wide(saving).c_str(), nullptr));
  write_file(saving + "\\inside", "x");
  DataFile file(scratch.data_file());
  json::Document doc = file.load();
  for (int i = 0; i < 3; ++i) {
    append_record(doc, kIncome, "01.01.2024", i + 1, "");
    file.save(doc);
    EXPECT_EQ(read_file(scratch.data_file()), write_json(doc));
  }
  EXPECT_EQ(scratch.names(),
            (std::set<std::string>{"accounting_data.json", "accounting_data.json.saving"}));
  EXPECT_EQ(read_file(saving + "\\inside"), "x");
}

TEST(WindowsLeftovers, ALayoutThatThrowsLeavesTheOldFileAndNoNewOne) {
  const ScratchFolder scratch;
  write_file(scratch.data_file(), "old");
  const file_system::Producer throws = [](const auto& sink) -> bool {
    if (!sink("new")) return false;
    throw std::bad_alloc();
  };
  EXPECT_THROW(file_system::replace_file(scratch.data_file(), throws), std::bad_alloc);
  EXPECT_EQ(read_file(scratch.data_file()), "old");
  EXPECT_EQ(scratch.names(), std::set<std::string>{"accounting_data.json"});
}

TEST(WindowsReadOnly, AReadOnlyDataFileIsNotReplacedAndTheUserIsTold) {
  const ScratchFolder scratch;
  write_file(scratch.data_file(), written_lines(kLinuxLedger));
  DataFile file(scratch.data_file());
  json::Document doc = file.load();
  add_expense(doc);
  const std::wstring name = win_test::wide(scratch.data_file());
  ASSERT_TRUE(::SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_READONLY));
  try {
    file.save(doc);
    ADD_FAILURE() << "replaced a read-only file";
  } catch (const SaveError& error) {
    EXPECT_NE(error.reason().find("только для чтения"), std::string::npos) << error.reason();
  }
  // The attribute stays as the user set it, the file as it was.
  EXPECT_NE(::GetFileAttributesW(name.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_EQ(read_file(scratch.data_file()), written_lines(kLinuxLedger));
  EXPECT_EQ(scratch.names(), std::set<std::string>{"accounting_data.json"});
  ASSERT_TRUE(::SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL));
  file.save(doc);
  EXPECT_EQ(read_file(scratch.data_file()), written_lines(kWithExpense));
}

// The data file by its relative name in a working folder with Cyrillic
// letters, and beside it a Syncthing conflict copy, a kept-aside copy and a
// killed save's leftovers.
TEST(WindowsPaths, ACyrillicWorkingFolder) {
  const ScratchFolder scratch("тавелка-Документы");
  wchar_t before[MAX_PATH + 1];
  ::GetCurrentDirectoryW(MAX_PATH + 1, before);
  ASSERT_TRUE(::SetCurrentDirectoryW(win_test::wide(scratch.dir()).c_str()));
  struct Restore {
    const wchar_t* dir;
    ~Restore() { ::SetCurrentDirectoryW(dir); }
  } restore{before};

  write_file("accounting_data.json", written_lines(kLinuxLedger));
  write_file("accounting_data.sync-conflict-20240102-030405-ABCDEF7.json",
             written_lines(kWithExpense));
  // Dropbox's, with the user's name in Cyrillic letters and the Linux layout.
  write_file("accounting_data (Анна's conflicted copy 2024-01-02).json", kWithExpense);
  write_file("accounting_data.json.saving", "половина");
  write_file("accounting_data.json.saving-12-3", "{");
  DataFile file("accounting_data.json");
  json::Document doc = file.load();
  EXPECT_EQ(file.load_status(), LoadStatus::loaded);
  EXPECT_EQ(write_json(doc), written_lines(kWithExpense));
  file.save(doc);
  EXPECT_EQ(read_file(scratch.data_file()), written_lines(kWithExpense));
  // The copy folded in and removed, the leftovers removed.
  EXPECT_EQ(scratch.names(), std::set<std::string>{"accounting_data.json"});

  // An unusable file is kept aside before it is replaced.
  write_file("accounting_data.json", "не JSON");
  DataFile other("accounting_data.json");
  json::Document fresh = other.load();
  EXPECT_EQ(other.load_status(), LoadStatus::unreadable);
  add_expense(fresh);
  other.save(fresh);
  ASSERT_TRUE(other.preserved_copy().has_value());
  EXPECT_EQ(read_file(*other.preserved_copy()), "не JSON");
  EXPECT_EQ(scratch.names().size(), 2u);
}

// A data file that is a symbolic link: the link stays and the file it leads
// to is replaced; a loop of links is no file, and its saves fail.
TEST(WindowsPaths, ASaveThroughASymbolicLink) {
  const ScratchFolder scratch;
  const ScratchFolder elsewhere;
  const std::string real = elsewhere.dir() + "\\ledger.json";
  write_file(real, written_lines(kLinuxLedger));
  if (!::CreateSymbolicLinkW(win_test::wide(scratch.data_file()).c_str(),
                             win_test::wide(real).c_str(), 0))
    GTEST_SKIP() << "no symbolic link can be made here: " << ::GetLastError();
  // Wine 8's CreateSymbolicLinkW says it made the link and makes nothing.
  if (::GetFileAttributesW(win_test::wide(scratch.data_file()).c_str()) == INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "CreateSymbolicLinkW made no link here";
  DataFile file(scratch.data_file());
  json::Document doc = file.load();
  ASSERT_EQ(file.load_status(), LoadStatus::loaded);
  add_expense(doc);
  file.save(doc);
  EXPECT_EQ(read_file(real), written_lines(kWithExpense));
  const DWORD attributes = ::GetFileAttributesW(win_test::wide(scratch.data_file()).c_str());
  EXPECT_NE(attributes & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
  EXPECT_EQ(scratch.names(), std::set<std::string>{"accounting_data.json"});
  EXPECT_EQ(elsewhere.names(), std::set<std::string>{"ledger.json"});
}

// The new file is never more open than the one it replaces: a data file
// whose permissions were made its owner's alone (protected from the folder's)
// keeps them.
TEST(WindowsPermissions, AProtectedAccessListIsKept) {
  const ScratchFolder scratch;
  write_file(scratch.data_file(), written_lines(kLinuxLedger));
  const std::wstring name = win_test::wide(scratch.data_file());
  // Full access for the owner alone, nothing taken from the folder.
  PSECURITY_DESCRIPTOR wanted = nullptr;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
      L"D:P(A;;FA;;;OW)", SDDL_REVISION_1, &wanted, nullptr));
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ::GetSecurityDescriptorDacl(wanted, &present, &dacl, &defaulted);
  const DWORD set =
      ::SetNamedSecurityInfoW(const_cast<wchar_t*>(name.c_str()), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, dacl, nullptr);
  ::LocalFree(wanted);
  if (set != ERROR_SUCCESS) GTEST_SKIP() << "this system keeps no access lists: " << set;
  const auto protected_entries = [&name](bool& is_protected) {
    PACL got = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(name.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, &got, nullptr, &descriptor) != ERROR_SUCCESS)
      return -1;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ::GetSecurityDescriptorControl(descriptor, &control, &revision);
    is_protected = (control & SE_DACL_PROTECTED) != 0;
    const int count = got == nullptr ? -2 : static_cast<int>(got->AceCount);
    ::LocalFree(descriptor);
    return count;
  };
  bool was_protected = false;
  const int entries = protected_entries(was_protected);
  if (!was_protected) GTEST_SKIP() << "this system does not keep a protected access list";

  DataFile file(scratch.data_file());
  json::Document doc = file.load();
  add_expense(doc);
  file.save(doc);
  bool is_protected = false;
  EXPECT_EQ(protected_entries(is_protected), entries);
  EXPECT_TRUE(is_protected);
}

}  // namespace
}  // namespace ledger
