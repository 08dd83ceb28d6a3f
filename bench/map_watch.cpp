// Prints one line per top-level window mapped on the display, stamped with CLOCK_MONOTONIC
// (the clock node's process.hrtime reads), so the runner can tell exec → window mapped
// without polling:
//   ready
//   map <monotonic ns> <window id> <override-redirect 0|1> <width> <height>

#include <X11/Xlib.h>

#include <cstdio>
#include <ctime>

namespace {

long long monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec;
}

// A window may be gone by the time its size is asked for; that is no reason to stop watching.
int ignore_errors(Display*, XErrorEvent*) { return 0; }

}  // namespace

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "bench-map-watch: cannot open the display\n");
    return 1;
  }
  XSetErrorHandler(ignore_errors);
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != MapNotify) continue;
    const long long at = monotonic_ns();
    XWindowAttributes attributes{};
    int width = 0;
    int height = 0;
    if (XGetWindowAttributes(display, event.xmap.window, &attributes) != 0) {
      width = attributes.width;
      height = attributes.height;
    }
    std::printf("map %lld %lu %d %d %d\n", at, event.xmap.window, event.xmap.override_redirect ? 1 : 0, width, height);
    std::fflush(stdout);
  }
}
