// UTF-8 checks used by the data file reader and writer.
#pragma once

#include <cstddef>
#include <string_view>

namespace ledger {

// Strict UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(const char* data, std::size_t size);
inline bool valid_utf8(std::string_view s) { return valid_utf8(s.data(), s.size()); }

// True when a string holds something the writer escapes: a control character,
// '"', '\\', or a lone surrogate kept in WTF-8 form (ED A0..BF xx).
bool needs_escaping(std::string_view s);

}  // namespace ledger
