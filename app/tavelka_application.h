// The program's QApplication: no exception that escapes an event's handling
// reaches Qt's event loop; the event is dropped and the program goes on.
#pragma once

#include <QApplication>

class TavelkaApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override;
};
