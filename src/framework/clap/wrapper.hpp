#pragma once
// The CLAP wrapper: turns a PluginHooks implementation into a CLAP plug-in instance.
//
// A host process call is split into sub-blocks at parameter, modulation and transport events later
// than the current sub-block's first frame; note and MIDI events are converted into the framework's
// note events and queued with their offsets; the plug-in renders each sub-block once, always. The host's
// state streams go to the plug-in's hooks; a restore while the plug-in is active is read and prepared
// on the main thread and installed by the audio thread at the start of its next process call.

#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framework/clap/abi.hpp"
#include "framework/clap/plugin_hooks.hpp"

namespace qlr::fw::clap {

/// The identity constants a plug-in hands the wrapper.
struct PluginIdentity {
  std::string clap_id;
  std::string name;
  std::string vendor;
  std::string url;
  std::string version;
  std::string manual_url;
  std::string support_url;
  std::string description;
  std::vector<std::string> features;
};

/// Descriptor record with its own NUL-terminated copies of every string; built once, never freed.
class Descriptor {
 public:
  explicit Descriptor(const PluginIdentity& identity);
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  const clap_plugin_descriptor_t* get() const { return &desc_; }

 private:
  std::vector<std::string> strings_;
  std::vector<const char*> features_;
  clap_plugin_descriptor_t desc_{};
};

/// Note events one sub-block can queue. A sub-block that would hold more ends at the frame of the
/// first event that finds no room (when it lies later than the sub-block's start); a crowd of events
/// on one frame is bounded as NoteEventStore says.
inline constexpr std::size_t kNoteQueueCapacity = 4096;

/// Fixed-capacity queue of the note events of one sub-block; never allocates after construction.
class NoteQueue {
 public:
  NoteQueue() noexcept : store_(events_) {}
  NoteQueue(const NoteQueue&) = delete;
  NoteQueue& operator=(const NoteQueue&) = delete;

  void clear() noexcept { store_.clear(); }
  void push(const NoteEvent& ev) noexcept { store_.push(ev); }
  bool full() const noexcept { return store_.full(); }
  bool released_all() const noexcept { return store_.released_all(); }
  std::span<NoteEvent> events() noexcept { return store_.events(); }
  std::span<const NoteEvent> view() const noexcept { return store_.view(); }

 private:
  std::array<NoteEvent, kNoteQueueCapacity> events_{};
  NoteEventStore store_;
};

/// The notes struck through the wrapper and not yet released, per channel and key, with the host's
/// note id of each (several notes may sound on one key), so that a note-off naming key, channel or
/// note id -1 (a wildcard) can release every note it matches, and a note-off by id releases that
/// note alone. Fixed size; never allocates. [audio-thread]
class HeldNotes {
 public:
  /// Notes remembered per channel and key; a further note on the key forgets the oldest.
  static constexpr std::size_t kNotesPerKey = 4;

  /// Follows a converted note-on or note-off, and forgets every note on all sound off or all notes
  /// off (on any channel: they release every voice); other kinds leave it as it is. A note-off by id
  /// comes out naming that id only while another note holds its key; otherwise (the key's last note,
  /// or an id the key does not hold) it names the whole key (-1).
  void follow(NoteEvent& ev) noexcept;
  /// Queues a note-off for every held note matching `key`, `channel` and `note_id` (each -1 matches
  /// all) and forgets those notes: one naming the whole key when every note of the key matches.
  void release_matching(int16_t key, int16_t channel, int32_t note_id, const NoteEvent& pattern,
                        NoteQueue& queue) noexcept;
  void clear() noexcept { notes_.fill(empty_key()); }

 private:
  static constexpr int32_t kNotHeld = INT32_MIN;
  using KeyNotes = std::array<int32_t, kNotesPerKey>;  ///< note ids (-1: none), kNotHeld after the last
  static constexpr KeyNotes empty_key() {
    KeyNotes k{};
    k.fill(kNotHeld);
    return k;
  }
  static constexpr std::array<KeyNotes, 16 * 128> filled() {
    std::array<KeyNotes, 16 * 128> a{};
    a.fill(empty_key());
    return a;
  }
  std::array<KeyNotes, 16 * 128> notes_ = filled();
};

/// Converts one host event into a note event with the given offset; nothing for events that are not
/// note, expression or MIDI channel events, or that name a key or channel out of range.
std::optional<NoteEvent> convert_note_event(const clap_event_header_t& header, uint32_t offset) noexcept;

/// Takes the events of one sub-block starting at frame `start` of a call of `frames` frames: note events
/// go into `queue` (a wildcard note-off becomes a note-off for each note of `held` it matches),
/// parameter values and modulations go to the hooks, transport events replace `transport`. Returns the
/// sub-block's end frame; `index` is left at the first event of the next sub-block. The queued events
/// keep the host's order, with offsets from the sub-block's start that never go back and never pass its
/// last frame: an event out of time order plays with the one before it, one past the sub-block at its
/// last frame. With `keep_queued` the events already queued (those of a sub-block that rendered
/// nothing) stay, at offset 0, ahead of the new ones. [audio-thread]
uint32_t take_sub_block_events(const clap_input_events_t& in, uint32_t& index, uint32_t start,
                               uint32_t frames, PluginHooks& hooks, NoteQueue& queue, HeldNotes& held,
                               std::optional<HostTransport>& transport, bool keep_queued = false) noexcept;

/// Creates a new instance around `hooks` for `host`; the instance owns the hooks and frees them in
/// `destroy`. Returns null when `host` or `hooks` is missing.
const clap_plugin_t* create_instance(const clap_host_t* host, const clap_plugin_descriptor_t* desc,
                                     std::unique_ptr<PluginHooks> hooks);

}  // namespace qlr::fw::clap
