/*
 * Feeds raw MIDI bytes to parse_midi_message and compares the event, or the refusal, that comes
 * back.
 */
#include "framework/midi/note_event.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace qlr::fw {
namespace {

TEST(ParseMidiMessage, ChannelMessagesBecomeNormalisedEvents) {
  struct Case {
    std::vector<uint8_t> bytes;
    NoteEventKind kind;
    uint8_t channel;
    uint8_t key;
    float value;
  };
  // The status byte's low four bits are the channel, so 0xBF gives 15. Pitch bend sends its low
  // seven bits first: 0x00, 0x40 is 0x40 << 7 = 8192 of 16383, just above one half.
  const Case cases[] = {
      {{0x90, 60, 127}, NoteEventKind::NoteOn, 0, 60, 1.0f},
      {{0x93, 61, 0}, NoteEventKind::NoteOff, 3, 61, 0.0f},  // velocity 0 is a note off
      {{0x80, 62, 64}, NoteEventKind::NoteOff, 0, 62, 64.0f / 127.0f},
      {{0xA1, 40, 127}, NoteEventKind::PolyPressure, 1, 40, 1.0f},
      {{0xBF, 64, 127}, NoteEventKind::ControlChange, 15, 64, 1.0f},
      {{0xC2, 5}, NoteEventKind::ProgramChange, 2, 5, 0.0f},
      {{0xD0, 127}, NoteEventKind::ChannelPressure, 0, 0, 1.0f},
      {{0xE0, 0x7F, 0x7F}, NoteEventKind::PitchBend, 0, 0, 1.0f},
      {{0xE0, 0x00, 0x40}, NoteEventKind::PitchBend, 0, 0, 8192.0f / 16383.0f},
  };
  for (const auto& c : cases) {
    auto ev = parse_midi_message(c.bytes, 7);
    ASSERT_TRUE(ev.has_value()) << int(c.bytes[0]);
    EXPECT_EQ(ev->kind, c.kind) << int(c.bytes[0]);
    EXPECT_EQ(ev->channel, c.channel);
    EXPECT_EQ(ev->key, c.key);
    EXPECT_FLOAT_EQ(ev->value, c.value);
    EXPECT_EQ(ev->timing, 7u);
  }
}

TEST(ParseMidiMessage, RefusesSystemShortAndMalformedMessages) {
  // Refused in turn: no bytes, three system messages, a missing velocity, a first byte without the
  // status bit, a data byte above 127, and a program change without its program.
  const std::vector<std::vector<uint8_t>> bad = {
      {}, {0xF0, 1, 2}, {0xF8}, {0xFE}, {0x90, 60}, {0x40, 1, 2}, {0x90, 0x80, 1}, {0xC0},
  };
  for (const auto& b : bad) EXPECT_FALSE(parse_midi_message(b, 0).has_value());
}

}  // namespace
}  // namespace qlr::fw
