#include "entry/amount.h"

#include <gtest/gtest.h>

#include <QString>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
const std::optional<double> kRefused = std::nullopt;

struct Case {
  QString text;
  std::optional<double> expected;
};

// Compares bit for bit, so that -0.0 differs from 0.0 and the sign of NaN counts.
testing::AssertionResult same(const std::optional<double>& actual,
                              const std::optional<double>& expected) {
  const auto show = [](const std::optional<double>& v) {
    return v ? QString::number(*v, 'g', 17).toStdString() + (std::signbit(*v) ? " (sign set)" : "")
             : std::string("refused");
  };
  if (actual.has_value() == expected.has_value() &&
      (!actual ||
       std::bit_cast<std::uint64_t>(*actual) == std::bit_cast<std::uint64_t>(*expected))) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "got " << show(actual) << ", expected " << show(expected);
}

void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const QString shown = c.text.size() > 40 ? c.text.left(40) + "..." : c.text;
    EXPECT_TRUE(same(entry::parse_amount(c.text), c.expected))
        << "text: \"" << shown.toStdString() << "\" (" << c.text.size() << " code units)";
  }
}

TEST(Amount, ReadsWhatPythonsFloatReadsAndRefusesTheRest) {
  check({
      // The forms' own cases: what is refused outright, what parses but is not positive.
      {" 12.5 ", 12.5},
      {"12,5", kRefused},
      {"", kRefused},
      {"   ", kRefused},
      {"0", 0.0},
      {"-5", -5.0},
      {"-0", -0.0},
      {"nan", kNan},
      {"1_000", 1000.0},
      {"1e3", 1000.0},
      {"inf", kInf},
      // Numbers: the point may stand at either end, the exponent needs digits.
      {"12.", 12.0},
      {".5", 0.5},
      {"+.5", 0.5},
      {"-.5e-3", -0.0005},
      {"12.50", 12.5},
      {"0012", 12.0},
      {"1E+2", 100.0},
      {"1e-0", 1.0},
      {".", kRefused},
      {"-", kRefused},
      {"1e", kRefused},
      {"1e+", kRefused},
      {"e5", kRefused},
      {".e5", kRefused},
      {"1.2.3", kRefused},
      {"+-1", kRefused},
      {"- 1", kRefused},
      {"1 000", kRefused},
      {"12 ₽", kRefused},
      {"$12", kRefused},
      {"0x10", kRefused},
      {"0x1p3", kRefused},
      {"1d", kRefused},
      // "_" only between two digits, one at a time.
      {"1_0_0", 100.0},
      {"1.2_5e1_0", 1.25e10},
      {"_1", kRefused},
      {"1_", kRefused},
      {"1__0", kRefused},
      {"1_.5", kRefused},
      {"1._5", kRefused},
      {"1e_5", kRefused},
      {"1e5_", kRefused},
      {"1_e5", kRefused},
      {"-_1", kRefused},
      {" _1", kRefused},
      {"1_ ", kRefused},
      // Decimal digits of every script, mixed as well; other numerals are not digits.
      {"١٢٣", 123.0},
      {"１２", 12.0},
      {"1٢３.٥", 123.5},
      {"١_٠٠٠", 1000.0},
      {"٣e٢", 300.0},
      {"𝟏𝟐", 12.0},  // mathematical bold digits, outside the BMP
      {"²", kRefused},
      {"Ⅻ", kRefused},
      {"①", kRefused},
      {QString(QChar(0xD835)) + "1", kRefused},  // lone surrogate
      // The words, in any case, and nothing more or less.
      {"Infinity", kInf},
      {"+inF", kInf},
      {"-INFINITY", -kInf},
      {"-nan", -kNan},
      {"NaN", kNan},
      {" \tinf\n", kInf},
      {"infinit", kRefused},
      {"infinityy", kRefused},
      {"in", kRefused},
      {"nan0", kRefused},
      {"in_f", kRefused},
      {"- inf", kRefused},
      // Overflow to infinity and underflow to zero, keeping the sign; the nearest double.
      {"1e400", kInf},
      {"-1e400", -kInf},
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      {"1e99999999999999999999999", kInf},
      {"0e99999999999999999999999", 0.0},
      {"1.7976931348623157e308", 1.7976931348623157e308},
      {"1.7976931348623159e308", kInf},
      {"4.9e-324", 4.9e-324},
      {"2.4703282292062328e-324", 4.9e-324},
      {"2.4703282292062327e-324", 0.0},
      {"0.1", 0.1},
      {"9007199254740993", 9007199254740992.0},  // halfway: ties to even
      {"9007199254740995", 9007199254740996.0},
      // White space: Unicode's around the number, but U+001C..U+001F are not
      // white space here, and nothing may stand inside.
      {"\u00A012.5\u3000", 12.5},
      {"\u2028\u20295\u0085\u202F", 5.0},
      {"\v\f\r5\t\n", 5.0},
      {"\x1c"
       "5\x1f",
       kRefused},
      {"\u200B5", kRefused},  // zero width space is not white space
      {"1\u00A0000", kRefused},
      {QString(QChar(0)) + "5", kRefused},
  });
}

// Long digit runs are read whole: the last digit of a very long number can
// still decide the rounding.
TEST(Amount, LongDigitRunsAreReadWholeToTheLastDigit) {
  const int n = 100'000;
  const QString zeros(n, QChar('0'));
  const QString midpoint = "9007199254740993";  // halfway between 2^53 and 2^53 + 2
  QString grouped = "1";
  for (int i = 0; i < n / 2; ++i) grouped += "_0";
  check({
      {midpoint + zeros + "e-" + QString::number(n), 9007199254740992.0},
      {midpoint + zeros + "1e-" + QString::number(n + 1), 9007199254740994.0},
      {"0." + zeros + "1e" + QString::number(n), 0.1},
      {"1" + zeros, kInf},
      {"0." + zeros + "1", 0.0},
      {"-0." + zeros + "1", -0.0},
      {grouped + "e-" + QString::number(n / 2), 1.0},
      {QString(n, QChar(0x0661)), kInf},
      {QString(n, QChar(' ')) + "7" + QString(n, QChar(0x3000)), 7.0},
      {"1e" + zeros + "5", 1e5},
      {zeros + "_", kRefused},
  });
}

}  // namespace
