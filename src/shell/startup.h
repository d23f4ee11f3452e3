#pragma once
// Start-up and end of the program: the 22 windows in their fixed order, the splash, the
// event loop, and a failed start shown in one message box.

namespace shell {

// Creates the 22 windows in their fixed order, records each in app::forms() and runs its
// FormCreate right after it is made. The login window opens the database connection, so
// it is open before the windows that read data at creation. On failure the windows made
// so far are destroyed again and the exception goes on to the caller.
void createWindows();

// Destroys the windows, the last created first.
void destroyWindows();

// The whole program: creates the windows, shows the splash, runs the event loop until the
// exit request ends it, destroys the windows. A failure while the windows are created is
// shown in one message box (and written to the standard error) before any window
// appears. Returns the exit status.
int run();

} // namespace shell
