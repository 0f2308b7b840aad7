/*
 * Tests the path of messages from the sender through the ring into the engine, and of spent
 * objects back to the sender. Tests push through EngineMessageSender, then call
 * drain_engine_messages on the same thread, standing in for the audio side, and read the engine's
 * fields. One test pops the ring directly from a second thread while two producers push. Together
 * they fix what happens when the ring is full, the order and clamping of changes, which
 * oscillators a change starts, and who frees whole states and wavetable banks.
 */
#include "core/engine_messages.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <variant>

#include "engine/notes.hpp"

namespace qlr::core {
namespace {

using engine::EngineMessage;
using engine::QuickChange;
using engine::QuickKind;

struct RingFixture {
  std::unique_ptr<engine::SynthEngine> engine = engine::synth_engine_new();
  std::shared_ptr<EngineMessageSender> sender;
  RingFixture() {
    // The ring is installed first, so the sender is made from an engine that already holds the
    // ring the tests drain.
    engine->message_ring = std::make_shared<engine::EngineMessageRing>(ENGINE_MESSAGE_CAPACITY);
    sender = std::make_shared<EngineMessageSender>(*engine);
  }
  // False means the ring refused the message. Once drained, the frequency appears in
  // key_tables[0][key].
  bool set_freq(std::uint8_t key, double hz) {
    return push_engine_message(*sender, engine::msg::SetKeyFreq{0, key, hz});
  }
};

TEST(EngineMessageRing, AFullRingRefusesThe2048thMessageAndFreesAWholeState) {
  RingFixture f;
  for (std::size_t i = 0; i < 2047; ++i)
    ASSERT_TRUE(f.set_freq(static_cast<std::uint8_t>(i % 128), 100.0 + i));
  EXPECT_FALSE(f.set_freq(1, 1.0));

  // The state moves into the message, so a refused push must free it. Only this loss is counted:
  // the key change refused just above leaves the counter alone.
  auto state = std::make_unique<QuilloraState>(quillora_state_default());
  state->base_freq = 999.0;
  EXPECT_FALSE(push_engine_message(*f.sender, engine::msg::ReloadFullState{std::move(state)}));
  EXPECT_EQ(f.sender->dropped_full_states(), 1u);

  // The queued messages are untouched; after one drain the ring takes messages again.
  drain_engine_messages(*f.engine);
  // The last accepted message had i = 2046; 2046 % 128 = 126, so it is the final write to key 126.
  EXPECT_EQ(f.engine->key_tables[0][126], 100.0 + 2046);
  EXPECT_TRUE(f.engine->message_ring->empty());
  EXPECT_TRUE(f.set_freq(1, 5.0));
  drain_engine_messages(*f.engine);
  EXPECT_EQ(f.engine->key_tables[0][1], 5.0);
}

TEST(EngineMessageRing, DrainAppliesInArrivalOrderWithTheQuickChangeClamps) {
  RingFixture f;
  struct Case {
    QuickChange change;
    std::uint32_t OscConfig::*field_u32;
    float OscConfig::*field_f32;
    double expected;
  };
  // Each row sets exactly one of the two member pointers, and the loop reads the field through the
  // one that is not null. Expected values show the limits: voices 0 and 12 become 1 and 7, and a
  // detune of 75 becomes 50.
  const Case cases[] = {
      {QuickChange::of_int(QuickKind::kUnisonVoices, 0), &OscConfig::unison_voices, nullptr, 1},
      {QuickChange::of_int(QuickKind::kUnisonVoices, 12), &OscConfig::unison_voices, nullptr, 7},
      {QuickChange::of_float(QuickKind::kUnisonDetune, 75.0f), nullptr, &OscConfig::unison_detune, 50.0},
      {QuickChange::of_float(QuickKind::kUnisonSpread, -0.5f), nullptr, &OscConfig::unison_spread, 0.0},
      {QuickChange::of_float(QuickKind::kWtPos, -0.5f), nullptr, &OscConfig::wt_pos, 0.0},
      {QuickChange::of_float(QuickKind::kGain, 0.25f), nullptr, &OscConfig::gain, 0.25},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(push_engine_message(*f.sender, engine::msg::SetQuick{2, c.change}));
    drain_engine_messages(*f.engine);
    const OscConfig& r = f.engine->quick_set[2];
    const double got =
        c.field_u32 ? static_cast<double>(r.*c.field_u32) : static_cast<double>(r.*c.field_f32);
    EXPECT_EQ(got, c.expected) << "kind " << int(c.change.kind);
  }

  // Two messages in one drain: the later one wins.
  push_engine_message(*f.sender, engine::msg::SetQuick{0, QuickChange::of_float(QuickKind::kPan, -1.0f)});
  push_engine_message(*f.sender, engine::msg::SetQuick{0, QuickChange::of_float(QuickKind::kPan, 0.5f)});
  drain_engine_messages(*f.engine);
  EXPECT_EQ(f.engine->quick_set[0].pan, 0.5f);

  // Modulation slots and modes: slot 4 writes nothing, mode 9 is held at 3, envelope source 9 at 3.
  const OscConfig before = f.engine->quick_set[1];
  push_engine_message(*f.sender,
                      engine::msg::SetQuick{1, QuickChange::of_float(QuickKind::kModAmount, 0.5f, 4)});
  drain_engine_messages(*f.engine);
  // Comparing the whole config also catches an out-of-range slot that spills into a neighbouring
  // field.
  EXPECT_EQ(f.engine->quick_set[1], before);
  push_engine_message(*f.sender, engine::msg::SetQuick{1, QuickChange::of_small(QuickKind::kModMode, 9, 2)});
  push_engine_message(*f.sender,
                      engine::msg::SetQuick{1, QuickChange::of_float(QuickKind::kModAmount, -3.0f, 0)});
  push_engine_message(*f.sender, engine::msg::SetQuick{1, QuickChange::of_small(QuickKind::kEnvSrc, 9)});
  drain_engine_messages(*f.engine);
  EXPECT_EQ(f.engine->quick_set[1].osc_mod_mode[2], 3);
  // Amounts stop at -1, so the -3 sent above arrives as -1.
  EXPECT_EQ(f.engine->quick_set[1].osc_mod_amount[0], -1.0f);
  EXPECT_EQ(f.engine->quick_set[1].env_src, 3);
}

// One active slot is enough for the oscillator to count as sounding on the key.
bool slot_active(const engine::SynthEngine& e, std::size_t key, std::size_t osc) {
  for (const auto& s : (*e.voices)[key][osc])
    if (s.active) return true;
  return false;
}

TEST(EngineMessageRing, ChangesStartTheOscillatorsTheyBringIn) {
  struct Case {
    const char* what;
    QuickChange change;
    std::array<bool, 4> started;
  };
  // Oscillator 0 sounds on key 60 and takes modulation amounts (0, 0.5, 0, -0.2) from the others,
  // with its modulation bypassed.
  const Case cases[] = {
      {"bypass removed", QuickChange::of_switch(QuickKind::kModBypass, false), {true, true, false, true}},
      {"mode 3 parks", QuickChange::of_small(QuickKind::kModMode, 3, 2), {true, false, false, false}},
      {"amount at slot 4",
       QuickChange::of_float(QuickKind::kModAmount, 0.5f, 4),
       {true, false, false, false}},
      {"gain", QuickChange::of_float(QuickKind::kGain, 0.1f), {true, false, false, false}},
  };
  // Each case gets a new engine, so voices started by one cannot satisfy the next.
  for (const Case& c : cases) {
    RingFixture f;
    engine::SynthEngine& e = *f.engine;
    OscConfig& r = e.quick_set[0];
    r.enabled = true;
    r.osc_mod_bypass = true;
    // The zero is why oscillator 2 stays silent when the bypass goes; the negative amount for
    // oscillator 3 still counts as modulation.
    r.osc_mod_amount = {0.0f, 0.5f, 0.0f, -0.2f};
    // Disabled oscillators do not sound by themselves, so if one starts, it is as a modulator of
    // oscillator 0.
    for (std::size_t o = 1; o < 4; ++o) e.quick_set[o].enabled = false;
    // The note must be held before the change arrives, as the test is about voices joining a key
    // that already sounds.
    engine::handle_note_event(e, {static_cast<std::uint8_t>(engine::NoteKind::kNoteOn), 60, 1.0f});
    push_engine_message(*f.sender, engine::msg::SetQuick{0, c.change});
    drain_engine_messages(e);
    for (std::size_t o = 0; o < 4; ++o)
      EXPECT_EQ(slot_active(e, 60, o), c.started[o]) << c.what << ", osc " << o;
  }
}

TEST(EngineMessageRing, TwoProducersNeverLoseOrDoubleAMessage) {
  // The GUI thread and a re-initialisation may push at the same moment; both go through the sender.
  RingFixture f;
  constexpr int PER_PRODUCER = 3000;
  std::atomic<bool> done{false};
  // A multiset keeps repeats, so a message delivered twice shows as a count of 2.
  std::multiset<double> seen;
  std::thread consumer([&] {
    engine::EngineMessage m;
    // done is set only after both producers have been joined, so once it reads true, an empty ring
    // is final and no message can be left behind.
    while (!done.load() || !f.engine->message_ring->empty()) {
      while (f.engine->message_ring->try_pop(m)) seen.insert(std::get<engine::msg::SetKeyFreq>(m).freq);
    }
  });
  // The 6000 messages exceed what the ring holds, so pushes may be refused and are retried. That
  // is only correct if a refused push left nothing in the ring.
  auto produce = [&](double base) {
    for (int i = 0; i < PER_PRODUCER; ++i)
      while (!f.set_freq(0, base + i)) std::this_thread::yield();
  };
  // The bases keep the two value ranges apart (0 to 2999 and 100000 to 102999), and whole numbers
  // this small are exact in a double, so each message can be looked up by value.
  std::thread a(produce, 0.0), b(produce, 100000.0);
  a.join();
  b.join();
  done = true;
  consumer.join();
  ASSERT_EQ(seen.size(), 2u * PER_PRODUCER);
  for (int i = 0; i < PER_PRODUCER; ++i) {
    EXPECT_EQ(seen.count(0.0 + i), 1u);
    EXPECT_EQ(seen.count(100000.0 + i), 1u);
  }
}

}  // namespace
}  // namespace qlr::core

namespace qlr::core {
namespace {

// Without an editor nothing else empties the return queues: a long run of whole sounds and wavetable
// swaps must still free every spent box instead of abandoning it once the queues are full.
TEST(EngineMessageSender, FreesWhatTheAudioThreadHandsBackOnEveryPush) {
  RingFixture f;
  // Each drain hands back the spent state and the replaced bank, and the pushes of the next round
  // free them. The loop never calls free_returned itself, so the pushes alone must keep the queues
  // from filling.
  for (int i = 0; i < 300; ++i) {
    auto state = std::make_unique<QuilloraState>(quillora_state_default());
    ASSERT_TRUE(push_engine_message(*f.sender, engine::msg::ReloadFullState{std::move(state)}));
    auto bank = std::make_unique<engine::WavetableBank>();
    ASSERT_TRUE(push_engine_message(*f.sender, engine::msg::SetOscWavetable{4, std::move(bank)}));
    drain_engine_messages(*f.engine);
  }
  EXPECT_EQ(f.engine->state_overflow.lost(), 0u);
  EXPECT_EQ(f.engine->bank_overflow.lost(), 0u);
  EXPECT_EQ(f.engine->state_overflow.waiting(), 0u);
  EXPECT_EQ(f.engine->bank_overflow.waiting(), 0u);

  EXPECT_EQ(f.sender->free_returned(), 2u);  // the last drain's spent sound and replaced bank
  EXPECT_TRUE(f.engine->state_returns->empty());
  EXPECT_TRUE(f.engine->bank_returns->empty());
  // A second call finds nothing, so each box is freed and counted once.
  EXPECT_EQ(f.sender->free_returned(), 0u);
}

}  // namespace
}  // namespace qlr::core
