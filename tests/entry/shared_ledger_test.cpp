// The forms on a ledger that another copy of the program writes to as well:
// a save keeps the other copy's records and the balance counts them.
#include <gtest/gtest.h>

#include <QMessageBox>

#include "form_window.h"
#include "ledger/data_file.h"
#include "ledger/operations.h"

namespace {

TEST(SharedLedger, ASaveKeepsWhatAnotherCopySavedAndTheBalanceCountsIt) {
  FormWindow w(&kOneIncome);
  w.open_income_form();
  w.fill("03.01.2024", "50", "этой копии");

  // Meanwhile another copy of the program adds an expense.
  ledger::DataFile other("accounting_data.json");
  json::Document theirs = other.load();
  ledger::append_record(theirs, ledger::kExpense, "02.01.2024", 30, "другой копии");
  other.save(theirs);

  expect_one_dialog(w.save(), "Успех", "Приход успешно добавлен!", QMessageBox::Information);
  EXPECT_EQ(w.file(),
            "{\n"
            "  \"income\": [\n"
            "    {\n"
            "      \"date\": \"01.01.2024\",\n"
            "      \"amount\": 100.0,\n"
            "      \"note\": \"\"\n"
            "    },\n"
            "    {\n"
            "      \"date\": \"03.01.2024\",\n"
            "      \"amount\": 50.0,\n"
            "      \"note\": \"этой копии\"\n"
            "    }\n"
            "  ],\n"
            "  \"expense\": [\n"
            "    {\n"
            "      \"date\": \"02.01.2024\",\n"
            "      \"amount\": 30.0,\n"
            "      \"note\": \"другой копии\"\n"
            "    }\n"
            "  ]\n"
            "}");
  EXPECT_EQ(w.document(), w.file().toStdString());
  EXPECT_EQ(w.balance(), "Текущий баланс: 120.00 ₽");
}

}  // namespace
