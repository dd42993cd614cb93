// Totals and balance: compensated sums over the records that have a numeric amount.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "json/reader.h"
#include "ledger/operations.h"

namespace ledger {

using json::parse_json;
namespace {

// Same double, sign of zero included; any NaN matches any NaN.
bool same_double(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

std::string records(std::initializer_list<const char*> amounts) {
  std::string out = "[";
  for (const char* amount : amounts) {
    if (out.size() > 1) out += ",";
    out += std::string(R"({"date": "01.01.2024", "amount": )") + amount + R"(, "note": ""})";
  }
  return out + "]";
}

std::string ledger_text(const std::string& income, const std::string& expense) {
  return R"({"income": )" + income + R"(, "expense": )" + expense + "}";
}

TEST(Sums, TotalsAndBalanceAreCompensatedSumsOfTheNumericAmounts) {
  struct Case {
    const char* name;
    std::string document;
    double income;
    double expense;
    double balance;
  };
  const double inf = INFINITY;
  const Case cases[] = {
      {"empty", ledger_text("[]", "[]"), 0.0, 0.0, 0.0},
      {"lists missing", "{}", 0.0, 0.0, 0.0},
      {"ten tenths against one",
       ledger_text(records({"0.1", "0.1", "0.1", "0.1", "0.1", "0.1", "0.1", "0.1", "0.1", "0.1"}),
                   records({"1.0"})),
       1.0, 1.0, 0.0},
      {"equal amounts", ledger_text(records({"100.5"}), records({"100.5"})), 100.5, 100.5, 0.0},
      {"cancellation the plain sum loses", ledger_text(records({"1e100", "1.0", "-1e100"}), "[]"),
       1.0, 0.0, 1.0},
      {"expense above income", ledger_text(records({"1.0"}), records({"1.004"})), 1.0, 1.004,
       1.0 - 1.004},
      {"infinite income", ledger_text(records({"Infinity", "5.0"}), records({"1.0"})), inf, 1.0,
       inf},
      {"infinite both", ledger_text(records({"Infinity"}), records({"Infinity"})), inf, inf, NAN},
      {"opposite infinities in one list", ledger_text(records({"Infinity", "-Infinity"}), "[]"),
       NAN, 0.0, NAN},
      {"integers count with their value",
       ledger_text(records({"150", "0.5", "100000000000000000000"}), records({"-0"})), 150.5 + 1e20,
       0.0, 150.5 + 1e20},
      {"records without a numeric amount add nothing",
       ledger_text(R"([5, "7", null, [8], {"amount": "9"}, {"amount": null}, {"note": "x"},)"
                   R"( {"amount": true}, {"amount": 2.5}])",
                   R"([{"amount": {"value": 3}}, {"amount": 1}])"),
       2.5, 1.0, 1.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto doc = parse_json(c.document);
    ASSERT_TRUE(doc.has_value());
    EXPECT_PRED2(same_double, list_total(doc->root(), kIncome), c.income);
    EXPECT_PRED2(same_double, list_total(doc->root(), kExpense), c.expense);
    EXPECT_PRED2(same_double, balance(doc->root()), c.balance);
  }
}

TEST(Sums, CompensatedSumFollowsNeumaier) {
  struct Case {
    std::initializer_list<double> values;
    double sum;
  };
  const Case cases[] = {
      {{}, 0.0},
      {{-0.0}, 0.0},
      {{1.0, 1e100, 1.0, -1e100}, 2.0},
      {{0.1, 0.2, 0.3}, 0.6},
      {{1e308, 1e308, -1e308}, INFINITY},  // the compensation is not finite: s alone
      {{INFINITY, 1.0}, INFINITY},
  };
  for (const auto& c : cases) {
    CompensatedSum sum;
    for (double x : c.values) sum.add(x);
    EXPECT_PRED2(same_double, sum.value(), c.sum);
  }
}

}  // namespace
}  // namespace ledger
