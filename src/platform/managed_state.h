// Values the application keeps for its whole life, one per type, found by type.
#pragma once

#include <any>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace quillet::platform {

class ManagedState {
 public:
  // Keeps the first value of a type; a later one is dropped. Returns whether it was kept.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    return values_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    if (it == values_.end()) return nullptr;
    return std::any_cast<std::shared_ptr<T>>(it->second);
  }

  // Drops every value (when the application ends); they are freed outside the lock.
  void clear() {
    std::unordered_map<std::type_index, std::any> values;
    std::lock_guard lock(mutex_);
    values.swap(values_);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::any> values_;
};

}  // namespace quillet::platform
