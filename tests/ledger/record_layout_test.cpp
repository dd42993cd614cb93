// The records of the two lists in the data file's layout.
#include <gtest/gtest.h>

#include <limits>

#include "json/writer.h"
#include "ledger/ledger_document.h"
#include "ledger/operations.h"

namespace ledger {
namespace {

using json::Document;
using json::write_json;

TEST(RecordLayout, AFreshLedgerIsFourLines) {
  EXPECT_EQ(write_json(fresh_document()), "{\n  \"income\": [],\n  \"expense\": []\n}");
}

TEST(RecordLayout, RecordsAreWrittenDateAmountNoteAtTheEndOfTheirList) {
  Document doc = fresh_document();
  append_record(doc, kIncome, "01.02.2024", 150, "");
  append_record(doc, kIncome, "03.02.2024", 0.1, "a");
  append_record(doc, kExpense, "x", std::numeric_limits<double>::infinity(), "b");
  EXPECT_EQ(write_json(doc),
            "{\n"
            "  \"income\": [\n"
            "    {\n"
            "      \"date\": \"01.02.2024\",\n"
            "      \"amount\": 150.0,\n"
            "      \"note\": \"\"\n"
            "    },\n"
            "    {\n"
            "      \"date\": \"03.02.2024\",\n"
            "      \"amount\": 0.1,\n"
            "      \"note\": \"a\"\n"
            "    }\n"
            "  ],\n"
            "  \"expense\": [\n"
            "    {\n"
            "      \"date\": \"x\",\n"
            "      \"amount\": Infinity,\n"
            "      \"note\": \"b\"\n"
            "    }\n"
            "  ]\n"
            "}");
}

}  // namespace
}  // namespace ledger
