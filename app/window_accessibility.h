// How the program's top-level window is described to screen readers.
#pragma once

class QString;
class QWidget;

namespace app {

// Qt describes a plain QWidget as a client area, also when it is a top-level
// window, as the program's main window is; screen readers then find no window
// to read the title of. From this call on, a plain top-level QWidget is
// described as a window (AT-SPI role "frame"). Call once, after the
// QApplication is created and before the window is shown.
void describe_top_level_widgets_as_windows();

// Whether this Qt can ask screen readers to read out a message (Qt 6.8 and
// later have accessibility announcements).
bool can_announce();

// Asks screen readers to read out `message` on behalf of `widget`, politely
// (after what they are reading); does nothing where can_announce() is false.
void announce(QWidget* widget, const QString& message);

}  // namespace app
