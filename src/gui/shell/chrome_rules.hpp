#pragma once
// The decisions of the editor's chrome that need no toolkit: the output meters' scale and colour, the
// margins' inscription, the tour card's strip and dots, the die's candidates, which page of the options
// window exists and which of its actions write the preferences, and the header's and side strip's texts.

#include <array>
#include <filesystem>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "gui/shell/preset_listing.hpp"
#include "gui/state/gui_state.hpp"
#include "gui/state/panel_rules.hpp"
#include "platform/x11/fullscreen_steps.hpp"

namespace qlr::files {
struct PresetFolderNode;
}

namespace qlr {

// ---- Output meters ----

/// The bar's fill, 0..1, on the −60..+6 dB scale; a silent or non-finite level gives 0.
float meter_fraction(float level) noexcept;

/// The palette slot of the bar: 14 (dimmed) while muted, 11 (red) above 0.85, else 7 (teal).
int meter_slot(float fraction, bool muted) noexcept;

// ---- Margin inscription ----

/// One mark of a margin: a seal (a circle of radius 8 with a six-pointed star) centred at `a`, or a
/// pen stroke from `a` to `b` at `strength` of palette slot 6.
struct InscriptionMark {
  bool seal = false;
  ImVec2 a, b;
  float strength = 0.0f;
};

/// The marks of a margin rectangle from a seed (0 counts as 1), the same for the same arguments.
std::vector<InscriptionMark> inscription_marks(ImRect margin, uint32_t seed);

/// Paints the inscription (the left margin uses seed 11, the right one 97).
void margin_inscription(ImDrawList& painter, ImRect margin, uint32_t seed);

/// The seeds of the two margins.
inline constexpr uint32_t kLeftMarginSeed = 11;
inline constexpr uint32_t kRightMarginSeed = 97;

// ---- Tour card ----

/// The bar of a timed step: tour time over 12 s, 0..1.
float tour_progress(double tour_time) noexcept;

/// The lever steps' pulse (a linear factor of gold): 0.25 while paused, else breathing 0.25..0.60.
float tour_pulse(bool paused, double now) noexcept;

/// A step dot's colour: palette slot and linear factor.
struct DotColour {
  int slot;
  float factor;
};
DotColour tour_dot_colour(int dot, int step) noexcept;

inline constexpr std::string_view kTourLeverHint = "do it on the bench \u2014 or NEXT does it for you";
inline constexpr std::string_view kTourPauseHover = "Freezes the tour where it is";
inline constexpr std::string_view kTourExitHover = "Leave the tour (replay it anytime from Options)";
std::string_view tour_pause_label(bool paused) noexcept;
std::string_view tour_next_label(int step) noexcept;
inline constexpr std::string_view kTourExitLabel = "\u2715 EXIT";

// ---- The die ----

/// A folder of the signed collection: a name starting with "★", or "TALVEN", "BASKOLE" or "SOLVANTHE"
/// in any ASCII case.
bool signed_collection_folder(std::string_view name) noexcept;

/// What the die's PICK chooses from: the presets of the signed top-level folders in listing order, or
/// every preset of the tree when there are none there. The flag is 1 for a previous-version file.
std::vector<TreeFile> die_pick_candidates(const files::PresetFolderNode& root);

inline constexpr std::string_view kNothingToPickNote =
    "No presets in the library to pick from \u2014 switch the die to FORGE in Options";

// ---- Options window ----

/// Whether this editor shows the AUDIO & MIDI page: QLR2_STANDALONE is set and this process is the
/// standalone program (a host may have inherited the variable).
bool audio_page_available(const EnvLookup& env);

/// The actions of the options window and whether each writes the preferences file.
enum class OptionsAction : uint8_t {
  ChipOrCheckbox,
  FadeSliderStep,
  FadeSliderEnd,
  AudioChip,
  DeviceCombo,
  VisualRow,
  OpenCloseOrTab,
  ReplayTour,
  CheckNow,
};
constexpr bool options_action_saves(OptionsAction a) noexcept {
  switch (a) {
    case OptionsAction::ChipOrCheckbox:
    case OptionsAction::FadeSliderEnd:
    case OptionsAction::AudioChip:
    case OptionsAction::DeviceCombo:
      return true;
    default:
      return false;
  }
}

// ---- Header and side strip ----

/// The standalone tempo after a drag of (dx, dy) points: right and up raise it by 0.3 BPM a point,
/// kept within 20..300.
float tempo_after_drag(float bpm, float dx, float dy) noexcept;

/// The tempo box's value: two decimals, locale-free.
std::string tempo_text(float bpm);

/// Save's hover text: a new preset when nothing or a previous-version file is loaded, else the
/// overwrite of the loaded one by name.
std::string save_hover_text(const std::optional<std::filesystem::path>& loaded, std::string_view name);

/// The maker symbol's turn, 0..1: one turn every 240 s.
float symbol_turn(double seconds) noexcept;

/// LIMIT's look for the limiter's state and its reduction (dB).
struct LimitLook {
  int text_slot;
  int stroke_slot;
  float stroke_factor;
  float fill_factor;  // of slot 8; 0: slot 2
  std::string hover;
};
LimitLook limit_look(bool limiter_on, float reduction_db);

/// The oscillator cards' title, with the selected key inside META brackets while META editing.
std::string osc_cards_title(bool meta_editing, uint8_t key);

/// A MIDI key's name: C-1 for 0, C4 for 60, G9 for 127.
std::string midi_key_name(uint8_t key);

}  // namespace qlr
