#include "history/history_view.h"

#include <QWidget>

namespace history {

void build_history_view(QWidget* form_frame, const ledger::Document& data) {
  (void)form_frame;
  (void)data;
}

}  // namespace history
