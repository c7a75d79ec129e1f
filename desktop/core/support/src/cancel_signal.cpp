#include "corvane/cancel_signal.hpp"

#include <utility>

namespace corvane {

bool CancelWatcher::wait_for_change(std::stop_token stop) {
  std::unique_lock lock(cell_->mutex);
  const bool changed = cell_->changed.wait(
      lock, stop, [&] { return cell_->changes != seen_ || cell_->writer_gone; });
  seen_ = cell_->changes;
  return changed;
}

CancelWriter::CancelWriter() : cell_(std::make_shared<cancel_detail::Cell>()) {}

CancelWriter::~CancelWriter() {
  release();
}

CancelWatcher CancelWriter::watcher() const {
  std::lock_guard lock(cell_->mutex);
  return CancelWatcher(cell_, cell_->changes);
}

CancelWriter& CancelWriter::operator=(CancelWriter&& other) noexcept {
  if (this != &other) {
    release();
    cell_ = std::move(other.cell_);
  }
  return *this;
}

void CancelWriter::cancel() {
  if (!cell_) return;
  {
    std::lock_guard lock(cell_->mutex);
    cell_->cancelled.store(true);
    ++cell_->changes;
  }
  cell_->changed.notify_all();
}

void CancelWriter::release() {
  if (!cell_) return;
  {
    std::lock_guard lock(cell_->mutex);
    cell_->writer_gone = true;
  }
  cell_->changed.notify_all();
  cell_.reset();
}

}  // namespace corvane
