/*
 * Shows a modal popup that asks what to do about a preset whose packages are absent, and hands
 * back one frame's answers. The modal function opens and places the popup, lets the body function
 * draw into it, then adds the ways to cancel that need no button. The body and its row and button
 * helpers write into the same answers record, which starts blank on each call, so a caller must
 * act on it before the next frame.
 */
#include "gui/library/missing_dialog.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include "files/presets/preset_paths.hpp"
#include "framework/editor/keys.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/text.hpp"
#include "gui/widgets/theme_palette.hpp"

namespace qlr {

namespace {

constexpr const char* kModalId = "##missing_package_content";
constexpr float kBodyWidth = 430;

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += " \u00b7 ";
    out += items[i];
  }
  return out;
}

void missing_content_row(GuiContext& gui, const std::string& id, const std::vector<std::string>& names,
                         std::string_view store_base, std::vector<std::string>& links) {
  ImGui::PushID(id.c_str());
  // Without a base address there is no link: the row still draws its label, but the label has no
  // hover text and a click adds nothing.
  const std::optional<std::string> link =
      store_base.empty() ? std::nullopt : files::package_store_link(store_base, id);
  const Response get = hint_label(gui, "Get on Orvendel", false, palette_colour(4));
  if (link) hover_text(get, *link);
  if (get.clicked && link) links.push_back(*link);
  ImGui::SameLine();
  ImGui::BeginGroup();
  label(gui, id, 10.0f, palette_colour(13));
  // The names wrap in what the label leaves of the body's width: beside a label 90 wide that is
  // 430 - 90 - 12 = 328.
  wrapped_label(gui, joined(names), 8.5f, palette_colour(14), kBodyWidth - get.rect.GetWidth() - 12);
  ImGui::EndGroup();
  ImGui::PopID();
}

void missing_content_buttons(GuiContext& gui, MissingDialogAnswers& answers) {
  const Response anyway = hint_label(gui, "Load anyway", false, palette_colour(4));
  hover_text(anyway,
             "Load the preset now: missing slots get a neutral waveform and are marked 'missing'. The reference is "
             "kept \u2014 reinstall the package and reload to restore it.");
  if (anyway.clicked) answers.load_anyway = true;
  ImGui::SameLine();
  const Response cancel = hint_label(gui, "Cancel", false, palette_colour(4));
  hover_text(cancel, "Don't load: the current sound stays exactly as it is.");
  if (cancel.clicked) answers.cancel = true;
}

}  // namespace

void missing_content_dialog(GuiContext& gui, std::string_view name, const MissingPackageGroups& groups,
                            std::string_view store_base, MissingDialogAnswers& answers) {
  // An item of no height gives the auto-sized window its width of 430 before the texts are laid
  // out.
  ImGui::Dummy(ImVec2(kBodyWidth, 0));
  push_font(gui, kProportional, 14.0f);
  ImGui::PushStyleColor(ImGuiCol_Text, vec4_of(palette_colour(4)));
  ImGui::TextUnformatted("Missing package content");
  ImGui::PopStyleColor();
  ImGui::PopFont();
  add_space(4);
  wrapped_label(gui,
                "The preset \u201c" + std::string(name) +
                    "\u201d uses content from Orvendel packages you don't have installed:",
                10.0f, palette_colour(13), kBodyWidth);
  add_space(8);
  for (const auto& [id, names] : groups) {
    missing_content_row(gui, id, names, store_base, answers.links);
    add_space(4);
  }
  add_space(4);
  add_space(3);
  ImGui::Separator();
  add_space(3);
  add_space(4);
  missing_content_buttons(gui, answers);
}

MissingDialogAnswers missing_content_modal(GuiContext& gui, std::string_view name, const MissingPackageGroups& groups,
                                           std::string_view store_base) {
  MissingDialogAnswers answers;
  // The popup is opened again whenever it is found closed, so a caller that goes on calling after
  // an answer brings it back.
  if (!ImGui::IsPopupOpen(kModalId)) ImGui::OpenPopup(kModalId);
  const ImGuiViewport* v = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(v->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  const bool open = ImGui::BeginPopupModal(kModalId, nullptr,
                                           ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize |
                                               ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove);
  // EndPopup may be called only after BeginPopupModal has returned true, hence the return ahead of
  // it.
  if (!open) return answers;
  missing_content_dialog(gui, name, groups, store_base, answers);
  // A press on the darkened area outside, or Escape, asks the modal to close: that is Cancel.
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const bool outside = ImGui::IsMouseClicked(ImGuiMouseButton_Left) &&
                       !window->Rect().Contains(ImGui::GetIO().MousePos) && ImGui::GetFrameCount() > 1;
  if (outside || has_key_press(gui.input().key_events, Key::Escape)) answers.cancel = true;
  // Either choice closes the popup; a click on a store link does not, so several pages can be
  // opened from one dialog.
  if (answers.cancel || answers.load_anyway) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
  return answers;
}

}  // namespace qlr
