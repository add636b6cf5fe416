#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "commands/app_handle.hpp"

namespace kvt {

// A second start reached the running instance: bring "main" to the front and dispatch each
// argument that is a link of `deep_link_scheme` ("<scheme>://…") into its page as the DOM event
// "deep-link-url". On the window thread.
void on_second_instance(AppHandle& app, const std::vector<std::string>& args,
                        std::string_view deep_link_scheme);

// The script that dispatches "deep-link-url" with `url` as its detail.
std::string deep_link_event_script(std::string_view url);

}  // namespace kvt
