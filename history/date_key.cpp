#include "history/date_key.h"

#include <QChar>
#include <QDate>
#include <QList>
#include <QString>
#include <array>
#include <cstddef>
#include <span>

namespace history {
namespace {

// The longest date text: two-digit day, two-digit month, four-digit year, two dots.
constexpr std::size_t kMaxCodePoints = 10;
// Each code point takes at most four bytes of UTF-8.
constexpr std::size_t kMaxBytes = 4 * kMaxCodePoints;

// Value of a decimal digit of any script, or -1.
int decimal_digit(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9' ? static_cast<int>(c - '0') : -1;
  if (QChar::category(c) != QChar::Number_DecimalDigit) return -1;
  return QChar::digitValue(c);
}

bool ascii_in(char32_t c, char from, char to) {
  return c >= char32_t(from) && c <= char32_t(to);
}

int ascii_value(char32_t c) {
  return static_cast<int>(c - '0');
}

// "3[0-1]", "[1-2]<any decimal digit>", "0[1-9]", "[1-9]" or " [1-9]".
std::optional<int> parse_day(std::span<const char32_t> t) {
  if (t.size() == 1 && ascii_in(t[0], '1', '9')) return ascii_value(t[0]);
  if (t.size() != 2) return std::nullopt;
  if (t[0] == '3' && ascii_in(t[1], '0', '1')) return 30 + ascii_value(t[1]);
  if (ascii_in(t[0], '1', '2')) {
    const int units = decimal_digit(t[1]);
    if (units >= 0) return ascii_value(t[0]) * 10 + units;
    return std::nullopt;
  }
  if ((t[0] == '0' || t[0] == ' ') && ascii_in(t[1], '1', '9')) return ascii_value(t[1]);
  return std::nullopt;
}

// "1[0-2]", "0[1-9]" or "[1-9]".
std::optional<int> parse_month(std::span<const char32_t> t) {
  if (t.size() == 1 && ascii_in(t[0], '1', '9')) return ascii_value(t[0]);
  if (t.size() != 2) return std::nullopt;
  if (t[0] == '1' && ascii_in(t[1], '0', '2')) return 10 + ascii_value(t[1]);
  if (t[0] == '0' && ascii_in(t[1], '1', '9')) return ascii_value(t[1]);
  return std::nullopt;
}

// Exactly four decimal digits of any scripts.
std::optional<int> parse_year(std::span<const char32_t> t) {
  if (t.size() != 4) return std::nullopt;
  int year = 0;
  for (const char32_t c : t) {
    const int digit = decimal_digit(c);
    if (digit < 0) return std::nullopt;
    year = year * 10 + digit;
  }
  return year;
}

// No part of a date holds a dot, so the first two dots split it.
std::optional<CalendarDate> parse_code_points(std::span<const char32_t> text) {
  std::size_t dots[2] = {};
  std::size_t found = 0;
  for (std::size_t i = 0; i < text.size() && found < 2; ++i) {
    if (text[i] == '.') dots[found++] = i;
  }
  if (found < 2) return std::nullopt;
  const auto day = parse_day(text.subspan(0, dots[0]));
  const auto month = parse_month(text.subspan(dots[0] + 1, dots[1] - dots[0] - 1));
  const auto year = parse_year(text.subspan(dots[1] + 1));
  if (!day || !month || !year || *year < 1) return std::nullopt;
  // Qt's calendar is the proleptic Gregorian one.
  if (!QDate::isValid(*year, *month, *day)) return std::nullopt;
  return CalendarDate{*year, *month, *day};
}

}  // namespace

std::optional<CalendarDate> parse_date(std::string_view utf8) {
  if (utf8.size() > kMaxBytes) return std::nullopt;
  std::array<char32_t, kMaxCodePoints> buffer;
  std::size_t count = 0;
  bool ascii = true;
  for (const char c : utf8) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    if (utf8.size() > kMaxCodePoints) return std::nullopt;
    for (const char c : utf8) buffer[count++] = static_cast<unsigned char>(c);
  } else {
    // Qt decodes; anything malformed (a lone surrogate included) becomes U+FFFD,
    // which no date holds.
    const QList<uint> code_points =
        QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).toUcs4();
    if (static_cast<std::size_t>(code_points.size()) > kMaxCodePoints) return std::nullopt;
    for (const uint c : code_points) buffer[count++] = static_cast<char32_t>(c);
  }
  return parse_code_points(std::span<const char32_t>(buffer.data(), count));
}

std::uint32_t date_key(std::string_view utf8) {
  const auto date = parse_date(utf8);
  return date ? date_key(*date) : 0;
}

}  // namespace history
