#pragma once
// What the host does only on Windows: the console, COM and the title bar's light or dark theme.
// Elsewhere these are empty: a Linux program keeps the terminal it was started from, has no COM,
// and its title bar follows the desktop's theme by itself.
#include <QtGui/qwindowdefs.h>

namespace quirn::host {

// Attaches to the parent process's console; without one, opens a new console only when a
// debugger is present.
void attachConsole();

// Initialises COM for the main thread as a single-threaded apartment; ends it on destruction.
class ComApartment {
public:
    ComApartment();
    ~ComApartment();
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    bool initialised_ = false;
};

// Sets the window's dark title bar when the user's "AppsUseLightTheme" is 0, a light one when it
// is 1; leaves the system colours when the value cannot be read.
void applyTitleBarTheme(WId window);

} // namespace quirn::host
