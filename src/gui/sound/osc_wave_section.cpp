// The OSCILLATOR section: the META override row (in META editing, for a key with an override), the
// wave and morph row, IMPORT WAV with the graft button, and the wave preview.

#include <cmath>

#include "gui/sound/drawer_sections.hpp"
#include "gui/sound/osc_row_calls.hpp"
#include "gui/sound/sound_draw.hpp"
#include "gui/sound/wave_kinds.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/painter.hpp"

namespace qlr::sound {

// Gives the number of frames to draw, at least 1. Waves 4 to 7 map to custom slots 0 to 3; any
// other wave, or an empty slot, counts as one frame. The division drops a partial frame: 5000
// samples give 2, while 1000 give 0, which is raised to 1.
size_t preview_frame_count(const QuilloraState& patch, uint32_t wave) {
  if (wave >= 4 && wave <= 7) {
    if (const auto& samples = patch.custom_wavetables[wave - 4]) return std::max<size_t>(samples->size() / 2048, 1);
  }
  return 1;
}

// Each row is wrapped in a group so that SameLine places the morph knob beside the whole wave row
// and not beside its last widget.
void wave_morph_row(GuiContext& gui, const DrawerContext& c) {
  ImGui::BeginGroup();
  rows::wave_row(gui, c);
  ImGui::EndGroup();
  ImGui::SameLine(0, 6);
  ImGui::BeginGroup();
  rows::morph_row(gui, c);
  ImGui::EndGroup();
}

namespace {

/// One curve of 96 points over the drawing area: `frame`, or with `blend` the way from it to the next.
void wave_curve(ImDrawList& dl, const DrawerContext& c, ImRect area, float centre, float amplitude,
                size_t frame, std::optional<float> blend, Rgba8 colour, float width) {
  // With a blend the curve reads `frame` + 1 as well, so the caller must pass a frame that has a
  // successor. Without one, both ends name the same frame at weight 0.
  const PreviewBlend mix{frame, blend ? frame + 1 : frame, blend.value_or(0.0f)};
  const std::vector<ImVec2> pts =
      drawer_wave_points(0, 96, mix, c.osc_config().wavetable_idx, c.state.patch.custom_wavetables,
                         area.Min.x, area.Max.x, centre, amplitude);
  dl.AddPolyline(pts.data(), static_cast<int>(pts.size()), colour.packed(), 0, width);
}

}  // namespace

void wave_preview(GuiContext& gui, const DrawerContext& c) {
  const OscConfig& o = c.osc_config();
  const size_t frames = preview_frame_count(c.state.patch, o.wavetable_idx);
  const float width = ImGui::GetContentRegionAvail().x;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImRect box(at, ImVec2(at.x + width, at.y + (frames > 1 ? 72.0f : 38.0f)));
  // Drawing into the draw list moves no cursor, so the box is reserved in the layout and
  // registered as an item by hand.
  ImGui::ItemSize(box.GetSize());
  ImGui::ItemAdd(box, ImGui::GetID("wave_preview"));
  report_item(gui, "wave_preview", box);
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  dl.AddRectFilled(box.Min, box.Max, slot_u32(0), 4.0f);
  stroke_rect(dl, box, slot_u32(15), 4.0f, 1.0f, StrokeKind::Inside);
  const ImRect area(ImVec2(box.Min.x + 4, box.Min.y + 4), ImVec2(box.Max.x - 4, box.Max.y - 4));
  // A disabled oscillator counts as level 0. The factor b below then runs from 0.72 at rest to 1.0
  // at full level; level 0.5 gives 0.86.
  const float level = safe_clamp(o.enabled ? c.state.field_excitation : 0.0f, 0.0f, 1.0f);
  if (level > 0.02f) gui.request_repaint();
  const float b = 0.72f + 0.28f * level;
  const Rgba8 colour = palette_colour(o.enabled ? 7 : 14);
  const float h = area.GetHeight();
  if (frames <= 1) {
    const float cy = box.GetCenter().y;
    dl.AddLine(ImVec2(box.Min.x + 3, cy), ImVec2(box.Max.x - 3, cy), slot_u32(4, 0.18f), 1.0f);
    const float mid = area.GetCenter().y;
    // The wide faint curve goes first so that the thin one lies on top of it and it reads as a
    // glow.
    wave_curve(dl, c, area, mid, b * 0.48f * h, 0, std::nullopt, linear_multiply(colour, 0.18f), 3.0f);
    wave_curve(dl, c, area, mid, b * 0.48f * h, 0, std::nullopt, colour, 1.4f);
    return;
  }
  // At least two frames remain here, so n1 is 1 or more and can be divided by.
  const float n1 = static_cast<float>(frames - 1);
  // The stack fills the height exactly: 0.14 h below the first centre line, 0.72 h between first
  // and last, and 0.14 h above the last.
  const float base = area.Max.y - 0.14f * h;
  for (size_t i = 0; i < frames; ++i) {
    wave_curve(dl, c, area, base - (static_cast<float>(i) / n1) * 0.72f * h, b * 0.14f * h, i, std::nullopt,
               linear_multiply(colour, 0.22f), 1.0f);
  }
  const float p = safe_clamp(drawer_live_position(c.state, c.osc).position, 0.0f, 1.0f) * n1;
  // Splits the position into a frame and a fraction. With 5 frames, position 0.6 gives p = 2.4, so
  // k = 2 and t = 0.4. At position 1, p = 4 and the cap holds k at 3 with t = 1, so that frame k +
  // 1 still exists.
  const size_t k = std::min(static_cast<size_t>(p), frames - 2);
  const float t = p - static_cast<float>(k);
  // Uses the same spacing as the stack, so the live curve slides between the lines of its two
  // neighbouring frames.
  const float centre = base - (p / n1) * 0.72f * h;
  wave_curve(dl, c, area, centre, b * 0.14f * h, k, t, slot_at(4, 0.2f), 3.2f);
  wave_curve(dl, c, area, centre, b * 0.14f * h, k, t, palette_colour(4), 1.5f);
}

void osc_wave_section(GuiContext& gui, const DrawerContext& c) {
  if (c.meta_editing && c.state.patch.custom_keys.contains(c.state.selected_key)) {
    meta_override_actions(gui, c);
    add_space(4);
  }
  wave_morph_row(gui, c);
  osc_import_and_graft(gui, c);
  add_space(4);
  // A modulated position moves without any input, so the next frame has to be asked for here.
  if (drawer_live_position(c.state, c.osc).modulated) gui.request_repaint();
  wave_preview(gui, c);
}

}  // namespace qlr::sound
