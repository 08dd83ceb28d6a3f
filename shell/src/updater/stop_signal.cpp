/*
 * Keeps stop actions in a map keyed by increasing ids, under one mutex. stop() runs the actions
 * and clears them, on_stop runs a late action at once, and each Registration erases its own id
 * when it is overwritten or destroyed.
 */
#include "updater/stop_signal.hpp"

#include <utility>

namespace shell {

StopSignal::Registration::Registration(Registration&& other) noexcept
    : signal_(std::exchange(other.signal_, nullptr)), id_(other.id_) {}

StopSignal::Registration& StopSignal::Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    if (signal_) signal_->remove(id_);
    signal_ = std::exchange(other.signal_, nullptr);
    id_ = other.id_;
  }
  return *this;
}

StopSignal::Registration::~Registration() {
  if (signal_) signal_->remove(id_);
}

void StopSignal::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  // Held while the actions run, so that a registration cannot end under one.
  for (auto& [id, action] : actions_) action();
  actions_.clear();
}

StopSignal::Registration StopSignal::on_stop(std::function<void()> action) {
  std::lock_guard lock(mutex_);
  if (stopped_) {
    action();
    // The empty Registration has no signal, so its end removes nothing.
    return {};
  }
  const auto id = next_id_++;
  actions_.emplace(id, std::move(action));
  return Registration(this, id);
}

void StopSignal::remove(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  actions_.erase(id);
}

}  // namespace shell
