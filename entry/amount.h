// The grammar of the amount field of the entry forms.
#pragma once

#include <QStringView>
#include <optional>

namespace entry {

// Parses the whole text of the amount field. White space around the number is
// ignored; then an optional "+" or "-" and either a decimal number (digits with
// an optional "." and more digits, at least one digit in all, then an optional
// exponent "e"/"E" with an optional sign and digits; a single "_" may stand
// between two digits; decimal digits of every script count) or one of "inf",
// "infinity" and "nan" in any case. The result is the double nearest to the
// number, ties to even; too large gives infinity, too small gives zero, each
// with the typed sign. Anything else gives nullopt. Whether the amount is
// positive is the caller's check. The rules are those of Python's float() on a
// str, so that both read every text alike.
std::optional<double> parse_amount(QStringView text);

}  // namespace entry
