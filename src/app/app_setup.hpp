#pragma once

#include "commands/app_handle.hpp"
#include "runtime/result.hpp"

namespace kvt {

// The setup step: fits "main" to its screen, shows it on white, and registers the shared states.
// Runs once on the window thread before any page request; fails only when "main" is missing or a
// state cannot be built.
Status app_setup(AppHandle& app);

}  // namespace kvt
