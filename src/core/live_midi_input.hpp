#pragma once
// The standalone's live MIDI input: the port the user chose (by name), its open connection, and the
// status the options page shows.
//
// The MIDI layer's callback thread turns each incoming message into a note event and pushes it into
// the live-MIDI ring (core/live_midi_ring.hpp), stamped with the generation of its connection. Opening
// or closing a connection, and switching between "no input" and "an input", moves the generation on,
// so the audio thread releases every sounding voice and drops what older connections still deliver.
//
// Threads: the GUI thread and the plug-in's initialisation call LiveMidiInput's operations with the
// mutex of its SharedLiveMidiInput held. The callback thread runs on_live_midi_message and takes only
// the producer end's mutex, never the input's, so closing a connection may safely wait for a running
// callback. The MIDI layer itself sits behind MidiBackend; the standalone installs its back-end with
// set_live_midi_setup, and the plug-in build has no live input at all.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "common/result.hpp"
#include "core/live_midi_ring.hpp"
#include "framework/midi/note_event.hpp"

namespace qlr::core {

/// What a connection's callback carries: the shared block, the ring's producer end and the
/// connection's generation (fixed when the connection is made; moved only by the callback itself when
/// it finds the ring full).
struct LiveMidiCallback {
  std::shared_ptr<LiveMidiShared> shared;
  std::shared_ptr<SharedLiveMidiProducer> producer;
  std::uint64_t generation = 0;
};

/// Whether the live input plays this event: notes, pressures, pitch bend and the controllers the
/// engine acts on (1, 11, 64, 66, 67, 120, 121, 123). [thread-safe]
bool is_live_midi_event(const fw::NoteEvent& ev) noexcept;

/// One complete MIDI message from the MIDI layer. Parses it (timing 0: live events play at the start
/// of the next block) and pushes the events the live input plays; a stale connection's events are
/// ignored, a full ring moves the generation and every event until the audio thread catches up is
/// counted as dropped. Allocates nothing. [MIDI-thread]
void on_live_midi_message(LiveMidiCallback& context, std::uint64_t timestamp,
                          std::span<const std::uint8_t> bytes) noexcept;

/// The MIDI layer lost events before they reached the callback (its own buffer overran). As when the
/// ring is full, the loss is counted and the generation moves, so the audio thread releases every voice
/// and no note-off among the lost events can leave a note hanging. Allocates nothing. [MIDI-thread]
void on_live_midi_lost(LiveMidiCallback& context) noexcept;

/// An open input port. Destroying it closes the port: afterwards its callback is never called again.
class MidiConnection {
 public:
  virtual ~MidiConnection() = default;
  /// Whether the very port that was opened (not merely one with its name) is still listed.
  virtual bool midi_port_exists() = 0;
};

/// `open_midi_port` found no port of that name.
struct MidiPortNotFound {};

using MidiOpenResult = std::variant<std::unique_ptr<MidiConnection>, MidiPortNotFound, Error>;

/// The MIDI layer: lists the input ports and opens one by name.
class MidiBackend {
 public:
  virtual ~MidiBackend() = default;
  /// The input ports' names in system order, or the layer's error text.
  virtual Result<std::vector<std::string>> list_midi_input_ports() = 0;
  /// Opens the first port whose name equals `name` exactly. The callback is consumed in every case;
  /// the layer's thread calls on_live_midi_message with it for each message while the port is open.
  virtual MidiOpenResult open_midi_port(const std::string& name,
                                        std::unique_ptr<LiveMidiCallback> callback) = 0;
};

/// Where the live input stands, with the MIDI layer's text when it failed.
struct MidiInputState {
  enum class Kind : std::uint8_t { Idle, Connected, NotFound, Error };
  Kind kind = Kind::Idle;
  std::string error;  ///< the failure's text; empty unless kind is Error

  static MidiInputState failed(std::string text) { return {Kind::Error, std::move(text)}; }
  bool operator==(const MidiInputState&) const = default;
};

/// A snapshot for the options page.
struct MidiInputStatus {
  std::string selected;
  std::optional<std::string> connected;
  MidiInputState state;
  std::uint64_t dropped = 0;
};

/// The status line the options page shows for the snapshot's state.
std::string midi_status_text(const MidiInputStatus& status);
/// The extra line about dropped events; nothing while none were dropped.
std::optional<std::string> midi_dropped_text(const MidiInputStatus& status);

/// The controller of the live input. Every operation is called with its SharedLiveMidiInput's mutex
/// held. [main-thread, or the plug-in's initialisation]
class LiveMidiInput {
 public:
  LiveMidiInput(std::unique_ptr<MidiBackend> backend, std::shared_ptr<SharedLiveMidiProducer> producer,
                std::shared_ptr<LiveMidiShared> shared);
  LiveMidiInput(const LiveMidiInput&) = delete;
  LiveMidiInput& operator=(const LiveMidiInput&) = delete;
  /// Closes the connection before anything else goes.
  ~LiveMidiInput();

  /// The start-up selection: acts once, and not at all after the options page picked an input.
  void open_initial_midi_input(const std::string& name);
  /// Selects a port by name (empty: no input). Keeps an open connection to the same name unless
  /// `force`; otherwise closes it and connects anew.
  void select_midi_input(const std::string& name, bool force);
  /// Lists the ports again and follows them: reconnects a returned port, closes a vanished one, and
  /// reopens a connection whose port was replaced by another under the same name.
  Result<std::vector<std::string>> refresh_midi_inputs();
  MidiInputStatus midi_input_status() const;
  /// The back-end's port listing, for the options page.
  Result<std::vector<std::string>> list_midi_input_ports();
  /// Closes the open connection, moving the generation first. Returns whether one was open; the
  /// state is left to the caller.
  bool disconnect_midi_input();
  /// Opens the selected port under a new generation.
  void connect_midi_input();

  const std::string& selected() const noexcept { return selected_; }
  const std::vector<std::string>& ports() const noexcept { return ports_; }
  const MidiInputState& state() const noexcept { return state_; }
  bool initial_open_done() const noexcept { return initial_open_done_; }
  /// The options page marks its own pick, so that a later initialisation does not override it.
  void set_initial_open_done() noexcept { initial_open_done_ = true; }

 private:
  /// A new generation number, published as the one whose events are accepted.
  void move_generation() noexcept;

  std::string selected_;
  std::vector<std::string> ports_;
  std::optional<std::string> connected_name_;
  MidiInputState state_;
  std::unique_ptr<MidiBackend> backend_;
  std::shared_ptr<SharedLiveMidiProducer> producer_;
  std::shared_ptr<LiveMidiShared> shared_;
  std::unique_ptr<MidiConnection> connection_;
  bool initial_open_done_ = false;
};

/// The input behind the mutex that its users share: the plug-in object and the editor.
struct SharedLiveMidiInput {
  SharedLiveMidiInput(std::unique_ptr<MidiBackend> backend, std::shared_ptr<SharedLiveMidiProducer> producer,
                      std::shared_ptr<LiveMidiShared> shared)
      : input(std::move(backend), std::move(producer), std::move(shared)) {}
  std::mutex mutex;
  LiveMidiInput input;
};

/// A live input over the plug-in object's ring and shared block, nothing selected. [main-thread]
std::shared_ptr<SharedLiveMidiInput> live_midi_input_new(std::unique_ptr<MidiBackend> backend,
                                                         const LiveMidiHandles& handles);

/// What the standalone's entry provides before it builds the plug-in object.
struct LiveMidiSetup {
  /// Makes the MIDI back-end of a new plug-in object's live input.
  std::function<std::unique_ptr<MidiBackend>()> make_backend;
  /// The port name the command line gave, if it gave one.
  std::function<std::optional<std::string>()> cli_midi_input;
};

/// Installs the setup (the standalone only; the plug-in never calls it). [main-thread, before the
/// plug-in object is built]
void set_live_midi_setup(LiveMidiSetup setup);
/// The installed setup, or null. [thread-safe after set_live_midi_setup]
const LiveMidiSetup* live_midi_setup() noexcept;

}  // namespace qlr::core
