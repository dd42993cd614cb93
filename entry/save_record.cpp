#include "entry/save_record.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include "entry/amount.h"
#include "ledger/operations.h"

namespace entry {

namespace {

const QString kErrorTitle = QStringLiteral("Ошибка");

}  // namespace

std::optional<OperationRecord> read_record(const EntryForm& form) {
  QWidget* window = form.save_btn->window();
  const QString date = form.date_entry->text();
  const std::optional<double> amount = parse_amount(form.amount_entry->text());
  if (!amount) {
    QMessageBox::critical(window, kErrorTitle,
                          QStringLiteral("Пожалуйста, введите корректную сумму!"));
    return std::nullopt;
  }
  const QString note = form.note_entry->text();
  if (!(*amount > 0)) {  // "nan" is not greater than zero either
    QMessageBox::critical(window, kErrorTitle, QStringLiteral("Сумма должна быть положительной!"));
    return std::nullopt;
  }
  return OperationRecord{date, *amount, note};
}

void add_record(const OperationRecord& record, const EntryForm& form, const LedgerAccess& ledger) {
  QWidget* window = form.save_btn->window();
  const ledger::AppendedRecord appended =
      ledger::append_record(ledger.data, form.kind->list, record.date.toStdString(), record.amount,
                            record.note.toStdString());
  try {
    ledger.save_data();
  } catch (const ledger::SaveError& error) {
    // The record is not kept in memory either: a later save must not write
    // it behind the user's back, and a retry must not store it twice.
    ledger::undo_append(ledger.data, appended);
    QMessageBox::critical(window, kErrorTitle, save_failure_message(error));
    return;
  } catch (...) {
    ledger::undo_append(ledger.data, appended);
    throw;
  }
  ledger.update_balance();

  // The dialog runs an event loop; the form is modal-blocked meanwhile, but
  // reset it only if it is still there.
  const QPointer<QWidget> input_frame = form.input_frame;
  QMessageBox::information(window, QStringLiteral("Успех"), form.kind->success_message);
  if (input_frame) reset_entry_form(form);
}

QString save_failure_message(const ledger::SaveError& error) {
  const QString what =
      error.stage() == ledger::SaveError::Stage::preserve_unreadable
          ? QStringLiteral(
                "Запись не сохранена: прежний файл данных не читается, и его не "
                "удалось отложить в сторону, чтобы не потерять.")
          : QStringLiteral("Запись не сохранена: не удалось записать файл данных.");
  return what + QStringLiteral("\n\nПричина: ") + QString::fromStdString(error.reason()) +
         QStringLiteral("\n\nВведённое осталось в форме; сохранение можно повторить.");
}

}  // namespace entry
