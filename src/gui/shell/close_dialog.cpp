#include "gui/shell/close_dialog.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include "gui/shell/chrome_panels.hpp"
#include "gui/shell/editor_hook.hpp"
#include "gui/shell/frame_steps.hpp"
#include "gui/state/library_state.hpp"
#include "gui/widgets/text.hpp"
#include "gui/widgets/theme_palette.hpp"
#include "params/synth_params.hpp"

namespace qlr {

namespace {

constexpr const char* kTitle = "Unsaved edits";
// Per-id memory: the question is up; a save was asked for, and the window closes once it lands.
constexpr const char* kAsking = "close_dialog_asking";
constexpr const char* kCloseAfterSave = "close_dialog_after_save";

}  // namespace

void close_dialog_step(FrameArgs& f) {
  if (!f.standalone) return;
  GuiContext& gui = f.gui;
  GuiState& s = f.state;
  const bool pressed = gui.take_close_button_press();
  gui.hold_close_button();
  if (pressed) {
    gui.remove_temp(kCloseAfterSave);
    if (!s.unsaved_edits) {
      gui.request_close();
      return;
    }
    gui.insert_temp(kAsking, true);
    ImGui::OpenPopup(kTitle);
  }
  if (gui.get_temp<bool>(kCloseAfterSave).value_or(false)) {
    if (!s.unsaved_edits) {
      gui.request_close();
      return;
    }
    // The save window was closed without a save, or the save failed and said so: nothing closes.
    if (!s.save_window_open && !gui.temp_ptr<double>(kPresetWorkerWatch)) gui.remove_temp(kCloseAfterSave);
  }
  if (!gui.get_temp<bool>(kAsking).value_or(false)) return;

  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  if (!ImGui::BeginPopupModal(
          kTitle, nullptr,
          ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove)) {
    gui.remove_temp(kAsking);
    return;
  }
  // Over every window of the frame, which others bring to the front in each pass too.
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  const std::string name =
      s.loaded_preset_stem.empty() ? "the sound" : "\u201c" + s.loaded_preset_stem + "\u201d";
  ImGui::TextUnformatted(("Save the changes to " + name + " before closing?").c_str());
  ImGui::TextUnformatted("Without saving, they are lost.");
  ImGui::Spacing();
  enum class Answer { None, Save, Discard, Cancel } answer = Answer::None;
  // The editor's own buttons: their click is a press and release without dragging away.
  const auto button = [&](const char* text, const char* name, Answer meant) {
    const Response r = hint_label(gui, text, false, palette_colour(4));
    if (r.clicked) answer = meant;
    gui.report_item(name, r.rect.Min.x, r.rect.Min.y, r.rect.GetWidth(), r.rect.GetHeight());
  };
  button("Save", "close_dialog:save", Answer::Save);
  ImGui::SameLine();
  button("Discard", "close_dialog:discard", Answer::Discard);
  ImGui::SameLine();
  button("Cancel", "close_dialog:cancel", Answer::Cancel);
  if (has_key_press(gui.input().key_events, Key::Escape)) answer = Answer::Cancel;
  if (answer != Answer::None) {
    gui.remove_temp(kAsking);
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
  switch (answer) {
    case Answer::Save:
      if (f.handles.params) {
        gui.insert_temp(kCloseAfterSave, true);
        save_preset_now(s, *f.handles.params);
        watch_preset_worker(gui);
      }
      break;
    case Answer::Discard:
      gui.request_close();
      break;
    case Answer::Cancel:
    case Answer::None:
      break;
  }
  gui.request_repaint();
}

}  // namespace qlr
