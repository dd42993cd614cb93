// The program's QApplication. It is given no command-line arguments, so none
// of Qt's own options (-style, -reverse, -qwindowgeometry, -platform, ...) can
// change the program; and no exception that escapes an event's handling
// reaches Qt's event loop: the event is dropped and the program goes on.
#pragma once

#include <QApplication>

class TavelkaApplication : public QApplication {
 public:
  // Whatever the program was started with, Qt sees only the program's name.
  TavelkaApplication();
  bool notify(QObject* receiver, QEvent* event) override;
};
