// The money text of the balance and the history.
#pragma once

#include <string>

namespace ledger {

// Fixed point with exactly two decimals, rounded from the exact binary value
// with ties to even, every integer digit written out, "-" for every negative
// value (also "-0.00"), "inf", "-inf", and "nan" without a sign. Independent
// of the locale.
std::string money_text(double value);

}  // namespace ledger
