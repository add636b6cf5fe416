#pragma once
// Shared objects registered by type: at most one of each; a second registration keeps the first.

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <typeindex>
#include <unordered_map>

namespace kvt {

class StateStore {
 public:
  // Returns false, dropping `state`, when an object of this type is registered already.
  template <class T>
  bool manage(std::shared_ptr<T> state) {
    std::unique_lock lock(mutex_);
    return states_.try_emplace(std::type_index(typeid(T)), std::move(state)).second;
  }

  template <class T>
  std::shared_ptr<T> get() const {
    std::shared_lock lock(mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace kvt
