#pragma once
// Start-up and end of the program: the 22 windows in their fixed order, the splash, the
// event loop, and a failed start shown in one message box.

#include <functional>

namespace shell {

// Creates the 22 windows in their fixed order, records each in app::forms() and runs its
// FormCreate right after it is made. The login window opens the database connection, so
// it is open before the windows that read data at creation; `connected`, when given, runs
// right then, before the administration window is made, and the splash's timer waits for
// it (it starts the timer when it shows the splash). On failure the windows made so
// far are destroyed again and the exception goes on to the caller.
void createWindows(const std::function<void()> &connected = {});

// Destroys the windows, the last created first.
void destroyWindows();

// True when the program's windows are seen by a user: not under the offscreen or minimal
// platforms (which tests and scripts use).
bool hasDisplay();

// The whole program: when no database is found and `offerFirstRun`, first the window that
// lets the user pick or make one (leaving it ends the program with a failure status and
// no message); then creates the windows, showing the splash as soon as the database is
// open and before the windows that read data are made; runs the event loop until the exit
// request ends it; destroys the windows. A failure to open the database is shown in one
// message box (and written to the standard error) before any window appears; a later
// failure while the windows are made, the same way over the splash. Returns the exit status.
//
// With LIBRARY_STARTUP_TIMES set in the environment, writes to the standard error what
// making each window took, and when the splash was drawn, the windows made and the login
// window shown, in milliseconds from the start of the process.
int run(bool offerFirstRun = hasDisplay());

} // namespace shell
