#pragma once

// A request from outside to stop: the user pressed Ctrl-C, the terminal was
// closed, or the system or the desktop asked the program to end. Work that
// takes long looks here between files: it takes no new file, removes its own
// temporary files and leaves what it already finished as it is.
namespace Interruption {

// Records the signal that asks to stop, unless one already did. Safe to call
// from a signal handler.
void request(int signal) noexcept;
// The signal that asked to stop, or 0.
int requested() noexcept;
// Forgets a request (the window program goes on after a save it stopped).
void clear() noexcept;

// Makes SIGINT, SIGTERM and SIGHUP request a stop. A second SIGINT ends the
// program at once, as if no handler were installed; SIGTERM and SIGHUP
// repeated only repeat the request.
// wakeFd, when given, gets one byte for each request, so that an event loop
// can notice it.
void installSignalHandlers(int wakeFd = -1);

// The name of a signal, such as "SIGINT".
const char *signalName(int signal) noexcept;

} // namespace Interruption
