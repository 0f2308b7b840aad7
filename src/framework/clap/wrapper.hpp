#pragma once
// The CLAP wrapper: turns a PluginHooks implementation into a CLAP plug-in instance.
//
// A host process call is split into sub-blocks at parameter, modulation and transport events later
// than the current sub-block's first frame; note and MIDI events are converted into the framework's
// note events and queued with their offsets; the plug-in renders each sub-block once, always. The host's
// state streams go to the plug-in's hooks; a restore while the plug-in is active is read and prepared
// on the main thread and installed by the audio thread at the start of its next process call.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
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

/// Note events one sub-block can queue; further events of the same sub-block are dropped.
inline constexpr std::size_t kNoteQueueCapacity = 4096;

/// Fixed-capacity queue of the note events of one sub-block; never allocates after construction.
class NoteQueue {
 public:
  void clear() noexcept { size_ = 0; }
  bool push(const NoteEvent& ev) noexcept {
    if (size_ == events_.size()) return false;
    events_[size_++] = ev;
    return true;
  }
  std::span<const NoteEvent> view() const noexcept { return {events_.data(), size_}; }

 private:
  std::array<NoteEvent, kNoteQueueCapacity> events_{};
  std::size_t size_ = 0;
};

/// The keys struck through the wrapper and not yet released, per channel, with the host's note id
/// of each, so that a note-off naming key, channel or note id -1 (a wildcard) can release every key it
/// matches. Fixed size; never allocates. [audio-thread]
class HeldNotes {
 public:
  /// Follows a converted note-on or note-off, and forgets every key on all sound off or all notes off
  /// (on any channel: they release every voice); other kinds leave it as it is.
  void follow(const NoteEvent& ev) noexcept;
  /// Queues a note-off for every held key matching `key`, `channel` and `note_id` (each -1 matches
  /// all) and forgets those keys.
  void release_matching(int16_t key, int16_t channel, int32_t note_id, const NoteEvent& pattern,
                        NoteQueue& queue) noexcept;
  void clear() noexcept { ids_.fill(kNotHeld); }

  /// The controllers that release every voice.
  static constexpr uint8_t kAllSoundOff = 120;
  static constexpr uint8_t kAllNotesOff = 123;

 private:
  static constexpr int32_t kNotHeld = INT32_MIN;
  std::array<int32_t, 16 * 128> ids_ = filled();
  static constexpr std::array<int32_t, 16 * 128> filled() {
    std::array<int32_t, 16 * 128> a{};
    a.fill(kNotHeld);
    return a;
  }
};

/// Converts one host event into a note event with the given offset; nothing for events that are not
/// note, expression or MIDI channel events, or that name a key or channel out of range.
std::optional<NoteEvent> convert_note_event(const clap_event_header_t& header, uint32_t offset) noexcept;

/// Takes the events of one sub-block starting at frame `start` of a call of `frames` frames: note events
/// go into `queue` (a wildcard note-off becomes a note-off for each key of `held` it matches),
/// parameter values and modulations go to the hooks, transport events replace `transport`. Returns the sub-block's end frame; `index` is left at the first event of the next
/// sub-block. [audio-thread]
uint32_t take_sub_block_events(const clap_input_events_t& in, uint32_t& index, uint32_t start, uint32_t frames,
                               PluginHooks& hooks, NoteQueue& queue, HeldNotes& held,
                               std::optional<HostTransport>& transport) noexcept;

/// Creates a new instance around `hooks` for `host`; the instance owns the hooks and frees them in
/// `destroy`. Returns null when `host` or `hooks` is missing.
const clap_plugin_t* create_instance(const clap_host_t* host, const clap_plugin_descriptor_t* desc,
                                     std::unique_ptr<PluginHooks> hooks);

}  // namespace qlr::fw::clap
