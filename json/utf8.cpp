#include "json/utf8.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace json {

namespace {

// Length of the well-formed sequence that starts at `p` with a byte of 0x80 or
// above, or 0 when it is not well-formed; reads nothing at or after `end`.
std::size_t sequence_length(const unsigned char* p, const unsigned char* end) {
  const auto left = end - p;
  const auto in = [&](long i, unsigned char low, unsigned char high) {
    return i < left && p[i] >= low && p[i] <= high;
  };
  const unsigned char c = p[0];
  if (c < 0xC2) return 0;  // a continuation byte, or the lead of an overlong form
  if (c < 0xE0) return in(1, 0x80, 0xBF) ? 2 : 0;
  if (c < 0xF0) {
    const unsigned char low = c == 0xE0 ? 0xA0 : 0x80;   // not overlong
    const unsigned char high = c == 0xED ? 0x9F : 0xBF;  // no surrogates
    return in(1, low, high) && in(2, 0x80, 0xBF) ? 3 : 0;
  }
  if (c < 0xF5) {
    const unsigned char low = c == 0xF0 ? 0x90 : 0x80;   // not overlong
    const unsigned char high = c == 0xF4 ? 0x8F : 0xBF;  // not above U+10FFFF
    return in(1, low, high) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

// Moves over ASCII and well-formed two-byte sequences (U+0080..U+07FF:
// Cyrillic, Greek, Latin letters with marks), eight bytes at a time without a
// branch per character. Stops at the start of a sequence: before a word that
// holds anything else, or when fewer than eight bytes are left; the byte-wise
// check goes on from there.
const unsigned char* skip_short_sequences(const unsigned char* p, const unsigned char* end) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  std::uint64_t pending = 0;  // 0x80: the word before ended with a lead byte
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    const std::uint64_t high = word & kHighBits;         // bit 7 of each byte
    const std::uint64_t bit6 = (word << 1) & kHighBits;  // bit 6, moved to bit 7
    const std::uint64_t bit5 = (word << 2) & kHighBits;  // bit 5, moved to bit 7
    const std::uint64_t leads = high & bit6;             // 11xxxxxx
    const std::uint64_t continuations = high & ~bit6;    // 10xxxxxx
    // C0 and C1 (overlong forms) have none of the bits 0x1E.
    const std::uint64_t some_low =
        ((word & 0x1E1E1E1E1E1E1E1EULL) + 0x7F7F7F7F7F7F7F7FULL) & kHighBits;
    // No lead of a longer sequence, no overlong lead; every lead followed by
    // one continuation and every continuation after a lead (a lead in the
    // last byte is answered in the next word).
    if ((leads & bit5) != 0 || (leads & ~some_low) != 0 ||
        continuations != ((leads << 8) | pending)) {
      break;
    }
    pending = (leads >> 56) & 0x80;
    p += 8;
  }
  return pending != 0 ? p - 1 : p;  // back to a lead whose continuation is still to be seen
}

}  // namespace

bool valid_utf8(const char* data, std::size_t size) {
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  const auto* const end = p + size;
  for (;;) {
    p = skip_short_sequences(p, end);
    if (p == end) return true;
    if (*p < 0x80) {
      ++p;
      continue;
    }
    const std::size_t length = sequence_length(p, end);
    if (length == 0) return false;
    p += length;
  }
}

bool needs_escaping(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == '"' || c == '\\') return true;
    if (c == 0xED && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0xA0) return true;
  }
  return false;
}

}  // namespace json
