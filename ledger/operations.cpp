#include "ledger/operations.h"

#include <cmath>
#include <utility>

namespace ledger {

bool has_ledger_shape(const Node& root) {
  if (!root.is_object()) return false;
  for (const auto name : {kIncome, kExpense}) {
    const Node* list = root.find(name);
    if (list != nullptr && !list->is_array()) return false;
  }
  return true;
}

std::span<const Node> operation_list(const Node& root, std::string_view name) {
  const Node* list = root.find(name);
  if (list == nullptr || !list->is_array()) return {};
  return list->elements();
}

std::optional<double> record_amount(const Node& record) {
  const Node* amount = record.find("amount");
  if (amount == nullptr || !amount->is_number()) return std::nullopt;
  return amount->number();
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

double list_total(const Node& root, std::string_view name) {
  CompensatedSum sum;
  for (const Node& record : operation_list(root, name)) {
    if (const auto amount = record_amount(record)) sum.add(*amount);
  }
  return sum.value();
}

double balance(const Node& root) { return list_total(root, kIncome) - list_total(root, kExpense); }

AppendedRecord append_record(Document& doc, std::string_view list, std::string_view date,
                             double amount, std::string_view note) {
  const std::pair<std::string_view, Node> members[] = {
      {"date", doc.make_string(date)},
      {"amount", Node::real_value(amount)},
      {"note", doc.make_string(note)},
  };
  const Node record = doc.make_object(members);
  AppendedRecord appended{list, false};
  Node* target = doc.find(doc.root(), list);
  if (target == nullptr) {
    doc.append_member(doc.root(), list, Node::empty_array());
    target = doc.find(doc.root(), list);
    appended.created_list = true;
  }
  doc.append(*target, record);
  return appended;
}

void undo_append(Document& doc, const AppendedRecord& appended) {
  if (appended.created_list) {
    doc.remove_last(doc.root());
    return;
  }
  if (Node* target = doc.find(doc.root(), appended.list)) doc.remove_last(*target);
}

}  // namespace ledger
