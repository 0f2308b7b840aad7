#pragma once
// Note and controller input on the audio thread: starting and releasing voice slots, pedals,
// pressure, bend and the controllers the modulation sources read, and the keys published as
// sounding.

#include <cstdint>
#include <span>

#include "engine/synth_engine.hpp"

namespace qlr::engine {

/// Kinds of NoteInput the engine acts on; every other kind is ignored.
enum class NoteKind : std::uint8_t {
  kNoteOn = 0,
  kNoteOff = 1,
  kPolyPressure = 6,
  kChannelPressure = 13,
  kPitchBend = 14,
  kController = 15,
  kReleaseAll = 255,
};

/// One note or controller input.
struct NoteInput {
  std::uint8_t kind = 0;
  std::uint8_t key = 0;  ///< MIDI key, or the controller number; 128 and above is invalid
  float value = 0.0f;    ///< velocity, pressure, bend position or controller value, nominally 0..1
  /// Note-on: the host's id of the note, kept by the slots it starts. Note-off: with an id (0 and
  /// above) only the slots of that note are released while another note with an id of its own still
  /// holds the key; otherwise, and with -1, the whole key. Other kinds ignore it.
  std::int32_t note_id = -1;
};

/// Applies one input. [audio-thread]
void handle_note_event(SynthEngine& e, const NoteInput& input) noexcept;

/// An input and the frame of a run before which it applies.
struct TimedNote {
  std::uint32_t frame = 0;
  NoteInput input;
};

/// Renders the frames of `frames` as render_frames does, applying each input of `notes` (frames
/// relative to the run, ascending; one at or past the end applies after the last frame) with
/// release_all_or_handle_event before its frame, as if the run were cut at every input. Only the
/// voices an input reaches render apart around it: the other keys render across it in one go.
/// [audio-thread]
void render_frames_with_notes(SynthEngine& e, std::span<RenderedFrame> frames,
                              std::span<const TimedNote> notes) noexcept;

/// Kind 255 releases everything; any other kind is handled as an event. [audio-thread]
void release_all_or_handle_event(SynthEngine& e, const NoteInput& input) noexcept;

/// Releases every key, pedal, pressure and bend; keeps the mod wheel and expression. [audio-thread]
void release_all(SynthEngine& e) noexcept;

/// A controller change with its value already clamped to 0..1. [audio-thread]
void handle_midi_cc(SynthEngine& e, std::uint8_t controller, float value) noexcept;

/// The note-off work shared by note-off, pedal-up and controller 121. [audio-thread]
void release_key(SynthEngine& e, std::size_t key) noexcept;

/// Recomputes aftertouch as the largest of channel pressure and every key's pressure. [audio-thread]
void max_key_pressure(SynthEngine& e) noexcept;

}  // namespace qlr::engine
