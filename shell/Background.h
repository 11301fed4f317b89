#pragma once

#include <functional>

// Runs work on a thread of its own while this thread goes on handling window
// events, so that the windows keep painting; returns once work has ended and
// rethrows what it threw. The caller keeps the windows from starting anything
// meanwhile.
void runWhileWindowsPaint(const std::function<void()> &work);
