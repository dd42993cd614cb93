// Fonts, colours and sizes of the window's widgets, measured the way the
// design states them: fonts by family and points, widths in characters of the
// widget's own font, heights in text lines, colours by name.
#pragma once

#include <QFont>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace ui {

inline constexpr char kFontFamily[] = "Arial";

QFont arial(int points, bool bold = false);

// Fixes the button's size to hold `characters` average characters ("0") of its
// font, at their real (fractional) width, on `lines` text lines (a line is
// the font's ascent plus its descent), plus the style's own margins.
void set_size_in_characters(QPushButton* button, int characters, int lines);

// Fixes the entry's width so that `characters` average characters of its font
// fit in its text area without scrolling, and one more does not.
void set_width_in_characters(QLineEdit* entry, int characters);

// Named colours ("green", "lightcoral", ...). A colour the program gives a
// face or a background comes with a text colour that reads on it, whatever
// the desktop's palette.
void set_text_colour(QWidget* widget, const QString& colour);
// The button's face shows `colour` itself, flat, whenever it is not pressed
// (under the program's style), and its text is black or white, whichever
// reads better on it.
void set_button_colour(QPushButton* button, const QString& colour);
// The widget fills its background with `colour`; the text on it takes its
// colour from set_text_colour.
void set_background_colour(QWidget* widget, const QString& colour);

}  // namespace ui
