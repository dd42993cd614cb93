#include "entry/amount.h"

#include <QChar>
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

namespace entry {
namespace {

// White space stripped around an ASCII number: "\t\n\v\f\r" and " ". The file
// and group separators U+001C..U+001F are not among them.
bool is_ascii_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The text in ASCII: every decimal digit of any script becomes its ASCII digit
// and every other white space character a " "; ASCII stays as it is. Any other
// character, a lone surrogate included, cannot be part of an amount.
std::optional<std::string> to_ascii(QStringView text) {
  std::string out;
  out.reserve(static_cast<std::size_t>(text.size()));
  for (qsizetype i = 0; i < text.size(); ++i) {
    char32_t code = text[i].unicode();
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
      continue;
    }
    if (QChar::isHighSurrogate(code) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      code = QChar::surrogateToUcs4(text[i], text[i + 1]);
      ++i;
    }
    if (QChar::isSpace(code)) {
      out.push_back(' ');
    } else if (QChar::category(code) == QChar::Number_DecimalDigit) {
      out.push_back(static_cast<char>('0' + QChar::digitValue(code)));
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// Removes the digit separators; false when a "_" does not stand between two digits.
bool drop_underscores(std::string& s) {
  std::size_t kept = 0;
  char prev = '\0';
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '_') {
      if (!is_digit(prev) || i + 1 == s.size() || !is_digit(s[i + 1])) return false;
    } else {
      s[kept++] = c;
    }
    prev = c;
  }
  s.resize(kept);
  return true;
}

bool equals_ignoring_case(std::string_view text, std::string_view lower_word) {
  return text.size() == lower_word.size() &&
         std::equal(text.begin(), text.end(), lower_word.begin(), [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
         });
}

std::optional<double> parse_word(std::string_view text) {
  if (equals_ignoring_case(text, "inf") || equals_ignoring_case(text, "infinity")) {
    return std::numeric_limits<double>::infinity();
  }
  if (equals_ignoring_case(text, "nan")) return std::numeric_limits<double>::quiet_NaN();
  return std::nullopt;
}

std::size_t skip_digits(std::string_view text, std::size_t i) {
  while (i < text.size() && is_digit(text[i])) ++i;
  return i;
}

// An unsigned decimal number: digits, optional "." and digits, at least one
// digit in all, then an optional exponent.
std::optional<double> parse_decimal(std::string_view text) {
  const std::size_t int_end = skip_digits(text, 0);
  std::size_t end = int_end;
  std::size_t frac_begin = end;
  if (end < text.size() && text[end] == '.') {
    frac_begin = end + 1;
    end = skip_digits(text, frac_begin);
  }
  const std::size_t frac_end = end;
  const std::size_t digit_count = int_end + (frac_end - frac_begin);
  if (digit_count == 0) return std::nullopt;

  // The exponent saturates far beyond any reachable double; a huge exponent
  // simply means infinity or zero.
  constexpr std::int64_t kExponentLimit = 1'000'000'000'000'000;
  std::int64_t exponent = 0;
  if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
    std::size_t i = end + 1;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t exp_begin = i;
    for (; i < text.size() && is_digit(text[i]); ++i) {
      exponent = std::min(exponent * 10 + (text[i] - '0'), kExponentLimit);
    }
    if (i == exp_begin) return std::nullopt;
    if (negative) exponent = -exponent;
    end = i;
  }
  if (end != text.size()) return std::nullopt;

  // The place of the first significant digit: the value lies in
  // [0.1, 1) * 10^(point_shift + exponent). Leading zeros run over the "." too.
  std::size_t leading_zeros = 0;
  for (std::size_t i = 0; i < frac_end; ++i) {
    if (i == int_end) continue;  // the "."
    if (text[i] != '0') break;
    ++leading_zeros;
  }
  const std::int64_t point_shift =
      static_cast<std::int64_t>(int_end) - static_cast<std::int64_t>(leading_zeros);

  // More than a billion significant digits, or after the point, is refused,
  // as Python's float() does.
  constexpr std::size_t kDigitLimit = 1'000'000'000;
  if (digit_count - leading_zeros > kDigitLimit || frac_end - frac_begin > kDigitLimit) {
    return std::nullopt;
  }

  double value = 0.0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) {
    return point_shift + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  }
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<double> parse_amount(QStringView text) {
  std::optional<std::string> ascii = to_ascii(text);
  if (!ascii || !drop_underscores(*ascii)) return std::nullopt;

  std::string_view rest = *ascii;
  while (!rest.empty() && is_ascii_space(rest.front())) rest.remove_prefix(1);
  while (!rest.empty() && is_ascii_space(rest.back())) rest.remove_suffix(1);

  bool negative = false;
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  std::optional<double> value = parse_word(rest);
  if (!value) value = parse_decimal(rest);
  if (!value) return std::nullopt;
  return negative ? -*value : *value;
}

}  // namespace entry
