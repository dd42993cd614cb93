// Test helper: reads one double per line, given as the decimal value of its
// 64-bit pattern, and prints its money text on a line of its own.
#include <bit>
#include <cstdint>
#include <iostream>
#include <string>

#include "ledger/money_text.h"

int main() {
  std::ios::sync_with_stdio(false);
  std::uint64_t bits = 0;
  std::string out;
  while (std::cin >> bits) {
    out += ledger::money_text(std::bit_cast<double>(bits));
    out += '\n';
  }
  std::cout << out;
  return std::cin.eof() ? 0 : 1;
}
