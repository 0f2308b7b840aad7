#pragma once
// The framework's note-event record: what a host event or a live MIDI message becomes before the
// synthesizer sees it. Fixed size and trivially copyable, so it travels through lock-free rings and
// preallocated queues without allocation.

#include <cstdint>
#include <optional>
#include <span>

namespace qlr::fw {

/// What a note event says.
enum class NoteEventKind : uint8_t {
  NoteOn,             ///< `key`, `velocity` in 0..1
  NoteOff,            ///< `key`, `velocity` in 0..1
  Choke,              ///< `key`
  PolyPressure,       ///< per-note pressure expression or MIDI polyphonic key pressure, `value` in 0..1
  PolyVolume,         ///< per-note expressions the synthesizer does not act on, `value` as sent
  PolyPan,            ///< `value` in -1..1
  PolyTuning,
  PolyVibrato,
  PolyExpression,
  PolyBrightness,
  ChannelPressure,    ///< `value` in 0..1
  PitchBend,          ///< `value` in 0..1, 0.5 is the centre
  ControlChange,      ///< `key` holds the controller number, `value` in 0..1
  ProgramChange,      ///< `key` holds the program number
};

/// One note event, with its sample offset inside the block it belongs to.
struct NoteEvent {
  NoteEventKind kind = NoteEventKind::NoteOn;
  uint8_t channel = 0;      ///< MIDI channel 0..15
  uint8_t key = 0;          ///< key 0..127, or controller / program number
  uint32_t timing = 0;      ///< frames from the start of the block
  int32_t voice_id = -1;    ///< the host's note id, -1 when none
  float value = 0.0f;       ///< velocity, pressure, controller or bend value, expression value
};

/// Converts one complete MIDI channel message (note on/off, polyphonic pressure, control change,
/// program change, channel pressure, pitch bend) into a note event. Note on with velocity 0 becomes a
/// note off. Values are normalised: velocity, pressure and controller value as v/127, pitch bend as
/// (MSB*128 + LSB)/16383. Anything else (system messages, a short message, data bytes with the top bit
/// set) gives no event. [thread-safe]
std::optional<NoteEvent> parse_midi_message(std::span<const uint8_t> bytes, uint32_t timing) noexcept;

}  // namespace qlr::fw
