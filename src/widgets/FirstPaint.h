#pragma once

// Work that may wait until a window has drawn itself once: the window's first
// picture reaches the screen first, the work runs on the next turn of the
// event loop. Where the window draws nothing within `fallbackMs` (it stays
// hidden, or the platform never exposes it), the work runs then instead.
// Runs at most once, and never after the window is gone.

#include <QWidget>

#include <functional>

namespace FirstPaint {

void after(QWidget& window, std::function<void()> work, int fallbackMs = 1000);

} // namespace FirstPaint
