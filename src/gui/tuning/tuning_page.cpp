/*
 * Draws the tuning tables tab anew each frame and carries out its actions: picking, applying,
 * exporting, deleting and composing tables. tabulae_tab stacks a preview, a scrolling page of
 * sections and an apply panel; preview and apply panel both get their table from
 * resolve_selected_table. The selection is a built-in row or a library path, and setting one here
 * clears the other. Applying ends in apply_table_to_oscillators, while actions that write or
 * delete a file drop the scale list cache so that the next scan finds the change. Buttons act in
 * the middle of drawing, so pointers and listings obtained earlier in the frame may be stale after
 * one.
 */
#include "gui/tuning/tuning_page.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/atomic_file.hpp"
#include "common/numeric.hpp"
#include "common/utf8.hpp"
#include "files/folders.hpp"
#include "framework/editor/keys.hpp"
#include "framework/editor/response.hpp"
#include "gui/tuning/export_dialogs.hpp"
#include "gui/tuning/key_pickers.hpp"
#include "gui/tuning/live_tables.hpp"
#include "gui/tuning/scale_composer.hpp"
#include "gui/tuning/tabulae_preview.hpp"
#include "gui/tuning/tuning_apply.hpp"
#include "gui/tuning/tuning_library.hpp"
#include "gui/tuning/tuning_room.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/font_families.hpp"
#include "gui/widgets/icons.hpp"
#include "gui/widgets/painter.hpp"
#include "gui/widgets/row_widgets.hpp"
#include "gui/widgets/text.hpp"
#include "gui/widgets/theme_palette.hpp"
#include "packages/content_refs.hpp"
#include "tuning/edo.hpp"
#include "tuning/scale_db.hpp"
#include "tuning/text.hpp"
#include "workers/file_workers.hpp"

namespace qlr {

namespace fs = std::filesystem;

namespace {

constexpr float kRowHeight = 16.0f;
// Index into builtin_scala_texts() of the scale that just_to_root applies; it has to follow that
// list if its order changes.
constexpr std::size_t kJustBuiltin = 2;
constexpr const char* kSectionSalt = "tabvlae_section";

Rgba8 slot(int n) { return palette_colour(n); }
Rgba8 slot_at(int n, float strength) { return linear_multiply(palette_colour(n), strength); }

/// The text cut with "…" to fit the width at the size.
std::string fit_text(GuiContext& gui, float size, std::string_view text, float width) {
  const auto measure = [&](std::string_view t) { return text_size(gui, kProportional, size, t).x; };
  std::string cut = shorten_to_width(text, width, measure);
  // The shortened text is measured again because even the shortest cut can be wider than a very
  // narrow space; then nothing is drawn instead of an overflow.
  return measure(cut) <= width ? cut : std::string();
}

/// Draws text vertically centred in the row at x; returns its right edge.
float row_text(GuiContext& gui, ImDrawList& dl, const ImRect& row, float x, float size, Rgba8 colour,
               std::string_view text) {
  const ImVec2 t = text_size(gui, kProportional, size, text);
  draw_text(gui, dl, kProportional, size, ImVec2(x, row.GetCenter().y - t.y / 2), colour, text);
  return x + t.x;
}

}  // namespace

// Scales the four 8-bit channels, alpha included, of each vertex from index `first` to the end of
// the list. The caller notes VtxBuffer.Size before drawing and passes it here, so only what was
// drawn in between fades. With a factor of 0.4 a channel of 255 becomes 102. The factor must lie
// between 0 and 1: a larger result would spill into the next channel's bits.
void fade_vertices(ImDrawList& dl, int first, float factor) {
  for (int i = first; i < dl.VtxBuffer.Size; ++i) {
    ImU32& c = dl.VtxBuffer[i].col;
    ImU32 out = 0;
    for (int b = 0; b < 4; ++b) {
      const auto v = static_cast<float>((c >> (8 * b)) & 0xFF) * factor;
      out |= static_cast<ImU32>(std::lround(v)) << (8 * b);
    }
    c = out;
  }
}

namespace {

/// A chip that looks and reacts disabled: faded, no click, its hover text still shown.
Response disabled_chip(GuiContext& gui, std::string_view text, std::string_view hover) {
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  // Marks where the chip's own vertices begin; without it the fade would also reach what the
  // window has drawn already.
  const int first = dl.VtxBuffer.Size;
  Response r = hint_label(gui, text, false, slot(4));
  fade_vertices(dl, first, 0.4f);
  hover_text(r, hover);
  r.clicked = r.double_clicked = false;
  return r;
}

/// A 16 × 16 (at least) text button without fill, at a given rectangle.
Response glyph_button(GuiContext& gui, ImGuiID id, const ImRect& rect, std::string_view glyph, float size,
                      Rgba8 colour) {
  Response r = sense_rect(id, rect);
  draw_text_centred(gui, *ImGui::GetWindowDrawList(), kProportional, size, rect.GetCenter(), colour, glyph);
  return r;
}

/// A small floppy disk: the save button's face.
void paint_disk(ImDrawList& dl, const ImRect& rect, Rgba8 colour) {
  const ImVec2 c = rect.GetCenter();
  // The body is 10 points square, the filled shutter touches its top edge and the outlined label
  // its bottom edge.
  const ImRect body(ImVec2(c.x - 5, c.y - 5), ImVec2(c.x + 5, c.y + 5));
  stroke_rect(dl, body, colour.packed(), 1.0f, 1.0f, StrokeKind::Middle);
  dl.AddRectFilled(ImVec2(c.x - 2.5f, c.y - 5), ImVec2(c.x + 2.5f, c.y - 2), colour.packed());
  stroke_rect(dl, ImRect(ImVec2(c.x - 3, c.y + 0.5f), ImVec2(c.x + 3, c.y + 5)), colour.packed(), 0.0f, 1.0f,
              StrokeKind::Middle);
}

// The same character that scan_tuning_folders puts before a package's title. The library list
// recognises package names by it, strips it and paints the diamond instead, so both places must
// change together.
constexpr std::string_view kPackageMark = "\u27e1";

/// A white concave-sided diamond about 8 points high centred on c.
void paint_package_mark(ImDrawList& dl, ImVec2 c, Rgba8 colour) {
  const float r = 4.0f;
  const ImVec2 top(c.x, c.y - r), right(c.x + r * 0.8f, c.y), bottom(c.x, c.y + r), left(c.x - r * 0.8f, c.y);
  const ImVec2 pts[4][2] = {{top, right}, {right, bottom}, {bottom, left}, {left, top}};
  for (const auto& side : pts) {
    // The centre is the control point of each side's curve, which is what bends the sides inwards.
    // The figure is 8 points high and 6.4 wide (4 × 0.8 to each side).
    dl.AddBezierQuadratic(side[0], c, side[1], colour.packed(), 1.0f, 8);
  }
}

/// The full-width row at the cursor, 16 high, taken from the layout.
ImRect take_row() {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImRect row(at, ImVec2(at.x + ImGui::GetContentRegionAvail().x, at.y + kRowHeight));
  // ItemSize moves the layout cursor past the row, and ItemAdd with id 0 registers a rectangle
  // that cannot be clicked. The callers then sense their own parts of the row by explicit
  // rectangles and ids.
  ImGui::ItemSize(row.GetSize());
  ImGui::ItemAdd(row, 0);
  return row;
}

// Parses the built-in text afresh on each call. A row past the end or a text that does not parse
// gives nullopt, which the callers treat as "no table".
std::optional<Scale> builtin_scale(std::size_t row) {
  const auto texts = builtin_scala_texts();
  if (row >= texts.size()) return std::nullopt;
  Result<Scale> scale = parse_scl(texts[row].scala, texts[row].name);
  if (!scale) return std::nullopt;
  return std::move(*scale);
}

// Clears the library path along with setting the row, as select_library does the other way round.
// resolve_selected_table looks at the built-in row first, so a row left behind would hide a file
// picked later.
void select_builtin(GuiState& state, std::size_t row) {
  tuning_page_state(state).builtin_selection = row;
  state.selected_table.reset();
}

void select_library(GuiState& state, const fs::path& path) {
  state.selected_table = path;
  tuning_page_state(state).builtin_selection.reset();
}

// Replaces the composer's whole draft: target, name, story and degrees. The pencil of a library
// row passes the same name as target and name, while EDIT COPY passes a name with " copy" added.
void open_composer_on(GuiState& state, std::optional<std::string> target, std::string name, const Scale& scale) {
  TuningPageState& page = tuning_page_state(state);
  state.composer_open = true;
  page.composer_target = std::move(target);
  page.composer_name = std::move(name);
  page.composer_story = scale.description;
  page.composer_degrees = scale.degrees;
}

/// The composer entry for a live table of any shape (✎ and SCRIPTORIVM).
void compose_live_table(GuiState& state, const LiveTableInfo& table, ImVec2 anchor) {
  // A periodic table goes straight into the composer, an aperiodic one first opens a dialog at the
  // anchor. Flat and Invalid tables match neither branch and do nothing; the callers show
  // no_scale_reason for those.
  if (std::holds_alternative<KeyTableShape::Periodic>(table.shape.value)) {
    open_live_table_in_composer(state, table);
  } else if (std::holds_alternative<KeyTableShape::Aperiodic>(table.shape.value)) {
    state.not_periodic_info = std::make_shared<TableDialogState>(TableDialogState{table, anchor, true});
  }
}

// Rounds before formatting, so 261.63 is shown as 262.
std::string whole_hz(double hz) { return tuning::format_fixed(std::round(hz), 0); }

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Pure helpers

std::string live_tables_header(std::size_t count) {
  // The wording changes with the count, "tabvla" for exactly one and "tabvlae" otherwise, so this
  // text cannot serve as the section's identity; the page passes a fixed title next to it.
  return "TABVLA VIVA \u00b7 " + roman_numeral(count) + " " + (count == 1 ? "tabvla" : "tabvlae");
}

std::string scale_summary_line(const Scale& scale) {
  // The last degree is the interval at which the scale repeats. A scale of 12 degrees ending on
  // 2/1 reads "12 degrees, formal octave ×2.0000"; one without degrees falls back to 2.
  const double period = scale.degrees.empty() ? 2.0 : scale.degrees.back().ratio();
  return scale.name + " \u2014 " + std::to_string(scale.degrees.size()) + " degrees, formal octave \u00d7" +
         tuning::format_fixed(period, 4);
}

std::string scale_cents_line(const Scale& scale) {
  // The root is not among the degrees, so its 0 is written first. The ellipsis comes from 13
  // degrees on, one more than the 12 passed to the row helper.
  std::string line = "cents: 0";
  for (const std::string& c : degrees_to_cents_rows(scale.degrees, 12)) line += " \u00b7 " + c;
  if (scale.degrees.size() >= 13) line += " \u00b7 \u2026";
  return line;
}

std::string map_summary_line(const TuningMap& map) { return map.name + " \u2014 AnaMark map, 128 absolute keys"; }

std::string map_root_line(const TuningMap& map) {
  // Key 69 is A4 in MIDI numbering, so a map tuned to concert pitch reads "A4 = 440.00 Hz".
  return "A4 = " + tuning::format_fixed(map.table[69], 2) + " Hz \u00b7 the map is absolute: Root does not apply";
}

// An empty result means that the composer can take the table, and callers test for just that.
// Aperiodic counts as usable because compose_live_table has a dialog for it.
std::string no_scale_reason(const KeyTableShape& shape) {
  if (std::holds_alternative<KeyTableShape::Flat>(shape.value)) return "all keys equal \u2014 no scale";
  if (const auto* bad = std::get_if<KeyTableShape::Invalid>(&shape.value)) {
    return "key " + std::to_string(bad->key) + " is degenerate (non-finite or \u2264 0) \u2014 no scale";
  }
  return "";
}

// Gives the text, whether it is dimmed, and the hover. Only a periodic table is shown lit: a
// period of 12 gives ".scl · 12 degrees". An aperiodic one names the key that breaks the period,
// and adds a hint when leaving out the meta keys would make the table periodic.
ScalaStatus scala_status(const LiveTableInfo& table) {
  if (const auto* p = std::get_if<KeyTableShape::Periodic>(&table.shape.value)) {
    return {".scl \u00b7 " + std::to_string(p->period) + " degrees", false,
            "The live table repeats: it can be written as a Scala scale, losslessly."};
  }
  if (const auto* a = std::get_if<KeyTableShape::Aperiodic>(&table.shape.value)) {
    std::string hover = "not periodic \u2014 key " + std::to_string(a->root) + " breaks the period";
    if (table.periodic_without_meta) hover += "\nperiodic without meta \u2014 toggle 'with meta' off";
    return {".scl", true, hover};
  }
  return {".scl", true, no_scale_reason(table.shape)};
}

// source_oscs holds one bit per oscillator, so index 2 (OSC 3) looks for a table with bit 4 set.
// The pointer leads into the caller's vector and lasts no longer than that; nullptr means that no
// table lists this oscillator.
const LiveTableInfo* live_table_of(const std::vector<LiveTableInfo>& tables, std::size_t osc) {
  for (const LiveTableInfo& t : tables) {
    if (t.source_oscs & (1u << osc)) return &t;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------------
// Actions

std::optional<fs::path> create_edo_file(GuiState& state, std::uint32_t steps) {
  // Only the lower bound is enforced here; the upper one comes from the number field in
  // compose_section. 12 steps give the file "12-EDO.scl".
  const std::uint32_t n = std::max(steps, kMinEdoSteps);
  const std::optional<fs::path> folder = files::scales_dir();
  if (!folder) return std::nullopt;
  std::error_code ec;
  // A failure to create the folder is not reported here: the write below then fails and the
  // function returns nullopt.
  fs::create_directories(*folder, ec);
  const fs::path path = *folder / (std::to_string(n) + "-EDO.scl");
  const bool written = static_cast<bool>(write_file_atomic(path, write_scl(edo_scale(n))));
  state.scale_list_cache.reset();
  if (!written) return std::nullopt;
  return path;
}

// Works out path and text without touching the disk. export_selected and refused_export_question
// both rely on it, so the question always compares against the very path an export would use. A
// map has no .scl form and gives nullopt; a scale exported as .tun is laid on the current root
// first.
std::optional<SelectedExport> selected_export(const GuiState& state, const SelectedTable& table,
                                              bool as_tun) {
  const std::optional<fs::path> folder = files::scales_dir();
  if (!folder) return std::nullopt;
  if (as_tun) {
    const std::string& name = selected_label(table);
    return SelectedExport{
        *folder / (clean_tuning_name(name) + ".tun"),
        write_tun(name, selected_key_table(table, state.tuning_reference_key, state.tuning_reference_hz))};
  }
  const Scale* scale = std::get_if<Scale>(&table.value);
  if (!scale) return std::nullopt;
  return SelectedExport{*folder / (clean_tuning_name(scale->name) + ".scl"), write_scl(*scale)};
}

std::optional<fs::path> export_selected(GuiState& state, double time, const SelectedTable& table, bool as_tun,
                                        bool overwrite) {
  std::optional<SelectedExport> out = selected_export(state, table, as_tun);
  if (!out) return std::nullopt;
  std::error_code ec;
  fs::create_directories(out->path.parent_path(), ec);
  // The file name less its extension (".scl" or ".tun"); an empty name leaves an empty stem.
  const std::string file_name = out->path.filename().string();
  // Both extensions are 4 bytes long, so "just.scl" gives "just", and ".scl" alone gives an empty
  // stem without running below zero.
  const std::string stem = file_name.substr(0, file_name.size() - 4);
  // The limit counts bytes, not characters, and comes to 227 (255 − 4 − 24). Checking it here
  // gives a clear notice instead of an error from the file system.
  if (!tuning_stem_fits(stem)) {
    state.status_line = StatusLine{time, std::string(kNameTooLongNotice)};
    return std::nullopt;
  }
  TuningPageState& page = tuning_page_state(state);
  // An older refusal ends with this attempt; it is set again below only if this one is refused as
  // well.
  page.refused_export.reset();
  if (!overwrite && something_at(out->path)) {
    state.status_line = StatusLine{time, already_in_scales_notice(stem)};
    // Path and kind are both kept: the kind lets refused_export_question work out the same export
    // again, the path lets it see whether that export still hits the same file.
    page.refused_export = TuningPageState::RefusedExport{out->path, as_tun};
    return std::nullopt;
  }
  // `overwrite` also decides how the file is written. Without it, a file that appears between the
  // check above and this write makes the write fail instead of being replaced.
  write_tuning_export(state, time, out->path, out->text, overwrite);
  state.scale_list_cache.reset();
  return out->path;
}

// Returns a pointer into the page state, to builtin_table or to the kept file read. The next call
// or an action may replace what it points at, so anyone who acts after drawing needs a copy.
// nullptr covers no selection, a built-in that does not parse, a path that is not listed and a
// file that cannot be read.
const SelectedTable* resolve_selected_table(GuiState& state) {
  TuningPageState& page = tuning_page_state(state);
  if (page.builtin_selection) {
    const std::optional<Scale> scale = builtin_scale(*page.builtin_selection);
    if (!scale) return nullptr;
    // The parsed scale is a local, so it is stored in the page to give the returned pointer
    // something that outlives this call.
    page.builtin_table = SelectedTable{*scale};
    return &*page.builtin_table;
  }
  if (!state.selected_table) return nullptr;
  // A path no longer listed is no selection.
  const std::vector<TuningFileEntry>& listing = scan_tuning_files(state);
  const bool listed = std::any_of(listing.begin(), listing.end(),
                                  [&](const TuningFileEntry& e) { return e.path == *state.selected_table; });
  if (!listed) return nullptr;
  const Result<SelectedTable>& read = read_selected_file(page, *state.selected_table);
  return read ? &*read : nullptr;
}

void apply_builtin_row(GuiState& state, core::EngineMessageSender* messages, std::size_t row) {
  // A double click addresses all four oscillators whatever was chosen before, and the stored mask
  // is changed too, so that the picker shows the same targets.
  state.tuning_osc_mask = kAllOscillators;
  const std::optional<Scale> scale = builtin_scale(row);
  if (!scale) return;
  apply_table_to_oscillators(state, messages,
                             scale_to_key_table(*scale, state.tuning_reference_key, state.tuning_reference_hz),
                             kAllOscillators, scale->name);
}

bool apply_library_file(GuiState& state, core::EngineMessageSender* messages, const fs::path& path) {
  state.tuning_osc_mask = kAllOscillators;
  const Result<SelectedTable>& read = read_selected_file(tuning_page_state(state), path);
  if (!read) return false;
  // The label refers to the name inside the kept read, which stays in place for the length of this
  // call.
  apply_table_to_oscillators(state, messages,
                             selected_key_table(*read, state.tuning_reference_key, state.tuning_reference_hz),
                             kAllOscillators, selected_label(*read));
  return true;
}

void just_to_root(GuiState& state, core::EngineMessageSender* messages) {
  const std::optional<Scale> just = builtin_scale(kJustBuiltin);
  if (!just) return;
  // An empty mask means all four here, whereas set_tuning does nothing with one. The stored mask
  // is not changed: 0 is applied as 15, and 5 retunes OSC 1 and OSC 3.
  const std::uint8_t mask = state.tuning_osc_mask == 0 ? kAllOscillators : state.tuning_osc_mask;
  apply_table_to_oscillators(state, messages,
                             scale_to_key_table(*just, state.tuning_reference_key, state.tuning_reference_hz), mask,
                             just->name);
}

void set_tuning(GuiState& state, core::EngineMessageSender* messages, const SelectedTable& table) {
  // With no oscillator chosen there is nothing to retune, and leaving here also avoids an undo
  // step without a change.
  if (state.tuning_osc_mask == 0) return;
  apply_table_to_oscillators(state, messages,
                             selected_key_table(table, state.tuning_reference_key, state.tuning_reference_hz),
                             state.tuning_osc_mask, selected_label(table));
}

// ---------------------------------------------------------------------------------------------------
// Sections

SectionResponse show_collapsing_section(GuiContext& gui, std::string_view title, std::string_view text,
                                        bool default_open, std::optional<bool> forced) {
  ImGui::PushID(kSectionSalt);
  // ImGui derives the id only from what follows "###". The visible text may therefore change, as
  // the table count does, without the section losing its open or closed state.
  const std::string label = std::string(text) + "###" + std::string(title);
  // Written on each frame while a value is given, so a click on the header does not last as long
  // as the request holds.
  if (forced) ImGui::SetNextItemOpen(*forced, ImGuiCond_Always);
  push_font(gui, kLapidary, 9.5f);
  ImGui::PushStyleColor(ImGuiCol_Text, vec4_of(slot(14)));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4, 3));
  SectionResponse r;
  r.open = ImGui::CollapsingHeader(label.c_str(), default_open ? ImGuiTreeNodeFlags_DefaultOpen : 0);
  // Lets an item drawn later on top of the header receive the mouse; the "with meta" chip sits on
  // one of these headers.
  ImGui::SetItemAllowOverlap();
  // Must be read before another item is submitted, because ImGui keeps only the last item's
  // rectangle. The page uses it to place the chip.
  r.header = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  report_item(gui, title, r.header);
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
  ImGui::PopFont();
  ImGui::PopID();
  return r;
}

void osc_table_inspector(GuiContext& gui, GuiState& state, const std::vector<LiveTableInfo>& tables) {
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  for (std::size_t i = 0; i < OSC_COUNT; ++i) {
    ImGui::PushID(static_cast<int>(i));
    const std::string name = osc_table_name(state, i);
    const std::uint64_t m = meta_frequency_count(state.patch.custom_keys, i);
    const OscConfig& quick = state.patch.quick[i];
    // True only when this oscillator is the single target: a mask of 4 marks OSC 3, a mask of 5
    // marks no row.
    const bool sole = state.tuning_osc_mask == (1u << i);
    const ImRect row = take_row();
    const bool inside = ImGui::IsMouseHoveringRect(row.Min, row.Max);
    const Rgba8 c = inside ? slot(4) : slot_at(14, 0.35f);
    // May be nullptr, which is why both buttons test it before they act on a click.
    const LiveTableInfo* live = live_table_of(tables, i);
    // Right to left: save, composer, then the labels.
    const ImRect save(ImVec2(row.Max.x - 16, row.Min.y), row.Max);
    const Response save_r = sense_rect(ImGui::GetID("osc_save"), save);
    paint_disk(dl, save, c);
    report_item(gui, "osc_save_" + std::to_string(i + 1), save);
    hover_text(save_r, "Save this osc's LIVING tuning");
    if (save_r.clicked && live) open_tuning_export(state, *live, ImVec2(save.Min.x, save.Max.y + 2));
    const ImRect edit(ImVec2(save.Min.x - 16, row.Min.y), ImVec2(save.Min.x, row.Max.y));
    // Without a live table the reason stays empty and the pencil looks normal, so the click test
    // below has to check `live` as well.
    const std::string reason = live ? no_scale_reason(live->shape) : std::string();
    const Response edit_r = glyph_button(gui, ImGui::GetID("osc_compose"), edit, "\u270e", 9.5f,
                                         reason.empty() ? c : slot_at(14, 0.2f));
    hover_text(edit_r, reason.empty() ? "Open this osc's LIVING scale in the SCRIPTORIVM" : reason);
    if (edit_r.clicked && live && reason.empty()) compose_live_table(state, *live, ImVec2(edit.Min.x, edit.Max.y + 2));
    // The labels.
    const float limit = edit.Min.x - 4;
    float x = row.Min.x;
    const Rgba8 caption = !quick.enabled ? slot(14) : sole ? slot(5) : slot(4);
    // The caption has a fixed width of 40, so the table names start at the same x in all rows.
    const ImRect box(ImVec2(x, row.GetCenter().y - 7.5f), ImVec2(x + 40, row.GetCenter().y + 7.5f));
    row_text(gui, dl, row, x, 9.5f, caption, "OSC " + std::to_string(i + 1));
    report_item(gui, "osc_caption_" + std::to_string(i + 1), box);
    x = box.Max.x;
    std::string tail_meta = m > 0 ? "\u00b7 " + std::to_string(m) + " meta" : "";
    std::string tail_fixed = quick.frequency_override ? "\u00b7 fixed " + whole_hz(*quick.frequency_override) + " Hz" : "";
    // The two tails are measured before the name is drawn, so that a long name gives way and not
    // they. With 200 points up to the limit and tails of 40 and 60, each with a gap of 4, the name
    // gets 92.
    float tails = 0;
    if (!tail_meta.empty()) tails += text_size(gui, kProportional, 8.0f, tail_meta).x + 4;
    if (!tail_fixed.empty()) tails += text_size(gui, kProportional, 8.0f, tail_fixed).x + 4;
    x = row_text(gui, dl, row, x, 9.0f, slot(13), fit_text(gui, 9.0f, name, std::max(0.0f, limit - x - tails)));
    if (!tail_meta.empty()) x = row_text(gui, dl, row, x + 4, 8.0f, slot(7), tail_meta);
    ImRect fixed_rect;
    if (!tail_fixed.empty()) {
      const float from = x + 4;
      x = row_text(gui, dl, row, from, 8.0f, slot(8), tail_fixed);
      fixed_rect = ImRect(ImVec2(from, row.Min.y), ImVec2(x, row.Max.y));
    }
    // One click area covers caption, name and tails, and never gets narrower than the caption box.
    // The "fixed" part is told apart only by the mouse position, so it has its own tooltip but
    // still picks the oscillator.
    const ImRect labels(row.Min, ImVec2(std::max(x, box.Max.x), row.Max.y));
    const Response pick = sense_rect(ImGui::GetID("tabvlae_osc_inspect"), labels);
    if (pick.hovered) {
      if (!tail_fixed.empty() && ImGui::IsMouseHoveringRect(fixed_rect.Min, fixed_rect.Max)) {
        show_tooltip(gui,
                     "Osc Fixed: locked to a fixed frequency \u2014 this oscillator IGNORES the loaded scale. Turn "
                     "off 'Osc Fixed' (or use Release below) to let the scale reach it.");
      } else {
        show_tooltip(gui, "OSC " + std::to_string(i + 1) + ": " + name +
                              (m > 0 ? " (+" + std::to_string(m) + " META keys)" : "") +
                              "\nClick to target only this oscillator for SET TVNING.");
      }
    }
    // Replaces the mask rather than toggling a bit: a click on OSC 3 sets it to 4. The outline
    // below uses `sole` from the top of the loop, so it follows on the next frame.
    if (pick.clicked) state.tuning_osc_mask = static_cast<std::uint8_t>(1u << i);
    if (sole) {
      stroke_rect(dl, ImRect(ImVec2(labels.Min.x - 2, labels.Min.y), ImVec2(labels.Max.x + 2, labels.Max.y)),
                  slot_at(4, 0.4f).packed(), 3.0f, 1.0f, StrokeKind::Inside);
    }
    report_item(gui, "osc_row_" + std::to_string(i + 1), labels);
    ImGui::PopID();
  }
  add_space(6);
}

void live_tables_section(GuiContext& gui, const std::vector<LiveTableInfo>& tables, GuiState& state) {
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  for (std::size_t t = 0; t < tables.size(); ++t) {
    const LiveTableInfo& table = tables[t];
    ImGui::PushID(static_cast<int>(t));
    // Header row.
    const ImRect row = take_row();
    float x = row.Min.x;
    for (std::size_t o = 0; o < OSC_COUNT; ++o) {
      // A table shared by several oscillators shows one chip for each: source_oscs of 5 gives the
      // chips 1 and 3.
      if (!(table.source_oscs & (1u << o))) continue;
      const ImRect chip(ImVec2(x, row.GetCenter().y - 7), ImVec2(x + 14, row.GetCenter().y + 7));
      // All chips use the same id text, so the oscillator index has to be pushed to keep those of
      // one row apart.
      ImGui::PushID(static_cast<int>(o));
      const Response r = sense_rect(ImGui::GetID("osc_chip"), chip);
      ImGui::PopID();
      dl.AddRectFilled(chip.Min, chip.Max, slot_at(6, 0.5f).packed(), 3.0f);
      draw_text_centred(gui, dl, kProportional, 8.5f, chip.GetCenter(), slot(6), std::to_string(o + 1));
      hover_text(r, osc_table_name(state, o));
      x = chip.Max.x + 3;
    }
    const std::string meta = table.meta_count > 0 ? "+" + std::to_string(table.meta_count) + " meta" : "";
    const std::string fixed = table.fixed ? "\u00b7 fixed " + whole_hz(table.fixed_hz) + " Hz" : "";
    float tails = 0;
    if (!meta.empty()) tails += text_size(gui, kProportional, 8.0f, meta).x + 4;
    if (!fixed.empty()) tails += text_size(gui, kProportional, 8.0f, fixed).x + 4;
    x = row_text(gui, dl, row, x + 2, 9.0f, slot(13),
                 fit_text(gui, 9.0f, table.label, std::max(0.0f, row.Max.x - x - 2 - tails)));
    if (!meta.empty()) {
      x = row_text(gui, dl, row, x + 4, 8.0f, state.tuning_with_meta ? slot(7) : slot_at(7, 0.35f), meta);
    }
    if (!fixed.empty()) x = row_text(gui, dl, row, x + 4, 8.0f, slot(8), fixed);
    report_item(gui, "live_header_" + std::to_string(t + 1), row);
    // The other names appear only where no item is hovered, because the oscillator chips in this
    // row have their own hover text.
    if (!table.aliases.empty() && ImGui::IsMouseHoveringRect(row.Min, row.Max) && !ImGui::IsAnyItemHovered()) {
      std::string aliases;
      for (const std::string& a : table.aliases) aliases += (aliases.empty() ? "" : " \u00b7 ") + a;
      show_tooltip(gui, "etiam: " + aliases);
    }
    // Formats and actions, the texts on the middle of the 18-point chips.
    ImGui::Dummy(ImVec2(4, 0));
    ImGui::SameLine(0, 0);
    const float line_top = ImGui::GetCursorScreenPos().y;
    // Centres a small text on the 18-point height of the chips: a text 11 high starts 3.5 lower.
    // It then returns the cursor to line_top on the same line, otherwise the next text or chip
    // would start at the shifted height.
    const auto format_text = [&](std::string_view text, Rgba8 colour, std::string_view hover) {
      const float h = text_size(gui, kProportional, 8.5f, text).y;
      ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, line_top + std::max(0.0f, (18 - h) / 2)));
      const ImRect r = label(gui, text, 8.5f, colour);
      if (ImGui::IsMouseHoveringRect(r.Min, r.Max) && !hover.empty()) show_tooltip(gui, hover);
      ImGui::SameLine();
      ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, line_top));
    };
    format_text(".tun", slot(6), "AnaMark map \u2014 always available: all 128 keys, absolute Hz, exact.");
    const ScalaStatus scl = scala_status(table);
    format_text(scl.text, scl.dimmed ? slot_at(14, 0.5f) : slot(6), scl.hover);
    const Response save = hint_label(gui, "SAVE", false, slot(4));
    hover_text(save, "Save this LIVING tuning as a file \u2014 .tun always, .scl when the table is periodic.");
    if (save.clicked) open_tuning_export(state, table, ImVec2(save.rect.Min.x, save.rect.Max.y + 2));
    ImGui::SameLine();
    const std::string reason = no_scale_reason(table.shape);
    if (!reason.empty()) {
      // The response is dropped on purpose: for a flat or invalid table the chip only explains why
      // there is no scale.
      disabled_chip(gui, "SCRIPTORIVM", reason);
    } else {
      const bool periodic = std::holds_alternative<KeyTableShape::Periodic>(table.shape.value);
      const Response compose = hint_label(gui, "SCRIPTORIVM", false, slot(4));
      hover_text(compose,
                 periodic ? "Open this LIVING scale in the SCRIPTORIVM as a fresh draft \u2014 root and Hz follow the "
                            "snapshot, so the preview sounds identical."
                          : "The live table has no period \u2014 the SCRIPTORIVM can still take the octave above the "
                            "root (a partial portrait).");
      if (compose.clicked) compose_live_table(state, table, ImVec2(compose.rect.Min.x, compose.rect.Max.y + 2));
    }
    add_space(3);
    ImGui::PopID();
  }
}

void builtin_tables_list(GuiContext& gui, GuiState& state, core::EngineMessageSender* messages) {
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const auto texts = builtin_scala_texts();
  TuningPageState& page = tuning_page_state(state);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    // An empty selection equals no index, so no row is lit while a library file is selected.
    const bool selected = page.builtin_selection == i;
    const ImRect row = take_row();
    const Response r = sense_rect(ImGui::GetID("builtin_row"), row);
    if (selected) dl.AddRectFilled(row.Min, row.Max, slot(2).packed(), 3.0f);
    else if (r.hovered) dl.AddRectFilled(row.Min, row.Max, slot_at(2, 0.5f).packed(), 3.0f);
    row_text(gui, dl, row, row.Min.x + 4, 9.0f, selected ? slot(5) : slot(13),
             fit_text(gui, 9.0f, texts[i].name, row.GetWidth() - 8));
    report_item(gui, "builtin_" + std::to_string(i), row);
    hover_text(r, texts[i].description);
    if (r.clicked || r.pressed) select_builtin(state, i);
    if (r.double_clicked) apply_builtin_row(state, messages, i);
    ImGui::PopID();
  }
  add_space(4);
}

void scale_library_list(GuiContext& gui, GuiState& state, bool& delete_click_taken,
                        core::EngineMessageSender* messages) {
  TuningPageState& page = tuning_page_state(state);
  // Toolbar.
  if (icon_button(gui, IconKind::Cycle, "Rescan the Scales folder").clicked) state.scale_list_cache.reset();
  report_item(gui, "rescan", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  ImGui::SameLine();
  if (icon_button(gui, IconKind::Folder, "Open the Scales folder in the file manager").clicked) {
    if (const std::optional<fs::path> folder = files::scales_dir()) {
      std::error_code ec;
      // Creates the folder first, so that the file manager has something to open before a first
      // scale was saved.
      fs::create_directories(*folder, ec);
      reveal_in_file_manager(*folder);
    }
  }
  // A copy, not the returned reference: a confirmed delete resets the cache inside the loop, and
  // the remaining rows must still have valid entries.
  const std::vector<TuningFileEntry> entries = scan_tuning_files(state);
  if (entries.empty()) {
    wrapped_label(gui,
                  "No tables yet \u2014 drop .scl (Scala) or .tun (AnaMark) files in the Scales folder, or compose "
                  "one below.",
                  8.0f, slot(14), ImGui::GetContentRegionAvail().x);
  }
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const TuningFileEntry& entry = entries[i];
    ImGui::PushID(static_cast<int>(i));
    const bool selected = state.selected_table && *state.selected_table == entry.path;
    const ImRect row = take_row();
    const bool hovered = ImGui::IsMouseHoveringRect(row.Min, row.Max);
    const bool package = packages::is_in_package_folder(entry.path);
    // Files of a package are never armed, so their cross cannot lead to a delete.
    const bool armed = !package && page.pending_delete && *page.pending_delete == entry.path;
    const bool map = is_tun_path(entry.path);
    // Delete, at the right end.
    const ImRect del(ImVec2(row.Max.x - 16, row.Min.y), row.Max);
    const Rgba8 del_colour = armed ? slot(8) : slot_at(14, hovered ? 1.0f : 0.35f);
    const Response del_r = glyph_button(gui, ImGui::GetID("delete"), del, "\u2715", 9.0f, del_colour);
    report_item(gui, "delete_" + std::to_string(i), del);
    hover_text(del_r, armed     ? "Click again to PERMANENTLY delete this file from the Scales folder \u2014 click "
                                  "anywhere else to cancel"
                      : package ? "From an Orvendel package \u2014 read in place (not deletable)"
                                : "Delete this table file (asks a second click)");
    // The first click stores the path, a second one on the same row removes the file.
    // delete_click_taken tells tabulae_tab that this frame's click belonged to a delete button;
    // without it the click would count as one "anywhere else".
    if (del_r.clicked && !package) {
      delete_click_taken = true;
      if (armed) {
        // Only the entry itself: a folder that happens to carry a tuning extension is not emptied.
        std::error_code ec;
        fs::remove(entry.path, ec);
        state.selected_table.reset();
        state.scale_list_cache.reset();
        page.pending_delete.reset();
      } else {
        // There is one pending path, so arming a second row disarms the first.
        page.pending_delete = entry.path;
      }
    }
    float name_right = del.Min.x;
    // Maps and package files get no pencil, since the composer edits scales and a package is read
    // in place. Their name area reaches up to the cross, 16 points further.
    if (!map && !package) {
      const ImRect edit(ImVec2(del.Min.x - 16, row.Min.y), ImVec2(del.Min.x, row.Max.y));
      const Response edit_r =
          glyph_button(gui, ImGui::GetID("edit"), edit, "\u270e", 9.5f, hovered ? slot(4) : slot_at(14, 0.35f));
      report_item(gui, "edit_" + std::to_string(i), edit);
      hover_text(edit_r,
                 "Edit this scale in the SCRIPTORIVM \u2014 SAVE there overwrites this file (change the Name to keep "
                 "both)");
      if (edit_r.clicked) {
        // The file is read at the click. If it does not parse, the composer stays as it was.
        if (Result<Scale> scale = load_scl_file(entry.path)) open_composer_on(state, entry.name, entry.name, *scale);
      }
      name_right = edit.Min.x;
    }
    const ImRect name_rect(row.Min, ImVec2(name_right, row.Max.y));
    const Response name_r = sense_rect(ImGui::GetID("name"), name_rect);
    if (selected) dl.AddRectFilled(name_rect.Min, name_rect.Max, slot(2).packed(), 3.0f);
    std::string shown = entry.name + (map ? " \u00b7 tun" : "");
    float text_x = name_rect.Min.x + 4;
    const Rgba8 name_colour = selected ? slot(5) : slot(13);
    // The package mark "⟡" is in none of the editor's faces: it is drawn.
    if (shown.starts_with(kPackageMark)) {
      paint_package_mark(dl, ImVec2(text_x + 4, name_rect.GetCenter().y), name_colour);
      // Removes the mark by its byte length, 3 in UTF-8, and the text then starts 10 points
      // further right, clear of the painted diamond.
      shown.erase(0, kPackageMark.size());
      text_x += 10;
    }
    const float name_end = row_text(gui, dl, name_rect, text_x, 9.0f, name_colour,
                                    fit_text(gui, 9.0f, shown, name_rect.Max.x - 4 - text_x));
    // A selected file that cannot be read says why in its own row, after its name: the rows below
    // keep their places.
    if (selected) {
      // Asking on each frame is cheap while the file stays the same, because the kept read
      // answers, with its error if it has one.
      const Result<SelectedTable>& read = read_selected_file(page, entry.path);
      if (!read) {
        const float x = name_end + 6;
        const std::string why = fit_text(gui, 8.0f, read.error(), name_rect.Max.x - 4 - x);
        const float right = row_text(gui, dl, name_rect, x, 8.0f, slot(11), why);
        report_item(gui, "read_error_" + std::to_string(i), ImRect(x, name_rect.Min.y, right, name_rect.Max.y));
      }
    }
    report_item(gui, "file_" + std::to_string(i), name_rect);
    hover_text(name_r, entry.path.string());
    if (name_r.clicked || name_r.pressed) select_library(state, entry.path);
    if (name_r.double_clicked) apply_library_file(state, messages, entry.path);
    ImGui::PopID();
  }
  add_space(4);
}

void compose_section(GuiContext& gui, GuiState& state) {
  TuningPageState& page = tuning_page_state(state);
  label(gui, "New EDO", 9.5f, slot(14));
  ImGui::SameLine();
  push_font(gui, kProportional, 9.5f);
  // The padding brings the field to a height of 16: a 10-point font gets 3 above and below. The
  // font has to be pushed first, since GetFontSize returns the current one.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(3, std::max(0.0f, (16 - ImGui::GetFontSize()) / 2)));
  ImGui::SetNextItemWidth(42);
  // DragScalar takes its limits by address and reads them as the type named in the call, so these
  // must stay 32-bit unsigned like `steps`.
  static constexpr std::uint32_t kLow = 2, kHigh = 96;
  std::uint32_t steps = page.edo_steps;
  const ImVec2 field_at = ImGui::GetCursorScreenPos();
  // At a speed of 0.25, four pixels of dragging change the count by one. The field edits a local
  // copy, and the page state receives the value only after clamping to 2–96.
  if (ImGui::DragScalar("##edo_steps", ImGuiDataType_U32, &steps, 0.25f, &kLow, &kHigh, "%u",
                        ImGuiSliderFlags_AlwaysClamp)) {
    page.edo_steps = std::clamp(steps, kLow, kHigh);
  }
  ImGui::PopStyleVar();
  ImGui::PopFont();
  report_item(gui, "edo_steps", ImRect(field_at, ImVec2(field_at.x + 42, field_at.y + 16)));
  ImGui::SameLine();
  const Response create = hint_label(gui, "CREATE", false, slot(4));
  hover_text(create, "Writes an equal-division-of-the-octave scale into the Scales folder and selects it");
  if (create.clicked) create_edo_file(state, page.edo_steps);
  add_space(6);
  const Response composer = hint_label(gui, "\u270e SCRIPTORIVM \u2014 compose a scale", state.composer_open, slot(4));
  hover_text(composer,
             "Opens the SCRIPTORIVM: build a new scale or reshape a copy, degree by degree. A private draft in a "
             "focused modal \u2014 nothing is applied or written until you SAVE.");
  if (composer.clicked) {
    // A draft without degrees and with a blank name counts as new, so the target left from an
    // earlier edit is forgotten. Any other draft is resumed with the target it had.
    if (page.composer_degrees.empty() && trim_unicode(page.composer_name).empty()) page.composer_target.reset();
    state.composer_open = true;
  }
  add_space(2);
}

namespace {

/// After an export was refused over a file of the Scales folder: the warning and OVERWRITE…, while the
/// refused file is still what that export of the selected table writes.
void refused_export_question(GuiContext& gui, GuiState& state, const SelectedTable& picked) {
  TuningPageState& page = tuning_page_state(state);
  if (!page.refused_export) return;
  // Copied out before the refusal can be reset, since the export below needs it again.
  const bool as_tun = page.refused_export->as_tun;
  // Worked out anew on each frame: once another table is picked or the selected one changes its
  // name, the path differs and the question disappears instead of overwriting a file it was not
  // asked about.
  const std::optional<SelectedExport> due = selected_export(state, picked, as_tun);
  if (!due || due->path != page.refused_export->path) {
    page.refused_export.reset();
    return;
  }
  add_space(4);
  overwrite_warning(gui, "export_overwrite_warning", ImGui::GetContentRegionAvail().x);
  const Response again = hint_label(gui, kOverwriteLabel, true, slot(8));
  report_item(gui, "export_overwrite", again.rect);
  if (again.clicked) {
    // Passing true skips the check for an existing file, and export_selected clears the refusal
    // itself, so the question is gone on the next frame.
    if (const auto path = export_selected(state, gui.time(), picked, as_tun, true)) {
      reveal_in_file_manager(path->parent_path());
    }
  }
}

}  // namespace

// Draws the summary and the actions for the selected table, then JUST → ROOT, which needs no
// selection. Returns whether a table was shown; tabulae_tab uses that to decide whether the panel
// may shrink.
bool table_apply_section(GuiContext& gui, GuiState& state, core::EngineMessageSender* messages) {
  const SelectedTable* table = resolve_selected_table(state);
  if (table) {
    separator_line(gui);
    // One line each, cut to the width: every table takes the same height, so the page above keeps
    // its place whichever is picked.
    const float width = ImGui::GetContentRegionAvail().x;
    const auto line = [&](std::string_view text, float size, int colour) {
      label(gui, fit_text(gui, size, text, width), size, slot(colour));
    };
    if (const TuningMap* map = std::get_if<TuningMap>(&table->value)) {
      line(map_summary_line(*map), 9.0f, 4);
      line(map_root_line(*map), 8.0f, 14);
    } else {
      const Scale& scale = std::get<Scale>(table->value);
      line(scale_summary_line(scale), 9.0f, 4);
      line(scale_cents_line(scale), 8.0f, 14);
    }
    add_space(4);
    osc_mask_picker(gui, state);
    add_space(4);
    if (const unsigned fixed = fixed_targets(state); fixed != 0) {
      fixed_oscillators_notice(gui, fixed, state, messages);
      add_space(3);
    }
    // Copies: the actions below may change what the selection points at.
    const SelectedTable picked = *table;
    const Response set = hint_label(gui, "SET TVNING", true, slot(4));
    hover_text(set, "Applies the table to the chosen oscillators (undo-able)");
    if (set.clicked) set_tuning(state, messages, picked);
    const Scale* scale = std::get_if<Scale>(&picked.value);
    if (scale) {
      ImGui::SameLine();
      const Response copy = hint_label(gui, "EDIT COPY", false, slot(6));
      hover_text(copy,
                 "Opens a COPY of this scale in the SCALE COMPOSER (it scrolls into view). The original is untouched; "
                 "reshape the copy and SAVE it under its own name.");
      if (copy.clicked) open_composer_on(state, scale->name, scale->name + " copy", *scale);
      // No SameLine comes before this chip, so the exports start a line of their own under SET
      // TVNING and EDIT COPY. A map has neither of the scale chips, and its .TUN export takes that
      // line alone.
      const Response scl = hint_label(gui, "EXPORT .SCL", false, slot(6));
      hover_text(scl, "Writes this scale as a .scl file into the Scales folder");
      if (scl.clicked) {
        if (const auto path = export_selected(state, gui.time(), picked, false)) reveal_in_file_manager(path->parent_path());
      }
      ImGui::SameLine();
    }
    const Response tun = hint_label(gui, "EXPORT .TUN", false, slot(6));
    hover_text(tun, "Writes this table as an AnaMark .tun map (all 128 keys; scales are baked on the current Root)");
    if (tun.clicked) {
      if (const auto path = export_selected(state, gui.time(), picked, true)) reveal_in_file_manager(path->parent_path());
    }
    refused_export_question(gui, state, picked);
  }
  add_space(6);
  const Response just = hint_label(gui, "JUST \u2192 ROOT", false, slot(4));
  hover_text(just, "Retunes the chosen oscillators to 5-limit just intonation around the current root (undo-able)");
  if (just.clicked) just_to_root(state, messages);
  if (!table) {
    add_space(8);
    wrapped_label(gui, "Pick a table above (BIBLIOTHECA or YOUR TABLES) to apply it here.", 8.5f, slot(14),
                  ImGui::GetContentRegionAvail().x);
  }
  return table != nullptr;
}

// ---------------------------------------------------------------------------------------------------
// The page and the tab

void tuning_tables_page(GuiContext& gui, GuiState& state, core::EngineMessageSender* messages,
                        bool& delete_click_taken) {
  TuningPageState& page = tuning_page_state(state);
  root_key_picker(gui, state.tuning_reference_key, page.root_key_filter, state.tuning_reference_hz);
  // A root typed or picked here retunes nothing until it is applied: say what sounds meanwhile.
  if (const std::optional<std::string> waiting = root_waiting_text(state)) {
    add_space(2);
    wrapped_label(gui, *waiting, 8.0f, slot(8), ImGui::GetContentRegionAvail().x);
    report_item(gui, "root_waiting", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  }
  add_space(4);
  // Both live sections show this one snapshot. Its table count also goes into the header of the
  // second, so the header and the rows agree within a frame.
  const std::vector<LiveTableInfo> tables = live_tables(state);
  std::optional<bool> forced;
  // A request of 1 forces all five sections open and 0 forces them closed; from 2 on, each section
  // keeps the state the user gave it.
  if (state.tabulae_request < 2) forced = state.tabulae_request == 1;
  if (show_collapsing_section(gui, "LOADED PER OSC", "LOADED PER OSC", false, forced).open) {
    osc_table_inspector(gui, state, tables);
  }
  add_space(2);
  const SectionResponse viva = show_collapsing_section(gui, "TABVLA VIVA", live_tables_header(tables.size()), false, forced);
  if (viva.open) live_tables_section(gui, tables, state);
  if (has_meta_frequency_overrides(state.patch.custom_keys)) {
    // The chip is drawn back up on the TABVLA VIVA header. The mark holds the layout position from
    // before that jump, and restoring it lets the next section follow where it would have been
    // without the chip.
    const LayoutMark mark;
    const ImVec2 t = text_size(gui, kProportional, 10.5f, "with meta");
    const float w = t.x + 8, h = 18;
    // Places the chip by its own width, the text plus 8, so that it ends 2 points before the
    // header's right edge and is centred on its height.
    ImGui::SetCursorScreenPos(ImVec2(viva.header.Max.x - 2 - w, viva.header.GetCenter().y - h / 2));
    const Response chip = hint_label(gui, "with meta", state.tuning_with_meta, slot(7));
    hover_text(chip,
               "ON: the tables include the META key overrides \u2014 what actually sounds. OFF: the bare tuning tables "
               "underneath.");
    if (chip.clicked) state.tuning_with_meta = !state.tuning_with_meta;
    mark.restore();
  }
  add_space(2);
  if (show_collapsing_section(gui, "BIBLIOTHECA TABVLARVM", "BIBLIOTHECA TABVLARVM", true, forced).open) {
    builtin_tables_list(gui, state, messages);
  }
  add_space(2);
  if (show_collapsing_section(gui, "YOUR TABLES", "YOUR TABLES", true, forced).open) {
    scale_library_list(gui, state, delete_click_taken, messages);
  }
  add_space(2);
  if (show_collapsing_section(gui, "COMPOSE", "COMPOSE", true, forced).open) compose_section(gui, state);
  add_space(2);
}

void tabulae_tab(GuiContext& gui, GuiState& state, const PanelContext& context, ImRect region) {
  region.Min.y += tuning_header_panel(gui, state, region);  // the tuning room's header row on top
  TuningPageState& page = tuning_page_state(state);
  // The value before any button runs. Compared at the end of the frame, it tells a delete armed
  // earlier from one armed just now.
  const std::optional<fs::path> pending_before = page.pending_delete;
  // A dialog or the composer open when the frame began takes this frame's Escape and presses for
  // itself: closing it is all they do.
  const bool dialog_before = state.export_dialog || state.not_periodic_info || state.composer_open;
  bool delete_click_taken = false;
  const float width = region.GetWidth();
  // The preview of the table selected when the frame began, in its own panel at the top. Its height
  // stays the same whatever is selected, so the page below never moves under the pointer.
  const float preview_height = kTablePreviewHeight;
  ImGui::SetCursorScreenPos(region.Min);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(6, 4));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 2));
  if (ImGui::BeginChild("tabulae_preview_panel", ImVec2(width, preview_height), false,
                        ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar)) {
    selected_table_preview(gui, resolve_selected_table(state));
  }
  // ImGui requires EndChild even when BeginChild returned false, so it stands outside the
  // condition here and for the two panels below.
  ImGui::EndChild();
  ImGui::PopStyleVar(2);
  // The apply panel's content is measured only while it is drawn, so its place is reserved with
  // the height from the previous frame, at least 60.
  const float apply_height = std::max(page.apply_panel_height, 60.0f);
  const float scroll_top = region.Min.y + preview_height;
  ImGui::SetCursorScreenPos(ImVec2(region.Min.x, scroll_top));
  // What is left between preview and apply panel, less a gap of 4: with 400 points below the
  // preview and a panel of 90 it is 306. In a very low window it stays at 64.
  const float scroll_height = std::max(64.0f, region.Max.y - scroll_top - apply_height - 4);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(6, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 2));
  if (ImGui::BeginChild("tuning_tables_scroll", ImVec2(width, scroll_height), false,
                        ImGuiWindowFlags_AlwaysUseWindowPadding)) {
    add_space(6);
    tuning_tables_page(gui, state, context.messages, delete_click_taken);
  }
  ImGui::EndChild();
  // The apply panel at the tab's bottom.
  ImGui::SetCursorScreenPos(ImVec2(region.Min.x, region.Max.y - apply_height));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(6, 4));
  if (ImGui::BeginChild("tabulae_apply", ImVec2(width, apply_height), false,
                        ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar)) {
    const float top = ImGui::GetCursorPosY();
    const bool shown = table_apply_section(gui, state, context.messages);
    // Without a table the panel keeps the height it had, so that neither the selection of an
    // unreadable file nor the next table picked moves the page under the pointer.
    const float needed = ImGui::GetCursorPosY() - top + 8;
    page.apply_panel_height = shown ? needed : std::max(needed, page.apply_panel_height);
    // Laid out at last frame's height: a new height shows at once in the frame it asks for.
    if (std::fabs(std::max(page.apply_panel_height, 60.0f) - apply_height) > 0.5f) gui.request_repaint();
  }
  ImGui::EndChild();
  // Three, because the padding and spacing pushed for the scrolling page are still in force here.
  // The apply panel shares that item spacing and pushes only a padding of its own.
  ImGui::PopStyleVar(3);
  // The live table's dialogs float over the page; another tab hides them as they are.
  host_table_dialogs(gui, state);
  // The composer, modal over the whole editor.
  host_scale_composer(gui, state);
  // Uses the state from the start of the frame: a dialog closed by this very Escape or click is
  // already gone by now, and testing the current state would let the same input disarm the delete
  // too.
  if (dialog_before) return;
  // A click anywhere else, or Escape, disarms a pending delete.
  bool clicked = false;
  // The release of any mouse button counts as a click elsewhere.
  for (int b = 0; b < ImGuiMouseButton_COUNT; ++b) clicked = clicked || ImGui::IsMouseReleased(b);
  const bool escape = has_key_press(gui.input().key_events, Key::Escape);
  // Only a path that was pending at the start of the frame and still is can be disarmed. A first
  // click that arms a row finds a different earlier value and survives, and a click on a delete
  // button is excluded by its flag.
  if (pending_before && page.pending_delete == pending_before && !delete_click_taken && (clicked || escape)) {
    page.pending_delete.reset();
  }
  // While a worker reads the Scales list, look again shortly for what it found.
  if (state.scale_list_cache && !scale_list_ready(state)) gui.request_repaint_after(0.03);
  // The sections request holds from the header's arrow on until the editor closes.
}

}  // namespace qlr
