#pragma once
// The options of a window the page creates.

#include "framework/api/window_config.hpp"
#include "runtime/json.hpp"
#include "runtime/result.hpp"

namespace kvt {

// The options of `plugin:webview|create_webview_window`; a key of the wrong type rejects the
// call with a text naming it.
Result<WindowConfig> read_window_options(const Json& options);

}  // namespace kvt
