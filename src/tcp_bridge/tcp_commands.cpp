/*
 * Registers the three TCP commands with the dispatcher. A request decodes its api record and TCP
 * config, then runs the exchange on a copy of the registered TcpState. Closing looks up a
 * connection id's address in the active-connections map and drops the pooled entry for that
 * address under the table's write lock. Listing returns the active ids. In these commands the
 * active map's mutex is taken only in short blocks, never across an await.
 */
#include "tcp_bridge/tcp_commands.hpp"

#include <optional>

#include "commands/registered.hpp"
#include "runtime/console.hpp"
#include "tcp_bridge/socket_address.hpp"
#include "tcp_bridge/tcp_exchange.hpp"
#include "tcp_bridge/tcp_records.hpp"
#include "tcp_bridge/tcp_state.hpp"

namespace kvt {
namespace {

// Serves as the api argument's check, so a malformed record is rejected before tcp_request_command
// runs; the decoded value is thrown away.
Status check_api_request(const Json& value) {
  return decode_api_request(value).map([](const ApiRequest&) {});
}

Task<CommandValue> tcp_request_command(CommandInput in) {
  KVT_CO_TRY_ASSIGN(auto state, registered<TcpState>(in));
  // Checked by the dispatcher already.
  KVT_CO_TRY_ASSIGN(auto request, decode_api_request(in.value("api")));
  console::out("收到TCP请求: command=" + request.command);

  auto config = decode_tcp_config(request.data);
  if (!config) co_return fail("解析TCP配置失败: " + config.error());
  // perform_tcp_request takes its state by value, so the registered state is copied here.
  TcpState copy = *state;
  auto exchange = perform_tcp_request(std::move(copy), std::move(*config));
  ApiResponse response = co_await std::move(exchange);
  co_return to_json(std::move(response));  // moved: a reply may be megabytes
}

Task<CommandValue> tcp_close_connection(CommandInput in) {
  KVT_CO_TRY_ASSIGN(auto state, registered<TcpState>(in));
  const std::string& id = in.string("connectionId");
  ActiveConnections& active = *state->active_connections;

  std::optional<asio::ip::tcp::endpoint> address;
  {
    std::lock_guard lock(active.mutex);
    if (auto it = active.by_id.find(id); it != active.by_id.end()) address = it->second;
  }
  // An id can be closed only while it is listed in the active map; an unknown id reports 连接不存在.
  if (!address) co_return fail("连接不存在");

  ConnectionTable& table = *state->pool.connections;
  // Kept to the end of the command, across both erasures.
  auto write = co_await table.lock.write();
  // Whichever connection is pooled for the address now goes, also a newer one that replaced it.
  table.entries.erase(socket_address_text(*address));
  {
    std::lock_guard lock(active.mutex);
    active.by_id.erase(id);
  }
  co_return Json(nullptr);
}

Task<CommandValue> tcp_get_active_connections(CommandInput in) {
  KVT_CO_TRY_ASSIGN(auto state, registered<TcpState>(in));
  ActiveConnections& active = *state->active_connections;
  Json ids = Json::array();
  {
    std::lock_guard lock(active.mutex);
    for (const auto& [id, address] : active.by_id) ids.push_back(id);
  }
  co_return ids;
}

}  // namespace

void register_tcp_commands(CommandTable& table) {
  table.add({"tcp_request_command",
             {{"api", ArgKind::Record, check_api_request}},
             TaskBody([](CommandInput in) { return tcp_request_command(std::move(in)); })});
  table.add({"tcp_close_connection",
             {{"connectionId", ArgKind::String}},
             TaskBody([](CommandInput in) { return tcp_close_connection(std::move(in)); })});
  table.add({"tcp_get_active_connections", {}, TaskBody([](CommandInput in) {
               return tcp_get_active_connections(std::move(in));
             })});
}

}  // namespace kvt
