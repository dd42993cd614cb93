#include "ledger/number_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace ledger {

namespace {

std::size_t put(char* out, std::string_view s) {
  std::memcpy(out, s.data(), s.size());
  return s.size();
}

}  // namespace

std::size_t format_real(double value, char* out) {
  if (std::isnan(value)) return put(out, "NaN");
  if (std::isinf(value)) return put(out, value > 0 ? "Infinity" : "-Infinity");

  char sci[kRealTextMax];
  const auto result = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
  const char* p = sci;
  char* o = out;
  if (*p == '-') *o++ = *p++;

  // Significant digits without the point, and the decimal exponent of the first.
  char digits[20];
  int count = 0;
  while (*p != 'e') {
    if (*p != '.') digits[count++] = *p;
    ++p;
  }
  int exponent = 0;
  std::from_chars(p + (p[1] == '+' ? 2 : 1), result.ptr, exponent);

  if (exponent < -4 || exponent >= 16) {
    // The library's scientific form is already the file's form.
    const std::size_t length = static_cast<std::size_t>(result.ptr - sci);
    std::memcpy(out, sci, length);
    return length;
  }
  if (exponent < 0) {
    o += put(o, "0.");
    for (int i = -1; i > exponent; --i) *o++ = '0';
    std::memcpy(o, digits, count);
    o += count;
  } else if (exponent + 1 >= count) {
    std::memcpy(o, digits, count);
    o += count;
    for (int i = count; i <= exponent; ++i) *o++ = '0';
    o += put(o, ".0");
  } else {
    std::memcpy(o, digits, exponent + 1);
    o += exponent + 1;
    *o++ = '.';
    std::memcpy(o, digits + exponent + 1, count - exponent - 1);
    o += count - exponent - 1;
  }
  return static_cast<std::size_t>(o - out);
}

std::string real_text(double value) {
  char buffer[kRealTextMax];
  return std::string(buffer, format_real(value, buffer));
}

std::string money_text(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buffer[400];  // DBL_MAX has 309 integer digits
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
  return std::string(buffer, result.ptr);
}

}  // namespace ledger
