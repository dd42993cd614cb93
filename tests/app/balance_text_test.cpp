#include "app/balance_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct BalanceCase {
  double balance;
  const char* text;
  const char* colour;
};

TEST(BalanceText, TextAndColourFollowTheBalance) {
  const double inf = std::numeric_limits<double>::infinity();
  const BalanceCase cases[] = {
      {0.0, "Текущий баланс: 0.00 ₽", "green"},
      {1234.5, "Текущий баланс: 1234.50 ₽", "green"},
      {-0.004, "Текущий баланс: -0.00 ₽", "red"},
      {-150.0, "Текущий баланс: -150.00 ₽", "red"},
      {1e20, "Текущий баланс: 100000000000000000000.00 ₽", "green"},
      {inf, "Текущий баланс: inf ₽", "green"},
      {-inf, "Текущий баланс: -inf ₽", "red"},
      {inf - inf, "Текущий баланс: nan ₽", "red"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app::balance_text(c.balance), QString::fromUtf8(c.text)) << c.text;
    EXPECT_EQ(app::balance_colour(c.balance), QString::fromUtf8(c.colour)) << c.text;
  }
}

}  // namespace
