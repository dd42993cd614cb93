// A layout that stacks widgets the way the window is designed: each widget in
// turn takes a strip of the remaining space (from the top, the left or the
// right) of the height or width it asks for, plus its padding. Widgets marked
// `expand` share what is left over; when space runs short, the widgets added
// last are the first to lose it, and within a strip the padding gives way
// before the widget, and no widget is made smaller than its least size (its
// full size, but for widgets such as tables that scroll their contents):
// what does not fit is cut off at the parent's edge, and nothing is drawn
// over anything. A window whose layout this is should take it with no size
// constraint, so that it stays freely resizable.
//
// Qt's box layouts squeeze every item proportionally instead and impose their
// minimum size on the window, which is why this one exists.
#pragma once

#include <QLayout>
#include <QList>

namespace ui {

enum class Side { top, left, right };
enum class Fill { none, x, y, both };

struct PackOptions {
  Side side = Side::top;
  Fill fill = Fill::none;
  bool expand = false;
  int pad_left = 0;
  int pad_right = 0;
  int pad_top = 0;
  int pad_bottom = 0;
};

// Shorthands for the usual padding: `padx` on both sides, `pady` above and below.
PackOptions pack_top(int padx, int pady, Fill fill = Fill::none, bool expand = false);

class PackLayout : public QLayout {
 public:
  explicit PackLayout(QWidget* parent = nullptr);
  ~PackLayout() override;

  void pack(QWidget* widget, const PackOptions& options);

  void addItem(QLayoutItem* item) override;
  int count() const override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;
  Qt::Orientations expandingDirections() const override;

 private:
  // The size of the whole stack: of what its widgets ask for with their
  // padding, or of their least sizes.
  QSize stacked_size(bool asked) const;

  struct Entry {
    QLayoutItem* item;
    PackOptions options;
  };
  QList<Entry> entries_;
};

}  // namespace ui
