// libFuzzer target over the bridge's input handling: the two record decoders on any JSON text,
// and the request and reply texts on any bytes. Built only with Clang (asio needs telling that
// Clang with libstdc++ has coroutines):
//   CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja \
//     -DCMAKE_CXX_FLAGS="-DASIO_HAS_CO_AWAIT=1 -DASIO_HAS_STD_COROUTINE=1"
//   cmake --build build-fuzz --target tcp_bridge_fuzz
//   build-fuzz/bench/tcp_bridge/tcp_bridge_fuzz -max_total_time=60

#include <cstddef>
#include <cstdint>
#include <string>

#include "tcp_bridge/reply_text.hpp"
#include "tcp_bridge/request_text.hpp"
#include "tcp_bridge/tcp_records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  (void)kvt::reply_text(bytes);
  (void)kvt::prepare_request_text(bytes);
  const auto json = kvt::Json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) return 0;
  (void)kvt::decode_tcp_config(json);
  (void)kvt::decode_api_request(json);
  if (auto request = kvt::decode_api_request(json)) (void)kvt::decode_tcp_config(request->data);
  return 0;
}
