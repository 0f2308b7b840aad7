/*
 * Feeds live MIDI events to the audio thread's ring and keeps the chosen port open. One half runs
 * in the MIDI callback: it parses and filters a message, compares its connection's generation with
 * the shared one and pushes the stamped event. The other half opens, closes and follows the port,
 * and cuts off old callbacks by moving the shared generation: a callback still holding the old
 * number finds itself stale and drops what it receives.
 */
#include "core/live_midi_input.hpp"

#include <algorithm>
#include <atomic>

namespace qlr::core {

namespace {

using fw::NoteEventKind;
using Kind = MidiInputState::Kind;

std::optional<LiveMidiSetup> g_setup;

}  // namespace

// For a control change, `key` holds the controller number, so volume (7) reaches the inner default
// and is refused.
bool is_live_midi_event(const fw::NoteEvent& ev) noexcept {
  switch (ev.kind) {
    case NoteEventKind::NoteOn:
    case NoteEventKind::NoteOff:
    case NoteEventKind::PolyPressure:
    case NoteEventKind::ChannelPressure:
    case NoteEventKind::PitchBend:
      return true;
    case NoteEventKind::ControlChange:
      switch (ev.key) {
        case 1:    // modulation wheel
        case 11:   // expression
        case 64:   // sustain
        case 66:   // sostenuto
        case 67:   // soft pedal
        case 120:  // all sound off
        case 121:  // reset all controllers
        case 123:  // all notes off
          return true;
        default:
          return false;
      }
    default:
      return false;
  }
}

namespace {

/// Counts a lost event (the producer end's mutex held) and, unless an overflow is already pending,
/// moves the generation: the audio thread then releases every voice and skips the backlog, so no
/// note-off among the lost events can leave a note hanging.
void count_lost_event(LiveMidiCallback& context) noexcept {
  LiveMidiShared& shared = *context.shared;
  shared.dropped.fetch_add(1, std::memory_order_relaxed);
  bool was_set = false;
  // Just the loss that raises the flag goes on; later ones add to the count, so one overflow moves
  // the generation once.
  if (!shared.overflow.compare_exchange_strong(was_set, true, std::memory_order_acq_rel)) return;
  // Say this connection has generation 5 and the next free number is 8. If 5 is still current, the
  // shared value and the context both become 8, and the connection's events are accepted again
  // once the flag is cleared. If the port changed meanwhile, the exchange fails, the context stays
  // stale at 5, and the flag is taken back so that it does not hold up the new connection.
  const std::uint64_t g = shared.take_generation();
  std::uint64_t mine = context.generation;
  if (shared.generation.compare_exchange_strong(mine, g, std::memory_order_acq_rel))
    context.generation = g;
  else
    shared.overflow.store(false, std::memory_order_release);  // someone else moved it first
}

}  // namespace

void on_live_midi_message(LiveMidiCallback& context, std::uint64_t /*timestamp*/,
                          std::span<const std::uint8_t> bytes) noexcept {
  const std::optional<fw::NoteEvent> ev = fw::parse_midi_message(bytes, 0);
  if (!ev || !is_live_midi_event(*ev)) return;
  LiveMidiShared& shared = *context.shared;
  // Checked before locking, so a stale callback need not wait for the producer end.
  if (shared.generation.load(std::memory_order_acquire) != context.generation) return;

  std::lock_guard lock(context.producer->mutex);
  // The connection may have been replaced while this thread waited for the producer end.
  if (shared.generation.load(std::memory_order_acquire) != context.generation) return;
  // Even if slots have come free, nothing is pushed until the flag is cleared.
  if (shared.overflow.load(std::memory_order_acquire)) {
    shared.dropped.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  // The controller moves the generation without taking this mutex, so it can still change after
  // the check above; the stamp lets the audio thread recognise such an event as old.
  if (context.producer->end.try_push(LiveMidiEvent{context.generation, *ev})) return;
  count_lost_event(context);  // the ring is full: this event is lost
}

void on_live_midi_lost(LiveMidiCallback& context) noexcept {
  LiveMidiShared& shared = *context.shared;
  std::lock_guard lock(context.producer->mutex);
  if (shared.generation.load(std::memory_order_acquire) != context.generation) return;
  count_lost_event(context);
}

std::string midi_status_text(const MidiInputStatus& status) {
  switch (status.state.kind) {
    case Kind::Idle:
      return "MIDI input is off.";
    case Kind::Connected:
      return "Connected to " + status.connected.value_or("MIDI input") + ".";
    case Kind::NotFound:
      return "Waiting for " + status.selected + " \u2014 reconnecting automatically.";
    case Kind::Error:
      break;
  }
  return "MIDI connection failed: " + status.state.error;
}

std::optional<std::string> midi_dropped_text(const MidiInputStatus& status) {
  if (status.dropped == 0) return std::nullopt;
  return "Recovered safely from " + std::to_string(status.dropped) + " dropped MIDI event(s).";
}

LiveMidiInput::LiveMidiInput(std::unique_ptr<MidiBackend> backend,
                             std::shared_ptr<SharedLiveMidiProducer> producer,
                             std::shared_ptr<LiveMidiShared> shared)
    : backend_(std::move(backend)), producer_(std::move(producer)), shared_(std::move(shared)) {}

// Left to the members' own destruction, the port would close without the generation moving, and
// held notes would not be released.
LiveMidiInput::~LiveMidiInput() { disconnect_midi_input(); }

void LiveMidiInput::move_generation() noexcept {
  shared_->generation.store(shared_->take_generation(), std::memory_order_release);
}

void LiveMidiInput::open_initial_midi_input(const std::string& name) {
  if (initial_open_done_) return;
  // Set before the attempt, so a port that is absent or fails to open also uses up the initial
  // selection.
  initial_open_done_ = true;
  select_midi_input(name, false);
}

void LiveMidiInput::select_midi_input(const std::string& name, bool force) {
  shared_->input_selected.store(!name.empty(), std::memory_order_release);
  bool closed = false;
  if (connection_ && (name != selected_ || force)) closed = disconnect_midi_input();
  const bool was_empty = selected_.empty();
  selected_ = name;
  // With nothing open, going from no input to "Keys" gives true != false and moves the generation;
  // "Keys" to "Pads" gives false != false and leaves it. After a close it has already moved.
  if (was_empty != name.empty() && !closed) move_generation();

  if (name.empty()) {
    state_ = {};
    return;
  }
  if (connection_) {
    state_ = {Kind::Connected, {}};
    return;
  }
  Result<std::vector<std::string>> listed = backend_->list_midi_input_ports();
  // The new name stays selected, so a later refresh tries it again.
  if (!listed) {
    state_ = MidiInputState::failed(listed.error());
    return;
  }
  ports_ = std::move(*listed);
  if (std::find(ports_.begin(), ports_.end(), selected_) != ports_.end())
    connect_midi_input();
  else
    state_ = {Kind::NotFound, {}};
}

void LiveMidiInput::connect_midi_input() {
  // The callback needs its number before the port opens, but the number is published only on
  // success: events arriving during the opening are ignored, and a failed attempt leaves the
  // current generation as it was.
  const std::uint64_t g = shared_->take_generation();
  auto callback = std::make_unique<LiveMidiCallback>(LiveMidiCallback{shared_, producer_, g});
  MidiOpenResult opened = backend_->open_midi_port(selected_, std::move(callback));
  if (auto* connection = std::get_if<std::unique_ptr<MidiConnection>>(&opened)) {
    // From here on the new connection's events are accepted.
    shared_->generation.store(g, std::memory_order_release);
    connected_name_ = selected_;
    connection_ = std::move(*connection);  // closes any previous connection
    state_ = {Kind::Connected, {}};
    return;
  }
  connected_name_.reset();
  if (auto* error = std::get_if<Error>(&opened))
    state_ = MidiInputState::failed(std::move(error->message));
  else
    state_ = {Kind::NotFound, {}};
}

bool LiveMidiInput::disconnect_midi_input() {
  if (!connection_) return false;
  std::unique_ptr<MidiConnection> closing = std::move(connection_);
  // Moved before the port closes, so whatever its callback still delivers is stale.
  move_generation();
  connected_name_.reset();
  closing.reset();
  return true;
}

Result<std::vector<std::string>> LiveMidiInput::refresh_midi_inputs() {
  Result<std::vector<std::string>> listed = backend_->list_midi_input_ports();
  if (!listed) {
    // A failed listing says nothing about a connection that is already open, so its state is kept.
    if (!connection_ && !selected_.empty()) state_ = MidiInputState::failed(listed.error());
    return listed;
  }
  ports_ = *listed;
  if (selected_.empty()) {
    state_ = {};
  } else if (std::find(ports_.begin(), ports_.end(), selected_) != ports_.end()) {
    if (!connection_) {
      connect_midi_input();
    } else if (connection_->midi_port_exists()) {
      state_ = {Kind::Connected, {}};
    } else {
      // Closing first moves the generation, so the vanished port's held notes are released even if
      // reopening fails.
      disconnect_midi_input();
      connect_midi_input();
    }
  } else {
    disconnect_midi_input();
    state_ = {Kind::NotFound, {}};
  }
  return listed;
}

MidiInputStatus LiveMidiInput::midi_input_status() const {
  return {selected_, connected_name_, state_, shared_->dropped.load(std::memory_order_acquire)};
}

// Leaves `ports_` and `state_` as they were, unlike refresh_midi_inputs.
Result<std::vector<std::string>> LiveMidiInput::list_midi_input_ports() {
  return backend_->list_midi_input_ports();
}

std::shared_ptr<SharedLiveMidiInput> live_midi_input_new(std::unique_ptr<MidiBackend> backend,
                                                         const LiveMidiHandles& handles) {
  return std::make_shared<SharedLiveMidiInput>(std::move(backend), handles.producer, handles.shared);
}

void set_live_midi_setup(LiveMidiSetup setup) { g_setup = std::move(setup); }

// Points into `g_setup` itself, so installing another setup changes what earlier callers see.
const LiveMidiSetup* live_midi_setup() noexcept { return g_setup ? &*g_setup : nullptr; }

}  // namespace qlr::core
