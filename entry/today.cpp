#include "entry/today.h"

namespace entry {

// QDate::toString with a format string formats in the C locale, so the digits
// are ASCII whatever the user's locale is.
QString date_text(QDate date) {
  return date.toString(u"dd.MM.yyyy");
}

QString today_text() {
  return date_text(QDate::currentDate());
}

}  // namespace entry
