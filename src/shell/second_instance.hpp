#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "framework/app_handle.hpp"

namespace kvt {

constexpr std::string_view kDeepLinkPrefix = "velmor-58173620://";

// A second start reached the running instance: bring "main" to the front and dispatch each
// deep-link argument into its page as the DOM event "deep-link-url". On the window thread.
void on_second_instance(AppHandle& app, const std::vector<std::string>& args,
                        const std::string& working_dir);

// `text` as a single-quoted JavaScript string literal that reads back exactly as `text`.
std::string js_single_quoted(std::string_view text);

// The script that dispatches "deep-link-url" with `url` as its detail.
std::string deep_link_event_script(std::string_view url);

}  // namespace kvt
