#pragma once
// One request/response exchange on a pooled connection. The reply has no framing: it is complete
// when the peer closes, pauses, or a limit is reached.

#include "tcp_bridge/tcp_records.hpp"
#include "tcp_bridge/tcp_state.hpp"

namespace kvt {

// Never fails as a call: every failure is an ApiResponse with `success` false.
Task<ApiResponse> perform_tcp_request(TcpState state, TcpConfig config);

}  // namespace kvt
