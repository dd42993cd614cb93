// Contrast as the accessibility guidelines measure it, and the choice of black
// or white that reads beside given colours.
#include <gtest/gtest.h>

#include <QColor>

#include "ui/contrast.h"

namespace ui {
namespace {

TEST(Contrast, RatiosOfKnownPairs) {
  EXPECT_DOUBLE_EQ(contrast_ratio(Qt::black, Qt::white), 21);
  EXPECT_DOUBLE_EQ(contrast_ratio(Qt::white, Qt::black), 21);
  EXPECT_DOUBLE_EQ(contrast_ratio(QColor("lightcoral"), QColor("lightcoral")), 1);
  EXPECT_NEAR(contrast_ratio(QColor("green"), Qt::white), 5.14, 0.01);
  EXPECT_NEAR(contrast_ratio(QColor("red"), Qt::white), 4.00, 0.01);
  EXPECT_NEAR(contrast_ratio(QColor("#777777"), Qt::white), 4.48, 0.01);
}

TEST(Contrast, BlackOrWhiteWhicheverStandsOutMoreFromEveryNeighbour) {
  EXPECT_EQ(contrasting_colour({QColor("lightgreen")}), QColor(Qt::black));
  EXPECT_EQ(contrasting_colour({QColor("lightcoral")}), QColor(Qt::black));
  EXPECT_EQ(contrasting_colour({QColor("#222020")}), QColor(Qt::white));
  EXPECT_EQ(contrasting_colour({QColor("#3d3d3d"), QColor("#12608a")}), QColor(Qt::white));
  // A light and a dark neighbour: the one that stands out from both the most.
  EXPECT_EQ(contrasting_colour({Qt::white, QColor("#12608a")}), QColor(Qt::black));
  for (const char* name : {"#000000", "#767676", "#777777", "#ffffff", "#ff0000", "#0000ff"}) {
    const QColor background(name);
    EXPECT_GE(contrast_ratio(contrasting_colour({background}), background), 4.58) << name;
  }
}

}  // namespace
}  // namespace ui
