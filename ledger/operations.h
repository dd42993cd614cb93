// The ledger's two operation lists inside the document, and what is computed
// from them: the records' amounts, their compensated sums, appending a record.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "json/document.h"

namespace ledger {

inline constexpr std::string_view kIncome = "income";
inline constexpr std::string_view kExpense = "expense";

// True when the document is an object whose "income" and "expense" members,
// where present, are arrays. Other documents are not worked with.
bool has_ledger_shape(const json::Node& root);

// The records of the list `name`; empty when the list is missing or not an array.
std::span<const json::Node> operation_list(const json::Node& root, std::string_view name);

// The "amount" of a record, when the record is an object with a number there.
std::optional<double> record_amount(const json::Node& record);

// Neumaier-compensated running sum, in the order values are added.
class CompensatedSum {
 public:
  void add(double x);
  double value() const;

 private:
  double sum_ = 0;
  double compensation_ = 0;
};

// Sum of the amounts of a list, in list order; records without a numeric amount
// add nothing.
double list_total(const json::Node& root, std::string_view name);

// Total income minus total expense.
double balance(const json::Node& root);

// Where an appended record went, so that it can be taken back out.
struct AppendedRecord {
  std::string_view list;
  bool created_list = false;
};

// Appends `record`, a value of `doc`, at the end of the list `list`, adding the
// list at the end of the document when it is missing. The document must have
// the ledger shape.
AppendedRecord append_to_list(json::Document& doc, std::string_view list, const json::Node& record);

// Appends {"date", "amount", "note"} at the end of the list `list`, as above.
AppendedRecord append_record(json::Document& doc, std::string_view list, std::string_view date,
                             double amount, std::string_view note);

// Takes the record added by `append_record` back out; nothing else may have been
// appended since.
void undo_append(json::Document& doc, const AppendedRecord& appended);

}  // namespace ledger
