#include "entry/today.h"

#include <gtest/gtest.h>

#include <QLocale>

#include "form_window.h"

namespace {

TEST(TodayText, IsDayMonthYearInAsciiDigitsWhateverTheLocale) {
  const QLocale previous;
  QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
  EXPECT_EQ(entry::date_text(QDate(2024, 3, 5)), "05.03.2024");
  EXPECT_EQ(entry::date_text(QDate(1999, 12, 31)), "31.12.1999");
  EXPECT_EQ(entry::today_text(), strftime_today());
  QLocale::setDefault(previous);
}

}  // namespace
