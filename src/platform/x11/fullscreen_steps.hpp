#pragma once
// The steps of the full-screen toggle of a top-level window: through the window manager's full-screen
// state when one offers it, else by covering the monitor with the window and putting its saved box
// back on the next toggle.

#include <cstdint>
#include <optional>

namespace qlr::platform {

/// A window's rectangle on the screen.
struct WindowBox {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const WindowBox&) const = default;
};

/// What the toggle does to a window.
enum class FullscreenStep : uint8_t {
  AskWindowManager,  // toggle the window manager's full-screen state
  Cover,             // save the box and cover the monitor
  Restore,           // put the saved box back
};

/// The next step: a saved box is restored first; else through the window manager when one supports
/// full screen, else cover the monitor.
constexpr FullscreenStep fullscreen_step(bool wm_supports_fullscreen, const std::optional<WindowBox>& saved) noexcept {
  if (saved) return FullscreenStep::Restore;
  return wm_supports_fullscreen ? FullscreenStep::AskWindowManager : FullscreenStep::Cover;
}

}  // namespace qlr::platform
