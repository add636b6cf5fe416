#pragma once

#include <string>

namespace kvt {

// The text sent for `request_data`: a leading "b{" loses its "b"; a text that is not valid JSON
// gets its apostrophes turned into quotation marks (the page's client sometimes writes JSON with
// apostrophes), while valid JSON is left alone so that an apostrophe inside a string value
// survives; a final line feed is added when missing.
std::string prepare_request_text(std::string text);

}  // namespace kvt
