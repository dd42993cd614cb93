// The history view: builds the heading, the table of all operations and its
// scroll bar inside the (already emptied) work area.
#pragma once

#include "json/document.h"

class QWidget;

namespace history {

// `data` must outlive the view's widgets.
void build_history_view(QWidget* form_frame, const json::Document& data);

}  // namespace history
