/*
 * Builds the strings shown for recordings and bounces from values passed in, and reduces the
 * optional GPU facts to a limit and a flag. Nothing is kept between calls, so the functions need
 * no order. The progress line takes its last part from the time-left text, so both treat an
 * unmeasured time alike.
 */
#include "gui/capture/capture_texts.hpp"

#include <cmath>

#include "capture/recording.hpp"
#include "common/number_text.hpp"
#include "common/numeric.hpp"

namespace qlr::capture_ui {

std::string bitrate_label(std::uint32_t video_size, std::uint8_t video_quality) {
  const double edge = video_size < 513 ? 512.0 : static_cast<double>(video_size);
  // The area is scaled to that of 1024 × 1024 (1048576), so before the clamp 1024 gives the
  // quality figure itself in Mbps, 2048 four times that and 512 a quarter.
  const double bits =
      safe_clamp(edge * edge / 1048576.0 * capture::quality_figure(video_quality) * 1'000'000.0, 1'500'000.0,
                 240'000'000.0);
  return "\u2248" + whole_number_text(bits / 1'000'000.0) + " Mbps at " +
         std::to_string(static_cast<std::uint32_t>(edge)) + "px";
}

std::string time_left_text(std::uint32_t seconds_left) {
  // This test must come first: adding 59 to the all-ones value wraps to 58, which would read as
  // "~0 min left".
  if (seconds_left == 0xFFFFFFFFu) return "measuring\u2026";
  if (seconds_left < 90) return "~" + std::to_string(seconds_left) + " s left";
  // Adding 59 before the whole division rounds up: 120 s gives 179 / 60 = 2, 121 s gives 180 / 60
  // = 3.
  return "~" + std::to_string((seconds_left + 59) / 60) + " min left";
}

std::string bounce_progress_line(std::uint32_t used_size, std::uint32_t progress_per_mille,
                                 std::uint32_t seconds_left) {
  return "BOUNCE " + std::to_string(used_size) + "\u00b2  \u00b7  " +
         whole_number_text(static_cast<double>(progress_per_mille) / 10.0) + "%  \u00b7  " +
         time_left_text(seconds_left);
}

std::string bounce_offer_text(std::uint32_t video_size, double duration_seconds) {
  return "Video take saved (512 preview) \u2014 render the full " + std::to_string(video_size) +
         "\u00b2 video (" + whole_number_text(duration_seconds) + " s)?";
}

std::string bounce_time_text(const std::optional<capture::BounceRate>& measured, std::uint32_t video_size,
                             std::uint32_t video_fps) {
  if (!measured)
    return "Bounce time: measured on this machine as the first bounce renders (its time left shows in the "
           "notice)";
  const double factor = capture::bounce_time_factor(*measured, video_size, video_fps);
  // The unrounded factor picks the format, so 9.97 still takes the one-decimal branch.
  const std::string f = factor < 10.0 ? fixed_text(factor, 1) : whole_number_text(factor);
  return "Bounce time: ~" + f + "\u00d7 the video length here (measured at " +
         std::to_string(measured->size) + "px)";
}

ExportGpu export_gpu(const std::optional<visual::GpuInfo>& info) {
  if (!info) return {};
  return ExportGpu{info->max_texture_side,
                   info->integrated && info->adapter_name.find("Apple") == std::string::npos};
}

std::string beyond_limit_hover(std::uint32_t limit) {
  return "Beyond this GPU's texture limit (" + std::to_string(limit) + "px).";
}

}  // namespace qlr::capture_ui
