// Read-only table model of the history: one row per operation, latest date
// first, in the columns "Дата", "Тип", "Сумма", "Примечание".
#pragma once

#include <QAbstractTableModel>

#include "history/history_rows.h"
#include "json/document.h"

namespace history {

class HistoryModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // Takes the rows from `document`, which must outlive the model. The cell
  // texts are made when asked for.
  explicit HistoryModel(const json::Document& document, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

  const HistoryRecords& records() const { return records_; }

 private:
  HistoryRecords records_;
};

// The text of one cell.
QString cell_text(const HistoryRow& row, int column);

}  // namespace history
