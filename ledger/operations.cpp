#include "ledger/operations.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ledger {

namespace {
constexpr std::string_view kAmount = "amount";
}  // namespace

bool has_ledger_shape(const json::Node& root) {
  if (!root.is_object()) return false;
  for (const auto name : {kIncome, kExpense}) {
    const json::Node* list = root.find(name);
    if (list != nullptr && !list->is_array()) return false;
  }
  return true;
}

std::span<const json::Node> operation_list(const json::Node& root, std::string_view name) {
  const json::Node* list = root.find(name);
  if (list == nullptr || !list->is_array()) return {};
  return list->elements();
}

namespace {

// The "amount" member of a record, or nullptr. Records are made with it second:
// looking there first leaves the first member's cache line alone, which counts
// over a million records.
inline const json::Node* amount_member(const json::Node& record) {
  if (!record.is_object()) return nullptr;
  if (record.size() > 1 && record.key(1) == kAmount) return &record.value(1);
  return record.find(kAmount);
}

// record_amount inline, so that the walk of balance() over every record makes
// no call per record.
inline std::optional<double> amount_of(const json::Node& record) {
  const json::Node* amount = amount_member(record);
  if (amount == nullptr || !amount->is_number()) return std::nullopt;
  return amount->number();
}

}  // namespace

std::optional<double> record_amount(const json::Node& record) {
  return amount_of(record);
}

void CompensatedSum::add(double x) {
  const double t = sum_ + x;
  if (std::fabs(sum_) >= std::fabs(x)) {
    compensation_ += (sum_ - t) + x;
  } else {
    compensation_ += (x - t) + sum_;
  }
  sum_ = t;
}

double CompensatedSum::value() const {
  if (compensation_ != 0 && std::isfinite(compensation_)) return sum_ + compensation_;
  return sum_;
}

double list_total(const json::Node& root, std::string_view name) {
  CompensatedSum sum;
  for (const json::Node& record : operation_list(root, name)) {
    if (const auto amount = record_amount(record)) sum.add(*amount);
  }
  return sum.value();
}

namespace {

// Asks for the record's members to be brought into the cache ahead of use.
void prefetch_members(const json::Node& record) {
#if defined(__GNUC__)
  // A record's values and the header before them (which leads to the names,
  // shared by all records) fill one cache line.
  if (record.is_object() && record.size() > 1) __builtin_prefetch(&record.value(1));
#else
  (void)record;
#endif
}

}  // namespace

double balance(const json::Node& root) {
  // Both lists are walked at once, each in its own order, and the records a
  // few steps ahead are asked for early: over a million records the time goes
  // into waiting for memory, and two independent walks wait together.
  constexpr std::size_t kAhead = 32;
  const auto incomes = operation_list(root, kIncome);
  const auto expenses = operation_list(root, kExpense);
  CompensatedSum income, expense;
  const std::size_t longer = std::max(incomes.size(), expenses.size());
  for (std::size_t i = 0; i < longer; ++i) {
    if (i + kAhead < incomes.size()) prefetch_members(incomes[i + kAhead]);
    if (i + kAhead < expenses.size()) prefetch_members(expenses[i + kAhead]);
    if (i < incomes.size()) {
      if (const auto amount = amount_of(incomes[i])) income.add(*amount);
    }
    if (i < expenses.size()) {
      if (const auto amount = amount_of(expenses[i])) expense.add(*amount);
    }
  }
  return income.value() - expense.value();
}

AppendedRecord append_record(json::Document& doc, std::string_view list, std::string_view date,
                             double amount, std::string_view note) {
  const std::pair<std::string_view, json::Node> members[] = {
      {"date", doc.make_string(date)},
      {"amount", json::Node::real_value(amount)},
      {"note", doc.make_string(note)},
  };
  return append_to_list(doc, list, doc.make_object(members));
}

AppendedRecord append_to_list(json::Document& doc, std::string_view list,
                              const json::Node& record) {
  AppendedRecord appended{list, false};
  json::Node* target = doc.find(doc.root(), list);
  if (target == nullptr) {
    doc.append_member(doc.root(), list, json::Node::empty_array());
    target = doc.find(doc.root(), list);
    appended.created_list = true;
  }
  doc.append(*target, record);
  return appended;
}

void undo_append(json::Document& doc, const AppendedRecord& appended) {
  if (appended.created_list) {
    doc.remove_last(doc.root());
    return;
  }
  if (json::Node* target = doc.find(doc.root(), appended.list)) doc.remove_last(*target);
}

}  // namespace ledger
