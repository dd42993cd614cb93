// How the program's top-level window is described to screen readers.
#pragma once

namespace app {

// Qt describes a plain QWidget as a client area, also when it is a top-level
// window, as the program's main window is; screen readers then find no window
// to read the title of. From this call on, a plain top-level QWidget is
// described as a window (AT-SPI role "frame"). Call once, after the
// QApplication is created and before the window is shown.
void describe_top_level_widgets_as_windows();

}  // namespace app
