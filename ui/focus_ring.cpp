#include "ui/focus_ring.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <algorithm>

#include "ui/contrast.h"

namespace ui {

void draw_focus_ring(QPainter* painter, const QRect& rect, const QColor& colour) {
  const int w = std::min({kFocusRingWidth, rect.width(), rect.height()});
  if (w <= 0) return;
  painter->fillRect(QRect(rect.left(), rect.top(), rect.width(), w), colour);
  painter->fillRect(QRect(rect.left(), rect.bottom() + 1 - w, rect.width(), w), colour);
  painter->fillRect(QRect(rect.left(), rect.top(), w, rect.height()), colour);
  painter->fillRect(QRect(rect.right() + 1 - w, rect.top(), w, rect.height()), colour);
}

FocusFrame::FocusFrame(QWidget* parent) : QFrame(parent) {
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
    if ((old != nullptr && isAncestorOf(old)) || (now != nullptr && isAncestorOf(now))) update();
  });
}

void FocusFrame::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  const QWidget* focus = QApplication::focusWidget();
  if (focus == nullptr || !isAncestorOf(focus)) return;
  QPainter painter(this);
  const QColor behind = palette().color(backgroundRole());
  draw_focus_ring(&painter, contentsRect().adjusted(1, 1, -1, -1), contrasting_colour({behind}));
}

}  // namespace ui
