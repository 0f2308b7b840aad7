/*
 * Writes single oscillator settings into a record, and copies groups of settings from the QUICK
 * record back into a key's record. apply_quick_change decodes the compact QuickChange payload by
 * kind, and reset_override_group picks fields by a separate group number. Both work on the records
 * passed in and keep no state of their own.
 */
#include "engine/quick_change.hpp"

#include "common/numeric.hpp"

namespace qlr::engine {

void apply_quick_change(const QuickChange& c, OscConfig& o) noexcept {
  const float f = c.float_value();
  const bool on = c.small != 0;
  // The case numbers are the values of QuickKind, so the two must change together.
  switch (c.kind) {
    case 1:
      o.gain = f;
      break;
    case 2:
      o.pan = f;
      break;
    case 3:
      o.phase = f;
      break;
    case 4:
      o.phase_target = static_cast<ChannelTarget>(c.small);
      break;
    case 5:
      o.delay = f;
      break;
    case 6:
      o.delay_r = f;
      break;
    case 7:
      o.delay_linked = on;
      break;
    case 8:
      // Signed values travel as their 32-bit pattern: -1 is stored as 0xFFFFFFFF and read back as
      // -1.
      o.octave = c.int_value();
      break;
    case 9:
      o.fine_tuning = f;
      break;
    case 10:
      o.pitch_offset = f;
      break;
    case 11:
      // index tells whether a frequency is present, so an override of 0.0 Hz stays distinct from
      // none.
      if (c.index != 0) {
        o.frequency_override = std::bit_cast<double>(c.extra);
      } else {
        o.frequency_override.reset();
      }
      break;
    case 12:
      o.fixed = on;
      break;
    case 13:
      o.follow.target = c.int_value();
      break;
    case 14:
      o.follow.mode = static_cast<FollowMode>(c.small);
      break;
    case 15:
      o.follow.ratio_num = c.value;
      o.follow.ratio_den = static_cast<std::uint32_t>(c.index);
      break;
    case 16:
      o.follow.math_op = static_cast<MathOp>(c.small);
      // The constant needs 64 bits, which value cannot hold, so it travels in index.
      o.follow.math_constant = std::bit_cast<double>(c.index);
      break;
    case 17:
      o.follow.bwe_delta_hz = f;
      break;
    case 18:
      o.wavetable_idx = c.value;
      break;
    case 19:
      o.cymatics_source = static_cast<CymaticsSource>(c.small);
      break;
    case 20:
      // Keeps the count within 1 to 7: 0 becomes 1 and 12 becomes 7.
      o.unison_voices = c.value == 0 ? 1 : (c.value > 7 ? 7 : c.value);
      break;
    case 21:
      o.unison_detune = safe_clamp(f, 0.0f, 50.0f);
      break;
    case 22:
      o.unison_spread = safe_clamp(f, 0.0f, 1.0f);
      break;
    case 23:
      o.wt_pos = safe_clamp(f, 0.0f, 1.0f);
      break;
    case 24:
      // A source index past the array is dropped, while a mode above 3 is stored as 3.
      if (c.index < OSC_COUNT) o.osc_mod_mode[c.index] = c.small > 3 ? 3 : c.small;
      break;
    case 25:
      if (c.index < OSC_COUNT) o.osc_mod_amount[c.index] = safe_clamp(f, -1.0f, 1.0f);
      break;
    case 26:
      o.osc_mod_bypass = on;
      break;
    case 27:
      o.env_src = c.small > 3 ? 3 : c.small;
      break;
    // Needs its own case: in the default branch, a change with small at 0 would switch the
    // oscillator off.
    case 28:
      break;
    default:
      o.enabled = on;
      break;
  }
}

void reset_override_group(OscConfig& key_record, const OscConfig& quick, std::uint8_t group) noexcept {
  // Group numbers are not QuickKind values: octave is group 6 here but kind 8 above. Fields
  // without a group, such as the unison settings, keep the key's own values.
  switch (group) {
    case 0:
      key_record.enabled = quick.enabled;
      break;
    case 1:
      key_record.gain = quick.gain;
      break;
    case 2:
      key_record.pan = quick.pan;
      break;
    case 3:
      key_record.phase = quick.phase;
      break;
    case 4:
      key_record.phase_target = quick.phase_target;
      break;
    case 5:
      // The link switch goes with both delay times, so the key cannot end up with a mix of old and
      // new delay settings.
      key_record.delay = quick.delay;
      key_record.delay_r = quick.delay_r;
      key_record.delay_linked = quick.delay_linked;
      break;
    case 6:
      key_record.octave = quick.octave;
      break;
    case 7:
      key_record.fine_tuning = quick.fine_tuning;
      break;
    case 8:
      key_record.pitch_offset = quick.pitch_offset;
      break;
    case 9:
      // An empty QUICK value clears the key's own frequency as well.
      key_record.frequency_override = quick.frequency_override;
      break;
    case 10:
      key_record.follow.target = quick.follow.target;
      break;
    case 11:
      key_record.follow.mode = quick.follow.mode;
      break;
    case 12:
      key_record.follow.ratio_num = quick.follow.ratio_num;
      key_record.follow.ratio_den = quick.follow.ratio_den;
      break;
    case 13:
      key_record.follow.math_op = quick.follow.math_op;
      key_record.follow.math_constant = quick.follow.math_constant;
      break;
    case 14:
      key_record.follow.bwe_delta_hz = quick.follow.bwe_delta_hz;
      break;
    case 15:
      key_record.wavetable_idx = quick.wavetable_idx;
      break;
    case 16:
      key_record.cymatics_source = quick.cymatics_source;
      break;
    default:
      break;
  }
}

}  // namespace qlr::engine
