// Start-up with a data file too large for the memory there is: the program
// tells the user and ends, leaving the file as it is, rather than start with an
// empty ledger whose first save would put the real one aside.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <clocale>
#include <string>

#include "app/home_accounting_app.h"
#include "memory_limit.h"
#include "working_directory.h"

namespace {

TEST(StartupMemory, ALedgerTooLargeForMemoryEndsTheStartWithAMessage) {
  if (!test_memory::limits_work()) GTEST_SKIP() << "address-space limits do not work here";
  ScopedWorkingDirectory dir;
  const QByteArray ledger = "{\"income\": [{\"date\": \"01.06.2024\", \"amount\": 5, \"note\": \"" +
                            QByteArray(48 << 20, 'x') + "\"}], \"expense\": []}";
  dir.write("accounting_data.json", ledger);

  // In a child: the limit must not outlive the test, and the start ends the
  // program's part there. Exit 0 when the right dialog was shown and the start
  // was given up.
  const int result = test_memory::in_child([] {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QTimer timer;
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || !box->isVisible()) return;
      title = box->windowTitle();
      text = box->text();
      icon = box->icon();
      box->button(QMessageBox::Ok)->click();
    });
    timer.start();
    QWidget root;
    std::setlocale(LC_ALL, "C");  // the reason is the program's own, in Russian
    if (!test_memory::limit_address_space(24 << 20)) return 2;
    try {
      HomeAccountingApp home(&root);
      return 3;  // started with an empty ledger
      // NOLINTNEXTLINE(bugprone-empty-catch): the start-up aborted, as it should.
    } catch (const HomeAccountingApp::StartupAborted&) {
    }
    const bool right = title == "Ошибка" && icon == QMessageBox::Critical &&
                       text.startsWith(
                           "Файл данных не удалось прочитать: для него не хватило "
                           "памяти.") &&
                       text.contains("\n\nПричина: не хватает памяти.\n\n");
    if (!right) std::fprintf(stderr, "dialog: %s\n", text.toStdString().c_str());
    return right ? 0 : 4;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(dir.read("accounting_data.json"), ledger);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"accounting_data.json"});
}

}  // namespace
