// The UTF-8 check of the reader, and the escaping test of the writer.
#pragma once

#include <cstddef>
#include <string_view>

namespace json {

// Strict UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above
// U+10FFFF, no sequence cut short by the end.
bool valid_utf8(const char* data, std::size_t size);
inline bool valid_utf8(std::string_view s) {
  return valid_utf8(s.data(), s.size());
}

// True when a string holds something the writer escapes: a control character,
// '"', '\\', or a lone surrogate kept in WTF-8 form (ED A0..BF xx).
bool needs_escaping(std::string_view s);

}  // namespace json
