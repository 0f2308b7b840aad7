#pragma once
// How fast a live recording really gets its frames, and what the capture bar says when that is far
// below the chosen frame rate: on a slow machine the live MP4 becomes a slide show, while the take's
// offline bounce renders every frame whatever the machine. Pure: nothing here draws.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace qlr::capture_ui {

/// The frames a live recording handed to its encoder over the last few seconds. [main-thread]
class LiveRateMeter {
 public:
  /// Seconds of frames the rate is measured over, and how long a recording runs before it is measured.
  static constexpr double kWindowSeconds = 3.0;
  static constexpr double kSettleSeconds = 2.0;

  /// Forgets everything: a new recording starts at `now`.
  void restart(double now);
  /// A frame reached the encoder at `now`.
  void frame(double now);
  /// Frames per second over the last kWindowSeconds; none until the recording has run kSettleSeconds.
  std::optional<double> rate(double now) const;

 private:
  std::deque<double> times_;
  double started_ = 0.0;
};

/// Where the warning's hint begins: a bar without room for it shows the rate alone.
inline constexpr std::string_view kSlowRecordingHintSeparator = " \u00b7 ";

/// The capture bar's warning for a live rate far below the chosen one (under half of `chosen_fps`),
/// pointing at the offline bounce, which renders every frame: "Live <n> of <fps> fps · bounce the
/// take", or, when no take is kept, "Live <n> of <fps> fps · keep bounce data". None when the rate is
/// unmeasured or fast enough.
std::optional<std::string> slow_recording_text(std::optional<double> live_fps, std::uint32_t chosen_fps,
                                               bool take_kept);

}  // namespace qlr::capture_ui
