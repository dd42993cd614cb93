#include "history/history_model.h"

#include <gtest/gtest.h>

#include "parse_document.h"

namespace history {
namespace {

using test_files::parse;

QStringList row_texts(const HistoryModel& model, int row) {
  QStringList texts;
  for (int column = 0; column < model.columnCount(); ++column) {
    texts << model.data(model.index(row, column)).toString();
  }
  return texts;
}

TEST(HistoryModel, HeadingsAreTheColumnNames) {
  const auto document = json::Document::fresh();
  const HistoryModel model(document);
  EXPECT_EQ(model.rowCount(), 0);
  ASSERT_EQ(model.columnCount(), 4);
  QStringList headings;
  for (int column = 0; column < 4; ++column) {
    headings << model.headerData(column, Qt::Horizontal).toString();
  }
  EXPECT_EQ(headings, QStringList({"Дата", "Тип", "Сумма", "Примечание"}));
}

TEST(HistoryModel, ShowsSortedRowsWithSignedAmounts) {
  const auto document = parse(R"({
    "income": [
      {"date": "01.01.2024", "amount": 150, "note": "зарплата"},
      {"date": "5.1.2024", "amount": Infinity, "note": ""}
    ],
    "expense": [
      {"date": "01.01.2024", "amount": 150.0, "note": "хлеб"},
      {"date": "когда-то", "amount": 0.375}
    ]
  })");
  const HistoryModel model(document);
  ASSERT_EQ(model.rowCount(), 4);
  EXPECT_EQ(row_texts(model, 0), QStringList({"5.1.2024", "Приход", "+inf", ""}));
  EXPECT_EQ(row_texts(model, 1), QStringList({"01.01.2024", "Приход", "+150.00", "зарплата"}));
  EXPECT_EQ(row_texts(model, 2), QStringList({"01.01.2024", "Расход", "-150.00", "хлеб"}));
  EXPECT_EQ(row_texts(model, 3), QStringList({"когда-то", "Расход", "-0.38", ""}));
}

TEST(HistoryModel, OnlyDisplayTextForValidCells) {
  const auto document = parse(R"({"income": [{"date": "01.01.2024", "amount": 1, "note": "n"}]})");
  const HistoryModel model(document);
  EXPECT_FALSE(model.data(model.index(0, 0), Qt::EditRole).isValid());
  EXPECT_FALSE(model.data(QModelIndex()).isValid());
  EXPECT_FALSE(model.index(1, 0).isValid());
  EXPECT_FALSE(model.index(0, 4).isValid());
  EXPECT_FALSE(model.flags(model.index(0, 3)) & Qt::ItemIsEditable);
}

TEST(HistoryModel, LoneSurrogatesAreShownAsReplacementCharacters) {
  const auto document =
      parse(R"({"expense": [{"date": "\ud800", "amount": 1, "note": "a\udc00b"}]})");
  const HistoryModel model(document);
  ASSERT_EQ(model.rowCount(), 1);
  const QStringList texts = row_texts(model, 0);
  EXPECT_FALSE(texts[0].isEmpty());
  EXPECT_TRUE(texts[3].startsWith('a') && texts[3].endsWith('b'));
  for (const QString& text : texts) EXPECT_FALSE(text.contains(QChar(0xD800)));
  for (const QString& text : texts) EXPECT_FALSE(text.contains(QChar(0xDC00)));
}

}  // namespace
}  // namespace history
