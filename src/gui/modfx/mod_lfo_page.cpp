/*
 * Shows what one LFO is playing and lets the user change its wave, timing and switches. The wave
 * comes either from a host parameter (the shape) or from the patch (the mode and its samples), so
 * choosing one may need a gesture, a patch edit with an engine message, or a file load. lfo_panel
 * reads this state once, draws the preview from it, and passes clicks on the arrows to
 * lfo_wave_step, which ends in a fixed entry or a load.
 */
#include "gui/modfx/mod_lfo_page.hpp"

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "common/numeric.hpp"
#include "gui/modfx/lfo_preview.hpp"
#include "gui/modfx/lfo_wave_list.hpp"
#include "gui/sound/wave_library.hpp"
#include "gui/sound/wave_lookup.hpp"
#include "gui/widgets/animation.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/knob_cells.hpp"
#include "gui/widgets/mod_drag.hpp"
#include "gui/widgets/mod_overlay.hpp"
#include "gui/widgets/mod_vocabulary.hpp"
#include "gui/widgets/text.hpp"
#include "gui/widgets/value_knob.hpp"

namespace qlr {

namespace {

// 65 points make 64 equal steps, so the quarters of the cycle fall exactly on points 16, 32 and
// 48. The count must stay within the 128 points that the graph reserves.
constexpr int kPreviewPoints = 65;
// The LFO's index is added to this, so indices 0, 1 and 2 pass 78, 79 and 80 to the rate knob's
// modulation overlay.
constexpr std::size_t kLfoRateDest = 78;

void toggle_switch(framework::ParamGestures& gestures, framework::BoolParam& param) {
  gestures.set_in_one_gesture(param, param.unmodulated_value() ? 0.0f : 1.0f);
}

// Spreads the choices evenly over 0..1: with five choices, index 2 gives 2 / 4 = 0.5. The floor of
// two choices keeps the divisor at 1 or more.
float shape_normalized(const framework::EnumParam& shape, std::uint32_t index) {
  const float count = static_cast<float>(std::max<std::size_t>(shape.choices().size(), 2) - 1);
  return static_cast<float>(index) / count;
}

// An index above 4 is shown as shape 0, so the preview, the button text and the stepping get a
// value in 0..4.
std::uint32_t shown_shape(const framework::EnumParam& shape) {
  const std::size_t v = shape.unmodulated_index();
  return v >= 1 && v <= 4 ? static_cast<std::uint32_t>(v) : 0;
}

// The mode lives in the patch and is not set through a host gesture, so the change, unsaved and
// undo flags have to be raised by hand before the engine is told. The caller checks that lfo is in
// range.
void set_lfo_mode(GuiState& state, core::EngineMessageSender* messages, std::uint8_t lfo, std::uint8_t mode) {
  state.patch.lfo_mode[lfo] = mode;
  state.patch_changed = true;
  state.unsaved_edits = true;
  state.undo_dirty = true;
  send_lfo_chaos(state, messages, lfo, mode);
}

}  // namespace

// There are two sources for the curve: a recorded history in modes 1 to 3, or one computed cycle
// otherwise. Both fill the same point array and set the dot, so the drawing at the end is shared.
void lfo_graph_editor(GuiContext& gui, std::uint32_t shape, bool invert, float phase, float output, Rgba8 colour,
                      std::uint8_t mode, float morph, std::span<const float> samples,
                      std::optional<std::span<const float>> history) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float width = std::max(ImGui::GetContentRegionAvail().x, 20.0f);
  const ImRect rect(window->DC.CursorPos, ImVec2(window->DC.CursorPos.x + width, window->DC.CursorPos.y + 34.0f));
  ImGui::ItemSize(rect.GetSize());
  ImGui::ItemAdd(rect, ImGui::GetID("lfo_graph"));
  report_item(gui, "lfo_graph", rect);
  ImDrawList& dl = *window->DrawList;
  dl.AddRectFilled(rect.Min, rect.Max, IM_COL32(0, 0, 0, 70), 3.0f);
  dl.AddRect(ImVec2(rect.Min.x + 0.5f, rect.Min.y + 0.5f), ImVec2(rect.Max.x - 0.5f, rect.Max.y - 0.5f),
             u32_of(palette_colour(15)), 3.0f, 0, 1.0f);
  const float yc = rect.GetCenter().y;
  const float amp = rect.GetHeight() / 2.0f - 5.0f;
  // Maps time 0..1 and level -1..1 into the frame, with 3 points free at the sides and 5 above and
  // below. At a height of 34 the amplitude is 12 points, so level 1 lies 12 above the centre.
  const auto at = [&](float t, float v) { return ImVec2(rect.Min.x + 3 + t * (width - 6), yc - v * amp); };
  std::array<ImVec2, 128> points{};
  int count = 0;
  ImVec2 dot;
  // At least two values are required because the spacing divides by n - 1.
  if (mode >= 1 && mode <= 3 && history && history->size() >= 2) {
    const std::size_t n = std::min(history->size(), points.size());
    for (std::size_t i = 0; i < n; ++i) {
      points[i] = at(static_cast<float>(i) / static_cast<float>(n - 1), safe_clamp((*history)[i], -1.0f, 1.0f));
    }
    count = static_cast<int>(n);
    // The newest value is last, so the dot rides on the right end of the trace and phase is not
    // used here.
    dot = points[n - 1];
  } else {
    const float sign = invert ? -1.0f : 1.0f;
    // The shape morph: keyed by the graph's place.
    const std::string key = "lfo_shape#" + std::to_string(static_cast<int>(rect.Min.x)) + "," +
                            std::to_string(static_cast<int>(rect.Min.y));
    // The shape index is eased as a number, so going from 1 to 3 passes through the fractions
    // between them and the curve morphs. Outside mode 0 the value is not used.
    const float s = mode == 0 ? animate_value(gui, key, static_cast<float>(shape), 0.25f) : 0.0f;
    for (int k = 0; k < kPreviewPoints; ++k) {
      const float t = static_cast<float>(k) / (kPreviewPoints - 1);
      const float v = mode == 0 ? lfo_morphed_shape_value(s, t) : lfo_wavetable_value(samples, t, morph);
      points[static_cast<std::size_t>(k)] = at(t, sign * v);
    }
    count = kPreviewPoints;
    // The sign above turns only the curve; the output is plotted as it was passed in, limited to
    // the frame.
    dot = at(safe_clamp(phase, 0.0f, 1.0f), safe_clamp(output, -1.0f, 1.0f));
  }
  dl.AddPolyline(points.data(), count, u32_of(colour), 0, 1.4f);
  dl.AddCircleFilled(dot, 4.2f, u32_of(linear_multiply(colour, 0.3f)), 16);
  dl.AddCircleFilled(dot, 2.4f, u32_of(colour), 16);
}

// Choosing a shape writes its gesture even if that shape is already set, but the mode is touched
// only when it differs, so picking the playing chaos mode again does not mark the patch as edited.
void apply_lfo_fixed_wave(GuiState& state, core::EngineMessageSender* messages, framework::ParamGestures& gestures,
                          LfoParams& lfo, std::uint8_t lfo_index, std::size_t entry) {
  const std::span<const LfoFixedWave> rows = lfo_fixed_wave_rows();
  if (entry >= rows.size() || lfo_index >= state.patch.lfo_mode.size()) return;
  const LfoFixedWave& w = rows[entry];
  if (w.mode == 0) {
    gestures.set_in_one_gesture(lfo.shape, shape_normalized(lfo.shape, w.shape));
    if (state.patch.lfo_mode[lfo_index] != 0) set_lfo_mode(state, messages, lfo_index, 0);
  } else if (state.patch.lfo_mode[lfo_index] != w.mode) {
    set_lfo_mode(state, messages, lfo_index, w.mode);
  }
}

// Finds the current place in the combined list, moves by step, and then applies or loads what is
// there. Fixed entries take effect at once; a library wave only starts its load here.
void lfo_wave_step(GuiState& state, core::EngineMessageSender* messages, framework::ParamGestures& gestures,
                   SynthParams& params, const std::shared_ptr<SynthParams>& shared, std::uint8_t lfo_index, int step) {
  if (lfo_index >= state.patch.lfo_mode.size()) return;
  LfoParams& lfo = params.lfos[lfo_index];
  // The list is built again on every step: the library may have changed on disk.
  const std::vector<WaveListingEntry> library = wave_library_flat_list(state);
  const std::uint8_t mode = state.patch.lfo_mode[lfo_index];
  std::optional<std::size_t> library_index;
  // Only a wave played from the library has a place there. In modes 0 to 3 a stored path is
  // ignored, and the position comes from the mode and shape.
  if (const std::optional<std::string>& ref = state.patch.lfo_wavetable_paths[lfo_index]; mode >= 4 && ref) {
    library_index = find_wave_index_by_ref(library, *ref);
  }
  const std::size_t target =
      lfo_wave_step_target(lfo_wave_position(mode, shown_shape(lfo.shape), library_index), step, library.size());
  const std::size_t fixed = lfo_fixed_wave_rows().size();
  if (target < fixed) {
    apply_lfo_fixed_wave(state, messages, gestures, lfo, lfo_index, target);
    return;
  }
  // Library entries follow the fixed ones, so with eight fixed entries target 8 is library[0] and
  // target 10 is library[2]. The index holds only for the same list whose size was given to the
  // step calculation.
  const WaveListingEntry& wave = library[target - fixed];
  start_lfo_wave_load(state, shared, lfo_index, wave.path, wave.pack_ref);
}

// Mode, shape and samples are read before any control is handled, so a wave chosen further down
// appears in the preview from the next frame.
void lfo_panel(GuiContext& gui, std::uint8_t lfo_index, bool enabled, GuiState& state,
               framework::ParamGestures& gestures, SynthParams& params, const std::shared_ptr<SynthParams>& shared,
               core::EngineMessageSender* messages, Rgba8 colour, float phase, float output, std::uint8_t source) {
  LfoParams& lfo = params.lfos[lfo_index];
  if (!enabled) ImGui::BeginDisabled();
  ImGui::PushID(lfo_index);
  const std::uint8_t mode = state.patch.lfo_mode[lfo_index];
  const std::optional<SampleList>& table = state.patch.lfo_wavetables[lfo_index];
  const std::span<const float> samples = table ? std::span<const float>(*table) : std::span<const float>();
  // Declared outside the branch because history_view points into it and must stay valid until the
  // graph is drawn.
  std::array<float, LfoTrace::kLength> history{};
  std::optional<std::span<const float>> history_view;
  if (mode >= 1 && mode <= 3) {
    const LfoTrace& trace = state.lfo_traces[lfo_index];
    // Unrolls the ring buffer, starting at the write position, where the oldest value lies. With
    // 128 values and write_pos 5 it reads 5 to 127 and then 0 to 4.
    for (std::size_t i = 0; i < history.size(); ++i) history[i] = trace.values[(trace.write_pos + i) % history.size()];
    history_view = std::span<const float>(history);
  }
  const std::uint32_t shape = shown_shape(lfo.shape);
  lfo_graph_editor(gui, shape, lfo.invert.unmodulated_value(), phase, output, colour, mode,
                   lfo.morph.unmodulated_value(), samples, history_view);
  add_space(4);
  // The wave selector: previous, the browser button, next.
  {
    const std::optional<std::string>& name = state.patch.lfo_wavetable_names[lfo_index];
    const std::string_view text =
        lfo_wave_button_text(mode, shape, name ? std::optional<std::string_view>(*name) : std::nullopt);
    // The 40 points cover the two arrows of 14, the two gaps of 3 and a little air. With 180
    // points available the button is 140 wide; with 260 it stops at 200.
    const float button_width = safe_clamp(ImGui::GetContentRegionAvail().x - 40.0f, 80.0f, 200.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(3, ImGui::GetStyle().ItemSpacing.y));
    int step = 0;
    push_font(gui, kProportional, 11.0f);
    if (ImGui::Button("<", ImVec2(14, 20))) step = -1;
    ImGui::PopFont();
    report_item(gui, "lfo_prev", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
    if (ImGui::IsItemHovered()) show_tooltip(gui, "Previous wave (crosses categories)");
    ImGui::SameLine();
    push_font(gui, kProportional, 9.5f);
    ImGui::PushStyleColor(ImGuiCol_Text, vec4_of(colour));
    // The part after ## is not displayed. The name in front still counts towards the button's id,
    // which is why the popup gets an id from a fixed string of its own.
    const std::string button = std::string(text) + "  \u25be##lfo_wave";
    const bool open_browser = ImGui::Button(button.c_str(), ImVec2(button_width, 20));
    const ImRect button_rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    const ImGuiID popup = ImGui::GetID("lfo_wave_browser");
    ImGui::PopStyleColor();
    ImGui::PopFont();
    report_item(gui, "lfo_wave_button", button_rect);
    ImGui::SameLine();
    push_font(gui, kProportional, 11.0f);
    if (ImGui::Button(">", ImVec2(14, 20))) step = 1;
    ImGui::PopFont();
    report_item(gui, "lfo_next", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
    if (ImGui::IsItemHovered()) show_tooltip(gui, "Next wave (crosses categories)");
    ImGui::PopStyleVar();
    // The arrows only note a direction, and the step runs once the row is drawn and its style is
    // popped.
    if (step != 0) lfo_wave_step(state, messages, gestures, params, shared, lfo_index, step);
    if (open_browser) {
      // The button works as a toggle: a click while the browser is open closes it along with
      // anything opened above it.
      if (ImGui::IsPopupOpen(popup, ImGuiPopupFlags_None)) {
        ImGui::ClosePopupToLevel(ImGui::GetCurrentContext()->BeginPopupStack.Size, true);
      } else {
        ImGui::OpenPopupEx(popup, ImGuiPopupFlags_None);
      }
    }
    // 240 points wide whatever the button's width: the list's rows and search field fill the width
    // they are given, so a popup that sized itself to them would grow every frame.
    ImGui::SetNextWindowSizeConstraints(ImVec2(240, 0), ImVec2(240, 380));
    if (begin_anchored_popup(popup, button_rect)) {
      // The context holds a reference to the sender, so the pointer is tested first; without a
      // sender the popup has no list and nothing can be chosen.
      const bool chosen =
          messages && lfo_wave_browser_panel(gui, LfoLibraryContext{state, *messages, params, gestures, shared, lfo_index});
      if (chosen) ImGui::CloseCurrentPopup();
      end_popup();
    }
  }
  add_space(4);
  // With sync on, the rate knob and its modulation overlay give way to the division and note
  // cells.
  if (lfo.sync.unmodulated_value()) {
    lfo_division_cell(gui, "DIVISION", lfo.numerator, lfo.denominator, gestures);
    lfo_note_cell(gui, "NOTE", lfo_index, lfo.note, gestures);
  } else {
    cell_caption(gui, "RATE");
    const Response knob = value_knob(gui, lfo.rate, gestures);
    modulation_overlay(gui, knob, static_cast<std::uint16_t>(kLfoRateDest + lfo_index),
                       ModOverlayShape::bar(lfo.rate.unmodulated_normalized()), ModOverlayState{&state, messages});
  }
  knob_cell(gui, "PHASE", lfo.phase, gestures);
  const std::size_t count = samples.size();
  // The same mode and sample count decide the knob's state and the hint below it, so the two
  // agree. The inner disabled block nests inside the one for a switched-off LFO.
  const bool morph_active = lfo_morph_active(mode, count);
  if (!morph_active) ImGui::BeginDisabled();
  knob_cell(gui, "MORPH", lfo.morph, gestures);
  if (!morph_active) ImGui::EndDisabled();
  label(gui, lfo_morph_hint(mode, count), 8.0f, palette_colour(14));
  add_space(3);
  {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(3, ImGui::GetStyle().ItemSpacing.y));
    struct Chip {
      const char* text;
      framework::BoolParam* param;
      const char* tip;
    };
    const std::array<Chip, 3> chips{{{"SYNC", &lfo.sync, "Rate locked to the song tempo"},
                                     {"RETRIG", &lfo.retrigger, "Restarts from the beginning on every note"},
                                     {"INV", &lfo.invert, "Inverts the output"}}};
    for (std::size_t i = 0; i < chips.size(); ++i) {
      if (i > 0) ImGui::SameLine();
      // The ID is pushed for the label alone and popped before the click is handled.
      ImGui::PushID(chips[i].text);
      const Response r = hint_label(gui, chips[i].text, chips[i].param->unmodulated_value(), colour);
      ImGui::PopID();
      hover_text(r, chips[i].tip);
      if (r.clicked) toggle_switch(gestures, *chips[i].param);
    }
    ImGui::PopStyleVar();
  }
  add_space(8);
  mod_drag_handle(gui, source);
  ImGui::PopID();
  if (!enabled) ImGui::EndDisabled();
}

}  // namespace qlr
