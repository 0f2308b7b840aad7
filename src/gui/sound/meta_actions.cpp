// The META override row (the whole key back to QUICK, or only this oscillator), IMPORT WAV into a
// custom slot through the one native file dialog, and the graft popup.

#include "workers/file_workers.hpp"
#include "gui/state/update_helpers.hpp"
#include "gui/sound/drawer_sections.hpp"
#include "gui/sound/osc_row_calls.hpp"
#include "gui/sound/sound_draw.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/graft.hpp"
#include "gui/widgets/meta_overrides.hpp"
#include "gui/widgets/painter.hpp"
#include "gui/widgets/text.hpp"

namespace qlr::sound {

namespace {

/// A small button with its text at 8.5 points, placed with its right edge at `right`; returns the
/// response and moves `right` left past it.
bool small_button_at(GuiContext& gui, const char* text, Rgba8 colour, float& right, float y, std::string_view hover) {
  const ImVec2 ts = text_size(gui, kProportional, 8.5f, text);
  const ImVec2 size(ts.x + 8, 18);
  ImGui::SetCursorScreenPos(ImVec2(right - size.x, y));
  push_font(gui, kProportional, 8.5f);
  ImGui::PushStyleColor(ImGuiCol_Text, vec4_of(colour));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4, 1));
  const bool clicked = ImGui::Button(text, size);
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
  ImGui::PopFont();
  const ImRect r(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  report_item(gui, text, r);
  if (ImGui::IsItemHovered()) show_tooltip(gui, hover);
  right -= size.x + 4;
  return clicked;
}

/// A press of Backspace or Delete without Ctrl or ⌘, taken out of the frame's input.
bool take_clear_key(GuiContext& gui) {
  std::vector<KeyEvent>& events = gui.input().key_events;
  for (auto it = events.begin(); it != events.end(); ++it) {
    if (!it->pressed || !it->logical) continue;
    if (*it->logical != Key::Backspace && *it->logical != Key::Delete) continue;
    if (it->modifiers.ctrl || it->modifiers.command) continue;
    events.erase(it);
    return true;
  }
  return false;
}

}  // namespace

void meta_override_actions(GuiContext& gui, const DrawerContext& c) {
  if (!c.meta_editing) return;
  GuiState& s = c.state;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  float right = at.x + width;
  const uint8_t key = s.selected_key;
  if (s.patch.custom_keys.contains(key)) {
    if (small_button_at(gui, "\u2715 META", palette_colour(9), right, at.y,
                        "Deletes the WHOLE META mutation on this key: all 4 oscillators back to QUICK, frequency back "
                        "to the loaded tuning table (\u232b does the same)")) {
      clear_key_override(s, key, c.messages, c.fixed_mode, c.meta_editing);
    } else if (ImGui::GetActiveID() == 0 && !text_field_has_focus() && take_clear_key(gui)) {
      clear_key_override(s, key, c.messages, c.fixed_mode, c.meta_editing);
    }
  }
  const auto it = s.patch.custom_keys.find(key);
  if (it != s.patch.custom_keys.end() && !osc_config_eq(it->second[c.osc], s.patch.quick[c.osc])) {
    if (small_button_at(gui, "\u2192 QUICK", palette_colour(13), right, at.y,
                        "Removes THIS oscillator's META override on this key (back to QUICK) \u2014 the other "
                        "oscillators keep theirs")) {
      set_key_osc_override(s, c.messages, c.fixed_mode, c.meta_editing);
    }
    const ImVec2 ts = text_size(gui, kProportional, 8.5f, "META");
    draw_text(gui, *ImGui::GetWindowDrawList(), kProportional, 8.5f, ImVec2(right - ts.x, at.y + (18 - ts.y) / 2),
              palette_colour(10), "META");
  }
  ImGui::SetCursorScreenPos(at);
  ImGui::Dummy(ImVec2(width, 18));
}

bool start_wav_import(GuiState& state, uint64_t osc, bool meta_editing, const std::shared_ptr<SynthParams>& params) {
  if (!params) return false;
  const std::optional<uint64_t> slot = drawer_custom_slot(state, osc, meta_editing);
  if (!slot) return false;
  // The dialog is claimed here (none while another is open) and released by the task; a task that
  // stores nothing sets the flag, and the frame then forgets the pending record.
  auto ended_empty = std::make_shared<std::atomic<bool>>(false);
  if (!start_import_wav_to_osc(params, static_cast<size_t>(*slot), ended_empty)) return false;
  state.pending_wav_import = PendingWavImport{osc, *slot, std::move(ended_empty)};
  return true;
}

void osc_import_and_graft(GuiContext& gui, const DrawerContext& c) {
  GuiState& s = c.state;
  const Response import = hint_label(gui, "IMPORT WAV", false, palette_colour(4));
  if (import.clicked) start_wav_import(s, c.osc, c.meta_editing, c.shared);
  ImGui::SameLine(0, 6);

  // GRAFT ⟵ OSC: a frameless button with a thin outline and its popup.
  static constexpr const char* kGraft = "GRAFT \u27f5 OSC";
  const ImVec2 ts = text_size(gui, kProportional, 9.5f, kGraft);
  const Response graft = allocate_response("osc_graft_button", ImVec2(ts.x + 12, std::max(ts.y + 4, 18.0f)));
  report_item(gui, kGraft, graft.rect);
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  stroke_rect(dl, graft.rect, slot_u32(15), 4.0f, 1.0f, StrokeKind::Inside);
  draw_text_centred(gui, dl, kProportional, 9.5f, graft.rect.GetCenter(), palette_colour(4), kGraft);
  hover_text(graft, "Copy QUICK settings, META overrides, or both from another oscillator into this one");
  const ImGuiID popup = ImGui::GetID("osc_graft");
  if (graft.clicked) {
    s.graft_source.reset();
    s.graft_mode = c.meta_editing ? 2 : 0;
  }
  toggle_popup_on_click(popup, graft, graft.clicked);
  if (begin_anchored_popup(popup, graft.rect, 232)) {
    if (graft_dialog(gui, s, c.messages, c.osc, c.fixed_mode, c.meta_editing)) ImGui::CloseCurrentPopup();
    end_popup();
  }
}

}  // namespace qlr::sound
