/*
 * Draws the preset library page with ImGui and carries out what the user asks for there.
 * preset_editor_panel runs once a frame: it draws the tabs and the search field, builds the groups
 * for that text, then draws the two columns and below them the details strip or the edit form.
 * Rows, menus and the strip write their wishes into a LibraryRequests, which handle_requests
 * applies after the drawing, while a drop on a group moves the file or records a conflict at once.
 * LibraryState carries the selection, caches, open form and running save from frame to frame.
 * Metadata reads and saves done by workers are polled, with a repaint requested while the page
 * waits.
 */
#include "gui/library/library_page.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <system_error>

#include "common/bounded_read.hpp"
#include "common/lower_case.hpp"
#include "common/path_text.hpp"
#include "files/folders.hpp"
#include "files/presets/preset_paths.hpp"
#include "gui/library/library_rules.hpp"
#include "gui/state/gui_state.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/icons.hpp"
#include "gui/widgets/images.hpp"
#include "gui/widgets/text.hpp"
#include "gui/widgets/theme_palette.hpp"
#include "packages/sync.hpp"
#include "platform/x11/x11_window.hpp"
#include "workers/file_workers.hpp"
#include "workers/meta_reads.hpp"

namespace qlr {

namespace {

namespace fs = std::filesystem;

// The drag source, the pointer label and the drop target all test for this one tag, so a payload
// of another kind is ignored by the library.
constexpr const char* kPresetPayload = "QLR_PRESET_PATH";
constexpr std::string_view kReadingText = "Reading the library\u2026";
constexpr std::string_view kEditReadingText = "Reading the preset\u2026";
constexpr std::string_view kEditSavingText = "Saving\u2026";
constexpr std::string_view kEmptyText =
    "No presets yet. Save one with Save: its home is the Orvendel folder.";
constexpr std::string_view kHintText = "Select a preset; double-click to load it.";
constexpr std::string_view kV1Note = "V1 preset (read-only) \u2014 load and re-save to convert it";

Rgba8 slot(int n) { return palette_colour(n); }
Rgba8 faded(int n, float p) { return linear_multiply(palette_colour(n), p); }

std::optional<fs::path> presets_folder() { return files::app_data_subdir(files::kPresetsFolderName); }

/// The bytes of a side picture, or nothing when it is no regular file within the preset cap.
std::optional<std::string> read_whole(const fs::path& path) {
  Result<std::string> bytes = read_regular_file(path, kMaxPresetFileBytes);
  if (!bytes) return std::nullopt;
  return std::move(bytes).value();
}

// A view without a copy: the string has to outlive the span and stay unchanged while it is used.
std::span<const uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

/// A preset's thumbnail bytes: its `thumb` when that is Base64, else the side ".png". A `thumb` that is
/// Base64 but no picture gives no texture; the side file is not tried then.
std::optional<std::string> thumbnail_bytes(const std::optional<std::string>& thumb, const fs::path& preset) {
  if (thumb) {
    if (Result<std::string> decoded = decode_base64(*thumb)) return std::move(decoded).value();
  }
  return read_whole(files::preset_side_file(preset));
}

/// A separator with 6 px of spacing around its line.
void separator_line_with(float spacing) {
  add_space(spacing / 2);
  ImGui::Separator();
  add_space(spacing / 2);
}

// u8string() gives UTF-8 in char8_t, a type of its own in C++20, so the bytes are copied over into
// the plain string that ImGui text uses.
std::string name_text(const fs::path& p) {
  const std::u8string u = p.u8string();
  return std::string(reinterpret_cast<const char*>(u.data()), u.size());
}

// No selection equals no path. The comparison is by components and never touches the disk, so a//b
// equals a/b, but a/./b does not.
bool same_path(const std::optional<fs::path>& a, const fs::path& b) { return a && a->compare(b) == 0; }

/// Text on one line inside `r`, cut with an ellipsis when it does not fit.
void clipped_text(GuiContext& gui, ImDrawList& dl, const ImRect& r, float size, Rgba8 colour,
                  std::string_view text, float right_reserve = 0.0f) {
  // The text is centred on the row's height and starts 4 px in from the left. right_reserve keeps
  // room at the right end, which the group rows use for their count badge. The font and text
  // colour are pushed because RenderTextEllipsis draws with the current ones.
  ImFont* font = gui.font(kProportional, size);
  if (!font) return;
  const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
  const float y = r.GetCenter().y - extent.y / 2;
  ImGui::PushFont(font);
  ImGui::PushStyleColor(ImGuiCol_Text, vec4_of(colour));
  const float pad = 4.0f;
  ImGui::RenderTextEllipsis(&dl, ImVec2(r.Min.x + pad, y), ImVec2(r.Max.x - pad - right_reserve, r.Max.y),
                            r.Max.x - pad - right_reserve, r.Max.x, text.data(), text.data() + text.size(),
                            &extent);
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

/// A framed text button: frame always shown, `fill` when selected, transparent otherwise.
bool framed_button(const char* id, ImVec2 size, bool selected) {
  // Reports a click of either button, since the row menu needs the right one as well. A caller
  // that wants only the left button has to tell them apart, as entry_interaction does.
  const bool clicked =
      ImGui::InvisibleButton(id, size, ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
  const ImRect r(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ImGuiStyle& style = ImGui::GetStyle();
  // A pressed button's colour wins over the hover colour, and that over the selected fill; 0 means
  // that no fill is drawn.
  ImU32 fill = selected ? slot(2).packed() : 0;
  if (ImGui::IsItemActive()) {
    fill = ImGui::GetColorU32(ImGuiCol_ButtonActive);
  } else if (ImGui::IsItemHovered()) {
    fill = ImGui::GetColorU32(ImGuiCol_ButtonHovered);
  }
  if (fill) dl.AddRectFilled(r.Min, r.Max, fill, style.FrameRounding);
  dl.AddRect(r.Min, r.Max, ImGui::GetColorU32(ImGuiCol_Border), style.FrameRounding, 0,
             std::max(style.FrameBorderSize, 1.0f));
  return clicked;
}

/// A row's or cell's clicks: a double-click loads, a click selects, a secondary click opens the menu.
void entry_interaction(const LibraryEntry& entry, bool clicked, LibraryRequests& requests,
                       const char* menu_id) {
  // The hover tests read the last submitted item, so this has to run before the caller submits
  // another one. A selection also needs the pointer to have stayed within the drag threshold: with
  // 6 px, a move of 5 px (25 < 36) still selects, while one of 7 px (49) counts as a drag and does
  // not.
  if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
    requests.load = entry.path;
  } else if (clicked && ImGui::IsMouseReleased(ImGuiMouseButton_Left) &&
             ImGui::GetIO().MouseDragMaxDistanceSqr[0] <
                 ImGui::GetIO().MouseDragThreshold * ImGui::GetIO().MouseDragThreshold) {
    requests.select = entry.path;
  }
  if (ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) ImGui::OpenPopup(menu_id);
}

/// The row menu; the list variant shows the read-only note of a previous-version entry.
void preset_context_menu(GuiContext& gui, const char* menu_id, const LibraryEntry& entry, bool v1,
                         bool list_variant, LibraryRequests& requests) {
  // The popup id depends on the ID stack, so this has to be called in the same PushID scope in
  // which entry_interaction opened it. EndPopup belongs only to a BeginPopup that returned true.
  if (!ImGui::BeginPopup(menu_id)) return;
  // Each item only fills its request with the entry's path and closes the menu; handle_requests
  // acts on it later in the frame.
  auto item = [&](const char* text, std::optional<fs::path>& request) {
    const bool clicked = ImGui::Button(text);
    report_item(gui, std::string("menu:") + text, ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
    if (!clicked) return;
    request = entry.path;
    ImGui::CloseCurrentPopup();
  };
  item("Load", requests.load);
  // A V1 entry gets no edit item. The list says why in a note; the grid menu just leaves the item
  // out.
  if (!v1) {
    item("Edit metadata\u2026", requests.edit);
  } else if (list_variant) {
    report_item(gui, "menu:v1_note", label(gui, kV1Note, 8.5f, slot(14)));
  }
  item("Show in Finder", requests.reveal);
  ImGui::EndPopup();
}

/// Offers the entry's path as a drag payload; while dragging, "⇢ name" follows the pointer.
void drag_source(const LibraryEntry& entry) {
  if (!ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceNoPreviewTooltip)) return;
  // ImGui copies the payload, so this local string may go out of scope. No terminating zero is
  // sent, so readers have to build their string from DataSize.
  const std::string path = entry.path.string();
  ImGui::SetDragDropPayload(kPresetPayload, path.data(), path.size());
  ImGui::EndDragDropSource();
}

/// The "⇢ name" label and grabbing pointer of a running drag.
void drag_feedback(GuiContext& gui) {
  const ImGuiPayload* payload = ImGui::GetDragDropPayload();
  if (!payload || !payload->IsDataType(kPresetPayload)) return;
  gui.request_pointer(platform::PointerShape::Hand);
  const ImVec2 pointer = ImGui::GetIO().MousePos;
  if (!ImGui::IsMousePosValid(&pointer)) return;
  const std::string path(static_cast<const char*>(payload->Data), static_cast<size_t>(payload->DataSize));
  const std::string text = "\u21e2 " + file_stem_text(fs::path(path));
  // The foreground list lies above the windows and is not clipped to a column, so the label can
  // follow the pointer across the whole page.
  ImDrawList& dl = *ImGui::GetForegroundDrawList();
  const ImVec2 t = text_size(gui, kProportional, 9.0f, text);
  draw_text(gui, dl, kProportional, 9.0f, ImVec2(pointer.x + 14, pointer.y - t.y / 2), slot(4), text);
}

// ---- D. The tab row ----

void library_tabs(GuiContext& gui, LibraryPageHost& host, float right_edge) {
  LibraryState& lib = host.library;
  const float row_y = ImGui::GetCursorScreenPos().y;
  auto tab = [&](std::string_view text, bool open) {
    const bool clicked =
        host.paint_tab ? host.paint_tab(gui, text, open) : hint_label(gui, text, open, slot(4)).clicked;
    report_item(gui, "library_tab:" + std::string(text),
                ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
    return clicked;
  };
  // A click on the tab that is already open drops its cache and build too, so it makes that
  // listing be built again. The other tab's cache is left alone.
  if (tab("Folders", lib.tab == LibraryTab::Folders)) {
    lib.tab = LibraryTab::Folders;
    lib.folder_cache.reset();
    lib.folder_build.reset();
  }
  ImGui::SameLine();
  if (tab("Categories", lib.tab == LibraryTab::Categories)) {
    lib.tab = LibraryTab::Categories;
    lib.category_cache.reset();
    lib.category_build.reset();
  }
  const float row_h = ImGui::GetItemRectSize().y;
  // The buttons below move the cursor back up into this row, so the position under the tabs is
  // kept here and restored at the end.
  const ImVec2 after = ImGui::GetCursorScreenPos();
  // The header buttons, laid out from the right end.
  const float top = row_y + std::max((row_h - 20.0f) / 2, 0.0f);
  // The buttons step leftwards: with right_edge at 300 they start at x = 276, 248 and 220.
  float x = right_edge - 24;
  ImGui::SetCursorScreenPos(ImVec2(x, top));
  if (icon_button(gui, IconKind::Folder, "Open the Orvendel Presets folder in Finder").clicked) {
    if (const std::optional<fs::path> folder = presets_folder()) reveal_in_file_manager(*folder);
  }
  report_item(gui, "library_reveal_folder", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  x -= 28;
  ImGui::SetCursorScreenPos(ImVec2(x, top));
  if (icon_button(gui, IconKind::Cycle, "Rescan the library").clicked) {
    // The thumbnails go as well as the listings, because a cell remembers a picture that could not
    // be made and would otherwise not try it again.
    lib.drop_caches();
    lib.thumbnails.clear();
    lib.thumb_cache.reset();
  }
  report_item(gui, "library_rescan", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  x -= 28;
  ImGui::SetCursorScreenPos(ImVec2(x, top));
  // Read once before the click can flip the setting, so icon and tooltip agree within the frame.
  // They show the view that a click leads to, not the current one.
  const bool grid = host.prefs.library_grid;
  if (icon_button(gui, grid ? IconKind::List : IconKind::Grid, grid ? "List view" : "Grid view (thumbnails)")
          .clicked) {
    host.prefs.library_grid = !grid;
    if (host.save_prefs) host.save_prefs();
  }
  report_item(gui, "library_view_toggle", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  // The next row starts below whichever reaches further down, the tabs or the 20 px buttons, so
  // small tabs do not let the search field slide under the buttons.
  ImGui::SetCursorScreenPos(ImVec2(after.x, std::max(after.y, top + 20 + ImGui::GetStyle().ItemSpacing.y)));
}

void library_search_field(GuiContext& gui, std::string& query) {
  // Leaves 90 px for the clear button beside the field, but keeps the field at least 60 px wide in
  // a narrow page.
  const float width = std::max(ImGui::GetContentRegionAvail().x - 90.0f, 60.0f);
  ImGui::SetNextItemWidth(width);
  ImGui::InputTextWithHint("##library_search", "search\u2026", &query);
  report_item(gui, "library_search", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  if (query.empty()) return;
  ImGui::SameLine();
  push_font(gui, kProportional, 10.0f);
  // Clearing works in the same frame, because the page lower-cases the query only after this
  // function returns. The part after ## is just the button's id and is not shown.
  if (ImGui::SmallButton("\u00d7##clear_search")) query.clear();
  ImGui::PopFont();
  if (ImGui::IsItemHovered()) show_tooltip(gui, "Clear the search");
  report_item(gui, "library_clear_search", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
}

// ---- B and C. The group column ----

void drop_on_group(LibraryPageHost& host, const std::string& label, const fs::path& dragged) {
  // Without a presets folder, or with a path that has no file name, the drop does nothing. The
  // same holds for a label that gives no target folder.
  const std::optional<fs::path> presets = presets_folder();
  if (!presets || !dragged.has_filename()) return;
  const std::optional<fs::path> target = files::drop_target_folder(*presets, label);
  if (!target) return;
  // Dropping a preset on the group it already lies in must stop here: the destination would be the
  // file itself, and the page would ask whether to overwrite it.
  if (dragged.parent_path().compare(*target) == 0) return;
  const fs::path destination = *target / dragged.filename();
  std::error_code ec;
  // symlink_status does not follow links, so even a link whose target is gone counts as a file in
  // the way. In that case nothing is moved yet; move_preset_window asks first.
  if (fs::exists(fs::symlink_status(destination, ec))) {
    host.library.move_conflict = MoveConflict{dragged, destination};
    return;
  }
  move_preset_file(host, dragged, destination);
}

void library_folder_list(GuiContext& gui, LibraryPageHost& host,
                         const std::vector<const LibraryGroup*>& groups, const std::string& selected) {
  LibraryState& lib = host.library;
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ImGuiPayload* payload = ImGui::GetDragDropPayload();
  const bool dragging = payload && payload->IsDataType(kPresetPayload);
  for (size_t i = 0; i < groups.size(); ++i) {
    const LibraryGroup& g = *groups[i];
    const bool is_selected = g.label == selected;
    const bool all = g.label == kAllGroupLabel;
    // Every row uses the button id "group", so the index keeps their ImGui ids apart, even for two
    // groups with the same label.
    ImGui::PushID(static_cast<int>(i));
    const float width = std::max(ImGui::GetContentRegionAvail().x, 88.0f);
    const bool clicked = framed_button("group", ImVec2(width, 18), is_selected);
    const ImRect r(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    report_item(gui, "library_group:" + g.label, r);
    if (ImGui::IsItemHovered() && !dragging) show_tooltip(gui, g.label);
    const Rgba8 colour = is_selected                                ? slot(5)
                         : (all || is_featured_collection(g.label)) ? slot(4)
                                                                    : slot(13);
    // The count badge on the right end.
    const size_t n = g.entries.size();
    const float w = count_badge_width(n);
    // The badge runs to the row's right edge and the number ends 3 px before it. For w = 14 and a
    // right edge at 96 the badge spans 79 to 96 and the digits end at 93.
    const ImRect badge(ImVec2(r.Max.x - 3 - w, r.Min.y + 2), ImVec2(r.Max.x, r.Max.y - 2));
    clipped_text(gui, dl, r, 9.0f, colour, group_display_text(g.label), w + 3);
    dl.AddRectFilled(badge.Min, badge.Max, byte_multiply(slot(1), 0.85f).packed(), 2.0f);
    const std::string count = std::to_string(n);
    const ImVec2 t = text_size(gui, kProportional, 7.0f, count);
    draw_text(gui, dl, kProportional, 7.0f, ImVec2(r.Max.x - 3 - t.x, r.GetCenter().y - t.y / 2),
              faded(14, 0.8f), count);
    // Each tab keeps its own chosen group, so switching tabs does not lose the other's choice. The
    // groups of this frame are already built, so the new choice shows from the next build on.
    if (clicked) {
      (lib.tab == LibraryTab::Folders ? lib.group_folders : lib.group_categories) = g.label;
      host.group_clicked = true;
    }
    // Drops: Folders tab only, never on "· ALL ·".
    if (dragging && lib.tab == LibraryTab::Folders && !all) {
      // Tests the rectangle itself, because during a drag the dragged row is ImGui's active item
      // and IsItemHovered would say no for this one.
      const bool over = ImGui::IsMouseHoveringRect(r.Min, r.Max, false);
      const ImRect o(ImVec2(r.Min.x - 1, r.Min.y - 1), ImVec2(r.Max.x + 1, r.Max.y + 1));
      ImGui::GetForegroundDrawList()->AddRect(o.Min, o.Max, (over ? slot(10) : faded(4, 0.35f)).packed(),
                                              3.0f, 0, 1.3f);
      if (ImGui::BeginDragDropTarget()) {
        // Gives the payload only once the mouse button is released over the row. ImGui's own
        // highlight is switched off because the outline above takes its place.
        if (const ImGuiPayload* dropped =
                ImGui::AcceptDragDropPayload(kPresetPayload, ImGuiDragDropFlags_AcceptNoDrawDefaultRect)) {
          const std::string path(static_cast<const char*>(dropped->Data),
                                 static_cast<size_t>(dropped->DataSize));
          drop_on_group(host, g.label, fs::path(path));
        }
        ImGui::EndDragDropTarget();
      }
    }
    ImGui::PopID();
  }
}

// ---- 13.107: the preset area ----

bool library_list_view(GuiContext& gui, const LibraryEntry& entry, bool v1, bool selected,
                       LibraryRequests& requests) {
  // A V1 row is 26 px shorter to make room for its chip: 200 px available gives a 174 px button.
  // The width never falls below 40 px.
  const float width = std::max(ImGui::GetContentRegionAvail().x - (v1 ? 26.0f : 0.0f), 40.0f);
  const bool clicked = framed_button("entry", ImVec2(width, 16), selected);
  const ImRect r(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  report_item(gui, "library_entry:" + entry.name, r);
  // The drag attaches to the last item, so this has to follow the button directly. V1 entries are
  // no drag source and so cannot be dropped on a group.
  if (!v1) drag_source(entry);
  entry_interaction(entry, clicked, requests, "entry_menu");
  if (ImGui::IsItemHovered() && !ImGui::GetDragDropPayload()) show_tooltip(gui, entry.name);
  clipped_text(gui, *ImGui::GetWindowDrawList(), r, 9.5f, selected ? slot(5) : slot(13), entry.name);
  preset_context_menu(gui, "entry_menu", entry, v1, true, requests);
  if (v1) {
    ImGui::SameLine();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImRect chip(at, ImVec2(at.x + 20, at.y + 12));
    // Shapes on the draw list take no room in the layout; the Dummy reserves the chip's 20 by 12
    // px.
    ImGui::Dummy(ImVec2(20, 12));
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    dl.AddRectFilled(chip.Min, chip.Max, faded(9, 0.2f).packed(), 3.0f);
    dl.AddRect(chip.Min, chip.Max, faded(9, 0.7f).packed(), 3.0f, 0, 1.0f);
    draw_text_centred(gui, dl, kProportional, 8.0f, chip.GetCenter(), slot(9), "V1");
  }
  return clicked;
}

/// Makes a missing grid thumbnail when the frame's budget allows.
void make_thumbnail(GuiContext& gui, LibraryState& lib, const LibraryEntry& entry, int& budget) {
  const std::string key = entry.path.string();
  // A key counts as done even when it holds no texture, so a preset without a usable picture is
  // not read again in every frame.
  if (lib.thumbnails.count(key) || budget <= 0) return;
  // Spent before the metadata is asked for, so a file that is still being read costs budget too.
  // This bounds the lookups of a frame, not only the decoding.
  --budget;
  // A file whose metadata a worker is still reading gets its cell in a later frame.
  const ListedMeta listed = listed_preset_meta(entry.path);
  if (listed.pending) return;
  std::optional<std::string> thumb;
  if (listed.meta) thumb = listed.meta->thumb;
  std::optional<TextureHandle> texture;
  if (const std::optional<std::string> bytes = thumbnail_bytes(thumb, entry.path)) {
    texture = decode_png_texture(gui, "libthumb:" + key, bytes_of(*bytes));
  }
  // Stores an empty value when there were no bytes or they could not be decoded. The entry lasts
  // until a rescan or preset_file_rewritten removes it.
  lib.thumbnails[key] = std::move(texture);
}

void library_grid_cell(GuiContext& gui, LibraryState& lib, const LibraryEntry& entry, bool selected,
                       LibraryRequests& requests, int& budget) {
  const bool v1 = is_v1_entry(entry.path);
  const bool clicked = ImGui::InvisibleButton(
      "cell", ImVec2(70, 86), ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
  const ImRect cell(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  report_item(gui, "library_cell:" + entry.name, cell);
  // Kept now, because the outline further down needs the hover state of the cell's button,
  // whatever is submitted in between.
  const bool hovered = ImGui::IsItemHovered();
  if (!v1) drag_source(entry);
  entry_interaction(entry, clicked, requests, "cell_menu");
  if (hovered && !ImGui::GetDragDropPayload()) show_tooltip(gui, entry.name);
  make_thumbnail(gui, lib, entry, budget);

  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const float cx = cell.GetCenter().x;
  // The 64 px square sits in the middle of the 70 px cell, 3 px from either side. The 22 px below
  // it hold the name, centred 9 px above the cell's bottom.
  const ImRect square(ImVec2(cx - 32, cell.Min.y), ImVec2(cx + 32, cell.Min.y + 64));
  dl.AddRectFilled(square.Min, square.Max, slot(2).packed(), 4.0f);
  const auto found = lib.thumbnails.find(entry.path.string());
  // Three things can be absent: the map entry (not tried yet), the texture (no picture) and the
  // handle itself. Each of them leads to the placeholder.
  if (found != lib.thumbnails.end() && found->second && *found->second) {
    dl.AddImage((*found->second)->id(), ImVec2(square.Min.x + 1, square.Min.y + 1),
                ImVec2(square.Max.x - 1, square.Max.y - 1));
  } else {
    // The placeholder: a ring and a half-disc on its right.
    const ImU32 c = faded(6, 0.5f).packed();
    const ImVec2 m = square.GetCenter();
    dl.AddCircle(m, 5.5f, c, 24, 1.0f);
    // Thirteen points from -90 to 90 degrees in steps of 15. With y pointing down, k = 0 is the
    // top, k = 6 the right and k = 12 the bottom; the fill closes the shape along the vertical
    // diameter.
    for (int k = 0; k <= 12; ++k) {
      const float a = (-90.0f + 15.0f * static_cast<float>(k)) * 3.14159265f / 180.0f;
      dl.PathLineTo(ImVec2(m.x + 4 * std::cos(a), m.y + 4 * std::sin(a)));
    }
    dl.PathFillConvex(c);
  }
  if (selected) {
    dl.AddRect(square.Min, square.Max, slot(4).packed(), 4.0f, 0, 1.5f);
  } else if (hovered) {
    dl.AddRect(square.Min, square.Max, faded(4, 0.5f).packed(), 4.0f, 0, 1.0f);
  } else {
    dl.AddRect(square.Min, square.Max, slot(15).packed(), 4.0f, 0, 1.0f);
  }
  if (v1) {
    const ImRect chip(ImVec2(square.Max.x - 18, cell.Min.y + 2), ImVec2(square.Max.x - 2, cell.Min.y + 12));
    dl.AddRectFilled(chip.Min, chip.Max, faded(9, 0.25f).packed(), 2.0f);
    draw_text_centred(gui, dl, kProportional, 7.0f, chip.GetCenter(), slot(9), "V1");
  }
  // The name is centred and may be wider than the cell. The clip cuts it at both edges so that it
  // does not run into the neighbouring cells.
  dl.PushClipRect(cell.Min, cell.Max, true);
  draw_text_centred(gui, dl, kProportional, 8.5f, ImVec2(cx, cell.Max.y - 9), selected ? slot(5) : slot(13),
                    entry.name);
  dl.PopClipRect();
  preset_context_menu(gui, "cell_menu", entry, v1, false, requests);
}

void library_view(GuiContext& gui, LibraryPageHost& host, const BuiltGroups& built,
                  LibraryRequests& requests) {
  LibraryState& lib = host.library;
  const std::vector<LibraryEntry>& entries = built.entries;
  // Has to come before the test for no entries, or a listing that is still being read would be
  // shown as an empty library.
  if (built.reading) {
    report_item(gui, "library_reading", label(gui, kReadingText, 9.0f, slot(14)));
    return;
  }
  if (entries.empty()) {
    wrapped_label(gui, kEmptyText, 9.0f, slot(14), ImGui::GetContentRegionAvail().x);
    return;
  }
  // Only the rows in view are laid out; the rest only take their height, so a frame costs the same for
  // a library of any size.
  ImGuiListClipper clipper;
  if (!host.prefs.library_grid) {
    // The clipper takes the first row's height for every row, so all list rows have to be equally
    // high. The V1 chip keeps to this by being 12 px high beside a 16 px button.
    clipper.Begin(static_cast<int>(entries.size()));
    while (clipper.Step()) {
      for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
        const LibraryEntry& entry = entries[static_cast<size_t>(row)];
        ImGui::PushID(row);
        library_list_view(gui, entry, is_v1_entry(entry.path), same_path(lib.selected_path, entry.path),
                          requests);
        ImGui::PopID();
      }
    }
    return;
  }
  // At most four missing thumbnails are worked on in a frame, shared by all visible cells through
  // the reference, so scrolling into new rows fills them in over several frames.
  int budget = 4;
  const size_t columns = grid_columns(ImGui::GetContentRegionAvail().x);
  // Rounds up so that a part-filled last row counts: 10 entries in 3 columns give 12 / 3 = 4 rows.
  // The column count has to be at least 1.
  clipper.Begin(static_cast<int>((entries.size() + columns - 1) / columns));
  while (clipper.Step()) {
    for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
      const size_t first = static_cast<size_t>(row) * columns;
      // The last row stops at the end of the list: with 10 entries and 3 columns, row 3 starts at
      // 9 and ends after that one cell.
      for (size_t i = first; i < std::min(first + columns, entries.size()); ++i) {
        if (i != first) ImGui::SameLine();
        ImGui::PushID(static_cast<int>(i));
        library_grid_cell(gui, lib, entries[i], same_path(lib.selected_path, entries[i].path), requests,
                          budget);
        ImGui::PopID();
      }
    }
  }
}

// ---- The details strip ----

}  // namespace

// Replaces the whole metadata, by an empty one if there is none, so nothing of the previous
// selection stays on show. While a worker is still reading, the file's stem stands in as the name
// and update_thumb_cache calls this again each frame. Without a selection nothing changes.
void take_selected_meta(LibraryState& lib) {
  if (!lib.selected_path) return;
  ListedMeta listed = listed_preset_meta(*lib.selected_path);
  lib.selected_meta_pending = listed.pending;
  lib.selected_meta = std::move(listed.meta).value_or(PresetMeta{});
  if (lib.selected_meta_pending) lib.selected_meta.name = file_stem_text(*lib.selected_path);
}

namespace {

void update_thumb_cache(GuiContext& gui, LibraryState& lib) {
  if (!lib.selected_path) return;
  if (lib.selected_meta_pending) {
    take_selected_meta(lib);
    // The picture is taken again once the metadata (and its `thumb`) is in, not in every frame before.
    if (lib.selected_meta_pending) {
      gui.request_repaint_after(0.05);
    } else {
      lib.thumb_cache.reset();
    }
  }
  // The cache carries the path it was made for, so a selection changed elsewhere is noticed here
  // and the old picture dropped.
  if (lib.thumb_cache && lib.thumb_cache->path.compare(*lib.selected_path) == 0) return;
  lib.thumb_cache.reset();
  const std::optional<std::string> bytes = thumbnail_bytes(lib.selected_meta.thumb, *lib.selected_path);
  if (!bytes) return;
  if (std::optional<TextureHandle> texture = decode_png_texture(gui, "preset_thumb", bytes_of(*bytes))) {
    // Only a handle that is set gets cached. preset_details_strip relies on this and uses the
    // texture without a further test.
    if (*texture) lib.thumb_cache = PresetThumbCache{*lib.selected_path, std::move(*texture)};
  }
}

void load_edit_row(GuiContext& gui, LibraryState& lib, LibraryRequests& requests) {
  // Needs a selected path, since the next line dereferences it; the page draws this strip only
  // when there is one. A V1 preset gets LOAD alone.
  if (hint_label(gui, "LOAD", true, slot(4)).clicked) requests.load = lib.selected_path;
  if (is_v1_entry(*lib.selected_path)) return;
  ImGui::SameLine();
  const Response edit = hint_label(gui, "EDIT", false, slot(4));
  hover_text(edit, "Edit the metadata (and optionally the file name)");
  if (edit.clicked) requests.edit = lib.selected_path;
}

void preset_details_strip(GuiContext& gui, LibraryState& lib, LibraryRequests& requests) {
  if (lib.thumb_cache) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(56, 56));
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    dl.AddImage(lib.thumb_cache->texture->id(), at, ImVec2(at.x + 56, at.y + 56));
    dl.AddRect(at, ImVec2(at.x + 56, at.y + 56), faded(4, 0.4f).packed(), 3.0f, 0, 1.0f);
    report_item(gui, "library_details_thumb", ImRect(at, ImVec2(at.x + 56, at.y + 56)));
    ImGui::SameLine();
  }
  // The group keeps all text lines to the right of the picture. SameLine alone would place only
  // the first one there, and the next would start at the left edge.
  ImGui::BeginGroup();
  const float width = ImGui::GetContentRegionAvail().x;
  wrapped_label(gui, preset_summary_line(lib.selected_meta), 8.5f, slot(14), width);
  if (!lib.selected_meta.description.empty())
    wrapped_label(gui, cut_details_text(lib.selected_meta.description), 8.0f, slot(14), width);
  load_edit_row(gui, lib, requests);
  ImGui::EndGroup();
}

// ---- The EDIT PRESET form ----

void edit_field_row(GuiContext& gui, const char* id, std::string_view caption, std::string& text) {
  const ImRect l = label(gui, caption, 8.5f, slot(14));
  (void)l;
  // All fields start 72 px in, so they line up whatever their captions' widths. The width of
  // -FLT_MIN then stretches each one to the right edge.
  ImGui::SameLine(72);
  ImGui::SetNextItemWidth(-FLT_MIN);
  ImGui::InputText(id, &text);
  report_item(gui, std::string("edit_field:") + std::string(caption),
              ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
}

// What the form or a finished save asks of the page. The form only ever sets close; saved comes
// from take_meta_edit_save. Passing close back lets the page drop lib.meta_edit after the form has
// returned, since the form works on a reference into it.
struct EditOutcome {
  std::optional<fs::path> saved;
  bool close = false;
};

bool edit_cancel_clicked(GuiContext& gui) { return hint_label(gui, "CANCEL", false, slot(4)).clicked; }

// SAVE and CANCEL; while a save runs (this form's or one before it) the form says so instead, and the
// worker's answer closes it or shows its message (take_meta_edit_save).
EditOutcome edit_preset_actions(GuiContext& gui, LibraryState& lib, PresetMetaEdit& edit) {
  EditOutcome out;
  // One save at a time: as long as meta_save is held, neither SAVE nor CANCEL is offered, so a
  // second save cannot replace the first one's handle.
  if (lib.meta_save) {
    report_item(gui, "edit_saving", label(gui, kEditSavingText, 8.5f, slot(14)));
    return out;
  }
  if (hint_label(gui, "SAVE", true, slot(4)).clicked) {
    lib.meta_save = start_meta_edit_save(edit, presets_folder());
    // Marks this form as the one that asked. If another form has been opened by the time the save
    // ends, take_meta_edit_save gives the answer only to a form with this mark.
    edit.saving = true;
    edit.message.reset();
    gui.request_repaint_after(0.05);
  }
  ImGui::SameLine();
  if (edit_cancel_clicked(gui)) out.close = true;
  return out;
}

EditOutcome edit_form(GuiContext& gui, LibraryState& lib, PresetMetaEdit& edit) {
  add_space(4);
  separator_line_with(6.0f);
  section_caption(gui, "EDIT PRESET", slot(6));
  // This early return comes before any style is pushed, so it has nothing to pop. CANCEL still
  // works while the metadata is being read.
  if (!take_meta_edit_read(edit)) {
    // Metadata far into a big file is read by a worker: the fields and SAVE come once it is read.
    report_item(gui, "edit_reading", label(gui, kEditReadingText, 8.5f, slot(14)));
    gui.request_repaint_after(0.05);
    add_space(2);
    EditOutcome out;
    out.close = edit_cancel_clicked(gui);
    return out;
  }
  // Six rows, the message and the buttons fit in the room the browser leaves the form.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 2));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x, 2));
  // What the save writes stays as it shows until the save is done.
  ImGui::BeginDisabled(lib.meta_save != nullptr);
  edit_field_row(gui, "##edit_name", "Name", edit.name);
  edit_field_row(gui, "##edit_author", "Author", edit.author);
  edit_field_row(gui, "##edit_category", "Category", edit.category);
  edit_field_row(gui, "##edit_tags", "Tags", edit.tags);
  edit_field_row(gui, "##edit_description", "Description", edit.description);
  edit_field_row(gui, "##edit_file", "File", edit.file);
  ImGui::EndDisabled();
  if (edit.message) label(gui, *edit.message, 8.5f, slot(11));
  ImGui::PopStyleVar(2);
  add_space(2);
  return edit_preset_actions(gui, lib, edit);
}

void apply_edit_outcome(LibraryPageHost& host, const EditOutcome& outcome) {
  LibraryState& lib = host.library;
  if (outcome.saved) {
    const fs::path& path = *outcome.saved;
    // The order matters: the selection has to point at the saved file before preset_file_rewritten
    // runs, because that re-reads the metadata only when the rewritten path is the selected one.
    lib.drop_caches();
    lib.selected_path = path;
    preset_file_rewritten(lib, path);
    // If the loaded preset's file is gone or its status cannot be read, as after a save under a
    // new file name, the loaded path and name move on to the saved file. While the old file still
    // exists, both stay.
    if (host.loaded_path) {
      std::error_code ec;
      (void)fs::status(*host.loaded_path, ec);
      if (ec || !fs::exists(*host.loaded_path, ec)) {
        host.loaded_path = path;
        host.loaded_name = file_stem_text(path);
      }
    }
  }
  if (outcome.close) lib.meta_edit.reset();
}

// Takes a finished SAVE: the library follows the saved file, and the form that asked for the save, when
// it is still open, closes or shows the save's message (a note beside a save that worked, a category
// left unfiled, keeps it open to be read).
void take_meta_edit_save(GuiContext& gui, LibraryPageHost& host) {
  LibraryState& lib = host.library;
  if (!lib.meta_save) return;
  // finished, saved and edit are shared with the save, so they are read and moved out under its
  // mutex.
  std::unique_lock lock(lib.meta_save->mutex);
  if (!lib.meta_save->finished) {
    gui.request_repaint_after(0.05);
    return;
  }
  EditOutcome outcome;
  outcome.saved = std::move(lib.meta_save->saved);
  PresetMetaEdit done = std::move(lib.meta_save->edit);
  // The mutex lives inside the object that meta_save holds, so it has to be released before the
  // reset below may destroy that object.
  lock.unlock();
  lib.meta_save.reset();
  // If the form was closed or replaced meanwhile, its answer is not shown, but the library still
  // follows the saved file through apply_edit_outcome.
  if (lib.meta_edit && lib.meta_edit->saving) {
    PresetMetaEdit& edit = *lib.meta_edit;
    edit.saving = false;
    // The form that stays open goes on with the path the save ended with, so a further SAVE starts
    // from there.
    edit.path = std::move(done.path);
    edit.message = std::move(done.message);
    // Closes only on full success. A failed save, or one that worked but left a message, keeps the
    // form open.
    outcome.close = outcome.saved && !edit.message;
  }
  apply_edit_outcome(host, outcome);
}

// ---- Requests and the move window ----

void handle_requests(GuiContext& gui, LibraryPageHost& host, const LibraryRequests& requests) {
  LibraryState& lib = host.library;
  // The picture is dropped along with the new metadata, even when the same path is selected again,
  // so that update_thumb_cache makes it afresh.
  auto select = [&](const fs::path& path) {
    lib.selected_path = path;
    take_selected_meta(lib);
    lib.thumb_cache.reset();
  };
  if (requests.select) select(*requests.select);
  if (requests.reveal && requests.reveal->has_parent_path())
    reveal_in_file_manager(requests.reveal->parent_path());
  // Opening a form replaces one that is already open, together with what was typed into it.
  if (requests.edit) lib.meta_edit = open_meta_edit(*requests.edit);
  // Comes last, so a load wins over a selection made in the same frame. The loaded preset is
  // selected too; without host.params that is all that happens.
  if (requests.load) {
    select(*requests.load);
    if (host.params) {
      start_load_preset(*requests.load, host.params);
      watch_preset_worker(gui);
    }
  }
}

void move_preset_window(GuiContext& gui, LibraryPageHost& host) {
  LibraryState& lib = host.library;
  if (!lib.move_conflict) return;
  // A copy, because the buttons below reset move_conflict while the window is still being drawn
  // from these values.
  const MoveConflict conflict = *lib.move_conflict;
  const std::string file_name =
      conflict.destination.has_filename() ? name_text(conflict.destination.filename()) : "";
  const std::string folder = move_folder_label(conflict.destination, presets_folder());
  bool open = true;
  // Centred only when the window appears, so it stays where the user drags it afterwards.
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  // The editor's floating-window frame: dark brown fill, a faint gold outline.
  const ImVec4 fill = vec4_of(Rgba8{24, 19, 12, 255});
  ImGui::PushStyleColor(ImGuiCol_WindowBg, fill);
  ImGui::PushStyleColor(ImGuiCol_TitleBg, fill);
  ImGui::PushStyleColor(ImGuiCol_TitleBgActive, fill);
  ImGui::PushStyleColor(ImGuiCol_Border, vec4_of(faded(4, 0.6f)));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 10.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(16, 16));
  // This colour is meant for the title alone and is popped right after Begin. The other four
  // colours and the three style variables stay until End.
  ImGui::PushStyleColor(ImGuiCol_Text, vec4_of(slot(4)));
  // The title's font is pushed around Begin; the draw lists of both windows are put right after it.
  ImGuiWindow* outer = ImGui::GetCurrentWindowRead();
  push_font(gui, kProportional, 11.0f);
  const bool shown = ImGui::Begin(
      "MOVE PRESET", &open,
      ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
  ImGui::PopFont();
  // push_font put the font's texture on the outer window's draw list, while PopFont took one off
  // the new window's list, as Begin had changed the current window. Taking one off the outer list
  // and putting one back on the new list evens out both; otherwise their texture stacks would no
  // longer match.
  if (outer) outer->DrawList->PopTextureID();
  ImGui::GetWindowDrawList()->PushTextureID(ImGui::GetIO().Fonts->TexID);
  ImGui::PopStyleColor();
  if (shown) {
    // Done in every frame, so a click on the page behind cannot hide the question.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    label(gui, move_conflict_text(file_name, folder), 9.5f, slot(8));
    label(gui, "Overwrite it with the dragged preset?", 9.0f, slot(14));
    add_space(6);
    if (hint_label(gui, "OVERWRITE", true, slot(8)).clicked) {
      move_preset_file(host, conflict.source, conflict.destination);
      lib.move_conflict.reset();
    }
    ImGui::SameLine();
    if (hint_label(gui, "CANCEL", false, slot(4)).clicked) lib.move_conflict.reset();
  }
  // End has to be called even when Begin returned false, as for a window that is fully clipped.
  ImGui::End();
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(4);
  // The title bar's close button counts as CANCEL: the conflict is dropped and the file stays
  // where it is.
  if (!open) lib.move_conflict.reset();
}

}  // namespace

// Forgets what was cached about a file whose content has changed. The keys are turned back into
// paths and compared by components, so another spelling such as a doubled separator is still
// found. The selection's metadata and picture are taken again only when it is this file.
void preset_file_rewritten(LibraryState& lib, const fs::path& path) {
  std::erase_if(lib.thumbnails, [&](const auto& cell) { return fs::path(cell.first).compare(path) == 0; });
  if (same_path(lib.selected_path, path)) {
    take_selected_meta(lib);
    lib.thumb_cache.reset();
  }
}

// Makes a freshly saved file the loaded preset, with no unsaved edits, and has the library list it
// again. The stem has to be taken before the path is moved from.
void adopt_saved_preset(GuiState& s, std::filesystem::path saved) {
  s.library.drop_caches();
  preset_file_rewritten(s.library, saved);
  s.loaded_preset_stem = file_stem_text(saved);
  s.loaded_preset_path = std::move(saved);
  s.unsaved_edits = false;
}

// Used both for a plain drop and for a confirmed overwrite. If the move fails, nothing else
// changes. Otherwise the loaded path follows when it was the moved file, and the listings are
// dropped so that the entry shows up in its new group.
void move_preset_file(LibraryPageHost& host, const fs::path& source, const fs::path& destination) {
  if (!files::move_preset_files(source, destination)) return;
  if (host.loaded_path && host.loaded_path->compare(source) == 0) host.loaded_path = destination;
  host.library.drop_caches();
}

void preset_editor_panel(GuiContext& gui, LibraryPageHost& host, ImRect area) {
  LibraryState& lib = host.library;
  ImGui::SetCursorScreenPos(area.Min);
  constexpr ImGuiWindowFlags kPage = ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                                     ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoSavedSettings;
  // EndChild is due even when BeginChild returns false. In such a frame nothing further runs, so
  // waiting saves and requests are left for the next visible one.
  if (!ImGui::BeginChild("##bibliotheca_page", area.GetSize(), false, kPage)) {
    ImGui::EndChild();
    return;
  }
  // 1–3: tab row, search row, groups.
  library_tabs(gui, host, area.Max.x);
  add_space(3);
  library_search_field(gui, lib.query);
  add_space(4);
  // Taken after the search field has been drawn, so text typed in this frame already filters this
  // frame's groups.
  const std::string lower_query = to_lower(lib.query);
  // The packages are verified on a worker at the editor's first open: until it is done they show as
  // being checked, and the listings are read again once it is, with what it installed or removed.
  const bool checking = packages::package_sync_waiting();
  // True only in the one frame where checking turns from on to off, so the caches are dropped
  // once. It has to come before build_library_groups, which would otherwise still work from the
  // old listing.
  if (lib.packages_checking && !checking) lib.drop_caches();
  lib.packages_checking = checking;
  if (checking) {
    label(gui, "checking", 8.0f, slot(9));
    report_item(gui, "library_packages_checking", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
    gui.request_repaint_after(0.1);
  }
  const BuiltGroups built = build_library_groups(lib, host.prefs.show_v1_presets, lower_query);
  // The window draws no frame without input: a listing read on a worker shows as soon as it is done.
  if (built.building) gui.request_repaint_after(0.05);

  // 4–8: the browser rectangle with its two columns.
  ImGui::PushClipRect(ImVec2(area.Min.x - 2, area.Min.y - 2), ImVec2(area.Max.x + 2, area.Max.y + 2), true);
  // The form needs more room below the columns than the strip. With 500 px left the columns get
  // 404 px above the strip and 265 px above the form, and never less than 60.
  const float reserve = lib.meta_edit ? 235.0f : 96.0f;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  const float height = std::max(ImGui::GetContentRegionAvail().y - reserve, 60.0f);
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  // The line runs in the 8 px gap between the group column, which ends at 96, and the preset
  // column, which starts at 104.
  dl.AddLine(ImVec2(origin.x + 100.5f, origin.y + 2), ImVec2(origin.x + 100.5f, origin.y + height - 2),
             slot(15).packed(), 1.0f);
  report_item(gui, "library_browser", ImRect(origin, ImVec2(origin.x + width, origin.y + height)));

  // Starts empty in each frame, so a request is carried out once and does not linger.
  LibraryRequests requests;
  ImGui::SetCursorScreenPos(origin);
  if (ImGui::BeginChild("##library_groups", ImVec2(96, height), false, ImGuiWindowFlags_NoBackground)) {
    library_folder_list(gui, host, built.groups, built.selected);
  }
  // Outside the if, because ImGui wants EndChild for every BeginChild, whatever it returned.
  ImGui::EndChild();
  ImGui::SetCursorScreenPos(ImVec2(origin.x + 104, origin.y));
  if (ImGui::BeginChild("##library_presets", ImVec2(std::max(width - 104, 1.0f), height), false,
                        ImGuiWindowFlags_NoBackground)) {
    library_view(gui, host, built, requests);
  }
  ImGui::EndChild();
  ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + height));
  ImGui::Dummy(ImVec2(width, 0));

  // 9–12: the details strip or the form.
  add_space(4);
  separator_line_with(6.0f);
  if (!lib.meta_edit) {
    if (!lib.selected_path) {
      label(gui, kHintText, 8.5f, slot(14));
    } else {
      // Has to run before the strip, which only draws the picture it finds in thumb_cache and the
      // metadata taken so far.
      update_thumb_cache(gui, lib);
      preset_details_strip(gui, lib, requests);
    }
  } else {
    const EditOutcome outcome = edit_form(gui, lib, *lib.meta_edit);
    apply_edit_outcome(host, outcome);
  }
  // Runs after the form is drawn, because it may close the form. It runs without an open form as
  // well, so a save whose form is gone is still taken in.
  take_meta_edit_save(gui, host);
  ImGui::PopClipRect();
  drag_feedback(gui);
  ImGui::EndChild();

  // 13–14.
  handle_requests(gui, host, requests);
  // Drawn after the page's child has ended, so it is a window of its own, and after the groups, so
  // a conflict from a drop in this frame is asked about at once.
  move_preset_window(gui, host);
}

}  // namespace qlr
