// The file-system mechanics under the data file's save, on their own: opening
// only a regular file and never blocking, replacing a file whole or not at
// all, keeping a copy, following links.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "failing_calls.h"
#include "ledger/file_system.h"
#include "ledger/save_error.h"
#include "odd_files.h"
#include "scratch_files.h"

namespace ledger::file_system {
namespace {

namespace fs = std::filesystem;
using test_files::Odd;
using test_files::read_file;
using test_files::write_file;

class FileSystem : public testing::Test {
 protected:
  test_files::ScratchDirectory scratch_{"ledger-file-system"};
  const fs::path& dir_ = scratch_.dir();
  const std::string path_ = (dir_ / "file").string();
};

ContentHash hash_of(std::string_view bytes) {
  ContentHasher hasher;
  hasher.add(bytes);
  return hasher.hash();
}

// Gives `bytes` to the sink in two pieces.
Producer giving(std::string_view bytes) {
  return [bytes](const std::function<bool(std::string_view)>& sink) {
    return sink(bytes.substr(0, bytes.size() / 2)) && sink(bytes.substr(bytes.size() / 2));
  };
}

TEST_F(FileSystem, OnlyARegularFileIsOpenedOrReplacedAndNothingElseBlocksOrIsRead) {
  const struct {
    Odd odd;
    ReadOutcome outcome;
    bool replaced;
  } cases[] = {
      {Odd::nothing, ReadOutcome::missing, true},
      {Odd::own_file, ReadOutcome::read, true},
      {Odd::link_to_file, ReadOutcome::read, false},
      {Odd::dangling_link, ReadOutcome::missing, false},
      {Odd::directory, ReadOutcome::unusable, false},
      {Odd::fifo, ReadOutcome::unusable, false},
      {Odd::socket, ReadOutcome::unusable, false},
      {Odd::device, ReadOutcome::unusable, false},
  };
  test_files::NotMade not_made;
  for (const auto& c : cases) {
    SCOPED_TRACE(test_files::odd_name(c.odd));
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    if (!test_files::make_odd(c.odd, path_)) {
      not_made.add(c.odd);
      continue;
    }
    // A writer that keeps the FIFO open: a read would wait for it for ever.
    const int writer = c.odd == Odd::fifo ? ::open(path_.c_str(), O_RDWR | O_CLOEXEC) : -1;
    const OpenedFile opened = open_regular_file(path_);
    EXPECT_EQ(opened.outcome, c.outcome);
    EXPECT_EQ(opened.file.has_value(), c.outcome == ReadOutcome::read);
    if (opened.file) {
      EXPECT_EQ(opened.file->size, 1u);
    }
    const Glance glance = glance_at(path_);
    EXPECT_EQ(glance.outcome, c.outcome);
    EXPECT_EQ(glance.hash.has_value(), c.outcome == ReadOutcome::read);
    if (writer >= 0) ::close(writer);

    // Links are followed before a file is replaced: here they are refused.
    const std::set<std::string> names = scratch_.names();
    const std::string stands = test_files::what_stands_at(path_);
    try {
      replace_file(path_, giving("new"));
      EXPECT_TRUE(c.replaced) << "replaced";
      EXPECT_EQ(read_file(path_), "new");
      EXPECT_EQ(scratch_.names(), std::set<std::string>{"file"});
    } catch (const SaveError& e) {
      EXPECT_FALSE(c.replaced) << e.reason();
      // The path, and what stands there rather than a regular file.
      EXPECT_EQ(e.reason().rfind("«" + path_ + "» — ", 0), 0u) << e.reason();
      EXPECT_EQ(scratch_.names(), names);
      EXPECT_EQ(test_files::what_stands_at(path_), stands);
    }
  }
  if (!not_made.kinds.empty()) GTEST_SKIP() << not_made.reason();
}

TEST_F(FileSystem, AFailedCallIsAFailedReadUnlessItSaysWhatIsAtThePath) {
  using test_files::Call;
  write_file(path_, "{}");
  const struct {
    Call call;
    int error;
    ReadOutcome outcome;
  } cases[] = {
      // What cannot pass by trying again: the file is unusable as it is.
      {Call::stat, EACCES, ReadOutcome::unusable},
      {Call::open, EACCES, ReadOutcome::unusable},
      {Call::open, EPERM, ReadOutcome::unusable},
      {Call::stat, ELOOP, ReadOutcome::unusable},
      {Call::stat, ENOTDIR, ReadOutcome::unusable},
      {Call::stat, ENOENT, ReadOutcome::missing},
      // Everything else says nothing of the file: the reading failed.
      {Call::stat, EIO, ReadOutcome::failed},
      {Call::stat, ETIMEDOUT, ReadOutcome::failed},
      {Call::open, EMFILE, ReadOutcome::failed},
      {Call::open, ENFILE, ReadOutcome::failed},
      {Call::open, EINTR, ReadOutcome::failed},
      {Call::fstat, ENOMEM, ReadOutcome::failed},
      {Call::fstat, EIO, ReadOutcome::failed},
      {Call::read, EIO, ReadOutcome::failed},
      {Call::read, ESTALE, ReadOutcome::failed},
      {Call::read, ENOTCONN, ReadOutcome::failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(test_files::call_name(c.call)) + " " + std::to_string(c.error));
    const test_files::FailingCalls failing(test_files::on(c.call, "file"), c.error);
    const Glance glance = glance_at(path_);
    EXPECT_EQ(failing.failed(), 1);
    EXPECT_EQ(glance.outcome, c.outcome);
    EXPECT_EQ(glance.error, c.error);
    EXPECT_FALSE(glance.hash.has_value());
  }
}

TEST_F(FileSystem, ReadsNoMoreThanTheSizeAtOpening) {
  write_file(path_, "0123456789");
  auto opened = open_regular_file(path_);
  ASSERT_TRUE(opened.file.has_value());
  auto& file = opened.file;
  std::ofstream(path_, std::ios::app) << "grown";  // another writer, meanwhile
  char buffer[64];
  std::size_t left = file->size;
  EXPECT_EQ(read_up_to(file->fd.get(), buffer, 4, left), 4);
  EXPECT_EQ(left, 6u);
  ContentHasher hasher;
  hasher.add({buffer, 4});
  EXPECT_TRUE(hash_rest(file->fd.get(), left, hasher));
  EXPECT_EQ(left, 0u);
  EXPECT_EQ(hasher.hash(), hash_of("0123456789"));
}

// Bytes that differ from block to block, so that blocks swapped or read at
// the wrong place give another hash.
std::string varied_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t x = 2463534242u;
  for (char& c : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return bytes;
}

TEST_F(FileSystem, TheBlocksHashedInParallelGiveTheHashOfTheStream) {
  constexpr std::size_t kBlock = ContentHasher::kBlock;
  for (const std::size_t size : {std::size_t{0}, kBlock - 1, kBlock, 4 * kBlock - 1, 4 * kBlock,
                                 4 * kBlock + 1, 9 * kBlock + 12345}) {
    SCOPED_TRACE(size);
    const std::string bytes = varied_bytes(size);
    // Streamed in pieces that do not line up with the blocks.
    ContentHasher streamed;
    for (std::size_t at = 0; at < size; at += 300007) {
      streamed.add(std::string_view(bytes).substr(at, 300007));
    }
    EXPECT_EQ(streamed.hash(), hash_of(bytes));
    write_file(path_, bytes);
    auto opened = open_regular_file(path_);
    ASSERT_TRUE(opened.file.has_value());
    const int fd = opened.file->fd.get();
    const ParallelHash parallel = hash_in_parallel(fd, opened.file->size);
    if (size < 4 * kBlock) {
      EXPECT_EQ(parallel.outcome, ParallelHash::Outcome::declined);
    } else if (std::thread::hardware_concurrency() > 1) {
      EXPECT_EQ(parallel.outcome, ParallelHash::Outcome::hashed);
      EXPECT_EQ(parallel.hash, hash_of(bytes));
    }
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0);  // left for a read from the start
    const Glance glance = glance_at(path_);
    EXPECT_EQ(glance.outcome, ReadOutcome::read);
    EXPECT_EQ(glance.hash, hash_of(bytes));
  }
  // A different byte in the last block changes the hash.
  std::string bytes = varied_bytes(6 * ContentHasher::kBlock + 7);
  const ContentHash before = hash_of(bytes);
  bytes[bytes.size() - 3] ^= 1;
  write_file(path_, bytes);
  EXPECT_NE(glance_at(path_).hash, before);
}

TEST_F(FileSystem, AReadOfTheBlocksThatFailsFailsTheLookAndAShrunkFileIsReadAgain) {
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one processor: no threads";
  const std::string bytes = varied_bytes(8 * ContentHasher::kBlock + 99);
  write_file(path_, bytes);
  {
    const test_files::FailingCalls failing(test_files::on(test_files::Call::read, "file"), EIO, 3);
    const Glance glance = glance_at(path_);
    EXPECT_EQ(glance.outcome, ReadOutcome::failed);
    EXPECT_EQ(glance.error, EIO);
    EXPECT_FALSE(glance.hash.has_value());
  }
  {
    const test_files::FailingCalls failing(test_files::on(test_files::Call::read, "file"),
                                           test_files::kOutOfMemory, 2);
    EXPECT_THROW(glance_at(path_), std::bad_alloc);
  }
  // Cut short by another program while its blocks are read: what is there
  // then is read from the start, as a file's bytes always were.
  const std::string kept = bytes.substr(0, 3 * ContentHasher::kBlock + 5);
  const test_files::FailingCalls failing(
      {{test_files::on(test_files::Call::read, "file"), 0, 2,
        [&] { EXPECT_EQ(::truncate(path_.c_str(), static_cast<off_t>(kept.size())), 0); }}});
  const Glance glance = glance_at(path_);
  EXPECT_EQ(glance.outcome, ReadOutcome::read);
  EXPECT_EQ(glance.hash, hash_of(kept));
}

TEST_F(FileSystem, ReplacesAFileWholeKeepingItsModeOrNotAtAll) {
  EXPECT_EQ(replace_file(path_, giving("first")).hash, hash_of("first"));
  EXPECT_EQ(read_file(path_), "first");
  ASSERT_EQ(::chmod(path_.c_str(), 0640), 0);
  EXPECT_EQ(replace_file(path_, giving("second")).hash, hash_of("second"));
  EXPECT_EQ(read_file(path_), "second");
  EXPECT_EQ(fs::status(path_).permissions(), fs::perms(0640));

  // The bytes cannot all be made: the old file stays, nothing else is left.
  const Producer failing = [](const std::function<bool(std::string_view)>& sink) {
    sink("half");
    errno = EIO;
    return false;
  };
  try {
    replace_file(path_, failing);
    ADD_FAILURE() << "replaced";
  } catch (const SaveError& e) {
    EXPECT_EQ(e.stage(), SaveError::Stage::write);
    EXPECT_NE(e.reason().find(error_text(EIO)), std::string::npos) << e.reason();
  }
  EXPECT_EQ(read_file(path_), "second");
  EXPECT_EQ(scratch_.names(), std::set<std::string>{"file"});
}

// How a new file comes to be: nameless, then linked (O_TMPFILE through
// /proc), or named from the start (a file system without O_TMPFILE, such as a
// network share, or no /proc to link a nameless file through).
enum class Way { nameless, no_tmpfile, no_proc };

TEST_F(FileSystem, EveryNewFileIsItsOwnersAloneUntilItHasTheModeItMustHave) {
  using test_files::Call;
  using test_files::CallSite;
  const mode_t saved_umask = ::umask(022);
  for (const mode_t mask : {022, 077, 000}) {
    for (const Way way : {Way::nameless, Way::no_tmpfile, Way::no_proc}) {
      // -1: nothing to replace.
      for (const int replaced : {-1, 0600, 0640, 0604, 0644}) {
        SCOPED_TRACE("umask " + std::to_string(mask) + ", way " +
                     std::to_string(static_cast<int>(way)) + ", replaced " +
                     std::to_string(replaced));
        fs::remove_all(dir_);
        fs::create_directory(dir_);
        if (replaced >= 0) {
          write_file(path_, "old");
          ASSERT_EQ(::chmod(path_.c_str(), static_cast<mode_t>(replaced)), 0);
        }
        ::umask(mask);
        std::vector<mode_t> created;  // the modes asked for as files were made
        const test_files::FailingCalls failing(
            [&](const CallSite& site) {
              const bool tmpfile = (site.flags & O_TMPFILE) == O_TMPFILE;
              if (site.call == Call::open && (tmpfile || (site.flags & O_CREAT) != 0))
                created.push_back(site.mode);
              if (way == Way::no_tmpfile) return site.call == Call::open && tmpfile;
              return way == Way::no_proc && site.call == Call::linkat &&
                     site.from.starts_with("/proc/");
            },
            way == Way::no_tmpfile ? EOPNOTSUPP : ENOENT, 0);
        // The modes of the new file's names while its bytes are written.
        std::vector<mode_t> named;
        const Producer watching = [&](const std::function<bool(std::string_view)>& sink) {
          for (const std::string& name : scratch_.names()) {
            struct stat st = {};
            if (name.starts_with("file.saving") && ::lstat((dir_ / name).c_str(), &st) == 0)
              named.push_back(st.st_mode & 07777);
          }
          return sink("new");
        };
        replace_file(path_, watching);

        const mode_t expected = replaced >= 0 ? static_cast<mode_t>(replaced) | 0600 : 0666 & ~mask;
        struct stat st = {};
        ASSERT_EQ(::stat(path_.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, expected);
        ASSERT_FALSE(created.empty());
        for (const mode_t mode : created) EXPECT_EQ(mode, 0600u);
        // Named only where there is no other way, and then never more open
        // than the file it becomes.
        EXPECT_EQ(named.empty(), way == Way::nameless);
        for (const mode_t mode : named) EXPECT_EQ(mode & ~expected, 0u) << std::oct << mode;
        EXPECT_EQ(read_file(path_), "new");
        EXPECT_EQ(scratch_.names(), std::set<std::string>{"file"});
      }
    }
    // A copy kept aside (not a hard link: another file system) has the mode
    // of the file it keeps, and is its owner's alone until then.
    for (const mode_t mode : {0600, 0640, 0644, 0400, 0}) {
      SCOPED_TRACE("umask " + std::to_string(mask) + ", copy of " + std::to_string(mode));
      // A file without its owner's read right can be copied by root alone.
      if ((mode & 0400) == 0 && ::geteuid() != 0) continue;
      fs::remove_all(dir_);
      fs::create_directory(dir_);
      write_file(path_, "kept");
      ASSERT_EQ(::chmod(path_.c_str(), mode), 0);
      ::umask(mask);
      std::vector<mode_t> created;
      const test_files::FailingCalls failing(
          [&](const CallSite& site) {
            if (site.call == Call::open && (site.flags & O_CREAT) != 0)
              created.push_back(site.mode);
            return site.call == Call::linkat;
          },
          EXDEV, 0);
      const std::string copy = (dir_ / "copy").string();
      ASSERT_TRUE(keep_copy(path_, copy));
      EXPECT_EQ(created, std::vector<mode_t>{0600});
      EXPECT_EQ(fs::hard_link_count(copy), 1u);
      struct stat st = {};
      ASSERT_EQ(::stat(copy.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, mode);
      ::umask(022);
      EXPECT_EQ(read_file(copy), "kept");
    }
  }
  ::umask(saved_umask);
}

TEST_F(FileSystem, AFolderThatCannotBeFlushedIsToldAfterAReplaceAndUndoesAKeptCopy) {
  using test_files::Call;
  using test_files::on_directory;
  const struct {
    Call call;
    int error;
    int told;  // by replace_file
  } cases[] = {
      {Call::fsync, EIO, EIO},      {Call::fsync, ENOSPC, ENOSPC}, {Call::open, EMFILE, EMFILE},
      {Call::open, EACCES, EACCES}, {Call::fsync, EINVAL, 0},  // a file system that flushes no
                                                               // folder
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(test_files::call_name(c.call)) + " " + std::to_string(c.error));
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    write_file(path_, "old");
    {
      const test_files::FailingCalls failing(on_directory(c.call), c.error);
      EXPECT_EQ(replace_file(path_, giving("new")).directory_not_flushed, c.told);
      EXPECT_EQ(failing.failed(), 1);
    }
    EXPECT_EQ(read_file(path_), "new");
    EXPECT_EQ(scratch_.names(), std::set<std::string>{"file"});

    // A copy kept aside, as a hard link and as a copy, is not kept unless its
    // name is on disk.
    for (const bool link : {true, false}) {
      const test_files::FailingCalls failing(
          {{on_directory(c.call), c.error},
           {[link](const test_files::CallSite& site) { return !link && site.call == Call::linkat; },
            EXDEV, 0}});
      const bool kept = keep_copy(path_, (dir_ / "copy").string());
      EXPECT_EQ(kept, c.told == 0);
      if (!kept) {
        EXPECT_EQ(errno, c.error);
      }
      EXPECT_EQ(scratch_.names().contains("copy"), kept);
      fs::remove(dir_ / "copy");
    }
    EXPECT_EQ(read_file(path_), "new");
  }
}

TEST_F(FileSystem, KeepsACopyUnderANewNameOnly) {
  write_file(path_, "kept");
  const std::string copy = (dir_ / "copy").string();
  ASSERT_TRUE(keep_copy(path_, copy));
  EXPECT_EQ(read_file(copy), "kept");
  EXPECT_EQ(fs::hard_link_count(copy), 2u) << "a hard link on one file system";

  write_file(dir_ / "taken", "earlier");
  EXPECT_FALSE(keep_copy(path_, (dir_ / "taken").string()));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(read_file(dir_ / "taken"), "earlier");
}

}  // namespace
}  // namespace ledger::file_system
