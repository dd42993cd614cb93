// Contrast between colours as the accessibility guidelines (WCAG 2) measure
// it, and the choice of colours that read on a given background.
#pragma once

#include <QColor>
#include <initializer_list>

namespace ui {

// Relative luminance of an sRGB colour: 0 for black, 1 for white.
double relative_luminance(const QColor& colour);

// (lighter + 0.05) / (darker + 0.05): from 1 (the same) to 21 (black on white).
double contrast_ratio(const QColor& a, const QColor& b);

// Black or white, whichever stands out more from every one of `neighbours`
// (the higher of the two lowest contrasts). Against one colour that is at
// least 4.58:1, the square root of 21.
QColor contrasting_colour(std::initializer_list<QColor> neighbours);

}  // namespace ui
