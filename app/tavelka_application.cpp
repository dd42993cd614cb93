#include "app/tavelka_application.h"

#include <exception>

#include "ui/guarded.h"

namespace {

// QApplication keeps references to its argument count and vector for its whole
// life, and reads its own options from them.
int& no_argument_count() {
  static int count = 1;
  return count;
}

char** no_arguments() {
  static char name[] = "tavelka";
  static char* vector[] = {name, nullptr};
  return vector;
}

}  // namespace

TavelkaApplication::TavelkaApplication() : QApplication(no_argument_count(), no_arguments()) {}

bool TavelkaApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& failure) {
    ui::report_handler_failure(failure.what());
  } catch (...) {
    ui::report_handler_failure("unknown failure");
  }
  return false;
}
