// The CYMATICS · FOLLOW section: where the oscillator feeds the visuals, whether and how its frequency
// follows another oscillator, the ratio editor, and the frequency it plays on the selected key.

#include "gui/canvas/option_headings.hpp"
#include "gui/sound/drawer_rules.hpp"
#include "gui/sound/drawer_sections.hpp"
#include "gui/sound/osc_row_calls.hpp"
#include "gui/sound/sound_draw.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/meta_gems.hpp"
#include "gui/widgets/row_widgets.hpp"
#include "gui/widgets/text.hpp"

namespace qlr::sound {

namespace {

constexpr std::string_view kFeedExplanation =
    "Where this oscillator goes in the ZUREZEZE. XY, X, Y and Z choose which axis of the LISSAJOUS it draws on "
    "\u2014 and all four shake the cymatic plate the same way, because the sand and the liquid are excited by the "
    "voice itself, not by the axes. OFF is the only setting that changes that: it unplugs the oscillator from BOTH "
    "\u2014 no trace on the scope, no grain moved on the plate. The oscillator keeps sounding either way.";

void row_label(GuiContext& gui, std::string_view text) {
  label(gui, text, 10.0f, palette_colour(14));
  ImGui::SameLine();
}

/// A combo box whose popup is `options`.
void follow_combo(GuiContext& gui, const DrawerContext& c, const char* id, const std::string& shown,
                  void (*options)(GuiContext&, const DrawerContext&)) {
  // The width applies to the next item only, so it is set right before the combo box.
  ImGui::SetNextItemWidth(90);
  push_font(gui, kProportional, 9.5f);
  const bool open = ImGui::BeginCombo(id, shown.c_str());
  // The font is popped before the popup is filled, so the smaller size covers the closed box and
  // not the options.
  ImGui::PopFont();
  // The rectangle is read before the options run, since they submit items of their own and would
  // replace the last item. EndCombo may be called only when BeginCombo returned true.
  report_item(gui, id, ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  if (open) {
    options(gui, c);
    ImGui::EndCombo();
  }
}

}  // namespace

// Limits a ratio half to 1..999 while the value is still signed and wide: 0 and negative input
// become 1, and 1500 becomes 999. The narrowing cast therefore cannot wrap, and neither half can
// be zero.
uint32_t ratio_field_value(int64_t typed) { return static_cast<uint32_t>(safe_clamp<int64_t>(typed, 1, 999)); }

// Shows the choices as a row of chips and applies the value of the one clicked. The table order is
// the display order, not the numeric one: OFF has value 0 but stands last.
void visual_feed_chips(GuiContext& gui, const DrawerContext& c) {
  static constexpr struct {
    const char* text;
    uint8_t value;
    const char* hover;
  } kChips[] = {
      {"XY", 1, "Lissajous: both axes (X and Y). The plate shakes."},
      {"X", 2, "Lissajous: X axis only (horizontal). The plate shakes."},
      {"Y", 3, "Lissajous: Y axis only (vertical). The plate shakes."},
      {"Z", 4, "Lissajous: Z axis only (depth). The plate shakes."},
      {"OFF", 0,
       "Out of the visuals altogether: no Lissajous trace AND no excitation of the plate. The oscillator keeps "
       "sounding."},
  };
  // Read once before the loop, so all chips of a frame are compared with the same value even if
  // one of them is clicked.
  const auto current = static_cast<uint8_t>(c.osc_config().cymatics_source);
  bool first = true;
  for (const auto& chip : kChips) {
    if (!first) ImGui::SameLine();
    first = false;
    const Response r = hint_label(gui, chip.text, current == chip.value, palette_colour(6));
    report_item(gui, std::string("feed:") + chip.text, r.rect);
    hover_text(r, chip.hover);
    // There is no test against the current value, so clicking the lit chip applies it again.
    if (r.clicked) c.apply(engine::QuickChange::of_small(engine::QuickKind::kCymaticsSource, chip.value));
  }
}

// Edits the ratio as two number fields and a swap button. Each edit sends the complete pair,
// taking the untouched half from the oscillator's record, so a change never carries one half
// alone.
void ratio_editor(GuiContext& gui, const DrawerContext& c) {
  const FollowConfig& f = c.osc_config().follow;
  // Draws one field on a local copy and returns a value only in a frame where it changed; an empty
  // result means there is nothing to apply.
  auto field = [&](const char* id, uint32_t value, const char* hover) -> std::optional<uint32_t> {
    uint32_t v = value;
    const uint32_t lo = 1, hi = 999;
    ImGui::SetNextItemWidth(34);
    push_font(gui, kProportional, 9.5f);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(3, 1));
    // At 0.2 per pixel, a drag of 50 pixels moves the value by 10. AlwaysClamp extends the limits
    // to typed numbers, which the drag range alone would not hold.
    const bool changed = ImGui::DragScalar(id, ImGuiDataType_U32, &v, 0.2f, &lo, &hi, "%u", ImGuiSliderFlags_AlwaysClamp);
    ImGui::PopStyleVar();
    ImGui::PopFont();
    report_item(gui, id, ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
    if (ImGui::IsItemHovered()) show_tooltip(gui, hover);
    if (changed) return ratio_field_value(v);
    return std::nullopt;
  };
  if (const auto num = field("##ratio_num", f.ratio_num, "Numerator \u2014 drag or type")) {
    c.apply(engine::QuickChange::of_ratio(*num, f.ratio_den));
  }
  ImGui::SameLine();
  label(gui, ":", 12.0f, palette_colour(14));
  ImGui::SameLine();
  const FollowConfig& g = c.osc_config().follow;
  if (const auto den = field("##ratio_den", g.ratio_den, "Denominator \u2014 drag or type")) {
    c.apply(engine::QuickChange::of_ratio(g.ratio_num, *den));
  }
  ImGui::SameLine();
  // The button has no text, so it is an allocated area with its picture drawn by hand around the
  // centre m.
  const Response swap = allocate_response("ratio_swap", ImVec2(18, 16));
  report_item(gui, "ratio_swap", swap.rect);
  const ImVec2 m = swap.rect.GetCenter();
  const ImU32 col = slot_u32(swap.hovered ? 5 : 6);
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  // Two arrows of three segments each, a shaft and two head strokes: the upper one points right,
  // the lower one left.
  const ImVec2 segs[6][2] = {{{m.x - 6, m.y - 2.5f}, {m.x + 6, m.y - 2.5f}}, {{m.x + 3, m.y - 5}, {m.x + 6, m.y - 2.5f}},
                             {{m.x + 3, m.y}, {m.x + 6, m.y - 2.5f}},        {{m.x - 6, m.y + 2.5f}, {m.x + 6, m.y + 2.5f}},
                             {{m.x - 3, m.y}, {m.x - 6, m.y + 2.5f}},        {{m.x - 3, m.y + 5}, {m.x - 6, m.y + 2.5f}}};
  for (const auto& s : segs) dl.AddLine(s[0], s[1], col, 1.2f);
  if (swap.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  hover_text(swap, "Swap numerator and denominator");
  if (swap.clicked) {
    const FollowConfig& h = c.osc_config().follow;
    // Both halves go out in one change: 3:2 becomes 2:3 without passing through 2:2 or 3:3.
    c.apply(engine::QuickChange::of_ratio(h.ratio_den, h.ratio_num));
  }
}

// Draws the section from top to bottom: feed chips, follow target, then the mode and its own
// controls if there is a target, and last the resulting frequency.
void osc_visual_feed_rows(GuiContext& gui, const DrawerContext& c) {
  canvas::section_caption_with_info(gui, "VISUAL FEED", kFeedExplanation, palette_colour(14));
  add_space(2);
  visual_feed_chips(gui, c);
  add_space(6);
  separator_line(gui);
  section_caption(gui, "FOLLOW MODE", palette_colour(14));
  add_space(2);

  // A copy, not a reference: the option lists below can change the record in the middle of the
  // frame, and the copy keeps the target test, the mode name and the switch in agreement. A new
  // choice changes the layout on the next frame.
  const FollowConfig follow = c.osc_config().follow;
  ImGui::BeginGroup();
  row_label(gui, "Target:");
  // A negative target means none. Others are counted from 0 and shown from 1, so target 2 reads
  // "OSC 3".
  follow_combo(gui, c, "##follow_target", follow.target < 0 ? std::string("None") : "OSC " + std::to_string(follow.target + 1),
               rows::follow_target_options);
  ImGui::EndGroup();
  // The gem is placed by the rectangle of the group just closed, so label and combo box count as
  // one item. The same pattern serves the mode and the ratio below.
  meta_group_gem(gui, ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()), "tgt_meta", c.osc,
                 OverrideField::FollowTarget, c.state, c.messages, c.fixed_mode, c.meta_editing);
  // Without a target there is nothing to follow, so the mode and its controls are left out.
  if (follow.target >= 0) {
    add_space(4);
    ImGui::BeginGroup();
    row_label(gui, "Mode:");
    follow_combo(gui, c, "##follow_mode", std::string(follow_mode_name(follow.mode)), rows::follow_mode_options);
    ImGui::EndGroup();
    meta_group_gem(gui, ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()), "mode_meta", c.osc,
                   OverrideField::FollowMode, c.state, c.messages, c.fixed_mode, c.meta_editing);
    add_space(6);
    switch (follow.mode) {
      case FollowMode::kRatio:
        // The fields and the swap button share one gem, so they are grouped to give it a single
        // rectangle. The preset block stays outside that group.
        ImGui::BeginGroup();
        ratio_editor(gui, c);
        ImGui::EndGroup();
        meta_group_gem(gui, ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()), "ratio_meta", c.osc,
                       OverrideField::Ratio, c.state, c.messages, c.fixed_mode, c.meta_editing);
        rows::orrery_block(gui, c);
        break;
      case FollowMode::kMath:
        rows::math_value_knob(gui, c);
        break;
      case FollowMode::kBwe:
        rows::beat_hz_knob(gui, c);
        break;
      default:
        break;
    }
  }
  add_space(4);
  label(gui, "EFFECTIVE FREQ", 8.5f, palette_colour(14));
  ImGui::SameLine();
  // Asked for after the controls above have run, and from the editor state instead of the copy
  // taken earlier. The two mode switches are passed along because they take part in choosing which
  // frequency is shown.
  const ShownFrequency f = shown_frequency(c.state, c.osc, c.fixed_mode, c.meta_editing);
  const ImRect value = label(gui, effective_frequency_text(f.hz, f.beat), 10.0f, palette_colour(4));
  report_item(gui, "effective_freq", value);
}

}  // namespace qlr::sound
