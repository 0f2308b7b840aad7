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

#include <algorithm>
#include <cmath>

#include "common/numeric.hpp"
#include "engine/fx/chain.hpp"
#include "engine/notes.hpp"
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

/// Where a note input acts, for a chunk that renders across it: on the voices of one key alone (the
/// key), on no voice at all (ON_NO_VOICE: the frame-global state alone, which the frames after it
/// read), or on voices of other keys too (ON_OTHER_KEYS), which the chunk then does not render past.
constexpr std::size_t ON_NO_VOICE = NUM_KEYS;
constexpr std::size_t ON_OTHER_KEYS = NUM_KEYS + 1;

std::size_t note_reach(const SynthEngine& e, const NoteInput& in) noexcept {
  switch (in.kind) {
    case static_cast<std::uint8_t>(NoteKind::kNoteOn):
      if (in.key >= NUM_KEYS || e.fixed_mode) return ON_NO_VOICE;
      // CHOKE fades the other keys' tails; a noise wave draws from the one generator in frame order.
      if (e.shared->choke_mode.load(std::memory_order_relaxed)) return ON_OTHER_KEYS;
      for (std::size_t o = 0; o < OSCILLATORS; ++o)
        if (osc_settings(e, in.key, o).wavetable_idx == 8) return ON_OTHER_KEYS;
      return in.key;
    case static_cast<std::uint8_t>(NoteKind::kNoteOff):
      return in.key >= NUM_KEYS || e.fixed_mode ? ON_NO_VOICE : in.key;
    case static_cast<std::uint8_t>(NoteKind::kPolyPressure):
    case static_cast<std::uint8_t>(NoteKind::kChannelPressure):
    case static_cast<std::uint8_t>(NoteKind::kPitchBend):
      return ON_NO_VOICE;
    case static_cast<std::uint8_t>(NoteKind::kController):
      // The mod wheel, expression and soft pedal; the other pedals and the all-notes controllers
      // release keys.
      return in.key == 1 || in.key == 11 || in.key == 67 ? ON_NO_VOICE : ON_OTHER_KEYS;
    case static_cast<std::uint8_t>(NoteKind::kReleaseAll):
      return ON_OTHER_KEYS;
    default:
      return ON_NO_VOICE;
  }
}

/// Renders up to `want` frames (at least one) into `out` and returns how many it rendered. The
/// inputs of `notes` (frames relative to the chunk, ascending, the first above 0) that fall inside
/// it are applied before their frames; `taken` receives how many. The frame-global stages run frame
/// by frame with each input in place before its frame; a key whose voices an input reaches renders
/// its frames before the input on its own, and every other key renders the whole chunk in one go.
std::size_t render_chunk(SynthEngine& e, std::size_t want, Frame* out, EffectSums* sums,
                         std::span<const TimedNote> notes = {}, std::size_t* taken = nullptr) noexcept {
  RenderScratch& sc = *e.render_scratch;
  if (e.voice_activity) collect_sounding_keys(e);
  std::size_t len = want < RENDER_CHUNK ? want : RENDER_CHUNK;
  if (len > 1 && !chunk_renders_together(e)) len = 1;
  std::size_t n = 0;
  for (; n < notes.size() && notes[n].frame < len; ++n)
    if (note_reach(e, notes[n].input) == ON_OTHER_KEYS) {
      len = notes[n].frame;
      break;
    }
  for (auto& channel : sc.acc)
    for (std::size_t t = 0; t < len; ++t) channel[t] = 0.0f;
  std::size_t stepped = 0;
  bool ended = false;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t at = notes[i].frame;
    for (; stepped < at; ++stepped) step_frame_globals(e, sc.mods[stepped]);
    const std::size_t key = note_reach(e, notes[i].input);
    if (key < NUM_KEYS) {
      const std::size_t from = sc.key_start[key];
      if (from == 0) sc.started[sc.started_count++] = static_cast<std::uint8_t>(key);
      const OscVoice* voices = (*e.voices)[key].data();
      bool active = false;
      for (std::size_t o = 0; o < OSCILLATORS && !active; ++o)
        for (const VoiceSlot& s : voices[o]) active = active || s.active != 0;
      if (active && from < at) render_key_frames(e, sc, key, from, at, ended);
      sc.key_start[key] = static_cast<std::uint8_t>(at);
    }
    release_all_or_handle_event(e, notes[i].input);
  }
  for (; stepped < len; ++stepped) step_frame_globals(e, sc.mods[stepped]);
  if (ended) e.voice_activity = true;
  if (n > 0 && e.voice_activity) collect_sounding_keys(e);
  render_voice_chunk(e, sc, len);
  for (std::size_t i = 0; i < sc.started_count; ++i) sc.key_start[sc.started[i]] = 0;
  sc.started_count = 0;
  run_effects(e, sc, len, out);
  if (sums)
    for (std::size_t t = 0; t < len; ++t) sums[t] = sc.mods[t].fx;
  if (taken) *taken = n;
  return len;
}

/// The frames of `frames`, applying each input of `notes` (frames relative to `frames`) before its
/// frame.
void render_run(SynthEngine& e, std::span<RenderedFrame> frames, std::span<const TimedNote> notes) noexcept {
  std::array<Frame, RENDER_CHUNK> out;
  std::array<EffectSums, RENDER_CHUNK> sums;
  std::array<TimedNote, RENDER_CHUNK> ahead;
  std::size_t done = 0;
  std::size_t next = 0;
  while (done < frames.size()) {
    for (; next < notes.size() && notes[next].frame <= done; ++next)
      release_all_or_handle_event(e, notes[next].input);
    // A pending whole-sound load may be installed after any frame, so those go one at a time.
    const std::size_t want = e.pending_state ? 1 : frames.size() - done;
    // The inputs inside the chunk, relative to it.
    std::size_t count = 0;
    for (std::size_t k = next;
         k < notes.size() && count < ahead.size() && notes[k].frame - done < RENDER_CHUNK; ++k)
      ahead[count++] = {static_cast<std::uint32_t>(notes[k].frame - done), notes[k].input};
    // Past the inputs the chunk can hold, it ends at the first one it leaves out.
    std::size_t limit = want;
    if (next + count < notes.size()) limit = std::min<std::size_t>(limit, notes[next + count].frame - done);
    std::size_t taken = 0;
    const std::size_t len = render_chunk(e, limit, out.data(), sums.data(), {ahead.data(), count}, &taken);
    next += taken;
    for (std::size_t t = 0; t < len; ++t) {
      RenderedFrame& r = frames[done + t];
      r.out = out[t];
      r.mix_sum = sums[t].mix;
      r.crossfade = advance_crossfade(e);
    }
    done += len;
  }
  for (; next < notes.size(); ++next) release_all_or_handle_event(e, notes[next].input);
}

}  // namespace

Frame render_sample(SynthEngine& e) noexcept {
  Frame f;
  render_chunk(e, 1, &f, nullptr);
  return f;
}

void render_frames(SynthEngine& e, std::span<RenderedFrame> frames) noexcept { render_run(e, frames, {}); }

void render_frames_with_notes(SynthEngine& e, std::span<RenderedFrame> frames,
                              std::span<const TimedNote> notes) noexcept {
  render_run(e, frames, notes);
}

}  // namespace qlr::engine
