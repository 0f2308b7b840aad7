/*
 * Applies one oscillator edit from the interface to the editor's state, the engine and, for QUICK
 * edits, the host. The change goes into working_osc first, and the resulting oscillator is copied
 * whole into patch.quick or the selected key's custom set, as meta_editing decides. The engine
 * receives the change itself, not the resulting oscillator.
 */
#include "gui/widgets/osc_edit.hpp"

#include <bit>

#include "state/quillora_state.hpp"

namespace qlr {

using engine::QuickChange;
using engine::QuickKind;

namespace {

constexpr uint64_t kLastOsc = OSC_COUNT - 1;

float float_report(framework::FloatParam& p, float plain) { return p.preview_normalized(plain); }

}  // namespace

// working_osc[osc] must already hold the oscillator of the set being edited, because all of it,
// not just the changed field, overwrites the stored one.
void apply_gui_quick_change(GuiState& state, uint64_t osc, const QuickChange& change,
                            core::EngineMessageSender& messages, bool fixed_mode, bool meta_mode) {
  // Tested at full width, before the cast to size_t could shorten a large value into a valid
  // index.
  if (osc > kLastOsc) return;
  const auto n = static_cast<size_t>(osc);
  engine::apply_quick_change(change, state.working_osc[n]);
  state.patch_changed = true;
  state.unsaved_edits = true;
  if (meta_editing(fixed_mode, meta_mode)) {
    const uint8_t key = state.selected_key;
    // Only a key without an entry receives a copy of the whole QUICK set, so its other oscillators
    // start from there; an existing entry keeps its own.
    auto [entry, inserted] = state.patch.custom_keys.try_emplace(key, state.patch.quick);
    entry->second[n] = state.working_osc[n];
    push_engine_message(messages, engine::msg::SetKey{osc, key, change});
  } else {
    state.patch.quick[n] = state.working_osc[n];
    push_engine_message(messages, engine::msg::SetQuick{osc, change});
  }
}

// The report points into g, so g must outlive it. Kinds not listed have no report.
std::optional<HostParamReport> host_param_report(const QuickChange& c, OscParams& g) {
  switch (static_cast<QuickKind>(c.kind)) {
    case QuickKind::kEnabled:
      return HostParamReport{&g.on, c.small != 0 ? 1.0f : 0.0f};
    case QuickKind::kGain:
      return HostParamReport{&g.gain, float_report(g.gain, c.float_value())};
    case QuickKind::kPan:
      return HostParamReport{&g.pan, float_report(g.pan, c.float_value())};
    case QuickKind::kPhase:
      return HostParamReport{&g.phase, float_report(g.phase, c.float_value())};
    case QuickKind::kDelay:
      return HostParamReport{&g.wave_delay, float_report(g.wave_delay, c.float_value())};
    case QuickKind::kOctave:
      return HostParamReport{&g.octave, g.octave.preview_normalized(c.int_value())};
    case QuickKind::kFineTuning:
      return HostParamReport{&g.fine, float_report(g.fine, c.float_value())};
    case QuickKind::kPitchOffset:
      return HostParamReport{&g.offset, float_report(g.offset, c.float_value())};
    case QuickKind::kFrequencyOverride:
      // A change with index 0 carries no frequency to report.
      if (c.index == 0) return std::nullopt;
      // The frequency travels as the bits of a double in extra, not in value like the other kinds.
      return HostParamReport{&g.freq, float_report(g.freq, static_cast<float>(std::bit_cast<double>(c.extra)))};
    case QuickKind::kUnisonVoices: {
      // Limits the count to 1..7 while still unsigned: 0 becomes 1 and 12 becomes 7, and a huge
      // value cannot turn negative in the cast.
      const uint32_t voices = c.value == 0 ? 1 : (c.value > 7 ? 7 : c.value);
      return HostParamReport{&g.unison_voices, g.unison_voices.preview_normalized(static_cast<int32_t>(voices))};
    }
    case QuickKind::kUnisonDetune:
      return HostParamReport{&g.unison_detune, float_report(g.unison_detune, c.float_value())};
    case QuickKind::kUnisonSpread:
      return HostParamReport{&g.unison_spread, float_report(g.unison_spread, c.float_value())};
    case QuickKind::kWtPos:
      return HostParamReport{&g.morph, float_report(g.morph, c.float_value())};
    default:
      return std::nullopt;
  }
}

void apply_gui_quick_change_with_host(GuiState& state, uint64_t osc, const QuickChange& change,
                                      core::EngineMessageSender& messages, bool fixed_mode, bool meta_mode,
                                      framework::ParamGestures& gestures, SynthParams& params) {
  // Runs before the check below, so key edits still reach the state and the engine although the
  // host hears nothing of them.
  apply_gui_quick_change(state, osc, change, messages, fixed_mode, meta_mode);
  // The host parameters mirror the QUICK set only.
  if (osc > kLastOsc || meta_editing(fixed_mode, meta_mode)) return;
  if (auto report = host_param_report(change, params.oscillators[static_cast<size_t>(osc)])) {
    gestures.set_in_one_gesture(*report->param, report->normalized);
  }
}

}  // namespace qlr
