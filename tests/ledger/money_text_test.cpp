// Money text: two decimals from the double's exact value, ties to even.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "ledger/money_text.h"

namespace ledger {
namespace {

TEST(MoneyText, TwoDecimalsRoundedFromTheExactValueWithTiesToEven) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto negative_nan = std::bit_cast<double>(std::bit_cast<std::uint64_t>(nan) | (1ULL << 63));
  ASSERT_TRUE(std::signbit(negative_nan));
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0.0, "0.00"},
      {-0.0, "-0.00"},
      {1.0, "1.00"},
      {100.5, "100.50"},
      {-100.5, "-100.50"},
      {0.1, "0.10"},
      {0.125, "0.12"},  // exact ties go to even
      {0.375, "0.38"},
      {-0.125, "-0.12"},
      {2.5, "2.50"},
      {2.675, "2.67"},  // stored just below 2.675
      {1.005, "1.00"},  // stored just below 1.005
      {0.005, "0.01"},  // stored just above 0.005
      {0.004, "0.00"},
      {-0.004, "-0.00"},
      {-0.005, "-0.01"},
      {5e-324, "0.00"},
      {-5e-324, "-0.00"},
      {0.995, "0.99"},  // stored just below 0.995
      {9.995, "9.99"},
      {99.996, "100.00"},
      {1234567.891, "1234567.89"},
      {9007199254740993.0, "9007199254740992.00"},
      {1e20, "100000000000000000000.00"},
      {-1e20, "-100000000000000000000.00"},
      {1e300,
       "1000000000000000052504760255204420248704468581108159154915854115511802457988908195786"
       "3713750804478640437044438328838781769425232353604305756447921847867069828483872009265"
       "7580373783023379478809005936895323497079994508111903896764088007465274278014249457925"
       "8788820056842838115669472196386865459400540160.00"},
      {inf, "inf"},
      {-inf, "-inf"},
      {nan, "nan"},
      {negative_nan, "nan"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(money_text(c.value), c.text) << "for " << std::hexfloat << c.value;
  }
}

TEST(MoneyText, LongestValueIsWrittenInFull) {
  const std::string text = money_text(-std::numeric_limits<double>::max());
  EXPECT_EQ(text.size(), 1 + 309 + 3u);
  EXPECT_EQ(text.substr(0, 18), "-17976931348623157");
  EXPECT_EQ(text.substr(text.size() - 3), ".00");
}

}  // namespace
}  // namespace ledger
