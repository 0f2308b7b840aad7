/*
 * Keeps the times of recent frames, derives a frame rate from them and words a warning when it is
 * too low. Each recording needs restart before its first frame, since the rate counts from that
 * start.
 */
#include "gui/capture/live_rate.hpp"

#include <cmath>

#include "common/numeric.hpp"

namespace qlr::capture_ui {

void LiveRateMeter::restart(double now) {
  times_.clear();
  started_ = now;
}

void LiveRateMeter::frame(double now) {
  times_.push_back(now);
  while (!times_.empty() && times_.front() <= now - kWindowSeconds) times_.pop_front();
}

std::optional<double> LiveRateMeter::rate(double now) const {
  const double ran = now - started_;
  if (ran < kSettleSeconds) return std::nullopt;
  // Early on the divisor is the time run so far: 50 frames in 2.5 s give 20 fps, not 50 / 3.
  const double span = ran < kWindowSeconds ? ran : kWindowSeconds;
  size_t n = 0;
  // Only frame() trims the list, so stale times are filtered again here; if frames stop coming,
  // the rate falls to 0.
  for (double t : times_) n += t > now - span ? 1 : 0;
  return static_cast<double>(n) / span;
}

std::optional<std::string> slow_recording_text(std::optional<double> live_fps, std::uint32_t chosen_fps,
                                               bool take_kept) {
  // Exactly half is fast enough: at 60 fps chosen, 30 gives no warning.
  if (!live_fps || chosen_fps == 0 || !(*live_fps < 0.5 * static_cast<double>(chosen_fps)))
    return std::nullopt;
  const int shown = saturating_cast<int>(std::floor(*live_fps + 0.5));
  return "Live " + std::to_string(shown) + " of " + std::to_string(chosen_fps) + " fps" +
         std::string(kSlowRecordingHintSeparator) + (take_kept ? "bounce the take" : "keep bounce data");
}

}  // namespace qlr::capture_ui
