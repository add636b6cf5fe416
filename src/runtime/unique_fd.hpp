#pragma once
// An owned file descriptor: closed when its owner goes, moved but never copied.

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "runtime/errno_text.hpp"
#include "runtime/result.hpp"

namespace kvt {

class UniqueFd {
 public:
  UniqueFd() = default;
  // Takes `fd`; a negative value (a failed open) owns nothing.
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  // Closes now and says whether the system kept everything written (a late write error shows
  // only here).
  Status close() {
    const int fd = std::exchange(fd_, -1);
    if (fd >= 0 && ::close(fd) != 0) return fail(errno_text(errno));
    return {};
  }

 private:
  int fd_ = -1;
};

}  // namespace kvt
