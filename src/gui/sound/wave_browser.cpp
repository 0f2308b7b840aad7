/*
 * Draws the wave library as Dear ImGui rows and turns a click into a change on the oscillator.
 * osc_wave_browser_popup draws the search field, lower-cases its text once and hands that filter
 * to osc_wave_library, which lists the basic shapes, the user's tree and the packages in that
 * order. The row functions below it do not load anything: they write the clicked entry into an
 * optional passed by reference, and osc_wave_library starts the load after the rows are drawn.
 * Filters must arrive in lower case, because the matching functions lower-case the names and not
 * the filter.
 */
#include "gui/sound/wave_browser.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "common/lower_case.hpp"
#include "common/utf8.hpp"
#include "workers/file_workers.hpp"
#include "gui/sound/osc_rows.hpp"
#include "gui/sound/wave_kinds.hpp"
#include "gui/sound/wave_selector.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/text.hpp"
#include "packages/content_refs.hpp"
#include "params/choices.hpp"

namespace qlr {

namespace fs = std::filesystem;
using engine::QuickChange;
using engine::QuickKind;

namespace {

// A title match is enough to show the package; osc_pack_wave_rows still tests the wave names one
// by one. The title is tried first, so the waves are walked only when it does not match.
bool pack_matches(const WavePackListing& p, std::string_view filter) {
  if (filter.empty() || to_lower(p.title).find(filter) != std::string::npos) return true;
  for (const PackWave& w : p.waves) {
    if (name_matches(w.name, filter)) return true;
  }
  return false;
}

}  // namespace

bool library_section(GuiContext& gui, std::string_view header, std::string_view id, bool filtering) {
  push_font(gui, kProportional, 9.5f);
  ImGui::PushStyleColor(ImGuiCol_Text, vec4_of(palette_colour(4)));
  ImGui::PushID(id.data(), id.data() + id.size());
  if (filtering) {
    ImGui::PushID("searching");
    ImGui::SetNextItemOpen(true, ImGuiCond_Always);
  }
  // ImGui hides what follows "##" but still hashes it into the item's identity.
  const std::string label = std::string(header) + "##section";
  // An open node pushes its own id, so the pops below take that one off first and leave the id
  // pushed from `id` on the stack. The caller's TreePop removes it, which is why TreePop must
  // follow a true result and must not follow a false one. The rows inside therefore have the same
  // identity with and without a search.
  const bool open = ImGui::TreeNodeEx(label.c_str(), ImGuiTreeNodeFlags_SpanAvailWidth);
  report_item(gui, header, ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  if (filtering) ImGui::PopID();
  ImGui::PopID();
  ImGui::PopStyleColor();
  ImGui::PopFont();
  return open;
}

void folder_tree_rows(GuiContext& gui, const FolderNode& node, std::string_view filter, std::string_view prefix,
                      const std::function<bool(const FolderWave&)>& selected, std::optional<fs::path>& picked) {
  for (const FolderWave& w : node.waves) {
    if (!name_matches(w.name, filter)) continue;
    // library_row builds its identity from the shown text, and two long names can shorten to the
    // same text. The path keeps such rows apart.
    ImGui::PushID(w.path.c_str());
    // An empty `selected` function means no row is highlighted; the test before the call matters
    // because calling an empty std::function throws.
    if (library_row(gui, library_row_text(w.name), selected && selected(w), palette_colour(4))) picked = w.path;
    if (ImGui::IsItemHovered()) show_tooltip(gui, w.name);
    ImGui::PopID();
  }
  for (const FolderNode& sub : node.subfolders) {
    // folder_tree_matches looks at wave names, not folder names, so a folder whose own name
    // matches stays hidden unless a wave below it matches too.
    if (!filter.empty() && !folder_tree_matches(sub, filter)) continue;
    // The full path in the id lets two folders of the same name open and close independently. A
    // closed folder is not descended into, so its rows cost nothing.
    if (library_section(gui, sub.name, std::string(prefix) + utf8_lossy(sub.path.string()), !filter.empty())) {
      folder_tree_rows(gui, sub, filter, prefix, selected, picked);
      ImGui::TreePop();
    }
  }
}

void pack_sections(GuiContext& gui, const std::vector<WavePackListing>& packs, std::string_view filter,
                   std::string_view prefix, const std::function<void(const WavePackListing&)>& rows) {
  for (const WavePackListing& p : packs) {
    if (!pack_matches(p, filter)) continue;
    // The id is built from the package id and not the title, so packages with equal titles keep
    // separate open states.
    if (library_section(gui, "\u27e1 " + p.title, std::string(prefix) + p.id, !filter.empty())) {
      rows(p);
      ImGui::TreePop();
    }
  }
}

void browser_hint(GuiContext& gui, std::string_view text) {
  add_space(2);
  label(gui, text, 8.0f, palette_colour(14));
}

std::string library_row_text(std::string_view name) {
  // Characters, not bytes: count UTF-8 lead bytes.
  std::size_t chars = 0, cut = name.size();
  for (std::size_t i = 0; i < name.size(); ++i) {
    if ((static_cast<unsigned char>(name[i]) & 0xC0) == 0x80) continue;
    // This is the first byte of the 30th character, so cutting here never splits one. A name of 31
    // characters becomes 29 and the ellipsis, 30 in all; a name of exactly 30 is returned whole.
    if (chars == 29) cut = i;
    ++chars;
  }
  if (chars <= 30) return std::string(name);
  return std::string(name.substr(0, cut)) + "\u2026";
}

void wave_search_row(GuiContext& gui, std::string& search) {
  // Leaves 22 pixels at the right for the clear button, but keeps the field at least 20 wide in a
  // narrow window.
  ImGui::SetNextItemWidth(std::max(20.0f, ImGui::GetContentRegionAvail().x - 22));
  ImGui::InputTextWithHint("##wave_search", "search the library\u2026", &search);
  report_item(gui, "wave_search", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  if (!search.empty()) {
    ImGui::SameLine();
    push_font(gui, kProportional, 10.0f);
    if (ImGui::Button("\u00d7##clear_search")) search.clear();
    ImGui::PopFont();
    report_item(gui, "wave_search_clear", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  }
}

bool library_row(GuiContext& gui, std::string_view text, bool selected, Rgba8 colour) {
  push_font(gui, kProportional, 9.5f);
  // `colour` is used for a selected row only; other rows take the palette's colour 13.
  ImGui::PushStyleColor(ImGuiCol_Text, vec4_of(selected ? colour : palette_colour(13)));
  const std::string id = std::string(text) + "##row";
  const bool clicked = ImGui::Selectable(id.c_str(), selected);
  ImGui::PopStyleColor();
  ImGui::PopFont();
  report_item(gui, text, ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  return clicked;
}

// ---- The oscillator browser ----

bool osc_wave_browser_popup(GuiContext& gui, const RowContext& row) {
  GuiState& s = row.state;
  ImGui::PushItemWidth(240);
  wave_search_row(gui, s.wave_search);
  add_space(4);
  // Read after the search row, so typing or clearing takes effect on the list in the same frame.
  const std::string filter = to_lower(s.wave_search);
  bool chosen = false;
  ImGui::SetNextWindowContentSize(ImVec2(0, 0));
  ImGui::SetNextWindowSizeConstraints(ImVec2(64, 64), ImVec2(240, 320));
  if (ImGui::BeginChild("osc_wave_library", ImVec2(232, 320), false)) {
    osc_wave_library(gui, row, filter, row.osc_config().wavetable_idx, chosen);
  }
  // ImGui wants EndChild after BeginChild even when that returned false, so it stands outside the
  // condition.
  ImGui::EndChild();
  browser_hint(gui, "One click loads the file into the oscillator slot.");
  ImGui::PopItemWidth();
  return chosen;
}

void osc_wave_library(GuiContext& gui, const RowContext& row, std::string_view filter, uint32_t current, bool& chosen) {
  GuiState& s = row.state;
  section_caption(gui, "BASIC SHAPES", palette_colour(14));
  for (const uint32_t kind : {0u, 1u, 2u, 3u, kWaveNoise}) {
    const std::string name = wave_display_name(kind, s.patch);
    if (!name_matches(name, filter)) continue;
    if (library_row(gui, name, current == kind, palette_colour(kind == kWaveNoise ? 8 : 4))) {
      apply_row_change(row, QuickChange::of_int(QuickKind::kWavetable, kind), false);
      chosen = true;
    }
  }
  section_caption(gui, "LIBRARY", palette_colour(14));
  ensure_user_wave_tree(s);
  // A local share of the tree: a refresh that puts another tree into the state cannot free this
  // one while its nodes are in use.
  const std::shared_ptr<FolderNode> tree = s.user_wave_tree;
  std::optional<fs::path> picked;
  if (filter.empty() || folder_tree_matches(*tree, filter)) osc_wave_folder_tree(gui, *tree, filter, picked);
  if (picked) {
    // Waves from the tree carry no package reference, unlike the package waves further down.
    wave_load_thread(row, *picked, std::nullopt);
    chosen = true;
  }
  ensure_pack_wave_listing(s);
  const std::shared_ptr<std::vector<WavePackListing>> packs = s.pack_wave_listing;
  std::optional<WavePick> pick;
  pack_sections(gui, *packs, filter, "wt_pack", [&](const WavePackListing& p) { osc_pack_wave_rows(gui, p, filter, pick); });
  if (pick) {
    wave_load_thread(row, pick->path, pick->pack_ref);
    chosen = true;
  }
}

void osc_wave_folder_tree(GuiContext& gui, const FolderNode& node, std::string_view filter,
                          std::optional<fs::path>& picked) {
  folder_tree_rows(gui, node, filter, "wt_dir", nullptr, picked);
}

void osc_pack_wave_rows(GuiContext& gui, const WavePackListing& pack, std::string_view filter,
                        std::optional<WavePick>& pick) {
  for (const PackWave& w : pack.waves) {
    if (!name_matches(w.name, filter)) continue;
    ImGui::PushID(w.relative_path.c_str());
    if (library_row(gui, library_row_text(w.name), false, palette_colour(13))) {
      // The reference is formed from package id and relative path exactly as in wave_flat_list, so
      // the two describe the same wave alike.
      pick = WavePick{w.path, packages::make_pack_ref(pack.id, w.relative_path)};
    }
    if (ImGui::IsItemHovered()) show_tooltip(gui, w.name + "\nfrom package \u27e1 " + pack.title);
    ImGui::PopID();
  }
}

}  // namespace qlr
