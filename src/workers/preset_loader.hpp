#pragma once
// The road from a preset file to the sound that plays, and back into a file, without the editor.
//
// A load reads the file (a previous-version ".qlj" file through the importer, any other file as a
// current preset), writes the engine state and the look into the parameter set's persisted fields,
// applies the liquid-lab settings, fills the hand-over slots and raises `preset_generation` last. Loads
// by path may run side by side: each takes a number when it starts, and the part that applies its
// result and fills the slots runs under one lock, where a load older than one already applied is
// dropped, so one preset's sound never arrives with another's settings.
//
// A save snapshots the sound on the editor's thread and writes it on a worker (workers/
// file_workers.hpp).

#include <filesystem>
#include <memory>
#include <optional>

#include "json/value.hpp"
#include "params/host_snapshot_params.hpp"
#include "params/synth_params.hpp"
#include "state/host_snapshot.hpp"
#include "state/preset_file.hpp"
#include "state/quillora_state.hpp"
#include "state/visual_settings.hpp"
#include "workers/load_handover.hpp"

namespace qlr {

/// The view a previous-version preset loads with: neutral camera, Lissajous mode on, cone view off.
ViewSnapshot v1_load_view();

/// True when the file name's extension (after its last dot; a leading dot starts no extension) is
/// "qlj" in any ASCII case.
bool is_v1_preset_path(const std::filesystem::path& path);

/// Loads a preset into the parameter set and hands it to the editor; failures and the readers' notes
/// are lines on standard error ("Load preset failed: …", "Load V1 preset failed: …", "Preset: …",
/// "Preset V1: …") and change nothing. [thread-safe]; blocking, run on a worker thread.
void load_preset_file(SynthParams& params, const std::filesystem::path& path);

/// The number of a load that starts now; a load applies only when no load with a higher number has
/// applied. [thread-safe]
std::uint64_t take_load_number();

/// load_preset_file for a load numbered earlier with take_load_number.
void load_preset_file(SynthParams& params, const std::filesystem::path& path, std::uint64_t number);

/// True when a load numbered after `number` has applied. [thread-safe]
bool later_load_applied(std::uint64_t number);

/// "Load anyway" of the missing-content dialog: applies a parked load as a completed one, with the
/// missing packages' ids in `missing_packages`, building its banks first. [thread-safe]; blocking, run
/// on a worker thread (start_apply_pending_load).
void apply_pending_load(SynthParams& params, PendingLoad pending);

/// apply_pending_load as the load numbered `number` with take_load_number: dropped when a later load
/// has applied.
void apply_pending_load(SynthParams& params, PendingLoad pending, std::uint64_t number);

/// Everything a preset save writes, captured on the editor's thread.
struct PresetSaveJob {
  QuilloraState state;
  std::optional<VisualSettings> visual;
  HostSnapshot host;
  PresetMeta meta;
  /// The file's own metadata is kept: read when the job is written, in place of `meta`.
  bool keeps_file_meta = false;
  json::Value liquid_lab;  ///< the liquid-lab object (build_liquid_lab_json), null for none
  std::filesystem::path path;
};

/// What SAVE does: write over the loaded preset, or open the save window.
enum class SaveNowAction { kOpenSaveWindow, kSave };

/// SAVE's decision: the save window when nothing is loaded or a previous-version file is loaded (such a
/// file is never overwritten).
SaveNowAction save_now_action(const std::optional<std::filesystem::path>& loaded_preset);

/// SAVE's snapshot: the editor's working state, the persisted look and the host settings with the
/// editor's view. The file's present metadata (empty metadata when it cannot be read) is read when the
/// job is written, on the worker, so that its name, author, category, tags, description and thumbnail
/// stay; the snapshot reads nothing of the file. [main-thread]
PresetSaveJob capture_save_now_job(const SynthParams& params, const QuilloraState& working,
                                   const ViewSnapshot& view, const std::filesystem::path& path,
                                   json::Value liquid_lab);

/// The texts of the save window's form.
struct SaveFormTexts {
  std::string folder = {};      ///< chosen in the folder list, "/" between levels; empty = Presets
  std::string new_folder = {};  ///< the "…or new" text
  std::string name = {};
  std::string author = {};
  std::string tags = {};  ///< comma-separated
  std::string description = {};
};

/// The save window's job: target and metadata from the form, the persisted engine state and look, the
/// host settings with the editor's view. Nothing when the name is empty after cleaning or there is no
/// Presets folder (or the folder text leads out of it). `folder` receives the folder to create.
std::optional<PresetSaveJob> capture_save_form_job(const SynthParams& params, const SaveFormTexts& form,
                                                   const ViewSnapshot& view, json::Value liquid_lab,
                                                   std::filesystem::path& folder);

/// Writes a save job with save_preset_file; the failure's text. A ".qlj" target is refused.
Result<void> write_preset_save_job(const PresetSaveJob& job);

}  // namespace qlr
