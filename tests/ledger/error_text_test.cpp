// Every reason the program gives for a failed load or save is its own Russian
// text, whatever the locale: under "C" the C library's texts are English.
#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <string>

#include "ledger/error_text.h"
#include "ledger/save_error.h"

namespace ledger {
namespace {

bool has_latin_letter(const std::string& text) {
  for (const char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  }
  return false;
}

// Under the "C" locale for the length of a test.
class InCLocale : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
  }
  void TearDown() override { std::setlocale(LC_ALL, previous_.c_str()); }

 private:
  std::string previous_;
};

TEST_F(InCLocale, EveryErrorALoadOrASaveCanMeetHasARussianText) {
  // Each a text of its own, in Russian: not the sentence for unknown numbers.
  for (const int code :
       {ENOENT, EACCES,    EPERM,        EROFS,     ENOSPC, EDQUOT,      EIO,    EISDIR, ENOTDIR,
        ELOOP,  EMLINK,    ENAMETOOLONG, EFBIG,     EBUSY,  EWOULDBLOCK, ENOLCK, ENOMEM, EEXIST,
        EXDEV,  ETXTBSY,   EMFILE,       ENFILE,    EINVAL, EOPNOTSUPP,  ENXIO,  ENODEV, EINTR,
        ESTALE, ETIMEDOUT, ENOTCONN,     EOVERFLOW, EBADF,  ENOSYS}) {
    SCOPED_TRACE(std::strerror(code));
    const std::string text = error_text(code);
    EXPECT_FALSE(has_latin_letter(text)) << text;
    EXPECT_EQ(text.find("системная ошибка номер"), std::string::npos) << text;
    EXPECT_NE(text.find('\xd0'), std::string::npos) << "Cyrillic: " << text;
  }
  for (const int unknown : {0, 4095, -7}) {
    const std::string text = error_text(unknown);
    EXPECT_EQ(text, "системная ошибка номер " + std::to_string(unknown));
    EXPECT_FALSE(has_latin_letter(text));
  }
}

TEST_F(InCLocale, WhatStandsInTheWayAndTheFileItStandsAtAreSaidInRussian) {
  for (const FileKind kind : {FileKind::directory, FileKind::link, FileKind::fifo, FileKind::socket,
                              FileKind::device, FileKind::other}) {
    const std::string text = file_kind_text(kind);
    EXPECT_EQ(text.rfind("это ", 0), 0u) << text;
    EXPECT_FALSE(has_latin_letter(text)) << text;
  }
  EXPECT_EQ(SaveError(SaveError::Stage::write, ENOSPC).reason(), "на диске не осталось места");
  EXPECT_EQ(SaveError(SaveError::Stage::lock, EACCES, "учёт.lock").reason(),
            "«учёт.lock»: нет прав");
  EXPECT_EQ(SaveError(SaveError::Stage::lock, 0, "учёт.lock", FileKind::directory).reason(),
            "«учёт.lock» — это каталог");
}

}  // namespace
}  // namespace ledger
