// The busy cursor over the program's windows while the one thread waits, from
// show() until the object goes out of scope.
#pragma once

#include <QCursor>
#include <QGuiApplication>

namespace ui {

class BusyCursor {
 public:
  BusyCursor() = default;
  ~BusyCursor() {
    if (shown_) QGuiApplication::restoreOverrideCursor();
  }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;

  void show() {
    if (shown_) return;
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    shown_ = true;
  }

 private:
  bool shown_ = false;
};

}  // namespace ui
