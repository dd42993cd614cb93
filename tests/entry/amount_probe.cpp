// Test helper: reads texts from standard input, one a line, each written as
// its UTF-16 code units in hexadecimal (four digits each, so that any white
// space and lone surrogates can be given), and prints for each a line with the
// sixteen hexadecimal digits of the parsed double's bits, or "-" when the text
// is not an amount.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>

#include "entry/amount.h"

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool decode(const std::string& line, std::u16string& text) {
  if (line.size() % 4 != 0) return false;
  text.clear();
  for (std::size_t i = 0; i < line.size(); i += 4) {
    char16_t unit = 0;
    for (std::size_t k = i; k < i + 4; ++k) {
      const int v = hex_value(line[k]);
      if (v < 0) return false;
      unit = static_cast<char16_t>(unit * 16 + v);
    }
    text.push_back(unit);
  }
  return true;
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  std::string line;
  std::u16string text;
  std::string out;
  while (std::getline(std::cin, line)) {
    if (!decode(line, text)) {
      std::cerr << "bad input line: " << line << '\n';
      return 2;
    }
    const auto value =
        entry::parse_amount(QStringView(text.data(), static_cast<qsizetype>(text.size())));
    if (value) {
      char bits[17];
      std::snprintf(bits, sizeof bits, "%016llx",
                    static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(*value)));
      out.append(bits);
    } else {
      out.push_back('-');
    }
    out.push_back('\n');
  }
  std::cout << out;
  return 0;
}
