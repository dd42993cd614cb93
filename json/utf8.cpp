#include "json/utf8.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace json {

namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Eight bytes at p as one word, the first byte lowest, on any machine.
std::uint64_t load_word(const unsigned char* p) {
  std::uint64_t word = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&word, p, sizeof word);
  } else {
    for (int i = 7; i >= 0; --i) word = word << 8 | p[i];
  }
  return word;
}

// utf8_sequence_length for a sequence within the last three bytes before `end`.
std::size_t short_sequence_length(const unsigned char* p, const unsigned char* end) {
  unsigned char copy[4] = {0, 0, 0, 0};
  for (std::size_t i = 0; p + i < end && i < 4; ++i) copy[i] = p[i];
  return utf8_sequence_length(copy);
}

// What the word-at-a-time check found.
enum class Words { done, valid_so_far, invalid };

// Checks ASCII and two-byte sequences (U+0080..U+07FF: Cyrillic, Greek,
// Hebrew, Arabic, Latin letters with marks) eight bytes at a time, without a
// branch per character. Stops before a word that holds a longer sequence, or
// fewer than eight bytes before `end`; then p is at a sequence's start.
Words check_words(const unsigned char*& p, const unsigned char* end) {
  std::uint64_t pending = 0;  // 0x80: the last word ended with a lead byte
  while (end - p >= 8) {
    const std::uint64_t word = load_word(p);
    const std::uint64_t high = word & kHighBits;         // bit 7 of each byte
    const std::uint64_t bit6 = (word << 1) & kHighBits;  // bit 6, moved to bit 7
    const std::uint64_t bit5 = (word << 2) & kHighBits;  // bit 5, moved to bit 7
    const std::uint64_t leads = high & bit6;             // 11xxxxxx
    const std::uint64_t continuations = high & ~bit6;    // 10xxxxxx
    if ((leads & bit5) != 0) break;                      // 111xxxxx: a longer sequence
    // C0 and C1 (overlong forms) have none of the bits 0x1E.
    const std::uint64_t some_low =
        ((word & 0x1E1E1E1E1E1E1E1EULL) + 0x7F7F7F7F7F7F7F7FULL) & kHighBits;
    if ((leads & ~some_low) != 0) return Words::invalid;
    // Every lead is followed by one continuation, and every continuation
    // follows a lead (a lead in the last byte is answered in the next word).
    if (continuations != ((leads << 8) | pending)) return Words::invalid;
    pending = (leads >> 56) & 0x80;
    p += 8;
  }
  if (pending != 0) --p;  // back to the lead whose continuation is still to be seen
  return p == end ? Words::done : Words::valid_so_far;
}

}  // namespace

bool valid_utf8(const char* data, std::size_t size) {
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  const auto* end = p + size;
  for (;;) {
    const Words words = check_words(p, end);
    if (words == Words::done) return true;
    if (words == Words::invalid) return false;
    // One character the slow way, then words again.
    if (*p < 0x80) {
      ++p;
      continue;
    }
    // The check reads no further than the first byte that does not fit, so it
    // must not look past `end` for a sequence cut short there.
    const std::size_t length =
        end - p >= 4 ? utf8_sequence_length(p) : short_sequence_length(p, end);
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
