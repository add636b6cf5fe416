// libFuzzer target over the reader of page messages and the argument readers behind it. It
// checks that nothing throws or crashes, that the arguments of an accepted call are a value
// (any JSON, as the page sent them), and that every answer can be written back to the page.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "framework/plugins/command_channel.hpp"
#include "framework/plugins/window_options.hpp"

namespace {

void answer(const kvt::Result<kvt::Json>& result) {
  (void)kvt::reply_envelope(result).dump(-1, ' ', false, kvt::Json::error_handler_t::replace);
}

template <class T>
void answer(const kvt::Result<T>& result) {
  answer(result ? kvt::Result<kvt::Json>(kvt::Json(*result))
                : kvt::Result<kvt::Json>(kvt::fail(result.error())));
}

// Every reader on every key the call carries, as a command would read them; arguments that are
// not an object answer each key as missing.
void read_arguments(const kvt::CallMessage& message) {
  kvt::PluginCall call{message.cmd, message.args, "main", {}};
  if (!message.args.is_object()) {
    if (kvt::read_args(call).string("name")) std::abort();
    return;
  }
  for (const auto& [key, value] : message.args.items()) {
    answer(kvt::read_args(call).string(key));
    answer(kvt::read_args(call).number(key));
    answer(kvt::read_args(call).read<int>(key, kvt::read_pixels));
    answer(kvt::read_args(call).boolean(key));
    (void)kvt::read_args(call).optional_string(key);
    (void)kvt::read_args(call).optional_boolean(key, false);
  }
  if (auto options = message.args.find("options"); options != message.args.end()) {
    auto config = kvt::read_window_options(*options);
    if (config && config->label.empty()) std::abort();
    if (!config) answer(kvt::fail(config.error()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto message = kvt::read_page_message(text);
  if (!message) {
    answer(kvt::fail(message.error()));
    return 0;
  }
  if (const auto* call = std::get_if<kvt::CallMessage>(&*message)) {
    if (call->args.is_discarded()) std::abort();
    read_arguments(*call);
  }
  return 0;
}
