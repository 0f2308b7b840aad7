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

/// Controllers that end notes: the sustain and sostenuto pedals, all sound off, reset all
/// controllers, all notes off.
inline constexpr uint8_t kSustainPedal = 64;
inline constexpr uint8_t kSostenutoPedal = 66;
inline constexpr uint8_t kAllSoundOff = 120;
inline constexpr uint8_t kResetAllControllers = 121;
inline constexpr uint8_t kAllNotesOff = 123;

/// All notes off (controller 123) at `timing`: it ends every voice, lifts the pedals and centres the
/// bend. What stands in for events that were lost. [thread-safe]
NoteEvent all_notes_off(uint32_t timing = 0) noexcept;

/// Whether an event starts or ends a note: a note on or off, or a controller that ends notes. Losing
/// one of these can leave a note sounding or unplayed; any other event is a passing value.
/// [thread-safe]
bool is_note_event(const NoteEvent& ev) noexcept;

/// A bounded store of note events over slots its owner provides (sized once, outside the audio
/// thread). When it is full, a passing value (controller, pressure, bend, expression) gives way to a
/// note event: the newest one stored is taken out. A note event that still finds no room turns the
/// last entry into all notes off (controller 123), so that nothing lost can leave a voice sounding;
/// note events after it are dropped. Never allocates. [audio-thread]
class NoteEventStore {
 public:
  explicit NoteEventStore(std::span<NoteEvent> slots) noexcept : slots_(slots) {}
  NoteEventStore(const NoteEventStore&) = delete;
  NoteEventStore& operator=(const NoteEventStore&) = delete;

  void clear() noexcept {
    size_ = 0;
    released_all_ = false;
  }
  void push(const NoteEvent& ev) noexcept;

  std::span<NoteEvent> events() noexcept { return slots_.first(size_); }
  std::span<const NoteEvent> view() const noexcept { return {slots_.data(), size_}; }
  std::size_t size() const noexcept { return size_; }
  bool full() const noexcept { return size_ == slots_.size(); }
  /// Whether, since the last clear, a note event was lost and all notes off stands in for it.
  bool released_all() const noexcept { return released_all_; }
  /// Events left out or taken out since construction.
  uint64_t dropped() const noexcept { return dropped_; }

 private:
  std::span<NoteEvent> slots_;
  std::size_t size_ = 0;
  bool released_all_ = false;
  uint64_t dropped_ = 0;
};

}  // namespace qlr::fw
