#pragma once
// The hand-over slots between the file workers and the editor. A worker puts its result into a slot;
// the next editor frame takes it out. Each slot is an optional value behind its own mutex, held only
// to move one value in or out: putting replaces an unread value (the older one is dropped unseen),
// taking empties the slot. The slots belong to the process.
//
// A preset load fills `loaded_host`, `loaded_path` and `missing_packages` (or parks its read in
// `pending_load`) and then raises the parameter set's `preset_generation`, so that a frame which sees
// the new count finds the slots filled. A save leaves the written file in `saved_preset_path`; a
// failure that the user should see leaves its text in `worker_status_text`, for the status line.
//
// A worker that installs a new sound (a preset, an imported wavetable) also builds the banks of its
// wavetables, off the editor's thread, and raises the generation through `publish_sound_banks`: the
// frame that takes the generation in sends them with the whole sound (`take_sound_banks`).

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine_message.hpp"
#include "json/value.hpp"
#include "state/host_snapshot.hpp"
#include "state/osc_config.hpp"
#include "state/preset_file.hpp"
#include "state/quillora_state.hpp"
#include "state/visual_settings.hpp"

namespace qlr {

/// An optional value behind its own mutex.
template <typename T>
class HandoverSlot {
 public:
  /// [thread-safe] Replaces whatever the slot held.
  void put(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  /// [thread-safe] Moves the value out, leaving the slot empty.
  std::optional<T> take() {
    std::optional<T> out;
    {
      std::lock_guard lock(mutex_);
      out.swap(value_);
    }
    return out;
  }
  /// [thread-safe] When the slot holds a value, moves it out and hands it to `use` with the slot still
  /// locked, so that a worker delivering the next value waits until `use` is done. True when there was
  /// a value.
  template <typename F>
  bool take_and_use(F&& use) {
    std::lock_guard lock(mutex_);
    if (!value_) return false;
    const T value = std::move(*value_);
    value_.reset();
    use(value);
    return true;
  }
  /// [thread-safe] Empties the slot.
  void clear() { take(); }

 private:
  std::mutex mutex_;
  std::optional<T> value_;
};

/// One wavetable of a preset whose package is not installed: package id, entry name, slot 4 to 7 for
/// oscillators 1 to 4.
using MissingContent = MissingPackContent;

/// Per oscillator 1 to 4, the id of the package whose wavetable it lacks.
using MissingPackages = std::array<std::optional<std::string>, OSC_COUNT>;

/// The file a load has just installed, with the metadata its worker read from it.
struct LoadedFile {
  std::filesystem::path path;
  PresetMeta meta;

  bool operator==(const LoadedFile&) const = default;
};

/// A current-format preset read completely but not applied, because package content is missing.
struct PendingLoad {
  QuilloraState state;
  std::filesystem::path path;
  PresetMeta meta;
  std::vector<MissingContent> missing;
  std::optional<VisualSettings> visual;
  HostSnapshot host;
  std::optional<json::Value> liquid_lab;
};

/// The four slots of a preset load.
struct LoadHandover {
  HandoverSlot<HostSnapshot> loaded_host;          ///< taken first thing in every frame
  HandoverSlot<LoadedFile> loaded_path;            ///< the file just loaded, with its metadata
  HandoverSlot<MissingPackages> missing_packages;  ///< all empty after a normal load
  HandoverSlot<PendingLoad> pending_load;          ///< shown in the missing-content dialog
};

/// [thread-safe] Raises `generation` by one and leaves `banks` for the frame that takes the new
/// generation of the set `owner` in; banks left for an earlier generation and never taken are freed.
void publish_sound_banks(const void* owner, std::atomic<std::uint64_t>& generation, engine::SoundBanks banks);
/// [thread-safe] The banks left for generation `generation` of the set `owner`, when a worker left them.
std::optional<engine::SoundBanks> take_sound_banks(const void* owner, std::uint64_t generation);

/// [thread-safe] The process's load hand-over.
LoadHandover& load_handover();

/// [thread-safe] The preset file a save has just written (also known as the last saved preset).
HandoverSlot<std::filesystem::path>& saved_preset_path();

/// [thread-safe] A one-line text for the editor's status line, left by a worker ("Save preset failed:
/// …"); the editor moves it into its own status text.
HandoverSlot<std::string>& worker_status_text();

/// The missing-package ids of a parked load: for each entry of slot 4 to 7, oscillator slot − 3 gets its
/// package id (a later entry for the same slot wins); other slots set nothing.
MissingPackages missing_packages_of(const std::vector<MissingContent>& missing);

}  // namespace qlr
