/*
 * Checks what the engine publishes in its EngineShared block and how buffers travel through the
 * block's queues. Part of the tests set voices by hand or render through an OfflineEngine, call
 * publish_engine_state and compare the stored values with numbers worked out here. The others push
 * frames with push_visual_sample or fill_chunk_frame, which take a buffer from a free queue, fill
 * it and send it through a filled queue. These tests play the consumer themselves, so a buffer
 * returns to circulation only when they push it back to its free queue.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "engine/alloc_trap.hpp"
#include "engine/harness.hpp"
#include "engine/telemetry.hpp"

namespace qlr::engine {
namespace {

using testing::AllocTrap;
using testing::OfflineEngine;

/// An engine whose voices are set by hand: each call puts one sustained slot at full level on
/// oscillator `osc` of `key`, sounding `hz` with wave kind `wave`.
struct SlotFixture {
  std::unique_ptr<SynthEngine> engine = synth_engine_new();

  // The enabled switch, gain and wave belong to the oscillator, so a second call with the same
  // `osc` changes the wave of the keys already set there. The pitch is stored per oscillator and
  // key, which lets keys 60 and 61 sound unrelated frequencies. Only slot 0 is touched.
  void sound(std::size_t key, std::size_t osc, std::uint32_t wave, double hz) {
    OscConfig& r = engine->quick_set[osc];
    r.enabled = true;
    r.gain = 1.0f;
    r.wavetable_idx = wave;
    // The frequency comes from this table and not from the key number, so key 60 can sound 100 Hz
    // in one case and 3000 Hz in the next.
    engine->key_tables[osc][key] = hz;
    VoiceSlot& s = (*engine->voices)[key][osc][0];
    s.active = 1;
    s.stage = 2;
    s.stage_level = 1.0f;
    s.level = 1.0f;
  }
  // Loads the entries one by one. That gives a consistent list only because the tests publish and
  // read on the same thread.
  PartialList partials() {
    PartialList list;
    for (std::size_t i = 0; i < PARTIAL_COUNT; ++i) list[i] = engine->shared->partials[i].load();
    return list;
  }
};

TEST(SharedBlock, PartialsOfOneSlotFollowTheWaveAndStopAbove12kHz) {
  struct Case {
    std::uint32_t wave;
    double hz;
    std::vector<Partial> expected;
  };
  // Wave 1 has harmonics 1 to 5 at 1/n, wave 2 the odd ones at 1/n, wave 3 the odd ones at 1/n²,
  // wave 0 the fundamental alone. At 3000 Hz the fifth harmonic of wave 2 would be 15000 Hz, over
  // the limit, so two entries remain. At 1000 Hz wave 3 ends at 5000 Hz although 7000 Hz would
  // fit, because harmonics stop at the fifth.
  const Case cases[] = {
      {1, 100.0, {{1.0f, 100.0f}, {0.5f, 200.0f}, {1.0f / 3, 300.0f}, {0.25f, 400.0f}, {0.2f, 500.0f}}},
      {2, 3000.0, {{1.0f, 3000.0f}, {1.0f / 3, 9000.0f}}},
      {3, 1000.0, {{1.0f, 1000.0f}, {1.0f / 9, 3000.0f}, {1.0f / 25, 5000.0f}}},
      {0, 440.0, {{1.0f, 440.0f}}},
  };
  for (const Case& c : cases) {
    SlotFixture f;
    f.sound(60, 0, c.wave, c.hz);
    publish_engine_state(*f.engine, 0.0f, 0.0f);
    const PartialList got = f.partials();
    for (std::size_t i = 0; i < PARTIAL_COUNT; ++i) {
      // Entries past the expected ones must equal a default Partial, so a surplus partial fails
      // the test too.
      const Partial want = i < c.expected.size() ? c.expected[i] : Partial{};
      EXPECT_NEAR(got[i].amplitude, want.amplitude, 1e-6) << "wave " << c.wave << " entry " << i;
      EXPECT_NEAR(got[i].frequency, want.frequency, 1e-3) << "wave " << c.wave << " entry " << i;
    }
  }
}

/// A saw's partials through the "Formant" filter and the chorus, against the response of three vowel
/// bands and the shimmer of the chorus sweep worked out here from the stages' smoothed values.
TEST(SharedBlock, PartialsFollowTheFormantBandsAndTheChorusShimmer) {
  struct Case {
    double hz;
    float cutoff, res, depth, mix;
    bool previs;
  };
  // The cutoffs land on different parts of the vowel table: 300 Hz gives u ≈ 0.54 (between rows 0
  // and 1), 1500 Hz ≈ 2.69 (rows 2 and 3), 3500 Hz ≈ 3.82 (rows 3 and 4). 150 Hz lies below the
  // 200 Hz start and clamps to row 0.
  const Case cases[] = {
      {100.0, 300.0f, 0.71f, 0.5f, 0.5f, true},
      {440.0, 1500.0f, 4.0f, 1.0f, 1.0f, true},
      {1000.0, 3500.0f, 9.0f, 0.2f, 0.8f, true},
      {220.0, 150.0f, 2.0f, 0.7f, 0.6f, false},  // not on the visuals: no shimmer
  };
  const double vowels[5][3] = {
      {650, 1080, 2650}, {400, 1700, 2600}, {290, 1870, 2800}, {400, 800, 2600}, {350, 600, 2700}};
  const double band_gain[3] = {1.0, 0.63, 0.35};
  for (const Case& c : cases) {
    SlotFixture f;
    f.sound(60, 0, 1, c.hz);
    SynthEngine& e = *f.engine;
    e.filter.set_controls({true, 11, c.cutoff, c.res});
    e.chorus.set_controls({true, c.previs, 0.35f, c.depth, c.mix});
    // Silent frames give the smoothed controls time to reach their targets; the checks on `wet`
    // and `p` below depend on that.
    for (int i = 0; i < 24000; ++i) {
      fx::Frame frame{};
      e.filter.process(frame, {});
      e.chorus.process(frame, {});
    }
    publish_engine_state(e, 0.0f, 0.0f);
    const PartialList got = f.partials();

    // The expectation uses the stages' current smoothed values and not the case's settings, so a
    // remainder of smoothing cannot cause a mismatch.
    const double cut = std::max(static_cast<double>(e.filter.cutoff()), 1.0);
    const double r = std::clamp((e.filter.resonance() - 0.5) / 9.5, 0.0, 1.0);
    // Logarithmic position on the vowel table: 200 Hz maps to 0 and 4000 Hz, twenty times higher,
    // to 4.
    const double u = std::clamp(std::log(std::max(cut / 200.0, 0.001)) / std::log(20.0), 0.0, 1.0) * 4.0;
    // Capped at 3 because row i + 1 is read as well: u = 4 becomes row 3 with phi = 1, which is
    // exactly row 4.
    const int i = std::min(static_cast<int>(u), 3);
    const double phi = u - i;
    // The bandwidth term falls from 1/4 at resonance 0.5 to 1/14 at resonance 10, so more
    // resonance means narrower bands.
    const double q = 1.0 / (10.0 * r + 4.0);
    const double wet = e.filter.wet_level();
    const double p = e.chorus.previs_level();
    ASSERT_GT(wet, 0.99);
    ASSERT_EQ(p > 0.001, c.previs);
    for (unsigned n = 1; n <= 5; ++n) {
      const double hz = c.hz * n;
      double h = 0.0;
      for (int k = 0; k < 3; ++k) {
        const double fk = vowels[i][k] * (1.0 - phi) + vowels[i + 1][k] * phi;
        const double jk = std::max(hz / std::max(fk, 1.0), 0.0001);
        // Band-pass magnitude at the ratio jk of partial to band centre. At jk = 1 it is q / q = 1
        // for every resonance; the small floor keeps the divisor above zero.
        const double bk = std::min(
            jk * q / std::max(std::sqrt(std::pow(1.0 - jk * jk, 2) + std::pow(jk * q, 2)), 1e-6), 1.0);
        h += band_gain[k] * bk;
      }
      const double response = 1.0 + wet * (std::clamp(1.4 * h, 0.0, 1.2) - 1.0);
      // Each harmonic sits 0.21 of a turn further along the sweep than the one before, so the
      // partials rise and fall at different moments.
      const double g = c.previs ? 1.0 + p * e.chorus.smoothed_depth() * 0.45 * e.chorus.smoothed_mix() *
                                            std::sin(2.0 * std::numbers::pi * (0.21 * n + e.chorus.phase()))
                                : 1.0;
      const double want = g * response / n;
      // Searched by frequency because the list is ordered by strength, and a vowel band can lift a
      // higher harmonic above a lower one.
      const auto at = std::find_if(got.begin(), got.end(),
                                   [&](const Partial& x) { return std::fabs(x.frequency - hz) < 1e-3; });
      ASSERT_NE(at, got.end()) << c.hz << " harmonic " << n;
      EXPECT_NEAR(at->amplitude, want, 2e-5 * want + 1e-7) << c.hz << " harmonic " << n;
    }
  }
}

// Two equal sines about a semitone apart must read as roughness 1, an octave as almost none, and a
// single partial, which has nothing to beat against, as exactly 0.
TEST(SharedBlock, RoughnessOfASinePairAndOfHarmonicOrLonePartials) {
  SlotFixture f;
  f.sound(60, 0, 0, 440.0);
  f.sound(61, 0, 0, 466.0);
  publish_engine_state(*f.engine, 0.0f, 0.0f);
  EXPECT_EQ(f.engine->shared->partials[1].load().amplitude, 1.0f);
  EXPECT_FLOAT_EQ(f.engine->shared->roughness.load(), 1.0f);

  PartialList octave{};
  octave[0] = {1.0f, 440.0f};
  octave[1] = {1.0f, 880.0f};
  EXPECT_LT(partial_roughness(octave), 1e-4f);
  PartialList alone{};
  alone[0] = {1.0f, 440.0f};
  EXPECT_EQ(partial_roughness(alone), 0.0f);
}

TEST(SharedBlock, InsertKeepsTheEightStrongestInOrder) {
  PartialList list{};
  for (int i = 1; i <= 10; ++i) insert_partial(list, {static_cast<float>(i), 100.0f * i});
  insert_partial(list, {5.0f, 1.0f});  // ties go after the equal entry
  // Ten rising inserts leave 10 down to 3. The extra 5 then goes in behind the first 5 and pushes
  // out the 3. Its frequency of 1 Hz tells it from the earlier entry at 500 Hz.
  const float want[] = {10, 9, 8, 7, 6, 5, 5, 4};
  for (std::size_t i = 0; i < PARTIAL_COUNT; ++i) EXPECT_EQ(list[i].amplitude, want[i]) << i;
  EXPECT_EQ(list[6].frequency, 1.0f);
}

TEST(SharedBlock, TelemetryAfterABlock) {
  OfflineEngine host(48000.0f);
  SynthEngine& e = host.engine();
  EngineShared& sh = *e.shared;
  // Published before any note, the envelope position is -1, which cannot be confused with a real
  // position since those start at 0.
  publish_engine_state(e, 0.0f, 0.0f);
  EXPECT_EQ(sh.env_positions[0].load(), -1.0f);
  EXPECT_EQ(sh.active_slots.load(), 0u);

  e.quick_set[0].enabled = true;
  host.controls().tempo = 93.0f;
  host.note_on(0, 60);
  host.note_on(0, 64);
  const auto frames = host.render(256);
  publish_engine_state(e, frames.back().l, frames.back().r);

  EXPECT_EQ(sh.active_slots.load(), 2u);
  EXPECT_EQ(sh.last_output[0].load(), frames.back().l);
  EXPECT_EQ(sh.last_output[1].load(), frames.back().r);
  EXPECT_EQ(sh.tempo_used.load(), 93.0f);
  const float env = sh.env_positions[0].load();
  EXPECT_GE(env, 0.0f);
  EXPECT_LE(env, 2.5f);
  for (std::size_t i = 0; i < PUBLISHED_SOURCES; ++i)
    EXPECT_EQ(sh.mod_sources[i].load(), e.mod_source_values[i]);
  for (const auto& p : sh.lfo_positions) {
    EXPECT_GE(p.load(), 0.0f);
    EXPECT_LT(p.load(), 1.0f);
  }
  // With two slots active, the published phase is the average of their first left phases.
  const double mean = ((*e.voices)[60][0][0].phase_l[0] + (*e.voices)[64][0][0].phase_l[0]) / 2.0;
  EXPECT_FLOAT_EQ(sh.mean_phase.load(), static_cast<float>(mean));

  // Held keys show in the key bits; released ones leave them.
  EXPECT_TRUE(sh.sounding_key_bits[1].load() & (1u << (60 - 32)));
  EXPECT_TRUE(sh.sounding_key_bits[2].load() & (1u << (64 - 64)));
  // Key k is bit k % 32 of word k / 32: key 60 is bit 28 of word 1 and key 64 bit 0 of word 2, so
  // words 0 and 3 stay empty.
  EXPECT_EQ(sh.sounding_key_bits[0].load() | sh.sounding_key_bits[3].load(), 0u);
  host.note_off(host.now(), 60);
  // One second at 48 kHz lets the release run out. No publish_engine_state call follows, so the
  // key bits have to change within the note-off and the rendering.
  host.render(48000);
  EXPECT_FALSE(sh.sounding_key_bits[1].load() & (1u << (60 - 32)));
  EXPECT_TRUE(sh.sounding_key_bits[2].load() & 1u);
}

TEST(SharedBlock, HistorySnapshotHoldsTheLast4096FramesOldestFirst) {
  SlotFixture f;
  EngineShared& sh = *f.engine->shared;
  HistorySnapshot* snap = nullptr;
  // A snapshot is sent on the 512th sample, so 511 must leave the queue empty.
  for (int i = 1; i <= 511; ++i) push_visual_sample(*f.engine, float(i), 0.0f, -float(i));
  EXPECT_FALSE(sh.history_filled.try_pop(snap));
  push_visual_sample(*f.engine, 512.0f, 0.0f, -512.0f);
  ASSERT_TRUE(sh.history_filled.try_pop(snap));
  // With 512 samples pushed, they fill the end of the snapshot: the entry just before them is
  // still 0, the first sample follows, and the newest is last.
  EXPECT_EQ((*snap)[HISTORY_FRAMES - 513].x, 0.0f);
  EXPECT_EQ((*snap)[HISTORY_FRAMES - 512].x, 1.0f);
  EXPECT_EQ((*snap)[HISTORY_FRAMES - 1].z, -512.0f);
  ASSERT_TRUE(sh.history_free.try_push(snap));
}

TEST(SharedBlock, StreamPoolRunsDryWithoutAConsumerAndRecoversWhenBuffersReturn) {
  SlotFixture f;
  EngineShared& sh = *f.engine->shared;
  sh.stream_on.store(1);
  {
    // The trap covers the pushes alone, since collecting the chunks in a vector afterwards
    // allocates. Two chunks' worth more than the pool holds are pushed, so the path without a free
    // buffer runs under it too.
    AllocTrap trap;
    for (std::uint32_t i = 0; i < (SAMPLE_CHUNKS + 2) * STREAM_CHUNK_FRAMES; ++i)
      push_visual_sample(*f.engine, float(i), 0.5f, 0.25f);
    EXPECT_EQ(trap.counts().allocations, 0u);
    EXPECT_EQ(trap.counts().frees, 0u);
  }
  std::vector<FilledChunk> chunks;
  FilledChunk c;
  while (sh.stream_filled.try_pop(c)) chunks.push_back(c);
  ASSERT_EQ(chunks.size(), SAMPLE_CHUNKS);
  EXPECT_EQ(chunks[0].count, STREAM_CHUNK_FRAMES);
  // The second chunk begins with the sample right after the first chunk's last one, so nothing is
  // lost at the border. Samples are stored as x, y, z triples, and the next check reads the z of
  // triple 681.
  EXPECT_EQ((*chunks[1].buffer)[0], float(STREAM_CHUNK_FRAMES));
  EXPECT_EQ((*chunks[1].buffer)[3 * 681 + 2], 0.25f);
  EXPECT_EQ(sh.dropped_buffers.load(), 0u);

  for (const FilledChunk& back : chunks) ASSERT_TRUE(sh.stream_free.try_push(back.buffer));
  for (std::uint32_t i = 0; i < STREAM_CHUNK_FRAMES; ++i) push_visual_sample(*f.engine, 7.0f, 0.0f, 0.0f);
  ASSERT_TRUE(sh.stream_filled.try_pop(c));
  EXPECT_EQ((*c.buffer)[0], 7.0f);

  // Switching off returns the half-filled chunk: every buffer is back in the pool.
  for (int i = 0; i < 10; ++i) push_visual_sample(*f.engine, 1.0f, 1.0f, 1.0f);
  sh.stream_on.store(0);
  // The switch is noticed on the next push, which is what returns the half-filled chunk; storing 0
  // alone would leave it out of the pool.
  push_visual_sample(*f.engine, 0.0f, 0.0f, 0.0f);
  // The test still holds this buffer from the pop above, so it goes back before the count.
  ASSERT_TRUE(sh.stream_free.try_push(c.buffer));
  std::size_t free_count = 0;
  SampleChunk* b = nullptr;
  while (sh.stream_free.try_pop(b)) ++free_count;
  EXPECT_EQ(free_count, SAMPLE_CHUNKS);
}

TEST(SharedBlock, ChunkFillSkipsWithoutAFreeChunkAndCarriesTheGapOnTheNextChunk) {
  const std::shared_ptr<EngineShared> block = engine_shared_new();
  EngineShared& sh = *block;
  const ChunkLane lane = capture_lane(sh);
  ChunkFill fill;
  // Sends `n` stereo frames counting up from `from`, the right channel negated so that swapped
  // channels would show.
  auto frames = [&](std::uint32_t n, float from) {
    for (std::uint32_t i = 0; i < n; ++i) {
      const float pair[2] = {from + float(i), -(from + float(i))};
      fill_chunk_frame(sh, lane, fill, pair, CAPTURE_CHUNK_FRAMES);
    }
  };
  // Empties the pool to force the case without a free chunk.
  std::vector<SampleChunk*> taken(SAMPLE_CHUNKS);
  for (SampleChunk*& c : taken) ASSERT_TRUE(sh.capture_free.try_pop(c));

  frames(5, 0.0f);  // nothing free: skipped
  EXPECT_EQ(fill.chunk, nullptr);
  ASSERT_TRUE(sh.capture_free.try_push(taken[0]));
  // Two chunks go back because the test keeps the first one it receives, and the later steps need
  // another to fill.
  ASSERT_TRUE(sh.capture_free.try_push(taken[1]));
  frames(CAPTURE_CHUNK_FRAMES, 0.0f);
  FilledChunk c;
  ASSERT_TRUE(sh.capture_filled.try_pop(c));
  EXPECT_EQ(c.count, CAPTURE_CHUNK_FRAMES);
  EXPECT_EQ(c.skipped, 5u);
  EXPECT_EQ((*c.buffer)[2 * 1023], 1023.0f);
  EXPECT_EQ((*c.buffer)[2 * 1023 + 1], -1023.0f);

  // A queue nobody empties: the chunk goes back to the pool and its frames count as skipped.
  while (sh.capture_filled.try_push({c.buffer, 1, 0})) {
  }
  frames(CAPTURE_CHUNK_FRAMES, 0.0f);
  EXPECT_EQ(fill.skipped, CAPTURE_CHUNK_FRAMES);
  EXPECT_EQ(sh.dropped_buffers.load(), 0u);
  // These entries all name the one buffer used to stuff the queue, so they are discarded;
  // returning them would list that buffer in the pool several times.
  while (sh.capture_filled.try_pop(c)) {
  }
  // The fill spans two calls, which shows that the partly filled chunk and the pending skip count
  // are kept in `fill`.
  frames(3, 0.0f);
  frames(CAPTURE_CHUNK_FRAMES - 3, 0.0f);
  ASSERT_TRUE(sh.capture_filled.try_pop(c));
  EXPECT_EQ(c.skipped, CAPTURE_CHUNK_FRAMES);

  // Stopping half way puts the chunk back unsent and starts the count again.
  ASSERT_TRUE(sh.capture_free.try_push(c.buffer));
  frames(7, 0.0f);
  ASSERT_NE(fill.chunk, nullptr);
  stop_chunk_fill(sh, lane, fill);
  EXPECT_EQ(fill.chunk, nullptr);
  EXPECT_EQ(fill.frames, 0u);
  EXPECT_EQ(fill.skipped, 0u);
  EXPECT_FALSE(sh.capture_filled.try_pop(c));
  SampleChunk* back = nullptr;
  EXPECT_TRUE(sh.capture_free.try_pop(back));
}

TEST(SharedBlock, FreeQueueTakesBuffersFromTwoProducersAtOnce) {
  // The process and the editor's consumer both return buffers to one free pool.
  BoundedQueue<std::uint32_t> q(8);
  constexpr std::uint32_t per_producer = 20000;
  std::atomic<std::uint64_t> sum{0};
  std::thread consumer([&] {
    std::uint32_t v = 0, got = 0;
    // Counts items rather than watching for an end mark, so a lost item would leave this loop
    // waiting and a duplicated one would change the sum.
    while (got < 2 * per_producer)
      if (q.try_pop(v)) sum += v, ++got;
  });
  auto produce = [&](std::uint32_t base) {
    for (std::uint32_t i = 0; i < per_producer; ++i)
      while (!q.try_push(base + i)) std::this_thread::yield();
  };
  // The ranges 0 to 19999 and 1000000 to 1019999 do not overlap. Their sum is 2 · 199990000 +
  // 20000 · 1000000 = 20399980000, which needs 64 bits.
  std::thread a(produce, 0u), b(produce, 1000000u);
  a.join();
  b.join();
  consumer.join();
  const std::uint64_t n = per_producer;
  EXPECT_EQ(sum.load(), 2 * (n * (n - 1) / 2) + n * 1000000u);
}

TEST(SharedBlock, PublishingAroundRenderingNeverAllocatesOrLocks) {
  OfflineEngine host(48000.0f);
  SynthEngine& e = host.engine();
  e.quick_set[0].enabled = true;
  e.quick_set[1].enabled = true;
  e.quick_set[1].wavetable_idx = 1;
  e.shared->stream_on.store(1);
  e.shared->capture_on.store(1);
  for (std::uint8_t k = 40; k < 80; k += 3) host.note_on(0, k);
  std::vector<Frame> out;
  // Room for all 12800 frames is reserved before the trap is set, so that growing the test's own
  // vector is not counted against the engine.
  out.reserve(64 * 200);
  ChunkFill capture;
  AllocTrap trap;
  for (int block = 0; block < 200; ++block) {
    const std::size_t from = out.size();
    host.process_block(64, out);
    for (std::size_t i = from; i < out.size(); ++i) {
      push_visual_sample(e, out[i].x, out[i].y, out[i].z);
      const float pair[2] = {out[i].l, out[i].r};
      fill_chunk_frame(*e.shared, capture_lane(*e.shared), capture, pair, CAPTURE_CHUNK_FRAMES);
    }
    publish_engine_state(e, out.back().l, out.back().r);
  }
  EXPECT_EQ(trap.counts().allocations, 0u);
  EXPECT_EQ(trap.counts().frees, 0u);
  EXPECT_EQ(trap.counts().locks, 0u);
  // Shows that voices were really sounding, without which the zero counts would prove little.
  EXPECT_GT(e.shared->active_slots.load(), 0u);
  EXPECT_GT(e.shared->partials[0].load().amplitude, 0.0f);
}

}  // namespace
}  // namespace qlr::engine
