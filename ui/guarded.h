// Event handlers that cannot take the program down: an unexpected failure
// ends the handler where it occurs, and the window and the event loop go on.
#pragma once

#include <exception>
#include <memory>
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

// Wraps the argument-less `handler` so that it never runs again while an earlier
// run of it is still going: a handler that opens a modal dialog runs the
// dialog's event loop, and a second press of its button can arrive there
// (through the accessibility bus, or a programmatic click) although the window
// is blocked for the mouse and the keyboard. Such a call returns at once and
// does nothing. Copies of the wrapper share one run.
template <class Handler>
auto one_run_at_a_time(Handler handler) {
  return [handler = std::move(handler), running = std::make_shared<bool>(false)] {
    if (*running) return;
    struct Run {
      bool& running;
      explicit Run(bool& flag) : running(flag) { running = true; }
      ~Run() { running = false; }
      Run(const Run&) = delete;
      Run& operator=(const Run&) = delete;
    } run(*running);
    handler();
  };
}

}  // namespace ui
