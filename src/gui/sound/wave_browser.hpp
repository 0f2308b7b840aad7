#pragma once
// The wave browsers: the oscillator's popup under its wave name (basic shapes, the user's folder tree,
// the installed packages, with a search field), and the rows, sections and search field that the LFO
// page's wave list uses too. One click gives the entry to the oscillator; library files load on a
// worker thread. [main-thread]

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/editor/gui_context.hpp"
#include "framework/params/param_set.hpp"
#include "gui/sound/row_context.hpp"
#include "gui/sound/wave_library.hpp"
#include "gui/widgets/theme_palette.hpp"

namespace qlr {

/// A name as a browser row shows it: over 30 characters, its first 29 and "…".
std::string library_row_text(std::string_view name);

/// The search field with its "×" button.
void wave_search_row(GuiContext& gui, std::string& search);
/// One selectable row at 9.5 pt; true on a primary click.
bool library_row(GuiContext& gui, std::string_view text, bool selected, Rgba8 colour);

/// A picked library wave.
struct WavePick {
  std::filesystem::path path;
  std::optional<std::string> pack_ref;
};

/// The oscillator browser's body: true in the frame an entry was chosen (the host then closes it).
bool osc_wave_browser_popup(GuiContext& gui, const RowContext& row);
void osc_wave_library(GuiContext& gui, const RowContext& row, std::string_view filter, std::uint32_t current,
                      bool& chosen);
void osc_wave_folder_tree(GuiContext& gui, const FolderNode& node, std::string_view filter,
                          std::optional<std::filesystem::path>& picked);
void osc_pack_wave_rows(GuiContext& gui, const WavePackListing& pack, std::string_view filter,
                        std::optional<WavePick>& pick);

/// The rows both browsers share, the oscillator's and the LFO page's (lfo_wave_list.hpp). A
/// collapsible section with a stable identity: its open state is the user's while nothing is searched;
/// while searching it is forced open under a separate identity, so clearing the search gives the
/// user's state back.
bool library_section(GuiContext& gui, std::string_view header, std::string_view id, bool filtering);
/// One level of the user tree: its matching waves as rows (names over 30 characters shortened, the full
/// name as tooltip), then a section per matching subfolder, identified by the prefix and its path.
void folder_tree_rows(GuiContext& gui, const FolderNode& node, std::string_view filter,
                      std::string_view prefix, const std::function<bool(const FolderWave&)>& selected,
                      std::optional<std::filesystem::path>& picked);
/// The package sections: each package whose title or a wave matches, closed by default, its rows drawn
/// by `rows`.
void pack_sections(GuiContext& gui, const std::vector<WavePackListing>& packs, std::string_view filter,
                   std::string_view prefix, const std::function<void(const WavePackListing&)>& rows);
/// The browser's hint line under its list.
void browser_hint(GuiContext& gui, std::string_view text);

}  // namespace qlr
