#pragma once
// META key overrides on the editor side. A key in the patch's custom_keys plays its own four oscillator
// records instead of the QUICK set. These operations load the records the panels edit for the selected
// key, tell whether one setting group of the selected key differs from QUICK, reset a group, one
// oscillator or a whole key back to QUICK, and keep the audio thread's copy in step with one message
// each. Single settings are edited through apply_gui_quick_change.
//
// Everything here is [main-thread], under the editor state's lock.

#include <cstdint>
#include <vector>

#include "core/engine_messages.hpp"
#include "gui/state/gui_state.hpp"
#include "state/osc_config.hpp"

namespace qlr {

/// One group of oscillator settings: what a META gem tests and resets. It travels as the small value of
/// a kind-28 change.
enum class OverrideField : uint8_t {
  Enabled = 0,
  Gain = 1,
  Pan = 2,
  Phase = 3,
  PhaseTarget = 4,
  Delay = 5,  // delay, delay_r and delay_linked
  Octave = 6,
  FineTuning = 7,
  PitchOffset = 8,
  FrequencyOverride = 9,
  FollowTarget = 10,
  FollowMode = 11,
  Ratio = 12,  // ratio_num and ratio_den
  Math = 13,   // math_op and math_constant
  BweDelta = 14,
  Wavetable = 15,
  CymaticsSource = 16,
};

/// Whether the two records differ on the group's settings; floats compare as numbers (NaN differs).
bool group_differs(const OscConfig& a, const OscConfig& b, OverrideField field);

/// Field-by-field equality; floats compare as numbers (NaN never equal, 0.0 equals -0.0).
bool osc_config_eq(const OscConfig& a, const OscConfig& b);

/// Refills working_osc for selected_key: from its override (QUICK where it has none) while META
/// editing, else the QUICK set.
void refresh_working_osc(GuiState& state, bool fixed_mode, bool meta_mode);

/// Selects the key and refreshes working_osc. Sends nothing, sets no flag.
void load_working_osc_block(GuiState& state, uint8_t key, bool fixed_mode, bool meta_mode);

/// Whether the group of working_osc[osc] differs from QUICK; false for osc above 3.
bool differs_from_quick(const GuiState& state, uint64_t osc, OverrideField field);

/// Copies the group from QUICK into working_osc[osc] and into the selected key's override when it has
/// one, asks the engine to do the same (SetKey, kind 28) and flags the patch as changed, to be captured
/// as an undo step and unsaved.
void reset_to_quick(GuiState& state, uint64_t osc, OverrideField field, core::EngineMessageSender& messages);

/// Puts the QUICK record of drawer_osc into the selected key's override; an override left equal to
/// QUICK in all four records is removed (ClearKey), else the key's records are sent (SetKeyAll).
void set_key_osc_override(GuiState& state, core::EngineMessageSender& messages, bool fixed_mode, bool meta_mode);

/// Removes the key's whole override (ClearKey); a key without one changes nothing.
void clear_key_override(GuiState& state, uint8_t key, core::EngineMessageSender& messages, bool fixed_mode,
                        bool meta_mode);

/// The keys, ascending, whose record for osc differs from reference (osc_config_eq).
std::vector<uint8_t> keys_with_osc_override(const CustomKeys& keys, uint64_t osc, const OscConfig& reference);

}  // namespace qlr
