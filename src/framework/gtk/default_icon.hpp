#pragma once

#include <span>

namespace kvt {

// The window icon of every window: 256 × 256 pixels, RGBA, rows from the top.
std::span<const unsigned char> default_window_icon_rgba();

}  // namespace kvt
