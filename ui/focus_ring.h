// The program's focus indicator: a ring two pixels wide in black or white,
// whichever stands out more from the colours on both sides of it.
#pragma once

#include <QColor>
#include <QFrame>
#include <QRect>

class QPainter;

namespace ui {

inline constexpr int kFocusRingWidth = 2;

// Fills the outermost kFocusRingWidth pixels of `rect` with `colour`.
void draw_focus_ring(QPainter* painter, const QRect& rect, const QColor& colour);

// A frame that shows the focus ring just inside its border while a widget in
// it has the keyboard focus: for widgets, such as labels, that draw no focus
// of their own and have room around them in the frame.
class FocusFrame : public QFrame {
 public:
  explicit FocusFrame(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace ui
