#pragma once

// Links the main window and the results window: the one place that knows both.
namespace Windows {
void link();
} // namespace Windows
