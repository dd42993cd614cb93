// Тавелка: household bookkeeping. Takes no options; the data file
// "accounting_data.json" is read from and written to the current directory.
#include <QWidget>

#include "app/home_accounting_app.h"
#include "app/tavelka_application.h"

int main(int argc, char** argv) {
  TavelkaApplication application(argc, argv);
  QWidget root;
  HomeAccountingApp home(&root);
  root.show();
  return TavelkaApplication::exec();
}
