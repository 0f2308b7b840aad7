/*
 * Draws the save form as rows of label and field and reports SAVE or CANCEL as answers, leaving
 * the saving itself to the caller. The fields edit the caller's strings in place. The first frame
 * chooses the start folder and fills the folder list, and a filled list marks that this is done.
 * Once the fields are drawn, the target is worked out from their present texts; it decides the
 * notes, the overwrite warning and the look of the SAVE button.
 */
#include "gui/library/save_window.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <system_error>

#include "common/atomic_file.hpp"
#include "common/utf8.hpp"
#include "files/folders.hpp"
#include "files/presets/preset_paths.hpp"
#include "gui/library/library_rules.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/text.hpp"
#include "gui/widgets/theme_palette.hpp"

namespace qlr {

namespace {

namespace fs = std::filesystem;

// A literal, so its data() ends in a zero byte and can be handed to ImGui as a C string.
constexpr std::string_view kRootEntry = "\u00b7 Presets \u00b7 (root)";

/// A field's width after its label: as wide as asked, or what the window leaves inside its border.
float field_width(float wanted) {
  // Wanted 214 with 180 left gives 180; with 20 left it gives 40, so the field runs past the
  // border instead of shrinking to nothing.
  return std::max(std::min(wanted, ImGui::GetContentRegionAvail().x), 40.0f);
}

void row_label(GuiContext& gui, std::string_view text) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // The label takes a fixed cell of 64 by 16, so fields under each other start in one column; the
  // text is drawn over the cell by hand, centred in its height.
  ImGui::Dummy(ImVec2(64, 16));
  const ImVec2 t = text_size(gui, kProportional, 9.0f, text);
  draw_text(gui, *ImGui::GetWindowDrawList(), kProportional, 9.0f, ImVec2(at.x, at.y + (16 - t.y) / 2),
            palette_colour(14), text);
  ImGui::SameLine();
}

void save_field_row(GuiContext& gui, const char* id, std::string_view caption, std::string& text,
                    const char* hint = nullptr) {
  row_label(gui, caption);
  ImGui::SetNextItemWidth(field_width(214));
  if (hint) {
    ImGui::InputTextWithHint(id, hint, &text);
  } else {
    ImGui::InputText(id, &text);
  }
  report_item(gui, std::string("save_field:") + std::string(caption),
              ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
}

void save_folder_row(GuiContext& gui, SaveFormHost& form) {
  row_label(gui, "Folder");
  ImGui::SetNextItemWidth(field_width(222));
  const std::string shown = save_folder_combo_text(form.folder, form.new_folder);
  const bool open = ImGui::BeginCombo("##save_folder_combo", shown.c_str());
  report_item(gui, "save_folder_combo", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  // EndCombo belongs only to a combo that opened, so a closed one returns here.
  if (!open) return;
  // The editor raises the save window above everything every frame: the popup must go above it again,
  // or it opens out of sight behind the window and a click meant for an entry lands on the form.
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  // The root is stored as an empty folder text. Picking an entry also clears the typed folder,
  // because save_folder_combo_text lets a typed text win and the pick would not show.
  if (ImGui::Selectable(kRootEntry.data(), form.folder.empty())) {
    form.folder.clear();
    form.new_folder.clear();
  }
  report_item(gui, "save_folder_entry:", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  if (form.folder_list) {
    for (const std::string& name : *form.folder_list) {
      ImGui::PushID(name.c_str());
      if (ImGui::Selectable(name.c_str(), name == form.folder)) {
        form.folder = name;
        form.new_folder.clear();
      }
      report_item(gui, "save_folder_entry:" + name, ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
      ImGui::PopID();
    }
  }
  ImGui::EndCombo();
}

void save_description_row(GuiContext& gui, std::string& text) {
  row_label(gui, "Description");
  const float line = ImGui::GetTextLineHeight();
  // The box is two text lines high plus the frame padding above and below them.
  ImGui::InputTextMultiline("##save_description", &text,
                            ImVec2(field_width(214), 2 * line + 2 * ImGui::GetStyle().FramePadding.y));
  report_item(gui, "save_field:Description", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
}

}  // namespace

std::string save_folder_combo_text(std::string_view folder, std::string_view new_folder) {
  // A text of blanks counts as not typed. With the folder "Leads", a new folder " Bass " shows as
  // "➕ Bass", while "  " shows "Leads".
  const std::string_view typed = trim_unicode(new_folder);
  if (!typed.empty()) return "\u2795 " + std::string(typed);
  if (!folder.empty()) return std::string(folder);
  return std::string(kRootEntry);
}

std::string save_dropped_levels_note(const SaveTargetView& target) {
  if (target.dropped_levels.empty()) return {};
  std::string left_out;
  for (const std::string& level : target.dropped_levels) {
    // The slash goes between levels and not before the first: "C" and "D" become "C/D".
    if (!left_out.empty()) left_out += '/';
    left_out += level;
  }
  return "Folders go two levels deep: this saves into \u201c" + target.folder + "\u201d, without \u201c" +
         left_out + "\u201d.";
}

SaveWindowAnswers save_preset_window(GuiContext& gui, SaveFormHost& form) {
  SaveWindowAnswers answers;
  report_item(gui, "save_window", ImGui::GetCurrentWindow()->InnerRect);
  // The list is set even when the scan finds no folders, so the scan is not repeated on the next
  // frame. The start folder is chosen in the same step; run on a later frame, it would overwrite
  // the user's pick.
  if (!form.folder_list) {
    const std::optional<fs::path> presets = files::app_data_subdir(files::kPresetsFolderName);
    form.folder = save_window_start_folder(form.group_clicked, form.library.tab, form.library.group_folders,
                                           form.library.group_categories, form.loaded_path, presets);
    std::vector<std::string> list;
    flatten_preset_folders(files::scan_presets_folder(false), "", list);
    form.folder_list = std::move(list);
  }
  save_field_row(gui, "##save_name", "Name", form.name);
  gui.set_field_capacity(files::kPresetFileNameCharacters);
  save_field_row(gui, "##save_author", "Author", form.author);
  save_folder_row(gui, form);
  save_field_row(gui, "##save_new_folder", "\u2026or new", form.new_folder, "new folder (or Parent/Child)");
  save_field_row(gui, "##save_tags", "Tags", form.tags);
  save_description_row(gui, form.description);
  add_space(8);

  // Asked for after the fields, so that the warnings fit what was typed in this very frame. With
  // no function set, the blank view gives no overwrite warning and shows the note that a name is
  // required.
  const SaveTargetView target = form.target ? form.target() : SaveTargetView{};
  // Looked up anew on each frame, so the warning follows a file that appears or goes while the
  // window is open.
  const bool exists = target.has_file_name && target.path && something_at(*target.path);
  if (const std::string note = save_dropped_levels_note(target); !note.empty()) {
    wrapped_label(gui, note, 8.5f, palette_colour(8), field_width(268));
    report_item(gui, "save_dropped_levels", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  }
  if (exists) {
    wrapped_label(gui, "\u26a0 A preset with this name already exists here: saving will OVERWRITE it.", 8.5f,
                  palette_colour(8), field_width(268));
    report_item(gui, "save_overwrite_warning", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  }
  const Response main =
      hint_label(gui, exists ? "OVERWRITE\u2026" : "SAVE", true, palette_colour(exists ? 8 : 4));
  report_item(gui, "save_main_button", main.rect);
  hover_text(
      main, target.path ? "Saves to " + target.path->string() : std::string("Saves into the Presets folder"));
  // The click is passed on even when there is no file name or the target exists; neither is
  // checked here, so the caller has to deal with both.
  if (main.clicked) answers.save_requested = true;
  ImGui::SameLine();
  if (hint_label(gui, "CANCEL", false, palette_colour(4)).clicked) answers.keep_open = false;
  // The note follows the buttons where the row has room for it, else it goes below them.
  constexpr std::string_view kTagsNote = "Comma-separated tags.";
  ImGui::SameLine();
  // SameLine has moved the cursor back beside the buttons, so the space measured is what their row
  // has left; NewLine undoes that when the note is wider.
  if (text_size(gui, kProportional, 8.0f, kTagsNote).x > ImGui::GetContentRegionAvail().x) ImGui::NewLine();
  label(gui, kTagsNote, 8.0f, palette_colour(14));
  if (!target.has_file_name) {
    report_item(gui, "save_name_required",
                label(gui, "A name is required to save.", 8.0f, palette_colour(14)));
  }
  return answers;
}

}  // namespace qlr
