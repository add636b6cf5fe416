#pragma once
// Writing a whole buffer to a descriptor: the system may take it in pieces, and a signal may
// interrupt a piece.

#include <cstdint>
#include <span>
#include <string_view>

#include "runtime/result.hpp"

namespace kvt {

// Every byte written, or the errno text of the write that failed.
Status write_all(int fd, std::span<const std::uint8_t> bytes);
Status write_all(int fd, std::string_view bytes);

// The same over a socket, without a SIGPIPE when the peer is gone.
Status send_all(int fd, std::string_view bytes);

}  // namespace kvt
