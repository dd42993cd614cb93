// Event handlers that cannot take the program down: an unexpected failure
// ends the handler where it occurs, and the window and the event loop go on.
#pragma once

#include <exception>
#include <utility>

namespace ui {

// Called with the failure's description; writes it to standard error.
void report_handler_failure(const char* what) noexcept;

// Wraps the argument-less `handler` so that no exception leaves it.
template <class Handler>
auto guarded(Handler handler) {
  return [handler = std::move(handler)]() noexcept {
    try {
      handler();
    } catch (const std::exception& failure) {
      report_handler_failure(failure.what());
    } catch (...) {
      report_handler_failure("unknown failure");
    }
  };
}

}  // namespace ui
