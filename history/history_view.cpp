#include "history/history_view.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTreeView>
#include <QWidget>

#include "history/history_model.h"
#include "history/history_rows.h"
#include "ui/pack_layout.h"
#include "ui/widget_style.h"

namespace history {
namespace {

constexpr int kColumnWidth = 120;
constexpr int kVisibleRows = 15;

// The table of operations: asks for four 120-pixel columns and 15 rows, and
// keeps an outside scroll bar in step with its own (hidden) vertical one.
class HistoryTree final : public QTreeView {
 public:
  explicit HistoryTree(QWidget* parent) : QTreeView(parent) {}

  QSize sizeHint() const override {
    const int frame = 2 * frameWidth();
    const int heading_height = header()->isHidden() ? 0 : header()->sizeHint().height();
    return {kColumnWidth * static_cast<int>(columns.size()) + frame,
            heading_height + kVisibleRows * row_height() + frame};
  }

  // Moving `bar` scrolls the table, scrolling the table moves `bar`.
  void link_scroll_bar(QScrollBar* bar) {
    linked_bar_ = bar;
    QScrollBar* own = verticalScrollBar();
    connect(own, &QScrollBar::rangeChanged, bar, &QScrollBar::setRange);
    connect(own, &QScrollBar::valueChanged, bar, &QScrollBar::setValue);
    connect(bar, &QScrollBar::valueChanged, own, &QScrollBar::setValue);
    copy_steps();
  }

 protected:
  // The table sets its scroll bar's page step after its range, and no signal
  // tells of it; every change of either comes through here.
  void updateGeometries() override {
    QTreeView::updateGeometries();
    copy_steps();
  }

 private:
  // Every row is as tall as the first (uniform row heights); an empty table
  // measures a row of one line of its font.
  int row_height() const {
    if (model() != nullptr && model()->rowCount() > 0) {
      return indexRowSizeHint(model()->index(0, 0));
    }
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.features |= QStyleOptionViewItem::HasDisplay;
    option.text = QStringLiteral("0");
    return style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this).height();
  }

  void copy_steps() {
    if (linked_bar_ == nullptr) return;
    const QScrollBar* own = verticalScrollBar();
    linked_bar_->setRange(own->minimum(), own->maximum());
    linked_bar_->setPageStep(own->pageStep());
    linked_bar_->setSingleStep(own->singleStep());
    linked_bar_->setValue(own->value());
  }

  QPointer<QScrollBar> linked_bar_;
};

}  // namespace

void build_history_view(QWidget* form_frame, const json::Document& data) {
  auto* layout = static_cast<ui::PackLayout*>(form_frame->layout());
  const QString title = QStringLiteral("История операций");

  auto* heading = new QLabel(title, form_frame);
  heading->setFont(ui::arial(14, true));
  heading->setAlignment(Qt::AlignCenter);
  layout->pack(heading, ui::pack_top(0, 10));

  auto* tree = new HistoryTree(form_frame);
  tree->setObjectName(QStringLiteral("tree"));
  tree->setAccessibleName(title);
  auto* all_records = new HistoryModel(data, tree);
  all_records->setObjectName(QStringLiteral("all_records"));
  // Rows of one height let the view place a million rows without measuring
  // each one; only the visible rows are ever drawn.
  tree->setUniformRowHeights(true);
  tree->setRootIsDecorated(false);
  tree->setItemsExpandable(false);
  tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tree->setSelectionBehavior(QAbstractItemView::SelectRows);
  tree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  tree->setModel(all_records);
  QHeaderView* header = tree->header();
  header->setSectionsMovable(false);
  header->setDefaultSectionSize(kColumnWidth);
  header->setSectionResizeMode(QHeaderView::Stretch);

  auto* scrollbar = new QScrollBar(Qt::Vertical, form_frame);
  scrollbar->setObjectName(QStringLiteral("scrollbar"));
  scrollbar->setAccessibleName(QStringLiteral("Прокрутка истории операций"));
  tree->link_scroll_bar(scrollbar);

  // The table first, so that it takes all the width the scroll bar leaves.
  ui::PackOptions table_options;
  table_options.side = ui::Side::left;
  table_options.fill = ui::Fill::both;
  table_options.expand = true;
  layout->pack(tree, table_options);
  ui::PackOptions bar_options;
  bar_options.side = ui::Side::right;
  bar_options.fill = ui::Fill::y;
  layout->pack(scrollbar, bar_options);
}

}  // namespace history
