#pragma once
// The Codex's Tabulæ tab: the tuning tables page in its scroll area (the root row, LOADED PER OSC,
// TABVLA VIVA, BIBLIOTHECA TABVLARVM, YOUR TABLES, COMPOSE) and, at the tab's bottom, the panel that
// applies the table picked in BIBLIOTHECA or YOUR TABLES.
//
// The widgets are [main-thread]; the texts they show are built by the pure helpers below.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/engine_messages.hpp"
#include "framework/editor/gui_context.hpp"
#include "gui/state/gui_state.hpp"
#include "gui/state/panel_context.hpp"
#include "gui/tuning/tuning_state.hpp"

namespace qlr {

/// One collapsible section of the tuning pages: its identity is the salt "tabvlae_section" with the
/// fixed title, so a header whose text changes keeps its open state; `forced` overrides the remembered
/// state in this frame.
struct SectionResponse {
  bool open = false;
  ImRect header;
};
SectionResponse show_collapsing_section(GuiContext& gui, std::string_view title, std::string_view text,
                                        bool default_open, std::optional<bool> forced);

/// Scales the colours of the vertices added since vertex `first` (premultiplied: all four bytes,
/// rounded): a chip drawn with its own colours, faded.
void fade_vertices(ImDrawList& dl, int first, float factor);

/// "TABVLA VIVA · I tabvla", "TABVLA VIVA · IV tabvlae".
std::string live_tables_header(std::size_t count);

/// The scale's two description lines in the apply panel.
std::string scale_summary_line(const Scale& scale);
std::string scale_cents_line(const Scale& scale);
/// The map's two lines.
std::string map_summary_line(const TuningMap& map);
std::string map_root_line(const TuningMap& map);

/// The Scala status of a live table: its text, whether it is dimmed, and its hover text.
struct ScalaStatus {
  std::string text;
  bool dimmed = false;
  std::string hover;
};
ScalaStatus scala_status(const LiveTableInfo& table);

/// Why a shape cannot be composed ("all keys equal — no scale", "key k is degenerate …"); empty for
/// the shapes that can.
std::string no_scale_reason(const KeyTableShape& shape);

/// The live table that oscillator `osc` belongs to, or null.
const LiveTableInfo* live_table_of(const std::vector<LiveTableInfo>& tables, std::size_t osc);

/// The export dialog of a live table belongs to the tuning room's work, which is not here yet: this
/// stand-in opens nothing.
void open_tuning_export(GuiState& state, const LiveTableInfo& table, ImVec2 anchor);

/// CREATE: writes "<n>-EDO.scl" (n at least 2) into the Scales folder and drops the listing; returns
/// the written path, nothing when there is no folder or the write failed.
std::optional<std::filesystem::path> create_edo_file(GuiState& state, std::uint32_t steps);

/// The file and text EXPORT .SCL / .TUN writes for the table; nothing when there is no Scales folder
/// or the table is a map asked for as a scale.
struct SelectedExport {
  std::filesystem::path path;
  std::string text;
};
std::optional<SelectedExport> selected_export(const GuiState& state, const SelectedTable& table, bool as_tun);

/// EXPORT .SCL / .TUN of the selected table into the Scales folder (with the notice); returns the path.
/// A file already there is replaced only with `overwrite` (the user answered OVERWRITE…): else
/// nothing is written, the notice says so, the page keeps the refusal for its question and nothing is
/// returned.
std::optional<std::filesystem::path> export_selected(GuiState& state, double time, const SelectedTable& table,
                                                     bool as_tun, bool overwrite = false);

/// The selected table: the built-in row, else the YOUR TABLES file (read again only when it changed);
/// nothing when neither is selected or the file cannot be read.
const SelectedTable* resolve_selected_table(GuiState& state);

/// Applies a built-in row (double-click): the mask becomes all four, the scale laid from the root.
void apply_builtin_row(GuiState& state, core::EngineMessageSender* messages, std::size_t row);
/// Applies a library file (double-click): the mask becomes all four; false when the file cannot be read.
bool apply_library_file(GuiState& state, core::EngineMessageSender* messages, const std::filesystem::path& path);
/// JUST → ROOT: the built-in 5-limit just scale from the root, to the mask or all four when empty.
void just_to_root(GuiState& state, core::EngineMessageSender* messages);
/// SET TVNING of the selected table on the mask; nothing with an empty mask.
void set_tuning(GuiState& state, core::EngineMessageSender* messages, const SelectedTable& table);

/// The sections and the apply panel.
void osc_table_inspector(GuiContext& gui, GuiState& state, const std::vector<LiveTableInfo>& tables);
void live_tables_section(GuiContext& gui, const std::vector<LiveTableInfo>& tables, GuiState& state);
void builtin_tables_list(GuiContext& gui, GuiState& state, core::EngineMessageSender* messages);
void scale_library_list(GuiContext& gui, GuiState& state, bool& delete_click_taken,
                        core::EngineMessageSender* messages);
void compose_section(GuiContext& gui, GuiState& state);
/// The apply panel's body; returns whether it showed a selected table.
bool table_apply_section(GuiContext& gui, GuiState& state, core::EngineMessageSender* messages);

/// The page inside its scroll area.
void tuning_tables_page(GuiContext& gui, GuiState& state, core::EngineMessageSender* messages,
                        bool& delete_click_taken);

/// The whole tab in the Codex region below the tabs: the page, the apply panel at the bottom, the
/// disarming of a pending delete by a click elsewhere or Escape, and the one-frame sections request.
void tabulae_tab(GuiContext& gui, GuiState& state, const PanelContext& context, ImRect region);

}  // namespace qlr
