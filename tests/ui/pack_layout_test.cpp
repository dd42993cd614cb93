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

TEST_F(TopStrips, AsksForTheSumOfTheStripsAndNoMinimumForWidgetsThatShrink) {
  EXPECT_EQ(layout->sizeHint(), QSize(110, 105));
  EXPECT_EQ(layout->minimumSize(), QSize(0, 0));
  EXPECT_EQ(layout->expandingDirections(), Qt::Vertical);
}

// Blocks that cannot be made smaller than they ask: too little room cuts them
// off at the far edge instead, and nothing is laid over anything.
TEST(PackLayout, WidgetsThatCannotShrinkAreCutOffAtTheEdge) {
  QWidget area;
  auto* layout = new PackLayout(&area);
  auto* wide = new Block(&area, {200, 20});
  auto* left = new Block(&area, {50, 30});
  auto* right = new Block(&area, {40, 30});
  auto* last = new Block(&area, {60, 20});
  for (Block* block : {wide, left, right, last}) {
    block->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }
  layout->pack(wide, pack_top(10, 5));
  layout->pack(last, pack_top(0, 0));
  ASSERT_EQ(layout->minimumSize(), QSize(200, 40)) << "the blocks without their padding";
  layout->setGeometry(QRect(0, 0, 120, 50));
  EXPECT_EQ(wide->geometry(), QRect(0, 5, 200, 20)) << "from the left edge, its padding given up";
  EXPECT_EQ(last->geometry(), QRect(30, 30, 60, 20));
  layout->setGeometry(QRect(0, 0, 120, 35));
  EXPECT_EQ(last->geometry(), QRect(30, 30, 60, 20)) << "its full height, past the bottom";

  QWidget row;
  auto* row_layout = new PackLayout(&row);
  left->setParent(&row);
  right->setParent(&row);
  row_layout->pack(left, on_side(Side::left, 0));
  row_layout->pack(right, on_side(Side::right, 0));
  row_layout->setGeometry(QRect(0, 0, 70, 30));
  EXPECT_EQ(left->geometry(), QRect(0, 0, 50, 30));
  EXPECT_EQ(right->geometry(), QRect(50, 0, 40, 30)) << "after the left one, past the right edge";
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
