#include "corvane/cancel_signal.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace corvane {

namespace cancel_detail {

Cell::~Cell() {
  if (wake_fd >= 0) close(wake_fd);
}

namespace {

// Called under the cell's lock once cancelled and a descriptor exists.
void make_readable(int fd) {
  const std::uint64_t one = 1;
  while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

}  // namespace
}  // namespace cancel_detail

Result<int> CancelWatcher::wake_descriptor() const {
  std::lock_guard lock(cell_->mutex);
  if (cell_->wake_fd < 0) {
    const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) return fail(std::error_code(errno, std::system_category()).message());
    cell_->wake_fd = fd;
    if (cell_->cancelled.load()) cancel_detail::make_readable(fd);
  }
  return cell_->wake_fd;
}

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
    if (!cell_->cancelled.exchange(true) && cell_->wake_fd >= 0)
      cancel_detail::make_readable(cell_->wake_fd);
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
