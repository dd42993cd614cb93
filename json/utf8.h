// UTF-8 checks used by the data file reader and writer.
#pragma once

#include <cstddef>
#include <string_view>

namespace json {

// Strict UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(const char* data, std::size_t size);
inline bool valid_utf8(std::string_view s) {
  return valid_utf8(s.data(), s.size());
}

// Length of the well-formed UTF-8 sequence that starts at `p` with a byte of
// 0x80 or above, or 0 when it is not well-formed. Stops reading at the first
// byte that does not fit, so a NUL after the text ends every look.
inline std::size_t utf8_sequence_length(const unsigned char* p) {
  const auto continuation = [](unsigned char c) { return (c & 0xC0) == 0x80; };
  const unsigned char c = p[0];
  if (c < 0xC2) return 0;  // a continuation byte, or an overlong two-byte lead
  if (c < 0xE0) return continuation(p[1]) ? 2 : 0;
  if (c < 0xF0) {
    const unsigned char low = c == 0xE0 ? 0xA0 : 0x80;   // not overlong
    const unsigned char high = c == 0xED ? 0x9F : 0xBF;  // no surrogates
    return p[1] >= low && p[1] <= high && continuation(p[2]) ? 3 : 0;
  }
  if (c < 0xF5) {
    const unsigned char low = c == 0xF0 ? 0x90 : 0x80;   // not overlong
    const unsigned char high = c == 0xF4 ? 0x8F : 0xBF;  // not above U+10FFFF
    return p[1] >= low && p[1] <= high && continuation(p[2]) && continuation(p[3]) ? 4 : 0;
  }
  return 0;
}

// True when a string holds something the writer escapes: a control character,
// '"', '\\', or a lone surrogate kept in WTF-8 form (ED A0..BF xx).
bool needs_escaping(std::string_view s);

}  // namespace json
