#include "ui/widget_style.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <cmath>

namespace ui {

namespace {

// QLineEdit keeps two pixels between its contents and its text on either side
// (the room its cursor is drawn in); no style metric reports them.
constexpr int kLineEditTextInset = 2;

// Whole pixels that hold `count` of `extent` side by side.
int pixels_for(int count, qreal extent) {
  return static_cast<int>(std::ceil(count * extent));
}

qreal zero_advance(const QFont& font) {
  return QFontMetricsF(font).horizontalAdvance(QLatin1Char('0'));
}

// The base style shades a button's face from its Button colour; this one
// paints the face in that colour itself, flat, over the base style's drawing,
// and keeps its outline, focus and every metric. A pressed button is shown
// darker, as the base style shows it.
class FlatFaceStyle final : public QProxyStyle {
 public:
  explicit FlatFaceStyle(const QString& base_style) : QProxyStyle(base_style) {}

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    if (element != PE_PanelButtonCommand) return;
    const bool down = option->state & (State_Sunken | State_On);
    const QColor colour = option->palette.color(QPalette::Button);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(Qt::NoPen);
    painter->setBrush(down ? colour.darker(110) : colour);
    // Everything inside the one-pixel outline, with its rounded corners.
    painter->drawRoundedRect(QRectF(option->rect).adjusted(1, 1, -1, -1), 1.5, 1.5);
    painter->restore();
  }
};

}  // namespace

QFont arial(int points, bool bold) {
  QFont font(QString::fromLatin1(kFontFamily), points);
  font.setBold(bold);
  return font;
}

void set_size_in_characters(QPushButton* button, int characters, int lines) {
  const QFont& font = button->font();
  const QSize text(pixels_for(characters, zero_advance(font)),
                   pixels_for(lines, QFontMetricsF(font).lineSpacing()));
  QStyleOptionButton option;
  option.initFrom(button);
  option.text = button->text();
  button->setFixedSize(
      button->style()->sizeFromContents(QStyle::CT_PushButton, &option, text, button));
}

void set_width_in_characters(QLineEdit* entry, int characters) {
  // The entry's frame, as QLineEdit describes itself to its style.
  QStyle* style = entry->style();
  QStyleOptionFrame option;
  option.initFrom(entry);
  option.rect = QRect(0, 0, 1000, 100);
  option.lineWidth =
      entry->hasFrame() ? style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, entry) : 0;
  option.midLineWidth = 0;
  option.state |= QStyle::State_Sunken;
  const int frame = option.rect.width() -
                    style->subElementRect(QStyle::SE_LineEditContents, &option, entry).width();
  const QMargins widget_margins = entry->contentsMargins();
  const QMargins text_margins = entry->textMargins();
  // A text fits while its width, rounded, and one pixel for the cursor after
  // it are no wider than the text area.
  const int text = pixels_for(characters, zero_advance(entry->font())) + 1;
  entry->setFixedWidth(text + 2 * kLineEditTextInset + text_margins.left() + text_margins.right() +
                       frame + widget_margins.left() + widget_margins.right());
}

void set_text_colour(QWidget* widget, const QString& colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, QColor::fromString(colour));
  widget->setPalette(palette);
}

void set_button_colour(QPushButton* button, const QString& colour) {
  QPalette palette = button->palette();
  palette.setColor(QPalette::Button, QColor::fromString(colour));
  button->setPalette(palette);
  auto* style = new FlatFaceStyle(QApplication::style()->name());
  style->setParent(button);
  button->setStyle(style);
}

}  // namespace ui
