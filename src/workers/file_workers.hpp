#pragma once
// The editor's file work on short-lived worker threads: wavetable imports, preset loads and saves, the
// tuning save and opening folders. The editor starts a worker and forgets it: the thread is detached
// and hands its outcome back through the parameter set's persisted state and `state_generation`, the
// slots of workers/load_handover.hpp, `tuning_save_status` and standard error.
//
// `file_dialog_busy` admits one native file dialog at a time (WAV import, open preset, tuning save):
// their starters claim it and start nothing when it is taken, and the worker releases it on every way
// out, a throw included.
//
// Every `start_*` function and `open_preset_async`, `reveal_in_file_manager` is [main-thread] and
// returns at once; every `*_task` function is the worker's body, run on the calling thread (the bodies
// with a dialog release `file_dialog_busy` when they end). A worker whose thread cannot be started
// (the system has no thread or memory to spare) does no harm: a dialog worker releases
// `file_dialog_busy`, "failed to spawn thread" goes to standard error and to `worker_status_text`, and
// the starter answers false.

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "files/presets/library_listing.hpp"
#include "params/synth_params.hpp"
#include "workers/load_handover.hpp"
#include "workers/preset_loader.hpp"

namespace qlr {

/// What a worker that could not be started leaves on standard error and the status line.
inline constexpr std::string_view kSpawnFailureText = "failed to spawn thread";

/// [thread-safe] The process's one-dialog-at-a-time flag.
std::atomic<bool>& file_dialog_busy();

/// [thread-safe] Claims `file_dialog_busy`; false when it was already taken.
bool claim_file_dialog();

/// The outcome of a tuning save, for the tuning room.
struct TuningSaveStatus {
  std::string message;
  bool inside_scales_folder = false;  ///< the .tun file lies in the Scales folder
};

/// [thread-safe] The last tuning save's outcome, until the editor takes it.
HandoverSlot<TuningSaveStatus>& tuning_save_status();

/// [thread-safe] The same slot as saved_preset_path(): the preset a save has just written.
HandoverSlot<std::filesystem::path>& last_saved_preset();

/// What the tuning room hands to its save.
struct TuningSaveJob {
  std::string file_name;  ///< proposed name, without ".tun"
  std::string label;
  std::string anamark_text;
  std::optional<std::string> scala_text;
  std::optional<std::size_t> repaired_keys;  ///< the first repaired key
};

using SharedParams = std::shared_ptr<SynthParams>;

// ---- Wavetable imports (custom slots 4 to 7, LFOs 0 to 2) ----

/// Writes an imported WAV file into custom slot `slot` (4 to 7) of the persisted state, or into LFO
/// `lfo` (0 to 2) when `slot` is nothing, then raises `state_generation`. A failure writes
/// `failure_prefix` and the reason to standard error and changes nothing. True when it stored the wave.
bool import_wav_into_state(SynthParams& params, const std::filesystem::path& wav,
                           const std::optional<std::string>& stored_ref, std::optional<std::size_t> slot,
                           std::size_t lfo, std::string_view failure_prefix);

/// True when it stored a wave (false: cancelled, or the file could not be read).
bool import_wav_to_osc_task(const SharedParams& params, std::size_t slot);
bool import_wavetable_browser_task(const std::filesystem::path& wav, const std::optional<std::string>& ref,
                                   const SharedParams& params, std::size_t slot);
bool import_wavetable_task(const std::filesystem::path& wav, const std::optional<std::string>& ref,
                           const SharedParams& params, std::size_t lfo);
void import_wavetable_drop_task(const std::filesystem::path& wav, const SharedParams& params,
                                std::size_t slot);

/// "IMPORT WAV": false (nothing started) while another file dialog is open, or when no thread could be
/// started (the dialog is released again). `ended_empty`, when given, is set when the task ends
/// without storing anything.
bool start_import_wav_to_osc(SharedParams params, std::size_t slot,
                             std::shared_ptr<std::atomic<bool>> ended_empty = {});
bool start_import_wavetable_browser(std::filesystem::path wav, std::optional<std::string> ref,
                                    SharedParams params, std::size_t slot);
bool start_import_wavetable(std::filesystem::path wav, std::optional<std::string> ref, SharedParams params,
                            std::size_t lfo);
bool start_import_wavetable_drop(std::filesystem::path wav, SharedParams params, std::size_t slot);

// ---- Presets ----

void load_preset_task(const std::filesystem::path& path, const SharedParams& params);
void open_preset_dialog_task(const SharedParams& params);
/// Writes the job; on success its path goes into `last_saved_preset`, on failure "Save preset failed: …"
/// goes to standard error and to `worker_status_text`.
void save_preset_task(const PresetSaveJob& job);
/// The same after creating `folder` with its parents (a failure there is ignored).
void save_preset_from_editor_task(const PresetSaveJob& job, const std::filesystem::path& folder);

/// Loads a preset by path: a library row, the die, the lab's request. Each `start_*` answers whether
/// its worker started.
bool start_load_preset(std::filesystem::path path, SharedParams params);
/// "Load anyway" of a parked load: numbered now, as the newest request, and applied on a worker.
bool start_apply_pending_load(PendingLoad pending, SharedParams params);
/// What the die's PICK found: the preset it took with its metadata (empty when the file gives none), or
/// no path when the library holds nothing to pick from.
struct DiePick {
  std::optional<std::filesystem::path> path;
  PresetMeta meta;
};
/// [thread-safe] The last PICK's find, until the editor takes it.
HandoverSlot<DiePick>& die_pick_result();
/// Picks one preset of a listed Presets tree, or nothing when there is none to pick. Runs on the worker.
using PresetChooser = std::function<std::optional<std::filesystem::path>(const files::PresetFolderNode&)>;
/// The body of the die's PICK: lists the Presets folder (with previous-version files when `show_v1`),
/// lets `choose` pick, reads the pick's metadata, leaves both in die_pick_result() and then loads the
/// pick with `params` (when there are any) under load number `number`.
void die_pick_task(bool show_v1, const PresetChooser& choose, SynthParams* params, std::uint64_t number);
/// The die's PICK on a worker: the GUI thread reads no folder and no file. The load's number is taken
/// now, so the sound that stays is the one of the last pick.
bool start_die_pick(bool show_v1, PresetChooser choose, SharedParams params);
/// LOAD: false (nothing started) while another file dialog is open, or when no thread could be started.
bool open_preset_async(SharedParams params);
bool start_save_preset(PresetSaveJob job);
bool start_save_preset_from_editor(PresetSaveJob job, std::filesystem::path folder);

// ---- Tuning and folders ----

/// Runs `body` on a detached worker of its own (a folder scan, say, whose result the body leaves where
/// the editor picks it up); false when no thread could be started, and nothing ran.
bool start_file_worker(std::function<void()> body);

/// Which of the two files of a tuning write may take the place of a file already there: the ones the
/// user chose in the save dialog or agreed to overwrite. Any other is written only where nothing is.
struct TuningReplace {
  bool tun = false;
  bool scl = false;
};

/// Writes the job's AnaMark text to `tun` and, when it has one, its Scala text next to it with the
/// extension "scl" (not after a failed AnaMark write); returns the notice: "Saved · <label> (.tun)" or
/// "(.tun + .scl)", with " · key <k> repaired" when a key was repaired, or "Save failed  ·  <reason>".
/// A map that may not replace what is there fails ("… already exists"); a scale that may not is left
/// out, and the notice says so (" · <name>.scl already exists: left as it is").
std::string write_tuning_files(const TuningSaveJob& job, const std::filesystem::path& tun,
                               TuningReplace replace);

void save_tuning_task(const TuningSaveJob& job);
/// "SAVE AS…" of the tuning room: false (nothing started) while another file dialog is open, or when no
/// thread could be started.
bool start_save_tuning(TuningSaveJob job);

/// Starts the file manager on a folder (or a file's usual program); a failure is a line on standard
/// error: "Apertura cartella fallita (<folder>): <reason>".
void reveal_in_file_manager_task(const std::filesystem::path& folder);
bool reveal_in_file_manager(std::filesystem::path folder);

}  // namespace qlr
