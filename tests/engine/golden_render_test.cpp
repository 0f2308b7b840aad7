// Pinned renders: a few dense patches whose frame-by-frame output is hashed bit for bit. Reworking
// the render loops for speed must leave these hashes alone; a change that is meant to alter the
// sound updates them on purpose. The chunked renders read sub-voices side by side, whose float
// operations run in another order, and are held to the frame-by-frame output within 1e-6.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "engine/harness.hpp"

namespace qlr::engine {
namespace {

using testing::OfflineEngine;

using testing::kRate;

/// The sub-voice read the renders below use; null keeps the engine's own choice.
LaneKernel g_kernel = nullptr;

void use_kernel(SynthEngine& e) {
  if (g_kernel) e.render_scratch->lane_kernel = g_kernel;
}

std::uint64_t hash_frames(const std::vector<Frame>& frames) {
  std::uint64_t h = 0xCBF29CE484222325ULL;
  for (const Frame& f : frames)
    for (float v : {f.l, f.r, f.x, f.y, f.z}) {
      h ^= std::bit_cast<std::uint32_t>(v);
      h *= 0x100000001B3ULL;
    }
  return h;
}

std::unique_ptr<WavetableBank> morph_bank(std::size_t frames) {
  std::vector<float> samples(frames * CYCLE_LEN);
  for (std::size_t f = 0; f < frames; ++f)
    for (std::size_t j = 0; j < CYCLE_LEN; ++j) {
      const double ph = 2.0 * 3.141592653589793 * static_cast<double>(j) / CYCLE_LEN;
      samples[f * CYCLE_LEN + j] = static_cast<float>(
          std::sin(ph) + static_cast<double>(f) / static_cast<double>(frames) * std::sin(7 * ph) * 0.6);
    }
  return build_wavetable_bank(samples);
}

/// Dense unison wavetable patch through every effect, LFOs on cutoff and wave position, bend,
/// notes starting and ending at odd positions.
std::vector<Frame> unison_wavetable_through_effects(std::size_t block, bool by_runs) {
  OfflineEngine h(kRate, block, by_runs);
  SynthEngine& e = h.engine();
  use_kernel(e);
  e.user_banks[0] = morph_bank(16);
  for (std::size_t o = 0; o < OSCILLATORS; ++o) {
    OscConfig& c = e.quick_set[o];
    c.enabled = true;
    c.unison_voices = 7 - static_cast<std::uint32_t>(o);
    c.wavetable_idx = o == 3 ? 1 : 4;
    c.octave = static_cast<std::int32_t>(o) - 1;
    c.pan = 0.3f * static_cast<float>(o) - 0.4f;
    c.cymatics_source = static_cast<CymaticsSource>(o + 1);
  }
  ModMatrix routes{};
  routes[0] = {1, 48, 0.5f, true, 0};
  for (std::uint16_t o = 0; o < 4; ++o) routes[1 + o] = {2, static_cast<std::uint16_t>(12 * o + 1), 0.4f, true, 0};
  routes[5] = {3, 2, 0.2f, true, 0};   // LFO 3 -> pitch of oscillator 1
  routes[6] = {4, 19, 0.5f, true, 0};  // ENV 2 -> spread of oscillator 2
  set_mod_routes(e, routes);
  BlockControls& c = h.controls();
  c.filter_on = c.chorus_on = c.delay_on = c.reverb_on = true;
  c.filter_kind = 2;
  c.lfos[0].rate = 0.5f;
  c.lfos[1].rate = 3.0f;
  c.lfos[2].rate = 7.0f;
  c.envelopes[0].release = 30.0f;
  c.viva_amount = 0.4f;
  c.viva_drift = 0.3f;
  for (std::uint8_t n = 0; n < 12; ++n) {
    h.note_on(7 * n + (n % 3), static_cast<std::uint8_t>(40 + 5 * n), 0.5f + 0.04f * n);
    h.note_off(3000 + 211 * n, static_cast<std::uint8_t>(40 + 5 * n));
  }
  h.at(1500, {static_cast<std::uint8_t>(NoteKind::kPitchBend), 0, 0.7f});
  h.note_on(4100, 60);
  return h.render(6000);
}

/// FM from a higher and a lower oscillator, AM, a binaural split, a split delay and phase, wave
/// changes that crossfade, unison counts that fade, then noise for a while.
std::vector<Frame> cross_modulation_and_changes(std::size_t block, bool by_runs) {
  OfflineEngine h(kRate, block, by_runs);
  SynthEngine& e = h.engine();
  use_kernel(e);
  OscSet& q = e.quick_set;
  for (OscConfig& c : q) c.enabled = true;
  q[0].osc_mod_mode = {1, 0, 1, 0};
  q[0].osc_mod_amount = {0.0f, 0.0f, 0.0f, 0.3f};  // FM from oscillator 4 (previous frame)
  q[1].osc_mod_mode = {1, 1, 1, 1};
  q[1].osc_mod_amount = {0.5f, 0.0f, 0.0f, 0.0f};  // AM from oscillator 1 (this frame)
  q[1].unison_voices = 5;
  q[1].delay_linked = false;
  q[1].delay_r = 0.25f;
  q[1].phase = 0.1f;
  q[1].phase_target = ChannelTarget::kBoth;
  q[2].follow.mode = FollowMode::kBwe;
  q[2].follow.target = 0;
  q[2].follow.bwe_delta_hz = 8.0f;
  q[2].unison_voices = 3;
  q[3].wavetable_idx = 1;
  q[3].gain = 0.1f;
  q[3].octave = 2;
  h.note_on(0, 57);
  h.note_on(333, 64, 0.7f);
  std::vector<Frame> out = h.render(1200);
  q[0].osc_mod_amount[3] = 0.0f;  // now every oscillator listens only to lower ones
  q[1].unison_voices = 2;
  q[0].wavetable_idx = 2;
  q[2].follow.mode = FollowMode::kNone;
  h.render_into(1200, out);
  q[3].wavetable_idx = 8;
  h.render_into(900, out);
  q[3].wavetable_idx = 3;
  q[1].wavetable_idx = 0;
  h.note_off(h.now() + 17, 57);
  h.render_into(1600, out);
  return out;
}

/// Keys that render side by side (no oscillator listens to another) and then start to: FM from a
/// higher oscillator reads its output of the frame before, the last one rendered side by side;
/// then AM from a higher one, and back to none.
std::vector<Frame> modulation_switched_on_held_keys(std::size_t block, bool by_runs) {
  OfflineEngine h(kRate, block, by_runs);
  SynthEngine& e = h.engine();
  use_kernel(e);
  OscSet& q = e.quick_set;
  for (std::size_t o = 0; o < OSCILLATORS; ++o) {
    q[o].enabled = true;
    q[o].wavetable_idx = static_cast<std::uint32_t>(o);
    q[o].unison_voices = o == 1 ? 3 : 1;
    q[o].octave = static_cast<std::int32_t>(o) - 1;
    q[o].osc_mod_mode = {0, 0, 0, 0};
  }
  h.controls().viva_drift = 0.2f;
  for (std::uint8_t n = 0; n < 5; ++n) h.note_on(3 * n, static_cast<std::uint8_t>(45 + 4 * n), 0.6f);
  std::vector<Frame> out = h.render(3000);
  q[0].osc_mod_amount[2] = 0.4f;  // FM from oscillator 3
  h.render_into(1500, out);
  q[0].osc_mod_amount[2] = 0.0f;
  h.render_into(1500, out);
  q[1].osc_mod_mode[3] = 1;
  q[1].osc_mod_amount[3] = 0.6f;  // AM from oscillator 4
  h.render_into(1500, out);
  q[1].osc_mod_amount[3] = 0.0f;
  h.render_into(1000, out);
  return out;
}

/// Every oscillator on, each with its own built-in wave, an octave apart.
void plain_waves(SynthEngine& e) {
  for (std::size_t o = 0; o < OSCILLATORS; ++o) {
    e.quick_set[o].enabled = true;
    e.quick_set[o].wavetable_idx = static_cast<std::uint32_t>(o);
    e.quick_set[o].octave = static_cast<std::int32_t>(o) - 1;
  }
}

/// More resting slots than one batch holds, first without SLOP and drift, whose generators and
/// walks still move while no frame reads them; then drift and SLOP switched on, which hear where
/// the walks have gone; then both off again.
std::vector<Frame> drift_switched_on_resting_keys(std::size_t block, bool by_runs) {
  OfflineEngine h(kRate, block, by_runs);
  SynthEngine& e = h.engine();
  use_kernel(e);
  plain_waves(e);
  e.quick_set[2].unison_voices = 2;
  for (std::uint8_t n = 0; n < 21; ++n) h.note_on(5 * n, static_cast<std::uint8_t>(40 + 2 * n), 0.3f);
  std::vector<Frame> out = h.render(4000);
  h.controls().viva_drift = 1.0f;
  h.render_into(2000, out);
  h.controls().viva_drift = 0.0f;
  h.controls().viva_amount = 0.4f;
  h.render_into(1000, out);
  h.controls().viva_amount = 0.0f;
  h.render_into(1500, out);
  h.controls().viva_drift = 0.7f;
  h.render_into(1500, out);
  return out;
}

/// A full keyboard of plain waves, released while a whole-sound load crossfades.
std::vector<Frame> full_keyboard(std::size_t block, bool by_runs) {
  OfflineEngine h(kRate, block, by_runs);
  SynthEngine& e = h.engine();
  use_kernel(e);
  plain_waves(e);
  h.controls().envelopes[0].release = 10.0f;
  for (std::uint8_t k = 0; k < 128; ++k) h.note_on(k / 8, k, 0.3f);
  std::vector<Frame> out = h.render(700);
  auto state = std::make_unique<QuilloraState>(quillora_state_default());
  state->quick = e.quick_set;
  state->quick[2].gain = 0.2f;
  EXPECT_TRUE(h.send(msg::ReloadFullState{std::move(state)}));
  for (std::uint8_t k = 0; k < 128; k += 3) h.note_off(h.now() + 300 + k, k);
  h.render_into(3000, out);
  return out;
}

/// Dense unison wavetable voices without drift, read side by side: seven, five, three and one
/// sub-voices morphing under an LFO, phase settings, a note in the alias fade, releases at odd
/// frames, and every third key on its own settings with FM, so keys read side by side and keys
/// rendered on their own alternate.
std::vector<Frame> unison_morph_side_by_side(std::size_t block, bool by_runs) {
  OfflineEngine h(kRate, block, by_runs);
  SynthEngine& e = h.engine();
  use_kernel(e);
  e.user_banks[0] = morph_bank(16);
  e.user_banks[1] = morph_bank(1);
  for (std::size_t o = 0; o < OSCILLATORS; ++o) {
    OscConfig& c = e.quick_set[o];
    c.enabled = true;
    c.unison_voices = 7 - 2 * static_cast<std::uint32_t>(o);
    c.wavetable_idx = o == 2 ? 5 : 4;
    c.octave = static_cast<std::int32_t>(o) - 1;
    c.phase = 0.05f * static_cast<float>(o);
    c.unison_detune = 20.0f;
    c.wt_pos = 0.3f;
  }
  for (std::size_t k = 0; k < NUM_KEYS; k += 3) {
    e.meta_flags[k] = true;
    (*e.meta_sets)[k] = e.quick_set;
    (*e.meta_sets)[k][1].osc_mod_amount[0] = 0.2f;  // FM from oscillator 1
  }
  ModMatrix routes{};
  for (std::uint16_t o = 0; o < 2; ++o) routes[o] = {2, static_cast<std::uint16_t>(12 * o + 1), 0.4f, true, 0};
  set_mod_routes(e, routes);
  BlockControls& c = h.controls();
  c.lfos[1].rate = 3.0f;
  c.envelopes[0].release = 20.0f;
  for (std::uint8_t n = 0; n < 10; ++n) {
    const auto key = static_cast<std::uint8_t>(45 + 4 * n);
    h.note_on(5 * n + (n % 2), key, 0.4f + 0.05f * n);
    h.note_off(2500 + 173 * n, key);
  }
  h.note_on(31, 114);  // the top oscillator inside the alias fade
  std::vector<Frame> out = h.render(2000);
  e.quick_set[0].wt_pos = 0.8f;
  h.render_into(2400, out);
  return out;
}

/// Held unison keys that have settled, then the gain and pan of one oscillator after another
/// moved every few hundred frames, as automation moves them, while the keys keep sounding.
std::vector<Frame> gain_and_pan_glide_on_held_keys(std::size_t block, bool by_runs) {
  OfflineEngine h(kRate, block, by_runs);
  SynthEngine& e = h.engine();
  use_kernel(e);
  plain_waves(e);
  for (std::size_t o = 0; o < OSCILLATORS; ++o) e.quick_set[o].unison_voices = 5;
  for (std::uint8_t n = 0; n < 12; ++n) h.note_on(n % 3, static_cast<std::uint8_t>(48 + 3 * n), 0.4f);
  std::vector<Frame> out = h.render(6000);
  for (std::size_t step = 0; step < 12; ++step) {
    OscConfig& c = e.quick_set[step % OSCILLATORS];
    if (step % 2 == 0) {
      c.gain = 0.3f + 0.05f * static_cast<float>(step);
    } else {
      c.pan = 0.6f - 0.1f * static_cast<float>(step);
    }
    h.render_into(310, out);
  }
  h.render_into(1500, out);
  return out;
}

/// 128 note-ons two frames apart from silence, a quarter of them released soon after.
std::vector<Frame> note_ons_two_frames_apart(std::size_t block, bool by_runs) {
  OfflineEngine h(kRate, block, by_runs);
  SynthEngine& e = h.engine();
  use_kernel(e);
  plain_waves(e);
  e.quick_set[1].unison_voices = 3;
  h.controls().envelopes[0].release = 15.0f;
  for (std::uint8_t k = 0; k < 128; ++k) {
    h.note_on(7 + 2 * k, k, 0.2f + 0.005f * k);
    if (k % 4 == 1) h.note_off(300 + 3 * k, k);
  }
  return h.render(2500);
}

/// A stream of short notes on the default sound through a choke: their attacks, decays, releases
/// (shorter and longer than a chunk) and settling tails overlap, and chokes fade tails out.
std::vector<Frame> short_note_stream(std::size_t block, bool by_runs) {
  OfflineEngine h(kRate, block, by_runs);
  SynthEngine& e = h.engine();
  use_kernel(e);
  e.shared->choke_mode.store(1);
  h.controls().envelopes[0] = {3.0f, 8.0f, 0.7f, 40.0f, 0.6f, -0.4f, 0.5f, true};
  for (std::uint32_t n = 0; n < 160; ++n) {
    const std::uint64_t at = 23 * n + n % 3;
    const auto key = static_cast<std::uint8_t>(36 + n * 7 % 48);
    h.note_on(at, key, 0.3f + 0.004f * static_cast<float>(n));
    h.note_off(at + 32 + n % 5 * 61, key);
  }
  return h.render(160 * 23 + 4000);
}

/// 128 note-ons, one at each frame offset of a chunk of 128, on three spread and detuned sub-voices
/// over a morphing bank whose position an LFO moves, with a single sub-voice of a built-in wave
/// panned beside them; a quarter of them released soon after, within the chunk. A note on a chunk's
/// first frame reads the rest of that chunk with the held keys, one within it from its frame on, and
/// a key's frames before its note-off side by side on their own.
std::vector<Frame> note_ons_at_every_offset(std::size_t block, bool by_runs) {
  OfflineEngine h(kRate, block, by_runs);
  SynthEngine& e = h.engine();
  use_kernel(e);
  e.user_banks[0] = morph_bank(16);
  OscSet& q = e.quick_set;
  q[0].wavetable_idx = 4;
  q[0].unison_voices = 3;
  q[0].unison_spread = 0.6f;
  q[0].unison_detune = 15.0f;
  q[0].wt_pos = 0.4f;
  q[1].enabled = true;
  q[1].wavetable_idx = 1;
  q[1].octave = 1;
  q[1].pan = -0.3f;
  ModMatrix routes{};
  routes[0] = {2, 1, 0.3f, true, 0};  // LFO 2 moves the wave position
  set_mod_routes(e, routes);
  h.controls().lfos[1].rate = 2.0f;
  h.controls().envelopes[0].release = 10.0f;
  for (std::uint8_t k = 0; k < 128; ++k) {
    h.note_on(129u * k, k, 0.2f + 0.005f * k);
    if (k % 4 == 2) h.note_off(129u * k + 40 + k, k);
  }
  return h.render(129 * 128 + 1000);
}

std::array<float, 5> channels(const Frame& f) { return {f.l, f.r, f.x, f.y, f.z}; }

/// The largest difference between two renders on any channel of any frame.
float largest_difference(const std::vector<Frame>& a, const std::vector<Frame>& b) {
  float d = 0.0f;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::array<float, 5> x = channels(a[i]), y = channels(b[i]);
    for (std::size_t c = 0; c < 5; ++c) d = std::max(d, std::fabs(x[c] - y[c]));
  }
  return d;
}

float largest_magnitude(const std::vector<Frame>& a) {
  float m = 0.0f;
  for (const Frame& f : a)
    for (float v : channels(f)) m = std::max(m, std::fabs(v));
  return m;
}

struct Pinned {
  const char* name;
  std::vector<Frame> (*render)(std::size_t block, bool by_runs);
  std::uint64_t hash;  ///< of the frame-by-frame render
};

const Pinned PINNED[] = {
    {"UnisonWavetableThroughEffects", unison_wavetable_through_effects, 0x1bc5fa549984defcULL},
    {"CrossModulationAndChanges", cross_modulation_and_changes, 0x6c7c37b92e9044c1ULL},
    {"UnisonMorphSideBySide", unison_morph_side_by_side, 0xee4c0bcf26a65a35ULL},
    {"FullKeyboard", full_keyboard, 0x770a2efdc3148b81ULL},
    {"ModulationSwitchedOnHeldKeys", modulation_switched_on_held_keys, 0x033daf2a25aff4d5ULL},
    {"DriftSwitchedOnRestingKeys", drift_switched_on_resting_keys, 0xec79650300bcc989ULL},
    {"GainAndPanGlideOnHeldKeys", gain_and_pan_glide_on_held_keys, 0x2c38e27a26e98921ULL},
    {"NoteOnsTwoFramesApart", note_ons_two_frames_apart, 0xfa71b1a245b70f0dULL},
    {"ShortNoteStream", short_note_stream, 0xd91cac417c292649ULL},
    {"NoteOnsAtEveryOffset", note_ons_at_every_offset, 0x1b8592fcf6e8d525ULL},
};

void PrintTo(const Pinned& p, std::ostream* os) { *os << p.name; }

class GoldenRender : public ::testing::TestWithParam<Pinned> {};

/// Frame by frame (render_sample) in blocks of 1 and 256 gives the pinned output bit for bit. The
/// runs between events (chunks of frames, sub-voices read side by side) in blocks of 64 and 256
/// stay within 1e-6 of full scale of it on every channel of every frame; a render that peaks above
/// full scale (the full keyboard sums 512 slots to 8.5) is held to 1e-6 of its peak, since a float
/// sum there has steps of 5e-7 already. The same runs rendered twice, or with the reads on the
/// baseline instruction set, are the same bits.
TEST_P(GoldenRender, FrameByFramePinnedAndRunsWithinAMillionthOfIt) {
  const Pinned& p = GetParam();
  const std::vector<Frame> reference = p.render(1, false);
  ASSERT_GT(testing::peak(reference), 0.05f);
  EXPECT_EQ(hash_frames(reference), p.hash) << std::hex << "frame by frame: 0x" << hash_frames(reference);
  EXPECT_EQ(hash_frames(p.render(256, false)), p.hash) << "frame by frame in blocks of 256";
  const float bound = 1e-6f * std::max(1.0f, largest_magnitude(reference));
  std::vector<Frame> runs;
  for (std::size_t block : {64u, 256u}) {
    runs = p.render(block, true);
    ASSERT_EQ(runs.size(), reference.size());
    EXPECT_LE(largest_difference(runs, reference), bound) << "runs in blocks of " << block;
  }
  EXPECT_EQ(hash_frames(p.render(256, true)), hash_frames(runs)) << "the same runs again";
  g_kernel = baseline_lane_kernel();
  const std::vector<Frame> baseline = p.render(256, true);
  g_kernel = nullptr;
  EXPECT_EQ(hash_frames(baseline), hash_frames(runs)) << "baseline reads";
}

INSTANTIATE_TEST_SUITE_P(Scenarios, GoldenRender, ::testing::ValuesIn(PINNED),
                         [](const ::testing::TestParamInfo<Pinned>& i) { return std::string(i.param.name); });

/// Rendered by runs, the note-ons' first chunks give the bits of reading each sub-voice on its own,
/// whether the chunk starts with the note or the note starts within it, in blocks of 64 and 256 and
/// with the reads on either instruction set.
TEST(GoldenRuns, NoteOnsAtEveryOffsetOfAChunkReadAsOneSubVoiceAtATime) {
  const std::uint64_t pinned[] = {0x1a502c14d347c985ULL, 0x4484ec28f641b489ULL};
  std::size_t i = 0;
  for (std::size_t block : {64u, 256u}) {
    const std::uint64_t runs = hash_frames(note_ons_at_every_offset(block, true));
    EXPECT_EQ(runs, pinned[i]) << "runs in blocks of " << block << ": 0x" << std::hex << runs;
    g_kernel = baseline_lane_kernel();
    EXPECT_EQ(hash_frames(note_ons_at_every_offset(block, true)), runs) << "baseline reads";
    g_kernel = nullptr;
    ++i;
  }
}

}  // namespace
}  // namespace qlr::engine
