#include "ui/widget_style.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>

namespace ui {

QFont arial(int points, bool bold) {
  QFont font(QString::fromLatin1(kFontFamily), points);
  font.setBold(bold);
  return font;
}

void set_size_in_characters(QPushButton* button, int characters, int lines) {
  const QFontMetrics metrics(button->font());
  const QSize text(metrics.horizontalAdvance(QLatin1Char('0')) * characters,
                   metrics.lineSpacing() * lines);
  QStyleOptionButton option;
  option.initFrom(button);
  option.text = button->text();
  button->setFixedSize(button->style()->sizeFromContents(QStyle::CT_PushButton, &option, text, button));
}

void set_width_in_characters(QLineEdit* entry, int characters) {
  const QFontMetrics metrics(entry->font());
  QStyleOptionFrame option;
  option.initFrom(entry);
  const QSize text(metrics.horizontalAdvance(QLatin1Char('0')) * characters, metrics.height());
  entry->setFixedWidth(
      entry->style()->sizeFromContents(QStyle::CT_LineEdit, &option, text, entry).width());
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
}

}  // namespace ui
