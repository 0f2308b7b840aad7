/*
 * Copies the bound parameters' current values into one plain record for the engine. The envelope
 * and LFO helpers fill their groups, while the main function resolves what depends on several
 * parameters, such as effect switches combined with the bypass. Choice indices stored as bytes are
 * bounded on the way, and an index out of range falls back to 0.
 */
#include "core/block_settings.hpp"

#include <cstdint>

namespace qlr::core {

namespace {

// Stands in for the tone value when the tone switch is off or the effects are bypassed.
constexpr float NEUTRAL_TONE = 0.5f;
constexpr float DEFAULT_TEMPO = 120.0f;
// These counts are exclusive bounds: 5 shapes admit indices 0 to 4.
constexpr std::size_t LFO_SHAPES = 5;
constexpr std::size_t NOTE_KINDS = 3;
constexpr std::size_t FILTER_KINDS = 12;

// The test comes before the cast because -1 cast directly would become 4294967295.
std::uint32_t at_least_one(std::int32_t v) noexcept { return v < 1 ? 1u : static_cast<std::uint32_t>(v); }

/// An enumeration index as a byte, or 0 when it is not below `count`.
std::uint8_t index_below(const EnumParam& p, std::size_t count) noexcept {
  const std::size_t i = p.index();
  return i < count ? static_cast<std::uint8_t>(i) : 0;
}

// Only the on binding may be null; the others are dereferenced unchecked and have to be bound.
engine::EnvelopeControls read_envelope(const EnvelopeParamBindings& b) noexcept {
  engine::EnvelopeControls c;
  c.attack = b.attack->value();
  c.decay = b.decay->value();
  c.sustain = b.sustain->value();
  c.release = b.release->value();
  c.curve_a = b.curve_a->value();
  c.curve_d = b.curve_d->value();
  c.curve_r = b.curve_r->value();
  c.on = b.on ? b.on->value() : true;  // ENV 1 always runs
  return c;
}

engine::LfoControls read_lfo(const LfoParamBindings& b) noexcept {
  engine::LfoControls c;
  c.rate = b.rate->value();
  c.num = at_least_one(b.num->value());
  c.den = at_least_one(b.den->value());
  // No index_below here: sync_note_factor already maps unknown kinds to 1.
  c.note_factor = sync_note_factor(b.note->index());
  c.phase = b.phase->value();
  c.morph = b.morph->value();
  c.shape = index_below(*b.shape, LFO_SHAPES);
  c.on = b.on->value();
  c.sync = b.sync->value();
  c.retrig = b.retrig->value();
  c.invert = b.invert->value();
  return c;
}

}  // namespace

// Three triplet notes fill the time of two straight ones, hence 1.5; a dotted note lasts one and a
// half times as long, hence 2/3. A rate of 3 would become 4.5 or 2.
float sync_note_factor(std::size_t note_kind) noexcept {
  switch (note_kind) {
    case 1:
      return 1.5f;
    case 2:
      return 2.0f / 3.0f;
    default:
      return 1.0f;
  }
}

float host_tempo(const std::optional<fw::HostTransport>& transport) noexcept {
  if (!transport || !transport->has_tempo) return DEFAULT_TEMPO;
  const float bpm = static_cast<float>(transport->tempo);
  // A NaN tempo fails this comparison and so gives the default, as does a tempo of exactly 1.
  return bpm > 1.0f ? bpm : DEFAULT_TEMPO;
}

engine::BlockControls read_block_controls(const PluginParamBindings& p, float tempo_bpm) noexcept {
  engine::BlockControls c;
  c.tempo = tempo_bpm;
  // One reading of the bypass gates every effect switch and the tone alike.
  const bool effects = !p.fx_bypass->value();

  c.reverb_size = p.reverb_size->value();
  c.reverb_damp = p.reverb_damp->value();
  c.reverb_width = p.reverb_width->value();
  c.reverb_mix = p.reverb_mix->value();
  c.reverb_predelay = p.reverb_predelay->value();
  c.reverb_move = p.reverb_move->value();
  c.reverb_lowcut = p.reverb_lowcut->value();
  c.chorus_rate = p.chorus_rate->value();
  c.chorus_depth = p.chorus_depth->value();
  c.chorus_mix = p.chorus_mix->value();
  c.filter_cutoff = p.filter_cutoff->value();
  c.filter_res = p.filter_res->value();
  c.tone = effects && p.tone_on->value() ? p.tone->value() : NEUTRAL_TONE;
  const bool viva = p.viva_on->value();
  // With the switch off both values go out as zero, whatever their parameters hold.
  c.viva_amount = viva ? p.viva_amount->value() : 0.0f;
  c.viva_drift = viva ? p.viva_drift->value() : 0.0f;

  for (std::size_t i = 0; i < ENVELOPE_GROUPS; ++i) c.envelopes[i] = read_envelope(p.envelopes[i]);
  for (std::size_t i = 0; i < LFO_GROUPS; ++i) c.lfos[i] = read_lfo(p.lfos[i]);

  c.delay_mix = p.delay_mix->value();
  c.delay_time = p.delay_time->value();
  c.delay_den = at_least_one(p.delay_den->value());
  c.delay_feedback = p.delay_feedback->value();
  c.delay_width = p.delay_width->value();
  c.delay_offset = p.delay_offset->value();
  c.delay_color = p.delay_color->value();
  c.delay_diffusion = p.delay_diffusion->value();
  c.delay_duck = p.delay_duck->value();
  c.delay_mod_rate = p.delay_mod_rate->value();
  c.delay_mod_depth = p.delay_mod_depth->value();
  c.delay_inertia = p.delay_inertia->value();
  // Unlike the LFOs, the delay receives the kind's index rather than a rate factor.
  c.delay_note = index_below(*p.delay_note, NOTE_KINDS);
  c.delay_sync = p.delay_sync->value();
  c.delay_pingpong = p.delay_pingpong->value();
  c.delay_freeze = p.delay_freeze->value();
  c.delay_repitch = p.delay_repitch->value();

  c.filter_kind = index_below(*p.filter_kind, FILTER_KINDS);
  // The bypass clears the four effect on flags, but the previs flags go through as they are.
  c.reverb_on = effects && p.reverb_on->value();
  c.reverb_previs = p.reverb_previs->value();
  c.delay_on = effects && p.delay_on->value();
  c.delay_previs = p.delay_previs->value();
  c.chorus_on = effects && p.chorus_on->value();
  c.chorus_previs = p.chorus_previs->value();
  c.filter_on = effects && p.filter_on->value();
  return c;
}

}  // namespace qlr::core
