// The file-system mechanics under the data file's save, on their own: opening
// only a regular file and never blocking, replacing a file whole or not at
// all, keeping a copy, following links.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>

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

TEST_F(FileSystem, OnlyARegularFileIsOpenedAndNothingElseBlocksOrIsRead) {
  const struct {
    Odd odd;
    bool opens;
    bool missing;
  } cases[] = {
      {Odd::nothing, false, true},      {Odd::own_file, true, false},
      {Odd::link_to_file, true, false}, {Odd::dangling_link, false, true},
      {Odd::directory, false, false},   {Odd::fifo, false, false},
      {Odd::socket, false, false},      {Odd::device, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(test_files::odd_name(c.odd));
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    if (!test_files::make_odd(c.odd, path_)) continue;  // a device needs root
    // A writer that keeps the FIFO open: a read would wait for it for ever.
    const int writer = c.odd == Odd::fifo ? ::open(path_.c_str(), O_RDWR | O_CLOEXEC) : -1;
    bool missing = false;
    const auto file = open_regular_file(path_, missing);
    EXPECT_EQ(file.has_value(), c.opens);
    EXPECT_EQ(missing, c.missing);
    if (file) {
      EXPECT_EQ(file->size, 1u);
    }
    const Glance glance = glance_at(path_);
    EXPECT_EQ(glance.missing, c.missing);
    EXPECT_EQ(glance.hash.has_value(), c.opens);
    if (writer >= 0) ::close(writer);
  }
}

TEST_F(FileSystem, ReadsNoMoreThanTheSizeAtOpening) {
  write_file(path_, "0123456789");
  bool missing = false;
  auto file = open_regular_file(path_, missing);
  ASSERT_TRUE(file.has_value());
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

TEST_F(FileSystem, ReplacesAFileWholeKeepingItsModeOrNotAtAll) {
  EXPECT_EQ(replace_file(path_, giving("first")), hash_of("first"));
  EXPECT_EQ(read_file(path_), "first");
  ASSERT_EQ(::chmod(path_.c_str(), 0640), 0);
  EXPECT_EQ(replace_file(path_, giving("second")), hash_of("second"));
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
    EXPECT_EQ(e.code(), EIO);
  }
  EXPECT_EQ(read_file(path_), "second");
  EXPECT_EQ(scratch_.names(), std::set<std::string>{"file"});
}

TEST_F(FileSystem, NothingButARegularFileIsReplaced) {
  for (const Odd odd : {Odd::directory, Odd::fifo, Odd::socket, Odd::dangling_link}) {
    SCOPED_TRACE(test_files::odd_name(odd));
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    ASSERT_TRUE(test_files::make_odd(odd, path_));
    const std::set<std::string> names = scratch_.names();
    const std::string stands = test_files::what_stands_at(path_);
    try {
      replace_file(path_, giving("new"));
      ADD_FAILURE() << "replaced";
    } catch (const SaveError& e) {
      EXPECT_EQ(e.file(), path_);
      EXPECT_NE(e.kind(), FileKind::regular);
    }
    EXPECT_EQ(scratch_.names(), names);
    EXPECT_EQ(test_files::what_stands_at(path_), stands);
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

TEST_F(FileSystem, LinksAreFollowedToTheirEnd) {
  fs::create_directory(dir_ / "sub");
  fs::create_symlink("end", dir_ / "sub" / "middle");
  fs::create_symlink("sub/middle", path_);
  EXPECT_EQ(resolve_links(path_), (dir_ / "sub" / "end").string());
  EXPECT_EQ(resolve_links((dir_ / "none").string()), (dir_ / "none").string());

  fs::create_symlink("loop-b", dir_ / "loop-a");
  fs::create_symlink("loop-a", dir_ / "loop-b");
  try {
    resolve_links((dir_ / "loop-a").string());
    ADD_FAILURE() << "resolved a loop";
  } catch (const SaveError& e) {
    EXPECT_EQ(e.code(), ELOOP);
  }
}

}  // namespace
}  // namespace ledger::file_system
