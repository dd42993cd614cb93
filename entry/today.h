// Today's date as the entry forms show it: two-digit day, ".", two-digit
// month, ".", four-digit year, in ASCII digits whatever the locale.
#pragma once

#include <QDate>
#include <QString>

namespace entry {

// `date` as date text, e.g. "05.03.2024".
QString date_text(QDate date);

// The local calendar's date at the moment of the call, as date text.
QString today_text();

}  // namespace entry
