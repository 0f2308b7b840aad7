#pragma once
// Choosing an oscillator's wave: the selector row ("<", the name box that opens the wave browser, ">"),
// the compact arrow pair, stepping through the combined list (the five basic shapes, then every
// library wave), giving a library wave to an oscillator through a custom slot, and the category and
// position text of the wave on show. [main-thread]

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/editor/gui_context.hpp"
#include "gui/sound/row_context.hpp"
#include "gui/sound/wave_library.hpp"
#include "gui/sound/wave_lookup.hpp"

namespace qlr {

/// The wheel's points per notch of the wheel.
inline constexpr float kWheelPointsPerLine = 24.0f;

/// Position of a basic shape in the combined list (SINE, SAW, SQUARE, TRIANGLE, NOISE), or nothing.
std::optional<std::size_t> basic_shape_position(std::uint32_t kind);
/// The wave kind at a basic position 0..4.
std::uint32_t basic_shape_at(std::size_t position);

/// The combined-list position a step goes to, from the current position (nothing: not in the list)
/// over n library waves.
std::size_t step_target(std::optional<std::size_t> position, int step, std::size_t library_size);

/// The current position of an oscillator's wave in the combined list over the flat list.
std::optional<std::size_t> wave_position(const GuiState& state, std::uint64_t osc,
                                         const std::vector<WaveListingEntry>& list, const WaveRefRoots& roots);

/// One step (-1 or +1) of an oscillator's wave through the combined list.
void step_osc_wave(const RowContext& row, int step);

/// Starts a detached thread; false (and nothing runs) when it cannot be started.
bool start_detached(std::function<void()> body);

/// Gives a library wave to the row's oscillator: switches to a slot already holding it, or loads it
/// into the chosen slot on a worker thread (the next generation switches the oscillator), or, with no
/// free slot, leaves the status line's message.
void wave_load_thread(const RowContext& row, const std::filesystem::path& path, const std::optional<std::string>& ref);

/// Drops the pending records of wave loads whose worker ended without storing anything, so that the next
/// generation does not switch an oscillator to a stale slot or an LFO to its wavetable.
void settle_wave_loads(GuiState& state);

/// What wave_slot_folder finds for a wave kind.
struct SlotFolder {
  enum class Kind { NotCustom, NoFolder, Folder } kind = Kind::NotCustom;
  std::filesystem::path folder;  // for Folder; possibly empty
};
/// The library folder of a custom slot's stored reference. A stored path that is absolute or climbs
/// out with ".." has no folder.
SlotFolder wave_slot_folder(const GuiState& state, std::uint32_t kind);

/// The ".wav" file names of a library folder F (the Wavetables folder and the factory content, with
/// and without the leading FACTORY folder), without duplicates, by lower-cased name.
std::vector<std::string> wave_category_names(const std::filesystem::path& folder, const WaveRefRoots& roots);

/// "BASIC SHAPES · 2/5", "PADS/WARM · 3/12" or "WAVETABLES · 1/4"; nothing for a wave outside the
/// library.
std::optional<std::string> wave_category_position(GuiState& state, std::uint64_t osc, const WaveRefRoots& roots);
std::optional<std::string> wave_category_position(GuiState& state, std::uint64_t osc);

/// The name box's text and whether it shows in orange.
struct WaveNameBox {
  std::string text;
  bool orange = false;
  bool missing = false;
};
WaveNameBox wave_name_box(const GuiState& state, std::uint32_t kind);
/// The name box's tooltip.
std::string wave_name_tooltip(const std::optional<std::string>& missing_package,
                              const std::optional<std::string>& category, std::string_view maker_url);

/// The selector row. A step from its arrows or the wheel is written into `step`.
void wave_browser_popup(GuiContext& gui, const RowContext& row, std::optional<int>& step,
                        const std::optional<std::string>& category);
/// The compact pair "<" ">" at the cursor, 2 points apart; steps at once. Its width lets a host
/// right-align it.
void wave_step_arrows(GuiContext& gui, const RowContext& row);
float wave_step_arrows_width();

}  // namespace qlr
