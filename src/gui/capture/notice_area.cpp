/*
 * Draws at most one line per call, chosen from the shared GuiState: a running job hides the status
 * line, which in turn hides the offer. Clicks change that same state, so their effect on the
 * choice shows at a later call. LATER, for instance, swaps the offer for a status line.
 */
#include "gui/capture/notice_area.hpp"

#include "capture/recording.hpp"
#include "gui/capture/bounce_control.hpp"
#include "gui/capture/capture_texts.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/text.hpp"
#include "gui/widgets/value_knob.hpp"

namespace qlr::capture_ui {
namespace {

constexpr float kNoticeText = 9.5f;

void running_line(GuiContext& gui, GuiState& state, const BounceProgress& p) {
  report_item(gui, "bounce_line",
              label(gui, bounce_progress_line(p.used_size, p.progress, p.time_left), kNoticeText, palette_colour(13)));
  ImGui::SameLine(0, 10);
  const Response cross = hint_label(gui, kDeleteLabel, false, palette_colour(4));
  report_item(gui, "bounce_cancel", cross.rect);
  if (cross.hovered) show_tooltip(gui, kCancelBounceHover);
  if (cross.clicked) cancel_bounce(state);
  // Progress moves on without any input, so the line asks for its own next drawing; otherwise the
  // percentage could stand still.
  gui.request_repaint_after(0.2);
}

void offer_line(GuiContext& gui, GuiState& state, const BounceOffer& offer) {
  label(gui, bounce_offer_text(state.prefs.video_size, offer.duration), kNoticeText, palette_colour(13));
  ImGui::SameLine(0, 10);
  const Response bounce = hint_label(gui, "BOUNCE", true, palette_colour(4));
  report_item(gui, "offer_bounce", bounce.rect);
  hover_text(bounce, kBounceHover);
  ImGui::SameLine(0, 6);
  const Response later = hint_label(gui, "LATER", false, palette_colour(4));
  if (bounce.clicked) {
    // The offer refers into state.bounce_offer, so the path is copied before the reset destroys
    // it.
    const std::filesystem::path take = offer.take_folder;
    state.bounce_offer.reset();
    start_take_bounce(state, take, held_modifiers().alt);
  } else if (later.clicked) {
    state.bounce_offer.reset();
    state.status_line = StatusLine{gui.time(), std::string(kLaterNotice)};
  }
}

}  // namespace

void takes_bounce_dialog(GuiContext& gui, GuiState& state) {
  if (state.bounce_job) {
    // A job that has no progress to give draws nothing, yet still keeps the notice and the offer
    // hidden.
    if (const std::optional<BounceProgress> p = bounce_progress(state)) running_line(gui, state, *p);
    return;
  }
  if (state.status_line) {
    report_item(gui, "notice_text", label(gui, state.status_line->text, kNoticeText, palette_colour(13)));
    return;
  }
  if (state.bounce_offer) offer_line(gui, state, *state.bounce_offer);
}

}  // namespace qlr::capture_ui
