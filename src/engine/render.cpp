// One output frame, stage by stage in the order of the render:
//   1. the glide of the QUICK fixed frequencies
//   2. LFOs (sources 1-3), with the rate and depth sums of the previous frame
//   3. the global envelopes ENV 2, 3, 4, 1 (sources 4-7)
//   4. note values and smoothed controllers (sources 8-13)
//   5. the modulation matrix: 103 sums; the LFO and envelope sums are kept for the next frame
//   6. VIVA drift and 7. pitch bend ratios
//   8. per-oscillator modulation blocks
//   9. the voices, each key's oscillators in order so that FM/AM from a lower oscillator is this
//      frame's output and from a higher one the previous frame's
//  10. filter, 11. tone and 12. master volume on all five channels
//  13. chorus, 14. tape delay and 15. reverb, whose effect reaches the visual channels as far as
//      their pre-visuals switches say.
//
// Stages 1 to 8 are in render_modulation.cpp, stage 9 in render_voices.cpp; this file runs the
// chunks of frames through them and through stages 10 to 15.

#include <cmath>

#include "common/numeric.hpp"
#include "engine/fx/chain.hpp"
#include "engine/render_stages.hpp"
#include "engine/synth_engine.hpp"

namespace qlr::engine {

namespace {

/// True when the voices of the next frames can be rendered a chunk at a time: no fixed frequency
/// is about to glide or snap, and no sounding slot reads noise, whose one generator every slot
/// draws from in frame order.
bool chunk_renders_together(const SynthEngine& e) noexcept {
  for (std::size_t o = 0; o < OSCILLATORS; ++o) {
    const FixedPitch& fp = e.fixed_pitch[o];
    const auto& v = e.quick_set[o].frequency_override;
    if (v ? !(fp.settled && fp.last_target == *v) : !std::isnan(fp.last_target)) return false;
  }
  for (std::uint32_t i = 0; i < e.sounding_count; ++i) {
    const std::size_t key = e.sounding_keys[i];
    const KeyVoice& kv = (*e.voices)[key];
    for (std::size_t o = 0; o < OSCILLATORS; ++o) {
      if (osc_settings(e, key, o).wavetable_idx == 8)
        for (const VoiceSlot& s : kv[o])
          if (s.active) return false;
      for (const VoiceSlot& s : kv[o])
        if (s.active && (s.wave_kind == 8 || s.prev_wave_kind == 8)) return false;
    }
  }
  return true;
}

/// Stages 10 to 15 of the chunk's frames.
void run_effects(SynthEngine& e, const RenderScratch& sc, std::size_t len, Frame* out) noexcept {
  std::array<fx::Frame, RENDER_CHUNK> f;
  std::array<fx::ChainMods, RENDER_CHUNK> m;
  for (std::size_t t = 0; t < len; ++t) {
    f[t] = {sc.acc[0][t], sc.acc[1][t], sc.acc[2][t], sc.acc[3][t], sc.acc[4][t]};
    const EffectSums& s = sc.mods[t].fx;
    m[t] = {{s.filter_cutoff, s.filter_resonance},
            s.master_volume,
            {s.chorus_rate, s.chorus_depth, s.chorus_mix},
            {s.delay_time, s.delay_feedback, s.delay_mix, s.delay_diffusion},
            s.reverb_mix};
  }
  e.master_level = fx::run_effect_chain({e.filter, e.tone, e.chorus, e.delay, e.reverb}, f.data(), m.data(), len,
                                        e.visual_out_level);
  for (std::size_t t = 0; t < len; ++t)
    out[t] = Frame{f[t][fx::kLeft], f[t][fx::kRight], f[t][fx::kX], f[t][fx::kY], f[t][fx::kZ]};
}

/// Renders up to `want` frames (at least one) into `out` and returns how many it rendered.
std::size_t render_chunk(SynthEngine& e, std::size_t want, Frame* out, EffectSums* sums) noexcept {
  RenderScratch& sc = *e.render_scratch;
  if (e.voice_activity) collect_sounding_keys(e);
  std::size_t len = want < RENDER_CHUNK ? want : RENDER_CHUNK;
  if (len > 1 && !chunk_renders_together(e)) len = 1;
  for (std::size_t t = 0; t < len; ++t) step_frame_globals(e, sc.mods[t]);
  render_voice_chunk(e, sc, len);
  run_effects(e, sc, len, out);
  if (sums)
    for (std::size_t t = 0; t < len; ++t) sums[t] = sc.mods[t].fx;
  return len;
}

}  // namespace

Frame render_sample(SynthEngine& e) noexcept {
  Frame f;
  render_chunk(e, 1, &f, nullptr);
  return f;
}

void render_frames(SynthEngine& e, std::span<RenderedFrame> frames) noexcept {
  std::array<Frame, RENDER_CHUNK> out;
  std::array<EffectSums, RENDER_CHUNK> sums;
  std::size_t done = 0;
  while (done < frames.size()) {
    // A pending whole-sound load may be installed after any frame, so those go one at a time.
    const std::size_t want = e.pending_state ? 1 : frames.size() - done;
    const std::size_t len = render_chunk(e, want, out.data(), sums.data());
    for (std::size_t t = 0; t < len; ++t) {
      RenderedFrame& r = frames[done + t];
      r.out = out[t];
      r.mix_sum = sums[t].mix;
      r.crossfade = advance_crossfade(e);
    }
    done += len;
  }
}

}  // namespace qlr::engine
