// Тавелка: household bookkeeping. Takes no options; the data file
// "accounting_data.json" is read from and written to the current directory.
#include <QWidget>
#include <cstdlib>

#include "app/home_accounting_app.h"
#include "app/tavelka_application.h"
#include "app/window_accessibility.h"

int main(int argc, char** argv) {
  TavelkaApplication application(argc, argv);
  app::describe_top_level_widgets_as_windows();
  QWidget root;
  try {
    HomeAccountingApp home(&root);
    root.show();
    return TavelkaApplication::exec();
  } catch (const HomeAccountingApp::StartupAborted&) {
    return EXIT_FAILURE;
  }
}
