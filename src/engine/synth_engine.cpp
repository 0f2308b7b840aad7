/*
 * Builds the synthesis engine, prepares it for a sample rate, and keeps the values derived from
 * controls, routes and voice slots up to date. Construction allocates the storage the engine holds
 * by pointer, so the later functions use it without null checks. The sample rate has to be set
 * before controls are applied, because envelope times become sample counts through it. Route flags
 * worked out when the routes change later answer whether a switched-off oscillator must still run
 * as a modulator.
 */
#include "engine/synth_engine.hpp"

#include <cmath>
#include <mutex>

#include "common/numeric.hpp"
#include "engine/key_log.hpp"

namespace qlr::engine {

namespace {

/// The built-in frames never change, so every engine in the process shares one immutable copy.
std::shared_ptr<const std::array<MipFrame, 8>> shared_builtin_tables() {
  // The first caller builds the tables while concurrent callers wait in `call_once`. If the build
  // throws, the flag stays unset and the next call tries again.
  static std::once_flag once;
  static std::shared_ptr<const std::array<MipFrame, 8>> tables;
  std::call_once(once, [] { tables = build_builtin_tables(); });
  return tables;
}

// Per-sample smoothing factor: after `seconds` about 63% of a step has been covered. For 0.015 s
// at 44100 Hz that is 1 - exp(-1 / 661.5), about 0.00151. The product of the arguments must not be
// zero.
double one_pole(double seconds, double rate) { return 1.0 - std::exp(-1.0 / (seconds * rate)); }

}  // namespace

std::unique_ptr<SynthEngine> synth_engine_new() {
  auto e = std::make_unique<SynthEngine>();
  e->key_tables = key_tables_default();
  e->shared = engine_shared_new();
  e->publish_state = std::make_unique<PublishState>();
  (void)debug_key_log();  // reads the log switch and starts its writer here, never on the audio thread
  e->quick_set = osc_set_default();
  e->meta_sets = std::make_unique<std::array<OscSet, NUM_KEYS>>();
  e->incoming = std::make_unique<IncomingSound>();
  e->voices = std::make_unique<std::array<KeyVoice, NUM_KEYS>>();
  e->render_scratch = std::make_unique<RenderScratch>();
  e->render_scratch->apart_lanes.apart = true;
  static_assert(std::tuple_size_v<std::array<KeyVoice, NUM_KEYS>> == NUM_KEYS, "NUM_KEYS length");
  e->builtin_tables = shared_builtin_tables();
  e->osc_outputs = std::make_unique<std::array<std::array<std::array<float, 2>, OSCILLATORS>, NUM_KEYS>>();
  // The ring and both return queues are held by shared pointers, so another holder can keep them
  // alive after the engine is gone.
  e->message_ring = std::make_shared<EngineMessageRing>(ENGINE_MESSAGE_SLOTS);
  e->bank_returns = std::make_shared<BankReturnQueue>(BANK_RETURN_CAPACITY);
  e->state_returns = std::make_shared<StateReturnQueue>(BANK_RETURN_CAPACITY);
  // No live route until a sound arrives: every slot field is zero, `enabled` included.
  for (ModRouting& r : e->mod_slots) r = ModRouting{0, 0, 0.0f, false, 0};
  return e;
}

void engine_set_sample_rate(SynthEngine& e, float rate) {
  e.sample_rate = rate;
  e.shared->sample_rate.store(rate, std::memory_order_relaxed);
  e.env1_global_timing.attack = saturating_cast<std::uint32_t>(0.005f * rate);
  e.env1_global_timing.release = saturating_cast<std::uint32_t>(0.08f * rate);
  const double r = rate;
  const double r1 = nan_max(r, 1.0);
  e.level_coef = one_pole(0.015, r);
  e.tone_coef = 1.0f - static_cast<float>(std::exp(-4398.22971502571 / r));
  e.fast_coef = 1.0f - static_cast<float>(std::exp(-1.0 / (0.0025 * r)));
  // This and the next value derive from `fast_coef`, so they must follow its update.
  e.settle_samples = slot_settle_samples(e.fast_coef);
  e.amp_through_chunk = amp_sounding_through(e.fast_coef, RENDER_CHUNK);
  // The floor of 0.1 ms keeps the divisor in `one_pole` above zero when the smoothing time is 0.
  e.smoothing_coef = one_pole(static_cast<double>(nan_max(e.smoothing_ms, 0.1f)) * 0.001, r1);
  e.bend_coef = static_cast<float>(one_pole(0.006, r1));
  e.controller_coef = static_cast<float>(one_pole(0.01, r1));
  // Level choices depend on the rate; sounding slots choose again.
  for (KeyVoice& kv : *e.voices)
    for (OscVoice& ov : kv)
      for (VoiceSlot& s : ov) s.mip_cache.clear();
  e.filter.prepare(rate);
  e.tone.prepare(rate);
  e.chorus.prepare(rate);
  e.delay.prepare(rate);
  e.reverb.prepare(rate);
}

fx::DelayControls delay_controls(const BlockControls& c) noexcept {
  fx::DelayControls d;
  d.on = c.delay_on;
  d.previs = c.delay_previs;
  d.mix = c.delay_mix;
  d.time = c.delay_time;
  d.sync = c.delay_sync;
  d.den = c.delay_den;
  d.note = c.delay_note;
  d.feedback = c.delay_feedback;
  d.width = c.delay_width;
  d.offset = c.delay_offset;
  d.color = c.delay_color;
  d.diffusion = c.delay_diffusion;
  d.duck = c.delay_duck;
  d.mod_rate = c.delay_mod_rate;
  d.mod_depth = c.delay_mod_depth;
  d.inertia = c.delay_inertia;
  d.pingpong = c.delay_pingpong;
  d.freeze = c.delay_freeze;
  d.repitch = c.delay_repitch;
  d.tempo = c.tempo;
  return d;
}

void set_envelope_params(SynthEngine& e, const BlockControls& controls) noexcept {
  for (std::size_t i = 0; i < ENVELOPE_COUNT; ++i)
    e.envelope_timings[i] = envelope_timing(controls.envelopes[i], e.sample_rate);
  // ENV 1 is envelope 0; its timing is copied so that the global ENV 1 follows the same controls.
  const EnvelopeTiming& env1 = e.envelope_timings[0];
  e.env1_global_timing = {env1.attack, env1.decay, env1.sustain, env1.release};
  e.controls = controls;
  const BlockControls& c = controls;
  e.filter.set_controls({c.filter_on, c.filter_kind, c.filter_cutoff, c.filter_res});
  e.tone.set_tone(c.tone);
  e.chorus.set_controls({c.chorus_on, c.chorus_previs, c.chorus_rate, c.chorus_depth, c.chorus_mix});
  e.delay.set_controls(delay_controls(c));
  fx::ReverbControls r;
  r.on = c.reverb_on;
  r.previs = c.reverb_previs;
  r.size = c.reverb_size;
  r.damp = c.reverb_damp;
  r.width = c.reverb_width;
  r.mix = c.reverb_mix;
  r.predelay = c.reverb_predelay;
  r.move = c.reverb_move;
  r.lowcut = c.reverb_lowcut;
  e.reverb.set_controls(r);
}

// Asks every other oscillator `j`, with the settings it plays on this key, whether it takes from
// `osc`. Only an enabled, unbypassed `j` whose mode for `osc` is not 3 counts.
bool osc_needed_as_modulator(const SynthEngine& e, std::size_t key, std::size_t osc) noexcept {
  for (std::size_t j = 0; j < OSCILLATORS; ++j) {
    if (j == osc) continue;
    const OscConfig& r = osc_settings(e, key, j);
    if (!r.enabled || r.osc_mod_bypass || r.osc_mod_mode[osc] == 3) continue;
    // A zero amount still counts when a live route can move it. Flags are indexed by taker, then
    // source: oscillator 1 taking from 2 is flag 6.
    if (r.osc_mod_amount[osc] != 0.0f || e.fm_route_flags[4 * j + osc]) return true;
  }
  return false;
}

std::uint32_t osc_release_length(const SynthEngine& e, const OscConfig& settings) noexcept {
  // Selectors above 3 fall back to the last envelope, which keeps the index in range.
  const std::size_t env = settings.env_src > 3 ? 3 : settings.env_src;
  const std::uint32_t r = e.envelope_timings[env].release;
  return r < 1 ? 1 : r;
}

void set_mod_routes(SynthEngine& e, const ModMatrix& routes) noexcept {
  e.mod_slots = routes;
  e.fm_route_flags = {};
  e.any_live_route = false;
  for (const ModRouting& r : routes) {
    e.any_live_route = e.any_live_route || mod_routing_is_live(r);
    // The bounds keep the flag index within 0 to 15: destination 93 sets flag 93 - 87 = 6. Routes
    // that are not live leave no flag.
    if (mod_routing_is_live(r) && r.dest >= dest::FM_AM && r.dest < dest::FM_AM + 16)
      e.fm_route_flags[r.dest - dest::FM_AM] = true;
  }
}

void collect_sounding_keys(SynthEngine& e) noexcept {
  std::uint32_t count = 0;
  for (std::size_t k = 0; k < NUM_KEYS; ++k) {
    bool any = false;
    for (const OscVoice& ov : (*e.voices)[k])
      for (const VoiceSlot& s : ov) any = any || s.active != 0;
    // Keys are listed in ascending order, each at most once, so the list cannot outgrow its
    // NUM_KEYS entries. Entries past `sounding_count` are stale.
    if (any) e.sounding_keys[count++] = static_cast<std::uint8_t>(k);
  }
  e.sounding_count = count;
  e.voice_activity = false;
}

// Scans the slots themselves, so the answer holds even when `sounding_keys` has not been rebuilt
// since a voice changed.
bool any_slot_active(const SynthEngine& e) noexcept {
  for (const KeyVoice& kv : *e.voices)
    for (const OscVoice& ov : kv)
      for (const VoiceSlot& s : ov)
        if (s.active) return true;
  return false;
}

}  // namespace qlr::engine
