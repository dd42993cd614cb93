// A layout that stacks widgets the way the window is designed: each widget in
// turn takes a strip of the remaining space (from the top, the left or the
// right) of the height or width it asks for, plus its padding. Widgets marked
// `expand` share what is left over; when space runs short, the widgets added
// last are the first to lose it, and within a strip the padding gives way
// before the widget. The layout asks for no minimum size, so the
// window stays freely resizable.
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

  const PackOptions* options_of(const QWidget* widget) const;

 private:
  struct Entry {
    QLayoutItem* item;
    PackOptions options;
  };
  QList<Entry> entries_;
};

}  // namespace ui
