// The history's date parser. Besides staying free of crashes and undefined
// behaviour:
//  - an accepted text is a real calendar date, its key is the date's key, and
//    the date written as "DD.MM.YYYY" reads back as the same date;
//  - a refused text has the key 0;
//  - the year's ASCII digits written in another script give the same verdict
//    and the same date (any decimal digit counts in the year).
// The first input byte chooses that script; the rest is the text.
#include <QString>
#include <QUtf8StringView>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "history/date_key.h"

namespace {

constexpr char32_t kZeros[] = {0x0660, 0x06F0, 0x0966, 0x0E50, 0x1040, 0xFF10, 0x104A0, 0x1D7CE};

[[noreturn]] void fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "%s: \"%.*s\"\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}

int days_in_month(int year, int month) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

std::string year_in_script(std::string_view text, char32_t zero) {
  const std::size_t first = text.find('.');
  const std::size_t second = first == std::string_view::npos ? first : text.find('.', first + 1);
  if (second == std::string_view::npos) return std::string(text);
  std::string out(text.substr(0, second + 1));
  for (const char c : text.substr(second + 1)) {
    if (c >= '0' && c <= '9') {
      const char32_t digit = zero + static_cast<char32_t>(c - '0');
      out += QString::fromUcs4(&digit, 1).toStdString();
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const char32_t zero = kZeros[data[0] % std::size(kZeros)];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  const auto date = history::parse_date(text);
  if (history::date_key(text) != (date ? history::date_key(*date) : 0u))
    fail("key and date disagree", text);
  if (date) {
    if (date->year < 1 || date->year > 9999 || date->month < 1 || date->month > 12 ||
        date->day < 1 || date->day > days_in_month(date->year, date->month)) {
      fail("accepted a day that does not exist", text);
    }
    char canonical[16];
    std::snprintf(canonical, sizeof canonical, "%02d.%02d.%04d", date->day, date->month,
                  date->year);
    if (history::parse_date(canonical) != date) fail("the date's own text reads otherwise", text);
  }
  if (QUtf8StringView(text).isValidUtf8() &&
      history::parse_date(year_in_script(text, zero)) != date) {
    fail("another script in the year changes the verdict", text);
  }
  return 0;
}
