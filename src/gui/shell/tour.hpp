#pragma once
// The guided tour's own logic: its five steps, its clock, how a step is done, and where its card and
// its dimmed frame go. The overlay that draws them is in the frame; this part knows no toolkit state.

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qlr {

inline constexpr uint8_t TOUR_RUNNING = 0;
inline constexpr uint8_t TOUR_PAUSED = 1;
inline constexpr uint8_t TOUR_OFF = 2;

/// Seconds after which a step that waits for nothing is done.
inline constexpr double TOUR_STEP_SECONDS = 12.0;
/// How often a running tour asks for a frame of its own: the card's progress bar crosses the card in
/// a step's 12 s, so a few frames a second show it moving; input draws at once.
inline constexpr double TOUR_FRAME_SECONDS = 0.25;
/// The card's size (points) as its placement counts it.
inline constexpr float TOUR_CARD_WIDTH = 320.0f;
inline constexpr float TOUR_CARD_HEIGHT_ROOM = 190.0f;

/// One step: its card's title and text, the control it lights up (an index of the tour targets) and
/// the KEYS/FIXED lever position it waits for (true = FIXED), if any.
struct TourStep {
  std::string_view title;
  std::string_view text;
  int spotlight = -1;
  std::optional<bool> lever;
};

/// The step's data; steps beyond the last give the last.
const TourStep& tour_step_data(uint8_t step);

/// The tour's fields of the editor state.
struct TourClock {
  uint8_t& state;
  uint8_t& step;
  double& elapsed;
  double& last_time;
};

/// Advances the running time to `now` (only while running; the last time follows in both states).
void tour_tick(TourClock tour, double now);

/// What the card reported this frame.
struct TourClicks {
  bool pause = false;
  bool next = false;
  bool close = false;
  bool escape = false;
};

/// Takes one frame's clicks: Escape or close ends the tour, pause toggles, and a step is done by NEXT
/// or once it is satisfied while it was running at the frame's start (before this frame's pause
/// toggle). Returns the lever position to set first with a gesture when
/// NEXT was clicked on a step that waits for the other position.
std::optional<bool> tour_advance(TourClock tour, const TourClicks& clicks, bool fixed_mode);

/// The spotlight rectangle grown by 6 on every side.
ImRect tour_spot_frame(ImRect spotlight);

/// The card's top-left corner in `window`: beside the spotlight when there is one, else centred. In a
/// window too small to hold the card between its margins the upper margin wins over the lower.
ImVec2 tour_card_position(ImRect window, std::optional<ImRect> spotlight);

/// The four parts of `window` outside `hole`, each clipped to the window (empty ones have no area).
std::array<ImRect, 4> tour_dim_parts(ImRect window, ImRect hole);

}  // namespace qlr
