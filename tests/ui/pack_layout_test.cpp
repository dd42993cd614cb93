// The stacking layout on its own: strips from the top, the left and the right,
// padding, filling, sharing the spare room, and what gives way first when the
// room runs short.
#include <gtest/gtest.h>

#include <QWidget>
#include <vector>

#include "ui/pack_layout.h"

namespace ui {
namespace {

// A widget that asks for a fixed size.
class Block : public QWidget {
 public:
  Block(QWidget* parent, QSize hint) : QWidget(parent), hint_(hint) {}
  QSize sizeHint() const override { return hint_; }

 private:
  QSize hint_;
};

PackOptions on_side(Side side, int padx) {
  PackOptions options;
  options.side = side;
  options.pad_left = options.pad_right = padx;
  return options;
}

// Four strips from the top: a centred block with padding, one filling its
// width, one taking the spare height, and one more below it.
class TopStrips : public testing::Test {
 protected:
  void SetUp() override {
    layout = new PackLayout(&area);
    a = pack({100, 20}, pack_top(5, 3));
    b = pack({80, 30}, pack_top(0, 10, Fill::x));
    c = pack({60, 10}, pack_top(0, 0, Fill::both, true));
    d = pack({50, 15}, pack_top(0, 2));
  }
  Block* pack(QSize hint, const PackOptions& options) {
    auto* block = new Block(&area, hint);
    layout->pack(block, options);
    return block;
  }
  std::vector<QRect> laid_out(int width, int height) {
    layout->setGeometry(QRect(0, 0, width, height));
    return {a->geometry(), b->geometry(), c->geometry(), d->geometry()};
  }

  QWidget area;
  PackLayout* layout = nullptr;
  Block *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
};

TEST_F(TopStrips, EachTakesItsStripAndTheExpandingOneTheRest) {
  struct Case {
    const char* name;
    int height;
    std::vector<QRect> expected;
  };
  const Case cases[] = {
      {"room to spare: the third takes it all",
       200,
       {{100, 3, 100, 20}, {0, 36, 300, 30}, {0, 76, 300, 105}, {125, 183, 50, 15}}},
      {"short: the last strips lose their height first",
       80,
       {{100, 3, 100, 20}, {0, 36, 300, 30}, {0, 76, 300, 4}, {125, 80, 50, 0}}},
      {"shorter: the padding of a strip gives way before its widget",
       70,
       {{100, 3, 100, 20}, {0, 33, 300, 30}, {0, 70, 300, 0}, {125, 70, 50, 0}}},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    EXPECT_EQ(laid_out(300, each.height), each.expected);
  }
}

TEST_F(TopStrips, HiddenWidgetsTakeNoRoom) {
  b->hide();
  const std::vector<QRect> rects = laid_out(300, 200);
  EXPECT_EQ(rects[0], QRect(100, 3, 100, 20));
  EXPECT_EQ(rects[2].top(), 26);
}

TEST_F(TopStrips, AsksForTheSumOfTheStripsAndForNoMinimum) {
  EXPECT_EQ(layout->sizeHint(), QSize(110, 105));
  EXPECT_EQ(layout->minimumSize(), QSize(0, 0));
  EXPECT_EQ(layout->expandingDirections(), Qt::Vertical);
}

TEST(PackLayout, StripsFromTheSidesLeaveTheMiddleToWhatFollows) {
  QWidget area;
  auto* layout = new PackLayout(&area);
  auto* left = new Block(&area, {50, 20});
  auto* right = new Block(&area, {40, 20});
  auto* top = new Block(&area, {100, 20});
  layout->pack(left, on_side(Side::left, 5));
  layout->pack(right, on_side(Side::right, 0));
  layout->pack(top, pack_top(0, 0, Fill::x));
  layout->setGeometry(QRect(0, 0, 300, 100));

  EXPECT_EQ(left->geometry(), QRect(5, 40, 50, 20));
  EXPECT_EQ(right->geometry(), QRect(260, 40, 40, 20));
  EXPECT_EQ(top->geometry(), QRect(60, 0, 200, 20));
  EXPECT_EQ(layout->sizeHint(), QSize(200, 20));
}

}  // namespace
}  // namespace ui
