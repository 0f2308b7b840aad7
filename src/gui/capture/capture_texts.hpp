#pragma once
// The texts of the EXPORT page and of the notice area's bounce lines, and the GPU facts the page goes
// by. Pure: nothing here draws.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "capture/bounce.hpp"
#include "capture/takes_list.hpp"
#include "visual/gpu/gpu_device.hpp"

namespace qlr::capture_ui {

using capture::whole_number_text;

/// "≈<rate> Mbps at <edge>px": edge is `video_size` (512 below 513), rate the writer's bitrate,
/// clamp(edge² / 2²⁰ × figure × 10⁶, 1.5 × 10⁶, 240 × 10⁶), in Mbps without decimals.
std::string bitrate_label(std::uint32_t video_size, std::uint8_t video_quality);

/// The time left of a bounce: "measuring…" while unmeasured (0xFFFFFFFF), "~<n> s left" below 90 s,
/// else "~<m> min left" with the minutes rounded up.
std::string time_left_text(std::uint32_t seconds_left);

/// "BOUNCE <size>²  ·  <percent>%  ·  <time left>" with percent = per-mille / 10 without decimals.
std::string bounce_progress_line(std::uint32_t used_size, std::uint32_t progress_per_mille,
                                 std::uint32_t seconds_left);

/// The bounce offer after a recording.
std::string bounce_offer_text(std::uint32_t video_size, double duration_seconds);

/// The EXPORT page's bounce time for a bounce at `video_size` and `video_fps`, from the rate this machine
/// measured at its last bounce: "Bounce time: ~<f>× the video length here (measured at <size>px)", f
/// with one decimal below 10; before any bounce "Bounce time: measured on this machine as the first
/// bounce renders (its time left shows in the notice)".
std::string bounce_time_text(const std::optional<capture::BounceRate>& measured, std::uint32_t video_size,
                             std::uint32_t video_fps);

/// The GPU as the page treats it.
struct ExportGpu {
  std::uint32_t texture_limit = 0xFFFFFFFFu;
  bool integrated = false;
};
/// Before the renderer has published its facts: no limit, not integrated. Integrated means the flag is
/// set and the adapter name does not contain "Apple".
ExportGpu export_gpu(const std::optional<visual::GpuInfo>& info);

/// "Beyond this GPU's texture limit (<limit>px)."
std::string beyond_limit_hover(std::uint32_t limit);

inline constexpr std::string_view kPhotoHeading = "PHOTO \u00b7 SNAPSHOT";
inline constexpr std::string_view kVideoHeading = "VIDEO \u00b7 RECORD";
inline constexpr std::string_view kFoldersHeading = "FOLDERS";
inline constexpr std::string_view kPhotoHint =
    "Photos render TRUE at the chosen size \u2014 real 4K detail on any GPU (a large shot takes a moment).";
inline constexpr std::string_view kIntegratedPhotoWarning =
    "\u26a0 Integrated GPU: a 4096 photo may take a few seconds.";
inline constexpr std::string_view kLowHover =
    "Light files (social-friendly) \u2014 the sand grain gets softened by compression.";
inline constexpr std::string_view kMediumHover = "Balanced weight and detail.";
inline constexpr std::string_view kHighHover =
    "Grain-faithful (default): the sand stays sand, files are heavier.";
inline constexpr std::string_view kLiveVideoHint =
    "512 = the live recording, as always. Larger sizes render offline after the take (Bounce).";
inline constexpr std::string_view kBounceVideoHint =
    "High-res video is a BOUNCE: you record light at 512 (as fast as the canvas draws: the capture bar "
    "shows the live rate); when you stop, the take is saved and the hi-res file renders offline, every "
    "frame \u2014 in background, anytime, even days later.";
inline constexpr std::string_view kKeepBounceData = "Keep bounce data (\u2248 55 MB per minute)";
inline constexpr std::string_view kKeepBounceDataHover =
    "Records the take's source data alongside the mp4, so ANY take can be bounced to high-res later. Off = "
    "mp4 "
    "only.";
inline constexpr std::string_view kTakesHint =
    "Every take can be bounced to the Video size above \u2014 again and again, at any resolution.";
inline constexpr std::string_view kNoTakesHint =
    "No takes yet. Every RECORD leaves its take here, ready to bounce to any size \u2014 even days later.";
inline constexpr std::string_view kDeleteHover = "Delete this take's bounce data (the mp4 stays).";
inline constexpr std::string_view kDeleteArmedHover =
    "Click again to delete \u2014 Esc (or click anywhere else) to keep it.";
inline constexpr std::string_view kDeleteLabel = "\u2715";
inline constexpr std::string_view kDeleteArmedLabel = "\u2715 sure?";
inline constexpr std::string_view kBounceHover =
    "Reproducible render (same take \u2192 same grain). \u2325-click: fresh grain.";
inline constexpr std::string_view kBounceRunningHover = "A bounce is already running.";
inline constexpr std::string_view kBounceNeedsSizeHover = "Pick a Video size above 512 first.";
inline constexpr std::string_view kBounceUnfinishedHover =
    "This recording did not finish: there is nothing to bounce. \u2715 deletes the folder.";
/// After "BOUNCE complete ✓  ·  <file>" when the take held no sound.
inline constexpr std::string_view kBounceSilentNote = "  \u00b7  no sound: the take holds none";
inline constexpr std::string_view kPackagesHover =
    "Orvendel packages (.jpkx): drop a package folder here \u2014 wavetables and scales appear in their "
    "browsers "
    "(read in place), presets in the library, at the next editor open.";
inline constexpr std::string_view kCancelBounceHover =
    "Cancel \u2014 the take stays; you can bounce again anytime.";
inline constexpr std::string_view kLaterNotice = "The take waits in OPTIONS \u2192 EXPORT \u00b7 Takes";

}  // namespace qlr::capture_ui
