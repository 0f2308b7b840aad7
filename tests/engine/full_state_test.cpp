#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/harness.hpp"

namespace qlr::engine {
namespace {

using testing::OfflineEngine;

std::unique_ptr<QuilloraState> state_with_gain(float gain) {
  auto s = std::make_unique<QuilloraState>(quillora_state_default());
  s->quick[0].gain = gain;
  return s;
}

/// Oscillator 1 sounding key 69 for a few blocks.
void play_a_note(OfflineEngine& host) {
  host.engine().quick_set[0].enabled = true;
  host.note_on(host.now(), 69);
  host.render(64);
}

TEST(FullStateCrossfade, FadesOutLoadsAtSilenceAndFadesBackIn) {
  OfflineEngine host(48000.0f, 1);
  SynthEngine& e = host.engine();
  play_a_note(host);
  ASSERT_TRUE(host.send(msg::ReloadFullState{state_with_gain(0.25f)}));

  // Default 100 ms: 2400 frames down, 2400 frames up, the output scaled by the gain squared.
  constexpr int half = 2400;
  int silent_frames = 0;
  for (int n = 1; n <= 2 * half; ++n) {
    const Frame f = host.render(1).back();
    const float want = n <= half ? 1.0f - n / float(half) : (n - half) / float(half);
    ASSERT_NEAR(e.crossfade_gain, std::fmax(want, 0.0f), 2e-3f) << "frame " << n;
    if (n < half) {
      ASSERT_EQ(e.quick_set[0].gain, 0.5f) << "loaded early at frame " << n;
    }
    if (e.crossfade_gain == 0.0f) {
      ++silent_frames;
      EXPECT_EQ(f.l, 0.0f);
      EXPECT_EQ(f.r, 0.0f);
      EXPECT_EQ(e.quick_set[0].gain, 0.25f);
      EXPECT_EQ(e.pending_state, nullptr);
    }
  }
  EXPECT_EQ(silent_frames, 1);
  EXPECT_EQ(e.crossfade_gain, 1.0f);
  EXPECT_EQ(e.quick_set[0].gain, 0.25f);
}

// An edit drained while the outgoing sound fades out reaches the incoming sound, which plays with it
// from the moment it goes in.
TEST(FullStateCrossfade, AnEditMadeDuringTheFadeOutIsHeardAfterIt) {
  const auto gain_edit = [](bool on_key) -> EngineMessage {
    const QuickChange c = QuickChange::of_float(QuickKind::kGain, 0.25f);
    if (on_key) return msg::SetKey{0, 69, c};
    return msg::SetQuick{0, c};
  };
  // The level of the incoming sound, made with the edited gain from the start.
  OfflineEngine reference(48000.0f, 64);
  play_a_note(reference);
  ASSERT_TRUE(reference.send(msg::ReloadFullState{state_with_gain(0.25f)}));
  reference.render(9600);
  const float want = testing::peak(reference.render(960));
  ASSERT_GT(want, 0.01f);

  for (const bool on_key : {false, true}) {
    SCOPED_TRACE(on_key ? "META set of the key" : "QUICK set");
    OfflineEngine host(48000.0f, 64);
    play_a_note(host);
    ASSERT_TRUE(host.send(msg::ReloadFullState{state_with_gain(1.0f)}));
    host.render(640);
    ASSERT_NE(host.engine().pending_state, nullptr);
    ASSERT_TRUE(host.send(gain_edit(on_key)));
    host.render(8960);
    EXPECT_NEAR(testing::peak(host.render(960)) / want, 1.0f, 0.01f);
  }

  // A wavetable loaded meanwhile is the incoming sound's.
  OfflineEngine host(48000.0f, 64);
  play_a_note(host);
  ASSERT_TRUE(host.send(msg::ReloadFullState{state_with_gain(1.0f)}));
  host.render(640);
  SampleList saw(CYCLE_LEN);
  for (std::size_t k = 0; k < CYCLE_LEN; ++k) saw[k] = static_cast<float>(k) / CYCLE_LEN - 0.5f;
  std::unique_ptr<WavetableBank> bank = build_wavetable_bank(saw);
  const WavetableBank* loaded = bank.get();
  ASSERT_TRUE(host.send(msg::SetOscWavetable{5, std::move(bank)}));
  host.render(8960);
  EXPECT_EQ(host.engine().user_banks[1].get(), loaded);
}

TEST(FullStateCrossfade, LoadsAtOnceWithoutSoundOrFadeTime) {
  struct Case {
    float fade_ms;
    bool note;
  };
  for (const Case c : {Case{100.0f, false}, Case{0.5f, true}, Case{NAN, true}}) {
    OfflineEngine host(48000.0f, 1);
    SynthEngine& e = host.engine();
    e.quick_set[0].enabled = true;
    e.shared->preset_fade_ms.store(c.fade_ms);
    if (c.note) host.note_on(0, 69);
    host.render(64);
    ASSERT_TRUE(host.send(msg::ReloadFullState{state_with_gain(0.125f)}));
    host.render(1);
    EXPECT_EQ(e.quick_set[0].gain, 0.125f) << c.fade_ms;
    EXPECT_EQ(e.crossfade_gain, 1.0f) << c.fade_ms;
  }
}

TEST(FullStateCrossfade, OnlyTheLastOfSeveralStatesIsLoadedAndTheOthersAreHandedBack) {
  OfflineEngine host(48000.0f, 1);
  SynthEngine& e = host.engine();
  play_a_note(host);
  for (float g : {0.1f, 0.2f, 0.3f}) {
    ASSERT_TRUE(host.send(msg::ReloadFullState{state_with_gain(g)}));
    host.render(100);
  }
  EXPECT_NEAR(e.crossfade_gain, 1.0f - 300.0f / 2400.0f, 2e-3f);
  host.render(2400);
  EXPECT_EQ(e.quick_set[0].gain, 0.3f);
  int returned = 0;
  std::unique_ptr<QuilloraState> back;
  while (e.state_returns->try_pop(back)) ++returned;
  EXPECT_EQ(returned, 3);  // two replaced while pending, and the loaded one
}

// The editor sends a new sound as one whole state followed by a bank for each slot that holds whole
// frames, and nothing for a slot the sound leaves empty.
TEST(FullStateLoad, ASlotTheNewSoundLeavesEmptyPlaysSilence) {
  for (const bool fade : {false, true}) {
    OfflineEngine host(48000.0f, 64);
    SynthEngine& e = host.engine();
    e.shared->preset_fade_ms.store(fade ? 20.0f : 0.0f);
    SampleList square(CYCLE_LEN);
    for (std::size_t k = 0; k < CYCLE_LEN; ++k) square[k] = k < CYCLE_LEN / 2 ? 0.8f : -0.8f;
    auto with_wave = std::make_unique<QuilloraState>(quillora_state_default());
    with_wave->quick[0].wavetable_idx = 4;
    with_wave->custom_wavetables[0] = square;
    auto emptied = std::make_unique<QuilloraState>(quillora_state_clone(*with_wave));
    emptied->custom_wavetables[0].reset();
    ASSERT_TRUE(host.send(msg::ReloadFullState{std::move(with_wave)}));
    ASSERT_TRUE(host.send(msg::SetOscWavetable{4, build_wavetable_bank(square)}));
    host.note_on(host.now(), 69);
    ASSERT_GT(testing::peak(host.render(4800), 2400), 0.05f) << "the custom wave sounds";

    ASSERT_TRUE(host.send(msg::ReloadFullState{std::move(emptied)}));
    host.render(4800);  // past the crossfade
    EXPECT_EQ(e.user_banks[0], nullptr) << fade;
    EXPECT_LT(testing::peak(host.render(4800)), 1e-6f) << "the emptied slot plays silence; fade " << fade;
  }
}

// A whole sound that brings its banks: the outgoing sound keeps its own bank until the fade-out ends,
// and the new one plays the new bank from then on. A sound that replaces it while it is pending and
// fills the same slot without a bank keeps the bank that came before it; one that empties the slot
// plays silence there. Every bank replaced comes back to be freed.
TEST(FullStateLoad, BanksThatComeWithASoundGoInWithIt) {
  OfflineEngine host(48000.0f, 64);
  SynthEngine& e = host.engine();
  SampleList square(CYCLE_LEN);
  for (std::size_t k = 0; k < CYCLE_LEN; ++k) square[k] = k < CYCLE_LEN / 2 ? 0.8f : -0.8f;
  auto sound = [&](bool with_table) {
    auto s = std::make_unique<QuilloraState>(quillora_state_default());
    s->quick[0].wavetable_idx = 4;
    if (with_table) s->custom_wavetables[0] = s->lfo_wavetables[2] = square;
    return s;
  };
  SoundBanks first;
  first.osc[0] = build_wavetable_bank(square);
  const WavetableBank* first_bank = first.osc[0].get();
  ASSERT_TRUE(host.send(msg::ReloadFullState{sound(true), std::move(first)}));
  host.render(1);
  ASSERT_EQ(e.user_banks[0].get(), first_bank) << "no voice sounds: in at once";

  host.note_on(host.now(), 69);
  host.render(64);
  SoundBanks second;
  second.osc[0] = build_wavetable_bank(square);
  second.lfo[2] = build_wavetable_bank(square);
  const WavetableBank* second_bank = second.osc[0].get();
  ASSERT_TRUE(host.send(msg::ReloadFullState{sound(true), std::move(second)}));
  host.render(100);
  EXPECT_EQ(e.user_banks[0].get(), first_bank) << "the outgoing sound heard the new bank";
  EXPECT_EQ(e.lfo_banks[2], nullptr);
  // Replaced while pending by the same table without a bank of its own.
  ASSERT_TRUE(host.send(msg::ReloadFullState{sound(true)}));
  host.render(4800);
  EXPECT_EQ(e.user_banks[0].get(), second_bank);
  EXPECT_NE(e.lfo_banks[2], nullptr);
  EXPECT_GT(testing::peak(host.render(480)), 0.05f);

  // Replaced while pending by a sound that empties the slot.
  SoundBanks third;
  third.osc[0] = build_wavetable_bank(square);
  ASSERT_TRUE(host.send(msg::ReloadFullState{sound(true), std::move(third)}));
  host.render(100);
  ASSERT_TRUE(host.send(msg::ReloadFullState{sound(false)}));
  host.render(4800);
  EXPECT_EQ(e.user_banks[0], nullptr);
  int returned = 0;
  std::unique_ptr<WavetableBank> back;
  while (e.bank_returns->try_pop(back)) ++returned;
  EXPECT_EQ(returned, 4);  // the first, the second, the LFO bank, and the third, replaced before it went in
}

}  // namespace
}  // namespace qlr::engine
