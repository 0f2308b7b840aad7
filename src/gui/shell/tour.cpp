#include "gui/shell/tour.hpp"

#include <algorithm>

#include "common/numeric.hpp"
#include "gui/state/floating_frames.hpp"

namespace qlr {

namespace {

const std::array<TourStep, 5> kSteps = {{
    {"I · THE LEVER",
     "This lever chooses what plays: KEYS listens to your keyboard and MIDI; FIXED makes the bench drone by "
     "itself. Flip it to FIXED.",
     0, true},
    {"II · THE MIRROR",
     "Hear the 432 Hz drone? The plate is drawing it. Everything you hear shapes everything you see — sound "
     "made visible.",
     1, std::nullopt},
    {"III · BACK TO KEYS", "Flip the lever back to KEYS: the drone yields to your hands (and unlocks META).",
     0, false},
    {"IV · THE KEYBOARD OF WORLDS",
     "On the keyboard's right cheek: QUICK edits the whole instrument, META makes every key its own synth — "
     "128 instruments in one.",
     2, std::nullopt},
    {"V · THE LIBRARY", "LOAD opens the presets, the die rolls a surprise, ⌘S saves yours. Enjoy the bench.",
     3, std::nullopt},
}};

/// Lower bound first: when the bounds cross, the lower one is kept (never the upper).
float place_between(float v, float lo, float hi) { return std::max(std::min(v, hi), lo); }

}  // namespace

const TourStep& tour_step_data(uint8_t step) { return kSteps[std::min<size_t>(step, kSteps.size() - 1)]; }

void tour_tick(TourClock tour, double now) {
  if (tour.state == TOUR_RUNNING) tour.elapsed += nan_max(now - tour.last_time, 0.0);
  tour.last_time = now;
}

std::optional<bool> tour_advance(TourClock tour, const TourClicks& clicks, bool fixed_mode) {
  if (clicks.escape || clicks.close) {
    tour.state = TOUR_OFF;
    return std::nullopt;
  }
  // A met goal advances by the run state the frame began with: a PAUSE clicked as the step completes
  // still moves on (and rests on the next step), a RESUME on a met goal moves on only next frame.
  const bool was_running = tour.state == TOUR_RUNNING;
  if (clicks.pause) tour.state = was_running ? TOUR_PAUSED : TOUR_RUNNING;
  const TourStep& data = tour_step_data(tour.step);
  std::optional<bool> flip;
  bool done = false;
  if (clicks.next) {
    done = true;
    if (data.lever && *data.lever != fixed_mode) flip = *data.lever;
  } else if (was_running) {
    done = data.lever ? *data.lever == fixed_mode : tour.elapsed >= TOUR_STEP_SECONDS;
  }
  if (!done) return flip;
  if (tour.step < 4) {
    ++tour.step;
    tour.elapsed = 0.0;
  } else {
    tour.state = TOUR_OFF;
  }
  return flip;
}

ImRect tour_spot_frame(ImRect s) { return ImRect(s.Min.x - 6, s.Min.y - 6, s.Max.x + 6, s.Max.y + 6); }

ImVec2 tour_card_position(ImRect window, std::optional<ImRect> spotlight) {
  if (!spotlight) return ImVec2(window.GetCenter().x - 160.0f, window.GetCenter().y - 90.0f);
  const ImRect e = tour_spot_frame(*spotlight);
  // The card's frame, inner margins included, keeps 12 points from either side of the window.
  constexpr float kFramed = TOUR_CARD_WIDTH + 2 * TOUR_CARD_MARGIN;
  const auto inside = [&window](float x, float y) {
    return ImVec2(place_between(x, window.Min.x + 12.0f, window.Max.x - 12.0f - kFramed),
                  place_between(y, window.Min.y + 12.0f, window.Max.y - TOUR_CARD_HEIGHT_ROOM));
  };
  // Below the spotlight in the window's upper half, above it in the lower half; a spotlight too tall
  // for either (the canvas) would be covered where the card is pushed back into the window, so the
  // card then goes beside it, on the side where it covers the least of it.
  const float y =
      spotlight->GetCenter().y < window.GetCenter().y ? e.Max.y + 16.0f : e.Min.y - TOUR_CARD_HEIGHT_ROOM;
  const float beside_y = e.GetCenter().y - TOUR_CARD_HEIGHT_ROOM / 2;
  const ImVec2 places[] = {inside(spotlight->GetCenter().x - 160.0f, y), inside(e.Max.x + 16.0f, beside_y),
                           inside(e.Min.x - 16.0f - kFramed, beside_y)};
  const auto covered = [&e](ImVec2 at) {
    const float w = std::min(at.x + kFramed, e.Max.x) - std::max(at.x, e.Min.x);
    const float h = std::min(at.y + TOUR_CARD_HEIGHT_ROOM, e.Max.y) - std::max(at.y, e.Min.y);
    return w > 0 && h > 0 ? w * h : 0.0f;
  };
  ImVec2 best = places[0];
  for (const ImVec2& at : places) {
    if (covered(at) < covered(best)) best = at;
  }
  return best;
}

std::array<ImRect, 4> tour_dim_parts(ImRect w, ImRect hole) {
  const float top = safe_clamp(hole.Min.y, w.Min.y, w.Max.y);
  const float bottom = safe_clamp(hole.Max.y, w.Min.y, w.Max.y);
  const float left = safe_clamp(hole.Min.x, w.Min.x, w.Max.x);
  const float right = safe_clamp(hole.Max.x, w.Min.x, w.Max.x);
  return {ImRect(w.Min.x, w.Min.y, w.Max.x, top), ImRect(w.Min.x, bottom, w.Max.x, w.Max.y),
          ImRect(w.Min.x, top, left, bottom), ImRect(right, top, w.Max.x, bottom)};
}

}  // namespace qlr
