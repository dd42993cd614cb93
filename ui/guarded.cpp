#include "ui/guarded.h"

#include <cstdio>

namespace ui {

void report_handler_failure(const char* what) noexcept {
  std::fprintf(stderr, "tavelka: an action stopped unexpectedly: %s\n", what);
}

}  // namespace ui
