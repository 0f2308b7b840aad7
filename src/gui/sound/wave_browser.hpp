#pragma once
// The wave browsers: the oscillator's popup under its wave name (basic shapes, the user's folder tree,
// the installed packages, with a search field) and the LFO page's wave list (basic shapes, the chaos
// generators and the same library). One click gives the entry to the oscillator or the LFO; library
// files load on a worker thread. [main-thread]

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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

/// What the LFO list needs besides the filter.
struct LfoLibraryContext {
  GuiState& state;
  core::EngineMessageSender& messages;
  SynthParams& params;
  framework::ParamGestures& gestures;
  std::shared_ptr<SynthParams> shared;  // for loads; may be empty
  std::uint8_t lfo = 0;                 // 0..2
};

/// Rows SINE..S&H (shape 0..4) and DRUNK, PERLIN, LORENZ (modes 1..3).
struct LfoFixedRow {
  std::string_view text;
  std::uint8_t value;
};
extern const std::array<LfoFixedRow, 5> kLfoShapeRows;
extern const std::array<LfoFixedRow, 3> kLfoChaosRows;

/// Chooses a basic shape (through the host, leaving any other mode) or a chaos mode, as a click does.
void lfo_choose_shape(const LfoLibraryContext& lfo, std::uint8_t shape);
void lfo_choose_chaos(const LfoLibraryContext& lfo, std::uint8_t mode);

void lfo_wave_library(GuiContext& gui, const LfoLibraryContext& lfo, std::string_view filter, bool& chosen);
void lfo_wave_folder_tree(GuiContext& gui, const FolderNode& node, std::string_view filter, bool wavetable_mode,
                          const std::optional<std::string>& stored_name, std::optional<std::filesystem::path>& picked);
void lfo_pack_wave_rows(GuiContext& gui, const WavePackListing& pack, std::string_view filter,
                        std::optional<WavePick>& pick);
/// Loads a wave file into the LFO's own slot on a worker and records the load as pending; when the
/// samples have arrived the editor switches the LFO to mode 4. `ref` is the package reference to store
/// (a plain file stores its portable path).
void start_lfo_wave_load(GuiState& state, const std::shared_ptr<SynthParams>& shared, std::uint8_t lfo,
                         const std::filesystem::path& path, const std::optional<std::string>& ref);

/// The LFO page's popup body: search row, the list in its scroll area, and the hint.
bool lfo_wave_browser_panel(GuiContext& gui, const LfoLibraryContext& lfo);

}  // namespace qlr
