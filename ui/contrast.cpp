#include "ui/contrast.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

double linear(double channel) {
  return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double lowest_contrast(const QColor& colour, std::initializer_list<QColor> neighbours) {
  double lowest = 21;
  for (const QColor& neighbour : neighbours) {
    lowest = std::min(lowest, contrast_ratio(colour, neighbour));
  }
  return lowest;
}

}  // namespace

double relative_luminance(const QColor& colour) {
  const QColor rgb = colour.toRgb();
  return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

double contrast_ratio(const QColor& a, const QColor& b) {
  const double la = relative_luminance(a);
  const double lb = relative_luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor contrasting_colour(std::initializer_list<QColor> neighbours) {
  const QColor black(Qt::black);
  const QColor white(Qt::white);
  return lowest_contrast(black, neighbours) >= lowest_contrast(white, neighbours) ? black : white;
}

}  // namespace ui
