// The scan the reader spends most of its time in: the run of a string's bytes
// that stand for themselves, checked as UTF-8 on the way.
#pragma once

#include <array>
#include <cstddef>

#include "json/utf8.h"

namespace json {

// ASCII bytes that end a string's plain run: '"', '\\' and the control
// characters, the NUL at the end of the text among them.
inline constexpr auto kRunStops = [] {
  std::array<bool, 0x80> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = true;
  table['"'] = true;
  table['\\'] = true;
  return table;
}();

// What plain_run found.
struct PlainRun {
  std::size_t length;
  // False when the run ends at a byte that begins no well-formed UTF-8 sequence.
  bool valid;
};

// The run at `p` of bytes that are none of kRunStops, in well-formed UTF-8
// sequences. The text must end in a NUL, which no sequence reads past.
inline PlainRun plain_run(const char* p) {
  const auto* const start = reinterpret_cast<const unsigned char*>(p);
  const auto* q = start;
  for (;;) {
    if (*q < 0x80) {
      if (kRunStops[*q]) return {static_cast<std::size_t>(q - start), true};
      ++q;
      continue;
    }
    const std::size_t length = utf8_sequence_length(q, 4);
    if (length == 0) return {static_cast<std::size_t>(q - start), false};
    q += length;
  }
}

}  // namespace json
