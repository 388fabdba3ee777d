/*
 * Keeps at most one backend child record behind a mutex: store swaps a new record in, and the take
 * methods move it out and leave the slot empty, so a second take gets nothing.
 */
#include "backend/backend_record.h"

namespace orivane::backend {

Backend::Backend() = default;
Backend::~Backend() = default;

void Backend::store(std::unique_ptr<platform::ChildProcess> child,
                    std::shared_ptr<ReadinessChannel> output, platform::Path log_file) {
  // Declared outside the locked scope, so the old record's handles close at the function's end,
  // after the lock is released.
  Record previous;
  {
    std::lock_guard lock(mutex_);
    previous.child = std::exchange(child_, std::move(child));
    previous.output = std::exchange(output_, std::move(output));
    previous.log_file = std::exchange(log_file_, std::move(log_file));
  }
}

std::unique_ptr<platform::ChildProcess> Backend::take() { return take_record().child; }

Backend::Record Backend::take_record() {
  std::lock_guard lock(mutex_);
  return Record{std::move(child_), std::move(output_), std::exchange(log_file_, {})};
}

std::optional<std::pair<Backend::Record, int>> Backend::take_if_ended() {
  std::lock_guard lock(mutex_);
  if (!child_) return std::nullopt;
  auto state = child_->try_wait();
  // The outer value is missing when the query fails, the inner one while the child still runs;
  // either way the record stays in place.
  if (!state || !*state) return std::nullopt;
  return std::pair{Record{std::move(child_), std::move(output_), std::exchange(log_file_, {})},
                   **state};
}

bool Backend::holds_child() const {
  std::lock_guard lock(mutex_);
  return child_ != nullptr;
}

}  // namespace orivane::backend
