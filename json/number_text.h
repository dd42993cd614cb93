// The written texts of doubles, independent of the locale.
#pragma once

#include <cstddef>

namespace json {

// Longest text format_real writes.
inline constexpr std::size_t kRealTextMax = 32;

// The written form of a double: the shortest decimal that reads back as the
// same double; positional when 1e-4 <= |x| < 1e16 (with ".0" for whole values),
// scientific otherwise ("1e+16", "1.5e-05"); Infinity, -Infinity, NaN.
// Writes at most kRealTextMax bytes to `out` and returns the count.
std::size_t format_real(double value, char* out);

}  // namespace json
