#include "entry/entry_form.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <limits>

#include "entry/today.h"
#include "ledger/operations.h"
#include "ui/pack_layout.h"
#include "ui/widget_style.h"

namespace entry {

namespace {

constexpr int kEntryWidthInCharacters = 30;
constexpr int kButtonWidthInCharacters = 20;

// One row of the grid: the label against the left edge of column 0, the
// entry in column 1. The label is the entry's buddy and gives it its
// accessible name.
QLineEdit* add_field(QGridLayout* grid, int row, const QString& label_text, const char* name) {
  QWidget* frame = grid->parentWidget();
  auto* label = new QLabel(label_text, frame);
  label->setFont(ui::arial(10));
  auto* entry = new QLineEdit(frame);
  entry->setObjectName(QLatin1String(name));
  entry->setFont(ui::arial(10));
  // Whatever is typed or pasted is kept whole: a line edit cuts text at 32,767
  // characters unless told otherwise.
  entry->setMaxLength(std::numeric_limits<int>::max());
  ui::set_width_in_characters(entry, kEntryWidthInCharacters);
  label->setBuddy(entry);
  entry->setAccessibleName(label_text);
  grid->addWidget(label, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
  grid->addWidget(entry, row, 1);
  return entry;
}

}  // namespace

const FormKind& income_form() {
  static const FormKind kind{
      .heading = QStringLiteral("Добавить приход"),
      .amount_label = QStringLiteral("Сумма прихода:"),
      .button_text = QStringLiteral("Сохранить приход"),
      .button_colour = QStringLiteral("lightgreen"),
      .list = ledger::kIncome,
      .success_message = QStringLiteral("Приход успешно добавлен!"),
  };
  return kind;
}

const FormKind& expense_form() {
  static const FormKind kind{
      .heading = QStringLiteral("Добавить расход"),
      .amount_label = QStringLiteral("Сумма расхода:"),
      .button_text = QStringLiteral("Сохранить расход"),
      .button_colour = QStringLiteral("lightcoral"),
      .list = ledger::kExpense,
      .success_message = QStringLiteral("Расход успешно добавлен!"),
  };
  return kind;
}

EntryForm build_entry_form(ui::PackLayout& form_layout, const FormKind& kind) {
  QWidget* form_frame = form_layout.parentWidget();
  EntryForm form;
  form.kind = &kind;

  auto* heading = new QLabel(kind.heading, form_frame);
  heading->setFont(ui::arial(14, true));
  form_layout.pack(heading, ui::pack_top(0, 10));

  form.input_frame = new QWidget(form_frame);
  form.input_frame->setObjectName(QStringLiteral("input_frame"));
  auto* grid = new QGridLayout(form.input_frame);
  // Every label has 5 pixels above and below it, every entry 5 above and below
  // and 10 to the left and right: the grid's margins and spacings add them up.
  grid->setContentsMargins(0, 5, 10, 5);
  grid->setHorizontalSpacing(10);
  grid->setVerticalSpacing(10);
  form.date_entry = add_field(grid, 0, QStringLiteral("Дата (ДД.ММ.ГГГГ):"), "date_entry");
  form.amount_entry = add_field(grid, 1, kind.amount_label, "amount_entry");
  form.note_entry = add_field(grid, 2, QStringLiteral("Примечание:"), "note_entry");
  form.date_entry->setText(today_text());
  form_layout.pack(form.input_frame, ui::pack_top(0, 10));

  form.save_btn = new QPushButton(kind.button_text, form_frame);
  form.save_btn->setObjectName(QStringLiteral("save_btn"));
  form.save_btn->setFont(ui::arial(10));
  ui::set_button_colour(form.save_btn, kind.button_colour);
  ui::set_size_in_characters(form.save_btn, kButtonWidthInCharacters, 1);
  form_layout.pack(form.save_btn, ui::pack_top(0, 20));

  QWidget::setTabOrder(form.date_entry, form.amount_entry);
  QWidget::setTabOrder(form.amount_entry, form.note_entry);
  QWidget::setTabOrder(form.note_entry, form.save_btn);
  return form;
}

void reset_entry_form(const EntryForm& form) {
  form.date_entry->clear();
  form.date_entry->setText(today_text());
  form.amount_entry->clear();
  form.note_entry->clear();
}

}  // namespace entry
