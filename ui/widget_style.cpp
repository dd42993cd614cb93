#include "ui/widget_style.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <cmath>

#include "ui/contrast.h"
#include "ui/program_style.h"

namespace ui {

namespace {

// QLineEdit keeps two pixels between its contents and its text on either side
// (the room its cursor is drawn in); no style metric reports them.
constexpr int kLineEditTextInset = 2;

// Whole pixels that hold `count` of `extent` side by side.
int pixels_for(int count, qreal extent) {
  return static_cast<int>(std::ceil(count * extent));
}

// A text line: the font's ascent and descent, without the leading, which Qt
// reports differently from one release to the next for the same font file.
qreal line_height(const QFont& font) {
  const QFontMetricsF metrics(font);
  return metrics.ascent() + metrics.descent();
}

qreal zero_advance(const QFont& font) {
  return QFontMetricsF(font).horizontalAdvance(QLatin1Char('0'));
}

}  // namespace

QFont arial(int points, bool bold) {
  QFont font(QString::fromLatin1(kFontFamily), points);
  font.setBold(bold);
  return font;
}

void set_size_in_characters(QPushButton* button, int characters, int lines) {
  const QFont& font = button->font();
  const QSize text(pixels_for(characters, zero_advance(font)),
                   pixels_for(lines, line_height(font)));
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
  const QColor face = QColor::fromString(colour);
  QPalette palette = button->palette();
  palette.setColor(QPalette::Button, face);
  palette.setColor(QPalette::ButtonText, contrasting_colour({face}));
  button->setPalette(palette);
  button->setProperty(kFlatFaceProperty, true);
}

void set_background_colour(QWidget* widget, const QString& colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, QColor::fromString(colour));
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

}  // namespace ui
