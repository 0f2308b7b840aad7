#pragma once
// The editor's side of the offline bounce: whether one runs, starting one from a take, cancelling it,
// and what the notice area shows of it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "gui/state/gui_state.hpp"
#include "gui/state/status_line.hpp"

namespace qlr::capture_ui {

/// What the notice area shows of a running bounce.
struct BounceProgress {
  std::uint32_t used_size = 0;
  std::uint32_t progress = 0;  ///< per mille
  std::uint32_t time_left = 0xFFFFFFFFu;
};

/// What shows a finished recording or bounce besides its notice: the standalone program opens it in
/// the file manager; inside a host's process nothing is started (none). [thread-safe]
std::function<void(const std::filesystem::path&)> finished_capture_opener();

/// A bounce handle exists and its outcome is still running. [main-thread]
bool bounce_running(const GuiState& state);

/// The running bounce's progress; none without a handle. [main-thread]
std::optional<BounceProgress> bounce_progress(const GuiState& state);

/// Starts a bounce of `take` at the preferences' video size, frame rate and quality and keeps its
/// handle; `fresh_grain` when Alt was held. [main-thread]
void start_take_bounce(GuiState& state, const std::filesystem::path& take, bool fresh_grain);

/// Asks the running bounce to stop before its next frame. [main-thread]
void cancel_bounce(GuiState& state);

/// A finished bounce's notice ("BOUNCE complete ✓ …", followed by kBounceSilentNote when the take held
/// no sound, "BOUNCE failed — …", "BOUNCE cancelled"); the handle is dropped. None while it runs or without
/// one. [main-thread]
std::optional<std::string> take_bounce_notice(GuiState& state);

}  // namespace qlr::capture_ui
