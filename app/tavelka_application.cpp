#include "app/tavelka_application.h"

#include <exception>

#include "ui/guarded.h"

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
