// The income and expense forms: twins built by one piece of code from the
// table of what tells them apart.
#pragma once

#include <QString>
#include <string_view>

class QLineEdit;
class QPushButton;
class QWidget;

namespace ui {
class PackLayout;
}

namespace entry {

// What tells the income form from the expense form.
struct FormKind {
  QString heading;
  QString amount_label;
  QString button_text;
  QString button_colour;  // a colour name
  std::string_view list;  // the ledger list that receives the form's records
  QString success_message;
};

const FormKind& income_form();
const FormKind& expense_form();

// The widgets of an open form. They are children of the work area and are
// destroyed with the view.
struct EntryForm {
  const FormKind* kind = nullptr;
  QWidget* input_frame = nullptr;
  QLineEdit* date_entry = nullptr;
  QLineEdit* amount_entry = nullptr;
  QLineEdit* note_entry = nullptr;
  QPushButton* save_btn = nullptr;
};

// Builds the form of `kind` in the emptied work area, the widget that
// `form_layout` lays out: heading, the grid of the three fields, the save
// button. The date field holds today's date, the others are empty; nothing
// takes the focus. The caller connects the save button.
EntryForm build_entry_form(ui::PackLayout& form_layout, const FormKind& kind);

// Empties the fields and puts today's date (taken now) in the date field.
void reset_entry_form(const EntryForm& form);

}  // namespace entry
