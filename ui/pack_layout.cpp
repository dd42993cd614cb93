#include "ui/pack_layout.h"

#include <QWidget>
#include <algorithm>
#include <utility>

namespace ui {

namespace {

bool vertical(Side side) {
  return side == Side::top;
}
bool fills_x(Fill fill) {
  return fill == Fill::x || fill == Fill::both;
}
bool fills_y(Fill fill) {
  return fill == Fill::y || fill == Fill::both;
}
int pad_x(const PackOptions& o) {
  return o.pad_left + o.pad_right;
}
int pad_y(const PackOptions& o) {
  return o.pad_top + o.pad_bottom;
}

// Splits `room` between two paddings: they keep their full size while the
// content fits, and give way before it when the room is short.
std::pair<int, int> squeeze_padding(int room, int content, int before, int after) {
  const int padding = before + after;
  if (padding == 0 || room >= content + padding) return {before, after};
  const int kept = std::max(0, room - content);
  const int kept_before = kept * before / padding;
  return {kept_before, kept - kept_before};
}

QRect inside_padding(const QRect& parcel, const QSize& hint, const PackOptions& o) {
  const auto [left, right] = squeeze_padding(parcel.width(), hint.width(), o.pad_left, o.pad_right);
  const auto [top, bottom] =
      squeeze_padding(parcel.height(), hint.height(), o.pad_top, o.pad_bottom);
  return parcel.adjusted(left, top, -right, -bottom);
}

}  // namespace

PackOptions pack_top(int padx, int pady, Fill fill, bool expand) {
  PackOptions options;
  options.fill = fill;
  options.expand = expand;
  options.pad_left = options.pad_right = padx;
  options.pad_top = options.pad_bottom = pady;
  return options;
}

PackLayout::PackLayout(QWidget* parent) : QLayout(parent) {
  setContentsMargins(0, 0, 0, 0);
}

PackLayout::~PackLayout() {
  for (const Entry& entry : entries_) delete entry.item;
}

void PackLayout::pack(QWidget* widget, const PackOptions& options) {
  addChildWidget(widget);
  entries_.append({new QWidgetItem(widget), options});
  invalidate();
}

void PackLayout::addItem(QLayoutItem* item) {
  entries_.append({item, PackOptions{}});
}

int PackLayout::count() const {
  return static_cast<int>(entries_.size());
}

QLayoutItem* PackLayout::itemAt(int index) const {
  return index >= 0 && index < entries_.size() ? entries_[index].item : nullptr;
}

QLayoutItem* PackLayout::takeAt(int index) {
  if (index < 0 || index >= entries_.size()) return nullptr;
  QLayoutItem* item = entries_.takeAt(index).item;
  invalidate();
  return item;
}

QSize PackLayout::sizeHint() const {
  return stacked_size(true);
}

QSize PackLayout::minimumSize() const {
  return stacked_size(false);
}

QSize PackLayout::stacked_size(bool asked) const {
  // Walk the stack from the inside out: strips from the top add height and
  // need the width of what lies beside them, and the other way round. The
  // least size leaves out the padding, which gives way first.
  int width = 0, height = 0, max_width = 0, max_height = 0;
  for (const Entry& entry : entries_) {
    if (entry.item->isEmpty()) continue;
    const QSize size =
        asked ? entry.item->sizeHint() + QSize(pad_x(entry.options), pad_y(entry.options))
              : entry.item->minimumSize();
    if (vertical(entry.options.side)) {
      max_width = std::max(max_width, size.width() + width);
      height += size.height();
    } else {
      max_height = std::max(max_height, size.height() + height);
      width += size.width();
    }
  }
  const QMargins m = contentsMargins();
  return QSize(std::max(max_width, width) + m.left() + m.right(),
               std::max(max_height, height) + m.top() + m.bottom());
}

Qt::Orientations PackLayout::expandingDirections() const {
  Qt::Orientations directions;
  for (const Entry& entry : entries_) {
    if (!entry.options.expand) continue;
    directions |= vertical(entry.options.side) ? Qt::Vertical : Qt::Horizontal;
  }
  return directions;
}

void PackLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  // The room not yet handed out, as edges. It can run out: a widget is never
  // made smaller than its least size, and what then lies beyond the edge is
  // cut off there by the parent.
  const QRect area = rect.marginsRemoved(contentsMargins());
  int left = area.left(), top = area.top();
  int right = area.left() + area.width(), bottom = area.top() + area.height();  // past the end
  for (qsizetype i = 0; i < entries_.size(); ++i) {
    const Entry& entry = entries_[i];
    if (entry.item->isEmpty()) continue;
    const PackOptions& o = entry.options;
    const QSize hint = entry.item->sizeHint();
    const QSize least = entry.item->minimumSize();
    const bool is_vertical = vertical(o.side);
    const int room = std::max(0, is_vertical ? bottom - top : right - left);

    // Extra room an expanding widget gets: the space left after every
    // remaining widget on the same axis has had its request, shared evenly.
    int share = 0;
    if (o.expand) {
      int requested = 0, expanding = 0;
      for (qsizetype j = i; j < entries_.size(); ++j) {
        const Entry& next = entries_[j];
        if (next.item->isEmpty() || vertical(next.options.side) != is_vertical) continue;
        const QSize next_hint = next.item->sizeHint();
        requested += is_vertical ? next_hint.height() + pad_y(next.options)
                                 : next_hint.width() + pad_x(next.options);
        if (next.options.expand) ++expanding;
      }
      share = std::max(0, (room - requested) / std::max(1, expanding));
    }

    QRect parcel;
    if (is_vertical) {
      const int height = std::max(least.height(), std::min(room, hint.height() + pad_y(o) + share));
      parcel = QRect(left, top, std::max(0, right - left), height);
      top += height;
    } else {
      const int width = std::max(least.width(), std::min(room, hint.width() + pad_x(o) + share));
      if (o.side == Side::left) {
        parcel = QRect(left, top, width, std::max(0, bottom - top));
        left += width;
      } else {
        parcel = QRect(std::max(left, right - width), top, width, std::max(0, bottom - top));
        right = parcel.left();
      }
    }

    const QRect inner = inside_padding(parcel, hint, o);
    const int width = std::max(
        least.width(), fills_x(o.fill) ? inner.width() : std::min(hint.width(), inner.width()));
    const int height = std::max(
        least.height(), fills_y(o.fill) ? inner.height() : std::min(hint.height(), inner.height()));
    // Centred where it fits; where it does not, it starts at the near edge and
    // is cut off at the far one.
    const int x = inner.left() + std::max(0, (inner.width() - width) / 2);
    const int y = inner.top() + std::max(0, (inner.height() - height) / 2);
    entry.item->setGeometry(QRect(x, y, width, height));
  }
}

}  // namespace ui
