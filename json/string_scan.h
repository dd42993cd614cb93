// The scan the reader spends most of its time in: the run of a string's bytes
// that stand for themselves.
#pragma once

#include <array>
#include <cstddef>

namespace json {

// Bytes that end a string's plain run: '"', '\\' and the control characters,
// the NUL at the end of the text among them.
inline constexpr auto kRunStops = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = true;
  table['"'] = true;
  table['\\'] = true;
  return table;
}();

// What plain_run found.
struct PlainRun {
  std::size_t length;
  // All ASCII, so valid UTF-8 without a further look; otherwise valid_utf8 decides.
  bool ascii;
};

// The run at `p` of bytes that are none of kRunStops. The text must end in a NUL.
inline PlainRun plain_run(const char* p) {
  const char* q = p;
  unsigned seen = 0;
  while (!kRunStops[static_cast<unsigned char>(*q)]) seen |= static_cast<unsigned char>(*q++);
  return {static_cast<std::size_t>(q - p), seen < 0x80};
}

}  // namespace json
