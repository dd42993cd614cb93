#include "ledger/ledger_document.h"

#include <string_view>
#include <utility>

#include "ledger/operations.h"

namespace ledger {

json::Document fresh_document() {
  json::Document doc;
  const std::pair<std::string_view, json::Node> members[] = {{kIncome, json::Node::empty_array()},
                                                             {kExpense, json::Node::empty_array()}};
  doc.root() = doc.make_object(members);
  return doc;
}

json::ReadOptions read_options(std::size_t size) {
  json::ReadOptions options;
  // A ledger's nodes, strings and lists take a little more room than its text
  // (64, some 37 and 16 bytes a record against some 109; a long list keeps
  // the reader's block instead): one block for them, whose room left unused is
  // never touched.
  options.document_bytes = size + size / 8 + 65536;
  // The open containers' elements: about one node per 100 bytes of a ledger's
  // text. Reserved room that goes unused costs nothing.
  options.open_values = size / 64 + 16;
  return options;
}

}  // namespace ledger
