/*
 * Routes a page call by name; an unknown name returns false. An inline body runs and replies on
 * the caller's thread. A task body is spawned on the runtime's executor and replies when it
 * finishes. Both check the arguments first.
 */
#include "commands/command_dispatcher.hpp"

#include <asio/co_spawn.hpp>

namespace kvt {
namespace {

CommandValue run_inline(const CommandSpec& spec, const InlineBody& body, AppHandle& app,
                        CommandCall& call) {
  KVT_TRY(read_command_args(spec, call.payload));
  auto* json = std::get_if<Json>(&call.payload);
  return body(CommandInput{json != nullptr ? std::move(*json) : Json(), call.window_label, app});
}

Task<CommandValue> run_task(const CommandSpec& spec, AppHandle& app, CommandCall call) {
  KVT_CO_TRY(read_command_args(spec, call.payload));
  auto* json = std::get_if<Json>(&call.payload);
  // A named input: GCC 12 destroys a temporary argument of a coroutine call inside co_await
  // twice.
  CommandInput input{json != nullptr ? std::move(*json) : Json(), call.window_label, app};
  auto body = std::get<TaskBody>(spec.body)(std::move(input));
  co_return co_await std::move(body);
}

}  // namespace

bool command_dispatcher(const CommandTable& table, AppHandle& app, CommandCall& call) {
  const CommandSpec* spec = table.find(call.name);
  if (spec == nullptr) return false;

  if (const auto* body = std::get_if<InlineBody>(&spec->body)) {
    call.reply(run_inline(*spec, *body, app, call));
    return true;
  }
  // The reply is copied out before call is moved into the coroutine, because the completion
  // handler outlives call.
  auto reply = call.reply;
  asio::co_spawn(app.runtime().executor(), run_task(*spec, app, std::move(call)),
                 [reply = std::move(reply)](std::exception_ptr error, CommandValue value) {
                   if (error) {
                     // An exception from the body becomes a fixed failure text, so the page still
                     // gets one reply.
                     reply(fail("命令执行异常"));
                   } else {
                     reply(std::move(value));
                   }
                 });
  return true;
}

}  // namespace kvt
