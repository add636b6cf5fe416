/*
 * Starts worker threads that all run one io_context, which a work guard keeps from returning while
 * idle until destruction.
 */
#include "runtime/runtime.hpp"

namespace kvt {

Runtime::Runtime(unsigned workers) : work_(io_.get_executor()) {
  if (workers == 0) workers = std::max(1u, std::thread::hardware_concurrency());
  workers_.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() {
  work_.reset();
  // Dropping the guard alone would let workers finish queued work first; stop() makes run() return
  // on each of them.
  io_.stop();
  for (auto& worker : workers_) worker.join();
}

}  // namespace kvt
