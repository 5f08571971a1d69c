#pragma once
// SIGTERM, SIGHUP and SIGINT (logout, a service manager's stop, Ctrl+C in
// the starting terminal) turned into a call on the user-interface thread,
// so that a program ends through its own orderly shut-down instead of
// being killed in the middle of its work. The signal handler only writes
// the signal's number into a pipe; the message loop reads it and calls the
// handler.
#include <functional>

namespace TermSignals {

// Routes the three signals to the handler (called with the signal's
// number, from the message loop: waits that yield to it see it too).
// Needs a QCoreApplication. False when the pipe or a handler cannot be set
// up; the signals then keep their default action. A second call replaces
// the handler.
bool Install(std::function<void(int signal)> handler);

// Gives the three signals their earlier action back and closes the pipe.
void Remove();

}  // namespace TermSignals
