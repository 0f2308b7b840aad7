#pragma once
// The LFO page's wave list: basic shapes, the chaos generators and the oscillators' library (the user's
// folder tree and the installed packages), with a search field. One click gives the entry to the LFO;
// library files load on a worker thread. [main-thread]

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/engine_messages.hpp"
#include "framework/editor/gui_context.hpp"
#include "framework/params/param_set.hpp"
#include "gui/sound/wave_browser.hpp"
#include "gui/state/gui_state.hpp"
#include "params/synth_params.hpp"

namespace qlr {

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
void lfo_wave_folder_tree(GuiContext& gui, const FolderNode& node, std::string_view filter,
                          bool wavetable_mode, const std::optional<std::string>& stored_name,
                          std::optional<std::filesystem::path>& picked);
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
