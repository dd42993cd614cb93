// Calendar dates of the history's date texts, for sorting the rows.
//
// A stored date counts as a date only when the whole text is day "." month "."
// year: the day "01".."31", a single digit "1".."9" or a space and a single
// digit; the month "01".."12" or "1".."9"; the year exactly four decimal digits
// from 0001; and the day exists in that month (Gregorian leap years). These are
// the rules of Python's datetime.strptime(text, "%d.%m.%Y"), including its
// Unicode decimal digits: in the second digit of a two-digit day starting with
// 1 or 2 and in the year, any decimal digit of any script counts.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace history {

struct CalendarDate {
  int year = 1;
  int month = 1;
  int day = 1;
  friend bool operator==(const CalendarDate&, const CalendarDate&) = default;
};

// The date written in the UTF-8 text, or nothing when the text is not a date.
// Never throws for want of a valid text; malformed UTF-8 is simply not a date.
std::optional<CalendarDate> parse_date(std::string_view utf8);

// year * 10000 + month * 100 + day: later dates have larger keys; never 0.
inline std::uint32_t date_key(const CalendarDate& date) {
  return static_cast<std::uint32_t>(date.year * 10000 + date.month * 100 + date.day);
}

// The key of the text's date, or 0 when the text is not a date.
std::uint32_t date_key(std::string_view utf8);

}  // namespace history
