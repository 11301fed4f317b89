/*
 * Holds the single definition of each link, empty until something assigns it.
 */
#include "shell/WindowLinks.h"

namespace WindowLinks {
ResultsWindow results;
std::function<void()> showMainWindow;
} // namespace WindowLinks
