#include "app/home_accounting_app.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>
#include <cerrno>
#include <system_error>

#include "app/balance_text.h"
#include "entry/entry_form.h"
#include "entry/save_record.h"
#include "history/history_view.h"
#include "ledger/operations.h"
#include "ui/guarded.h"
#include "ui/pack_layout.h"
#include "ui/widget_style.h"

namespace {

constexpr char kDataFileName[] = "accounting_data.json";

QPushButton* make_menu_button(QWidget* parent, const QString& text) {
  auto* button = new QPushButton(text, parent);
  button->setFont(ui::arial(12));
  button->setAccessibleName(text);
  ui::set_size_in_characters(button, 15, 2);
  return button;
}

}  // namespace

HomeAccountingApp::HomeAccountingApp(QWidget* root_window)
    : root(root_window), data_file(kDataFileName) {
  root->setWindowTitle(QStringLiteral("Тавелка"));
  root->resize(600, 500);

  data = load_data();

  auto* window_layout = new ui::PackLayout(root);

  auto* title_label = new QLabel(QStringLiteral("Тавелка"), root);
  title_label->setFont(ui::arial(18, true));
  window_layout->pack(title_label, ui::pack_top(0, 20));

  auto* menu_frame = new QWidget(root);
  auto* menu_grid = new QGridLayout(menu_frame);
  menu_grid->setContentsMargins(10, 0, 10, 0);
  menu_grid->setHorizontalSpacing(20);
  income_btn = make_menu_button(menu_frame, QStringLiteral("Приход"));
  expense_btn = make_menu_button(menu_frame, QStringLiteral("Расход"));
  history_btn = make_menu_button(menu_frame, QStringLiteral("История операций"));
  menu_grid->addWidget(income_btn, 0, 0);
  menu_grid->addWidget(expense_btn, 0, 1);
  menu_grid->addWidget(history_btn, 0, 2);
  window_layout->pack(menu_frame, ui::pack_top(0, 10));
  QObject::connect(income_btn, &QPushButton::clicked, root,
                   ui::guarded([this] { show_income_form(); }));
  QObject::connect(expense_btn, &QPushButton::clicked, root,
                   ui::guarded([this] { show_expense_form(); }));
  QObject::connect(history_btn, &QPushButton::clicked, root,
                   ui::guarded([this] { show_history(); }));

  form_frame = new QWidget(root);
  form_layout = new ui::PackLayout(form_frame);
  window_layout->pack(form_frame, ui::pack_top(0, 20, ui::Fill::both, true));

  balance_frame = new QFrame(root);
  balance_frame->setFrameStyle(QFrame::Box | QFrame::Raised);  // a ridge, two pixels wide
  balance_frame->setLineWidth(1);
  balance_frame->setMidLineWidth(0);
  // The layout sits inside the border; the label's own padding is all the
  // space between them.
  auto* balance_layout = new ui::PackLayout(balance_frame);
  window_layout->pack(balance_frame, ui::pack_top(20, 10, ui::Fill::x));

  balance_label = new QLabel(app::balance_text(0), balance_frame);
  balance_label->setFont(ui::arial(14, true));
  balance_label->setAlignment(Qt::AlignCenter);
  balance_layout->pack(balance_label, ui::pack_top(0, 10));

  update_balance();
}

void HomeAccountingApp::clear_form_frame() {
  for (QWidget* child : form_frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    delete child;
  }
}

json::Document HomeAccountingApp::load_data() {
  json::Document loaded = data_file.load();
  if (data_file.load_status() == ledger::LoadStatus::out_of_memory) {
    // Not an unreadable file: going on with an empty ledger would show a
    // wrong balance and make the first save put the whole ledger aside.
    QMessageBox::critical(
        nullptr, QStringLiteral("Ошибка"),
        QStringLiteral("Файл данных не удалось прочитать: для него не хватило памяти.\n\n"
                       "Причина: ") +
            QString::fromStdString(std::system_category().message(ENOMEM)) +
            QStringLiteral("\n\nПрограмма закроется, ничего не изменив в файле."));
    throw StartupAborted();
  }
  return loaded;
}

void HomeAccountingApp::save_data() {
  data_file.save(data);
}

void HomeAccountingApp::update_balance() {
  const double balance = ledger::balance(data.root());
  balance_label->setText(app::balance_text(balance));
  ui::set_text_colour(balance_label, app::balance_colour(balance));
}

// The two forms are one form built from their table (entry/entry_form.h);
// each save handler is created with its form and works on that form's fields.
// A save handler never runs inside an earlier run of itself (its dialog's
// event loop), so one press stores one record.
void HomeAccountingApp::show_income_form() {
  clear_form_frame();
  const entry::EntryForm form = entry::build_entry_form(*form_layout, entry::income_form());
  const auto save_income = [this, form] {
    if (const auto income_record = entry::read_record(form)) {
      entry::add_record(*income_record, form, ledger_access());
    }
  };
  QObject::connect(form.save_btn, &QPushButton::clicked, form.save_btn,
                   ui::guarded(ui::one_run_at_a_time(save_income)));
}

void HomeAccountingApp::show_expense_form() {
  clear_form_frame();
  const entry::EntryForm form = entry::build_entry_form(*form_layout, entry::expense_form());
  const auto save_expense = [this, form] {
    if (const auto expense_record = entry::read_record(form)) {
      entry::add_record(*expense_record, form, ledger_access());
    }
  };
  QObject::connect(form.save_btn, &QPushButton::clicked, form.save_btn,
                   ui::guarded(ui::one_run_at_a_time(save_expense)));
}

entry::LedgerAccess HomeAccountingApp::ledger_access() {
  return {data, [this] { save_data(); }, [this] { update_balance(); }};
}

void HomeAccountingApp::show_history() {
  clear_form_frame();
  history::build_history_view(*form_layout, data);
}
