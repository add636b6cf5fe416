#pragma once
// This program's application context, compiled in and built once at start.

#include <string_view>

#include "framework/api/app_context.hpp"
#include "runtime/result.hpp"

namespace kvt {

// The URL scheme of the links that bring the page back from the shop's authorisation.
inline constexpr std::string_view kDeepLinkScheme = "velmor-58173620";

// Builds the whole context; fails only if the compiled-in data is malformed.
Result<AppContext> build_app_context();

}  // namespace kvt
