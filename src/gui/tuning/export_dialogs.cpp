/*
 * Draws the live table's export and not-periodic dialogs and turns what the user chose into tuning
 * files. In each frame host_table_dialogs takes a dialog's state out of the editor state, draws
 * its body through host_dialog and puts the state back only if the dialog is still open. TO
 * LIBRARY and SAVE AS… both get their text from prepare_tuning_export, which repairs the table
 * once and derives the map and the optional scale from that same repaired table. The name goes
 * through export_name and then clean_tuning_name both where it is checked and where it is written,
 * so the overwrite question concerns the very files a save would touch.
 */
#include "gui/tuning/export_dialogs.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <array>
#include <system_error>
#include <utility>

#include "common/atomic_file.hpp"
#include "files/folders.hpp"
#include "framework/editor/keys.hpp"
#include "gui/state/update_helpers.hpp"
#include "gui/tuning/live_tables.hpp"
#include "gui/tuning/tuning_library.hpp"
#include "gui/tuning/tuning_page.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/font_families.hpp"
#include "gui/widgets/text.hpp"
#include "gui/widgets/theme_palette.hpp"
#include "tuning/anamark.hpp"
#include "tuning/key_names.hpp"
#include "tuning/live_table.hpp"
#include "tuning/scala.hpp"
#include "tuning/text.hpp"

namespace qlr {

namespace fs = std::filesystem;

namespace {

// Widths of the content only: host_dialog adds 8 points of window padding on each side, which is
// the 16 it subtracts when placing the window.
constexpr float kExportWidth = 238.0f;
constexpr float kNoticeWidth = 210.0f;
constexpr float kCaptionSize = 8.5f;
constexpr const char* kUnnamed = "Tabvla viva";
constexpr const char* kBusyNotice = "Another file dialog is already open \u2014 close it first.";

Rgba8 slot(int n) { return palette_colour(n); }

// A text of blanks alone comes out empty, which export_name relies on to fall back to kUnnamed.
std::string trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

/// A text field bound to a string of any length: a long name is kept whole (and refused when written).
bool text_field(const char* id, std::string& text, float width) {
  ImGui::SetNextItemWidth(width);
  return ImGui::InputText(id, &text);
}

void caption(GuiContext& gui, std::string_view text) { label(gui, text, kCaptionSize, slot(14), kLapidary); }

/// The greyed ".scl" of a table that cannot be written as a scale, with its reason on hover.
void greyed_scl(GuiContext& gui, std::string_view reason) {
  const ImRect r = label(gui, ".scl", 9.5f, linear_multiply(slot(14), 0.5f));
  // The same item name as the selectable label of a periodic table, so the .scl item is reported
  // under one name whichever of the two was drawn.
  report_item(gui, "export_scl", r);
  if (ImGui::IsMouseHoveringRect(r.Min, r.Max)) show_tooltip(gui, reason);
}

void export_name_row(GuiContext& gui, ExportDialogState& dialog) {
  caption(gui, "NAME");
  ImGui::SameLine();
  text_field("##export_name", dialog.name, 178);
  report_item(gui, "export_name", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
}

void export_format_row(GuiContext& gui, ExportDialogState& dialog) {
  Response tun = hint_label(gui, ".tun", true, slot(4));
  hover_text(tun, "AnaMark, frequentiae absolutae \u2014 semper fidelis");
  ImGui::SameLine();
  const KeyTableShape& shape = dialog.shape;
  if (const auto* p = std::get_if<KeyTableShape::Periodic>(&shape.value)) {
    const std::string text = ".scl \u00b7 " + std::to_string(p->period) + " degrees";
    const Response scl = hint_label(gui, text, dialog.scl_selected, slot(4));
    report_item(gui, "export_scl", scl.rect);
    hover_text(scl, "Scala scale \u2014 the live table repeats: it can be written as degrees, losslessly");
    // The label above was drawn with the old choice, so it changes in the next frame; the action
    // row, drawn later in this frame, already checks for files with the new one.
    if (scl.clicked) dialog.scl_selected = !dialog.scl_selected;
  } else if (const auto* a = std::get_if<KeyTableShape::Aperiodic>(&shape.value)) {
    std::string reason = "not periodic \u2014 key " + std::to_string(a->root) + " breaks the period";
    if (dialog.periodic_without_meta) reason += "\nperiodic without meta \u2014 toggle 'with meta' off";
    greyed_scl(gui, reason);
  } else {
    greyed_scl(gui, no_scale_reason(shape));
  }
}

void export_root_row(GuiContext& gui, ExportDialogState& dialog) {
  caption(gui, "ROOT");
  ImGui::SameLine();
  push_font(gui, kProportional, 9.5f);
  // Centres the text in a field 16 points high: a font size of 10 gets 3 points above and below.
  // The lower bound keeps a font taller than 16 from giving a negative padding.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(3, std::max(0.0f, (16 - ImGui::GetFontSize()) / 2)));
  ImGui::SetNextItemWidth(42);
  // DragInt edits an int while the state holds a byte, so the edit goes through a copy and is
  // stored only when the field reports a change.
  int key = dialog.root_key;
  if (ImGui::DragInt("##export_root", &key, 0.25f, 0, 127, "%d", ImGuiSliderFlags_AlwaysClamp)) {
    // The key indexes the table just below, so it is held to 0..127 before the narrowing cast.
    dialog.root_key = static_cast<std::uint8_t>(std::clamp(key, 0, 127));
  }
  report_item(gui, "export_root", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  ImGui::PopStyleVar();
  ImGui::PopFont();
  ImGui::SameLine();
  label(gui, key_label(dialog.root_key), 9.5f, slot(4));
  ImGui::SameLine();
  // Read after the drag field has been handled, so the frequency belongs to the key chosen in this
  // very frame.
  const ImRect hz = label(gui, "@ " + tuning::format_fixed(dialog.table[dialog.root_key], 3) + " Hz", 9.5f, slot(14));
  report_item(gui, "export_root_hz", hz);
  if (ImGui::IsMouseHoveringRect(hz.Min, hz.Max)) {
    show_tooltip(gui,
                 "The root Hz is read straight from the live table (never typed) \u2014 the written scale reproduces "
                 "the sound exactly.");
  }
}

void export_action_row(GuiContext& gui, GuiState& state, ExportDialogState& dialog, double now, bool& open) {
  // As the preset save window asks: the warning, and the button that names what it does.
  const bool taken = library_export_taken(dialog, files::scales_dir());
  if (taken) overwrite_warning(gui, "export_overwrite_warning", kExportWidth);
  // The folder is checked in each frame, so the button switches between its two labels while the
  // user types a name or toggles .scl.
  const Response library =
      hint_label(gui, taken ? kOverwriteLabel : "TO LIBRARY", taken, slot(taken ? 8 : 4));
  report_item(gui, "export_to_library", library.rect);
  hover_text(library, "Writes the checked formats into your Scales library \u2014 YOUR TABLES picks them up right away");
  // What the button said is what gets passed on: `taken` becomes the permission to overwrite, so
  // files are replaced only after OVERWRITE… was shown. A false result, from a name too long or
  // already in use, leaves the dialog open.
  if (library.clicked && save_live_table_to_library(state, dialog, now, taken)) open = false;
  ImGui::SameLine();
  const Response as = hint_label(gui, "SAVE AS\u2026", false, slot(4));
  hover_text(as, "Choose a folder and filename with the system dialog");
  if (as.clicked) {
    // Checked before the save starts, so a name that is too long gets its own notice and a false
    // from save_live_table_as can be reported as the busy dialog. In both cases this dialog stays
    // open for another try.
    if (!tuning_stem_fits(clean_tuning_name(export_name(dialog)))) {
      state.status_line = StatusLine{now, std::string(kNameTooLongNotice)};
    } else if (save_live_table_as(dialog)) {
      open = false;
    } else {
      state.status_line = StatusLine{now, kBusyNotice};
    }
  }
}

}  // namespace

void overwrite_warning(GuiContext& gui, std::string_view id, float width) {
  wrapped_label(gui, "\u26a0 A table with this name is already in your Scales: saving will OVERWRITE it.",
                kCaptionSize, slot(8), width);
  report_item(gui, id, ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  add_space(4);
}

namespace {

/// One floating dialog: a small untitled window at the anchor with the body inside. False once closed.
template <typename Body>
bool host_dialog(GuiContext& gui, const char* id, ImVec2 anchor, float width, bool& just_opened, Body&& body) {
  // Reads the flag and clears it in one step, so `first` is true for a single frame. That frame
  // takes the focus and skips the test for a press outside, since the press that opened the dialog
  // lies outside it.
  const bool first = std::exchange(just_opened, false);
  bool open = true;
  // At the anchor, moved left as far as needed to stay inside the editor.
  const ImGuiViewport& view = *ImGui::GetMainViewport();
  // With a work area from 0 to 800, `right` is 796 and the export dialog starts at 796 - 238 - 16
  // = 542 at most, so an anchor at 700 moves to 542 and one at 300 stays. In an editor too narrow
  // for the dialog the left edge wins. The height of the anchor is not adjusted.
  const float right = view.WorkPos.x + view.WorkSize.x - 4;
  ImGui::SetNextWindowPos(ImVec2(std::max(view.WorkPos.x, std::min(anchor.x, right - width - 16)), anchor.y),
                          ImGuiCond_Always);
  // Fixes the width of the content; the zero leaves the height to the automatic resize.
  ImGui::SetNextWindowContentSize(ImVec2(width, 0));
  if (first) ImGui::SetNextWindowFocus();
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove |
                                      ImGuiWindowFlags_NoScrollbar;
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 6));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 0));
  ImRect rect;
  if (ImGui::Begin(id, nullptr, kFlags)) {
    // Raised in every frame in which the body is drawn, whereas the focus is requested only in the
    // first.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    body(open);
    keep_popups_above();
  }
  // Must be read before End, after which the current window is the enclosing one again. End itself
  // is due whatever Begin returned, and the two style values are popped after it.
  rect = ImGui::GetCurrentWindow()->Rect();
  ImGui::End();
  ImGui::PopStyleVar(2);
  report_item(gui, id, rect);
  // A press outside at a known pointer position closes it, or Escape.
  if (!first && open && pressed_outside_or_escape(gui, rect)) open = false;
  return open;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Opening

std::string export_default_name(const std::optional<fs::path>& scales_folder, std::string_view label) {
  const std::string name = std::string(label) + " viva";
  if (!scales_folder || !tuning_name_taken(*scales_folder, name)) return name;
  // The plain name counts as the first, so numbering starts at II: "Pythagorean viva" is followed
  // by "Pythagorean viva II". At most 98 numbered names are tried.
  for (std::uint64_t i = 2; i <= 99; ++i) {
    std::string numbered = name + " " + roman_numeral(i);
    if (!tuning_name_taken(*scales_folder, numbered)) return numbered;
  }
  // This name is in use, so what happens to the existing files is left to the overwrite question
  // in the action row.
  return name;
}

ExportDialogState export_state_for(const LiveTableInfo& table, ImVec2 anchor, bool with_meta, std::uint8_t root_key,
                                   const std::optional<fs::path>& scales_folder) {
  ExportDialogState d;
  d.shape = table.shape;
  d.name = export_default_name(scales_folder, table.label);
  d.table = table.table;
  // Without meta the count stays empty, and export_scale then passes none to the description.
  if (with_meta) d.meta_count = table.meta_count;
  d.anchor = anchor;
  d.periodic_without_meta = table.periodic_without_meta;
  // A table that repeats starts with both formats chosen. For other shapes this is false, and the
  // format row offers no toggle to change it.
  d.scl_selected = std::holds_alternative<KeyTableShape::Periodic>(table.shape.value);
  d.just_opened = true;
  d.source_oscs = table.source_oscs;
  // The root key is later used as an index into the table, so a larger value is brought down to
  // 127 here.
  d.root_key = std::min<std::uint8_t>(root_key, 127);
  return d;
}

// Replaces an export dialog that is already open and dismisses the not-periodic one. The new state
// is marked as just opened, which host_dialog needs for its first frame.
void open_tuning_export(GuiState& state, const LiveTableInfo& table, ImVec2 anchor) {
  state.export_dialog = std::make_shared<ExportDialogState>(
      export_state_for(table, anchor, state.tuning_with_meta, state.tuning_reference_key, files::scales_dir()));
  state.not_periodic_info.reset();
}

// ---------------------------------------------------------------------------------------------------
// Writing

std::string export_name(const ExportDialogState& dialog) {
  std::string name = trimmed(dialog.name);
  return name.empty() ? std::string(kUnnamed) : name;
}

std::optional<Scale> export_scale(const ExportDialogState& dialog, const KeyTable& repaired) {
  const auto* periodic = std::get_if<KeyTableShape::Periodic>(&dialog.shape.value);
  // Both conditions are needed: the user's choice alone says nothing about the shape, and a table
  // without a period has no degrees to write.
  if (!dialog.scl_selected || !periodic) return std::nullopt;
  Scale scale;
  scale.name = export_name(dialog);
  const std::uint32_t p = periodic->period;
  // A period of 0 or above 127 leaves the degree list empty, while the name and description are
  // still filled in.
  if (p >= 1 && p <= 127) {
    // From root 120 a period of 12 would reach key 132, beyond the table, so the measuring may
    // have to start at another key than the chosen root.
    const std::uint8_t start = period_start_key(dialog.root_key, p);
    scale.degrees = observed_degrees(repaired, start, repaired[start], 1, p);
  }
  std::optional<std::size_t> meta;
  if (dialog.meta_count) meta = static_cast<std::size_t>(*dialog.meta_count);
  // The description gets the root the user chose and its repaired frequency, even when the degrees
  // were measured from a different start key.
  scale.description = live_table_description(dialog.source_oscs, dialog.root_key, repaired[dialog.root_key], meta);
  return scale;
}

TuningSaveJob prepare_tuning_export(const ExportDialogState& dialog) {
  // Done before either text is made, so the map and the scale describe the same frequencies.
  const SanitizedKeyTable repaired = sanitize_key_table(dialog.table);
  TuningSaveJob job;
  job.label = export_name(dialog);
  // The label goes into the map's text as typed, apart from the trimming; only the file name uses
  // the cleaned form.
  job.file_name = clean_tuning_name(job.label);
  job.anamark_text = write_tun(job.label, repaired.table);
  if (repaired.first_repaired_key) job.repaired_keys = *repaired.first_repaired_key;
  if (const std::optional<Scale> scale = export_scale(dialog, repaired.table)) job.scala_text = write_scl(*scale);
  return job;
}

bool library_export_taken(const ExportDialogState& dialog, const std::optional<fs::path>& folder) {
  if (!folder) return false;
  const std::string stem = clean_tuning_name(export_name(dialog));
  if (something_at(*folder / (stem + ".tun"))) return true;
  // A scale file of this name counts only if this export would write one. With .scl switched off,
  // an existing .scl stays untouched and raises no question.
  const bool scale_due =
      dialog.scl_selected && std::holds_alternative<KeyTableShape::Periodic>(dialog.shape.value);
  return scale_due && something_at(*folder / (stem + ".scl"));
}

// The result tells the caller whether the dialog may close, not whether the files were written:
// true also follows a missing user folder or a failed write, and the status line carries the
// outcome. False means the user can still change the name or answer the overwrite question.
bool save_live_table_to_library(GuiState& state, const ExportDialogState& dialog, double now,
                                bool overwrite) {
  const TuningSaveJob job = prepare_tuning_export(dialog);
  // Tested before the folder is created or looked at, so a refused name leaves nothing behind on
  // disk.
  if (!tuning_stem_fits(job.file_name)) {
    state.status_line = StatusLine{now, std::string(kNameTooLongNotice)};
    return false;
  }
  const std::optional<fs::path> folder = files::scales_dir();
  if (!folder) {
    state.status_line = StatusLine{now, "Save failed  \u00b7  no user folder available"};
    return true;
  }
  // The error is dropped on purpose: if the folder cannot be made, the write below fails as well
  // and its message reaches the status line.
  std::error_code ignored;
  fs::create_directories(*folder, ignored);
  // Asked again here, because a caller may not have checked or a file may have appeared since the
  // button was drawn.
  if (!overwrite && library_export_taken(dialog, folder)) {
    state.status_line = StatusLine{now, already_in_scales_notice(job.file_name)};
    return false;
  }
  state.status_line = StatusLine{now, write_tuning_files(job, *folder / (job.file_name + ".tun"),
                                                         TuningReplace{.tun = overwrite, .scl = overwrite})};
  // The result of the write is not inspected, so the listing is dropped in either case and the
  // next use has to read the folder again.
  state.scale_list_cache.reset();
  return true;
}

bool save_live_table_as(const ExportDialogState& dialog) {
  // The job is built completely before the save starts, so later edits in the dialog or its
  // closing do not affect it.
  return start_save_tuning(prepare_tuning_export(dialog));
}

// ---------------------------------------------------------------------------------------------------
// Bodies and hosting

void export_live_table_dialog(GuiContext& gui, GuiState& state, ExportDialogState& dialog, double now, bool& open) {
  // An item without height that holds the body at its full width even when the rows are shorter.
  ImGui::Dummy(ImVec2(kExportWidth, 0));
  export_name_row(gui, dialog);
  add_space(3);
  export_format_row(gui, dialog);
  add_space(3);
  export_root_row(gui, dialog);
  add_space(5);
  export_action_row(gui, state, dialog, now, open);
}

void not_periodic_dialog(GuiContext& gui, const LiveTableInfo& table, ImVec2 anchor, GuiState& state, bool& open) {
  ImGui::Dummy(ImVec2(kNoticeWidth, 0));
  // This text stays for shapes other than Aperiodic, which have no key to name.
  std::string text = "non periodica";
  if (const auto* a = std::get_if<KeyTableShape::Aperiodic>(&table.shape.value)) {
    text = "not periodic \u2014 key " + std::to_string(a->root) + " breaks the period";
  }
  if (table.periodic_without_meta) text += " \u00b7 periodic without meta";
  wrapped_label(gui, text, kCaptionSize, slot(14), kNoticeWidth);
  add_space(4);
  const Response partial = hint_label(gui, "OCTAVE FROM ROOT", false, slot(4));
  hover_text(partial,
             "Opens the SCRIPTORIVM with just the octave above the root (12 observed degrees) \u2014 a partial "
             "portrait, honestly marked with ~ and PARS.");
  if (partial.clicked) {
    partial_octave_draft(state, table);
    open = false;
  }
  const Response tun = hint_label(gui, "SAVE .TUN INSTEAD", false, slot(4));
  hover_text(tun, "The AnaMark map keeps every key exactly \u2014 save that instead (the .scl stays off).");
  if (tun.clicked) {
    // While this body runs, host_table_dialogs holds the notice's state outside the editor state,
    // so the reset inside this call does not destroy it. Clearing `open` is what closes the
    // notice.
    open_tuning_export(state, table, anchor);
    open = false;
  }
}

void host_table_dialogs(GuiContext& gui, GuiState& state) {
  const double now = gui.time();
  // The state is taken out while its dialog is drawn, so the body can change the editor state
  // freely and the dialog's data lives until the end of this block. Not putting it back is how a
  // dialog closes.
  if (std::shared_ptr<ExportDialogState> dialog = std::move(state.export_dialog)) {
    state.export_dialog.reset();
    const bool open = host_dialog(gui, "##tuning_export_dialog", dialog->anchor, kExportWidth, dialog->just_opened,
                                  [&](bool& o) { export_live_table_dialog(gui, state, *dialog, now, o); });
    if (open) state.export_dialog = std::move(dialog);
  }
  // Comes after the export dialog, so one opened from this notice is first drawn in the next
  // frame, with its just-opened flag still set.
  if (std::shared_ptr<TableDialogState> notice = std::move(state.not_periodic_info)) {
    state.not_periodic_info.reset();
    const bool open = host_dialog(gui, "##tuning_not_periodic", notice->anchor, kNoticeWidth, notice->just_opened,
                                  [&](bool& o) { not_periodic_dialog(gui, notice->table, notice->anchor, state, o); });
    if (open) state.not_periodic_info = std::move(notice);
  }
}

}  // namespace qlr
