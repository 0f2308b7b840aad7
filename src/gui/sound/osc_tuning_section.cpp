// The TUNING & PITCH section: how the pitch is decided in this mode, the fixed-frequency checkbox,
// the two frequency rows that fit the mode, and the unison columns.

#include "gui/sound/drawer_sections.hpp"
#include "gui/sound/osc_row_calls.hpp"
#include "gui/sound/sound_draw.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/osc_edit.hpp"
#include "gui/widgets/text.hpp"

namespace qlr::sound {

namespace {

/// Two equal columns, each holding its cell centred horizontally.
void two_columns(GuiContext& gui, const DrawerContext& c, void (*left)(GuiContext&, const DrawerContext&),
                 void (*right)(GuiContext&, const DrawerContext&)) {
  // The table gets the full remaining width, so SizingStretchSame splits it into two equal halves.
  // Both callbacks must leave the ID and group stacks as they found them, because EndTable closes
  // whatever table is current.
  const float width = ImGui::GetContentRegionAvail().x;
  if (ImGui::BeginTable("##grid", 2, ImGuiTableFlags_SizingStretchSame, ImVec2(width, 0))) {
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    left(gui, c);
    ImGui::TableSetColumnIndex(1);
    right(gui, c);
    ImGui::EndTable();
  }
}

}  // namespace

// Lays out the pitch controls as two rows of two cells. Only the top left cell depends on
// `fixed_rows`: an editable frequency knob when it is set, a readout otherwise.
void pitch_grid_rows(GuiContext& gui, const DrawerContext& c, bool fixed_rows) {
  // The layout name keeps widget IDs of the two variants apart, and the numbers 1 and 2 below
  // separate two tables that both use the ID "##grid".
  ImGui::PushID(fixed_rows ? "fixed_rows" : "tracking_rows");
  ImGui::PushID(1);
  two_columns(gui, c, fixed_rows ? rows::freq_knob : rows::freq_readout, rows::octave_cell);
  ImGui::PopID();
  add_space(2);
  ImGui::PushID(2);
  two_columns(gui, c, rows::fine_knob, rows::offset_knob);
  ImGui::PopID();
  ImGui::PopID();
}

void osc_tuning_section(GuiContext& gui, const DrawerContext& c) {
  GuiState& s = c.state;
  const OscConfig& o = c.osc_config();
  // Read before the checkbox can apply anything, so the grid further down keeps the layout that
  // matches the start of the frame. A click changes the rows on the next frame.
  const bool own_fixed = o.fixed;
  add_space(2);
  if (c.fixed_mode || c.meta_editing) {
    const float width = ImGui::GetContentRegionAvail().x;
    // The position is taken before Dummy, which moves the cursor past the strip. The text is then
    // centred in the 18 px height: text 10 px high starts 4 px down.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(width, 18));
    const std::string_view notice =
        c.fixed_mode ? "FIXED \u2014 every osc holds its own frequency" : "META \u2014 this key has its own voice";
    const ImVec2 ts = text_size(gui, kProportional, 9.0f, notice);
    draw_text(gui, *ImGui::GetWindowDrawList(), kProportional, 9.0f, ImVec2(at.x + 2, at.y + (18 - ts.y) / 2),
              slot_at(14, 0.8f), notice);
  } else {
    // The checkbox edits a local copy; the record itself changes only through the quick changes
    // below.
    bool fixed = own_fixed;
    push_font(gui, kProportional, 9.5f);
    const bool changed = ImGui::Checkbox("Osc Fixed (lock frequency)", &fixed);
    ImGui::PopFont();
    report_item(gui, "Osc Fixed", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
    if (ImGui::IsItemHovered()) {
      show_tooltip(gui, "Every key plays THIS exact frequency: envelopes and velocity follow the notes, the pitch stays put");
    }
    if (changed) {
      // Locking an oscillator without a stored frequency first writes the tuning table's value for
      // the selected key, and only then sets the switch, so there is a frequency to hold when the
      // lock comes on. An existing override is kept, and unlocking writes no frequency.
      if (fixed && !o.frequency_override) {
        const double hz = s.patch.tuning[c.osc][s.selected_key];
        const auto set_hz = engine::QuickChange::of_frequency_override(hz);
        // Both pointers are dereferenced for the host path, so one missing pointer is enough to
        // take the path without the host.
        if (c.gestures && c.params) {
          apply_gui_quick_change_with_host(s, c.osc, set_hz, c.messages, false, false, *c.gestures, *c.params);
        } else {
          apply_gui_quick_change(s, c.osc, set_hz, c.messages, false, false);
        }
      }
      apply_gui_quick_change(s, c.osc, engine::QuickChange::of_switch(engine::QuickKind::kFixed, fixed), c.messages,
                             false, false);
    }
  }
  pitch_grid_rows(gui, c, c.fixed_mode || c.meta_editing || own_fixed);
  add_space(4);
  section_caption(gui, "UNISON", palette_colour(14));
  add_space(3);
  const float width = ImGui::GetContentRegionAvail().x;
  if (ImGui::BeginTable("##unison_columns", 3, ImGuiTableFlags_SizingStretchSame, ImVec2(width, 0))) {
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    rows::unison_voices_field(gui, c, ImVec2(44, 16));
    ImGui::TableSetColumnIndex(1);
    rows::unison_detune_field(gui, c, ImVec2(44, 16));
    ImGui::TableSetColumnIndex(2);
    rows::unison_spread_field(gui, c, ImVec2(44, 16));
    ImGui::EndTable();
  }
}

}  // namespace qlr::sound
