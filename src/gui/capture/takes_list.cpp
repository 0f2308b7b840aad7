#include "gui/capture/takes_list.hpp"

#include <system_error>

namespace qlr::capture_ui {

namespace fs = std::filesystem;

/// What the lister and its scans share: the scanner (used by one scan at a time) and the list the
/// last scan finished.
struct TakesLister::Shared {
  TakesLister::Scan scan;
  capture::TakeRowsScanner scanner;
  std::mutex mutex;
  TakeRows rows;
  std::uint64_t finished = 0;  ///< scans finished
  bool running = false;
};

TakesLister::TakesLister(Scan scan, capture::CaptureThreads* threads)
    : shared_(std::make_shared<Shared>()), threads_(threads ? threads : &capture::process_capture_threads()) {
  shared_->scan = std::move(scan);
}

TakesLister::~TakesLister() = default;

bool TakesLister::scanning() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->running;
}

TakeRows TakesLister::refresh(double now) {
  std::lock_guard lock(shared_->mutex);
  if (shared_->finished != picked_up_) {
    picked_up_ = shared_->finished;
    // A row forgotten after this scan had begun comes back with it; the next scan drops it.
    rows_ = shared_->rows;
    ended_at_ = now;
  }
  if (shared_->running || !(rescan_ || !ended_at_ || now - *ended_at_ > kTakesRescanSeconds)) return rows_;
  shared_->running = true;
  rescan_ = false;
  ++started_;
  try {
    threads_->spawn([shared = shared_] {
      std::vector<TakeInfo> rows;
      try {
        rows = shared->scan(shared->scanner);
      } catch (...) {
        // A scan that fails lists nothing; the next one tries again.
      }
      auto published = std::make_shared<const std::vector<TakeInfo>>(std::move(rows));
      std::lock_guard done(shared->mutex);
      shared->rows = std::move(published);
      ++shared->finished;
      shared->running = false;
    });
  } catch (const std::system_error&) {
    // No thread to be had: the next frame tries again.
    shared_->running = false;
    rescan_ = true;
  }
  return rows_;
}

void TakesLister::forget(const fs::path& take) {
  rescan_ = true;
  if (!rows_) return;
  auto kept = std::make_shared<std::vector<TakeInfo>>(*rows_);
  std::erase_if(*kept, [&](const TakeInfo& row) { return row.path == take; });
  rows_ = std::move(kept);
}

bool keep_delete_armed(std::optional<PendingTakeDelete>& pending, bool escape_pressed, double now) {
  if (!pending) return false;
  if (escape_pressed || now - pending->armed_at > kDeleteArmSeconds) pending.reset();
  return pending.has_value();
}

DeleteClick click_delete(std::optional<PendingTakeDelete>& pending, TakesLister& lister, const fs::path& take,
                         double now) {
  if (!pending || pending->path != take) {
    pending = PendingTakeDelete{take, now};
    return DeleteClick::Armed;
  }
  std::error_code ignored;
  fs::remove_all(take, ignored);
  pending.reset();
  lister.forget(take);
  return DeleteClick::Deleted;
}

void disarm_on_click_elsewhere(std::optional<PendingTakeDelete>& pending, bool row_control_clicked,
                               bool clicked_anywhere) {
  if (pending && !row_control_clicked && clicked_anywhere) pending.reset();
}

}  // namespace qlr::capture_ui
