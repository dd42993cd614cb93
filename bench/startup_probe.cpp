// Times a program from its start to the mapping of its first top-level window
// on the X display in $DISPLAY (a server without a window manager, such as
// Xvfb), then ends it.
//
//   startup_probe DIRECTORY PROGRAM
//
// Starts PROGRAM with DIRECTORY as its working directory and prints
// "<milliseconds to the window> <peak resident bytes of the program>".
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace {

using Clock = std::chrono::steady_clock;

// Waits for the first MapNotify of a top-level window; false after `timeout`.
bool wait_for_map(Display* display, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify && !event.xmap.override_redirect) return true;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd watch{ConnectionNumber(display), POLLIN, 0};
    poll(&watch, 1, static_cast<int>(left.count()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: startup_probe DIRECTORY PROGRAM\n");
    return 2;
  }
  char program[PATH_MAX];
  if (realpath(argv[2], program) == nullptr) {
    std::fprintf(stderr, "startup_probe: no program at %s\n", argv[2]);
    return 1;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "startup_probe: cannot open the display\n");
    return 1;
  }
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);

  const auto start = Clock::now();
  const pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    if (chdir(argv[1]) != 0) _exit(126);
    execl(program, program, static_cast<char*>(nullptr));
    _exit(127);
  }
  const bool mapped = wait_for_map(display, std::chrono::seconds(60));
  const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  kill(child, SIGTERM);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  XCloseDisplay(display);
  if (!mapped) {
    std::fprintf(stderr, "startup_probe: no window was shown\n");
    return 1;
  }
  std::printf("%.3f %lld\n", elapsed, static_cast<long long>(usage.ru_maxrss) * 1024);
  return 0;
}
