#include "workers/file_workers.hpp"

#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "common/atomic_file.hpp"
#include "common/number_text.hpp"
#include "common/path_text.hpp"
#include "files/folders.hpp"
#include "files/presets/preset_paths.hpp"
#include "files/wav_import.hpp"
#include "platform/desktop_open.hpp"
#include "platform/file_dialog.hpp"
#include "state/preset_content.hpp"
#include "workers/error_line.hpp"

namespace qlr {

namespace fs = std::filesystem;

namespace {

// Releases `file_dialog_busy` when the worker that claimed it ends, however it ends.
class DialogClaim {
 public:
  DialogClaim() = default;
  DialogClaim(const DialogClaim&) = delete;
  DialogClaim& operator=(const DialogClaim&) = delete;
  ~DialogClaim() { file_dialog_busy().store(false); }
};

// Starts a detached worker. A thread that cannot be started (the system is out of threads or memory)
// releases `busy` when given and leaves its failure on standard error and the status line; false then.
template <typename F>
bool spawn_worker(F&& body, std::atomic<bool>* busy = nullptr) {
  try {
    std::thread(std::forward<F>(body)).detach();
    return true;
  } catch (const std::system_error&) {
    if (busy) busy->store(false);
    print_error_line(kSpawnFailureText);
    worker_status_text().put(std::string(kSpawnFailureText));
    return false;
  }
}

// The worker of a dialog claimed by its starter: the body releases the claim itself, and the claim is
// also released when the thread never starts.
template <typename F>
bool spawn_dialog_worker(F&& body) {
  return spawn_worker(std::forward<F>(body), &file_dialog_busy());
}

// Runs a dialog; a dialog program that cannot be run counts as cancelled, with a line on standard error.
platform::FileDialogAnswer ask(const platform::FileDialogOptions& options, bool save) {
  auto answer = save ? platform::pick_save_path(options) : platform::pick_file(options);
  if (!answer) {
    print_error_line("File dialog failed: " + answer.error());
    return std::nullopt;
  }
  return *answer;
}

void report_save_failure(const std::string& reason) {
  const std::string line = "Save preset failed: " + reason;
  print_error_line(line);
  worker_status_text().put(line);
}

}  // namespace

std::atomic<bool>& file_dialog_busy() {
  static std::atomic<bool> busy{false};
  return busy;
}

bool claim_file_dialog() { return !file_dialog_busy().exchange(true); }

HandoverSlot<TuningSaveStatus>& tuning_save_status() {
  static HandoverSlot<TuningSaveStatus> slot;
  return slot;
}

HandoverSlot<fs::path>& last_saved_preset() { return saved_preset_path(); }

// ---- Wavetable imports ----

bool import_wav_into_state(SynthParams& params, const fs::path& wav,
                           const std::optional<std::string>& stored_ref, std::optional<std::size_t> slot,
                           std::size_t lfo, std::string_view failure_prefix) {
  auto samples = files::import_wav_wavetable(wav);
  if (!samples) {
    print_error_line(std::string(failure_prefix) + samples.error());
    return false;
  }
  std::string name = file_stem_text(wav);
  if (name.empty()) name = "custom";
  const std::optional<std::string> ref = stored_ref ? stored_ref : portable_content_ref(wav);
  // Only the imported table's bank is new: the engine keeps the banks of the tables that stay.
  std::optional<SampleList> table = std::move(samples).value();
  engine::SoundBanks banks;
  if (engine::holds_bank_samples(table)) {
    (slot ? banks.osc[*slot - CUSTOM_WAVE_FIRST_KIND] : banks.lfo[lfo]) =
        engine::build_wavetable_bank(*table);
  }
  {
    // The generation is raised under the sound's lock, as a restore raises it: whoever writes the sound
    // last raises it last, so the sound the editor shows is the one it sends.
    auto state = params.engine_state.write();
    if (slot) {
      const std::size_t i = *slot - CUSTOM_WAVE_FIRST_KIND;
      state->custom_wavetables[i] = std::move(table);
      state->custom_wavetable_names[i] = std::move(name);
      state->custom_wavetable_paths[i] = ref;
    } else {
      state->lfo_wavetables[lfo] = std::move(table);
      state->lfo_wavetable_names[lfo] = std::move(name);
      state->lfo_wavetable_paths[lfo] = ref;
    }
    publish_sound_banks(&params, params.state_generation, std::move(banks));
  }
  return true;
}

bool import_wav_to_osc_task(const SharedParams& params, std::size_t slot) {
  DialogClaim claim;
  platform::FileDialogOptions dialog;
  dialog.title = "Import wavetable (.wav)";
  dialog.filters = {{"Wave", {"wav"}}};
  dialog.start_folder = files::wavetables_dir();
  const auto wav = ask(dialog, false);
  return wav && import_wav_into_state(*params, *wav, std::nullopt, slot, 0, "Import wavetable failed: ");
}

bool import_wavetable_browser_task(const fs::path& wav, const std::optional<std::string>& ref,
                                   const SharedParams& params, std::size_t slot) {
  return import_wav_into_state(*params, wav, ref, slot, 0, "Import wavetable (browser) failed: ");
}

bool import_wavetable_task(const fs::path& wav, const std::optional<std::string>& ref,
                           const SharedParams& params, std::size_t lfo) {
  return import_wav_into_state(*params, wav, ref, std::nullopt, lfo, "Import wavetable (LFO) failed: ");
}

void import_wavetable_drop_task(const fs::path& wav, const SharedParams& params, std::size_t slot) {
  import_wav_into_state(*params, wav, std::nullopt, slot, 0, "Import wavetable (drop) failed: ");
}

bool start_import_wav_to_osc(SharedParams params, std::size_t slot,
                             std::shared_ptr<std::atomic<bool>> ended_empty) {
  if (!claim_file_dialog()) return false;
  return spawn_dialog_worker([params = std::move(params), slot, ended_empty = std::move(ended_empty)] {
    if (!import_wav_to_osc_task(params, slot) && ended_empty) ended_empty->store(true);
  });
}

bool start_import_wavetable_browser(fs::path wav, std::optional<std::string> ref, SharedParams params,
                                    std::size_t slot) {
  return spawn_worker([wav = std::move(wav), ref = std::move(ref), params = std::move(params), slot] {
    import_wavetable_browser_task(wav, ref, params, slot);
  });
}

bool start_import_wavetable(fs::path wav, std::optional<std::string> ref, SharedParams params,
                            std::size_t lfo) {
  return spawn_worker([wav = std::move(wav), ref = std::move(ref), params = std::move(params), lfo] {
    import_wavetable_task(wav, ref, params, lfo);
  });
}

bool start_import_wavetable_drop(fs::path wav, SharedParams params, std::size_t slot) {
  return spawn_worker([wav = std::move(wav), params = std::move(params), slot] {
    import_wavetable_drop_task(wav, params, slot);
  });
}

// ---- Presets ----

void load_preset_task(const fs::path& path, const SharedParams& params) { load_preset_file(*params, path); }

void open_preset_dialog_task(const SharedParams& params) {
  DialogClaim claim;
  platform::FileDialogOptions dialog;
  dialog.title = "Load a Quillora V2 preset";
  dialog.filters = {{"Quillora Preset", {"qlr2"}}};
  dialog.start_folder = files::app_data_subdir(files::kPresetsFolderName);
  if (const auto path = ask(dialog, false)) load_preset_file(*params, *path);
}

void save_preset_task(const PresetSaveJob& job) {
  const Result<void> written = write_preset_save_job(job);
  if (!written) {
    report_save_failure(written.error());
    return;
  }
  saved_preset_path().put(job.path);
}

void save_preset_from_editor_task(const PresetSaveJob& job, const fs::path& folder) {
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  save_preset_task(job);
}

bool start_load_preset(fs::path path, SharedParams params) {
  const std::uint64_t number = take_load_number();  // numbered in the order the loads were asked for
  return spawn_worker([path = std::move(path), params = std::move(params), number] {
    load_preset_file(*params, path, number);
  });
}

bool start_apply_pending_load(PendingLoad pending, SharedParams params) {
  const std::uint64_t number = take_load_number();  // the user's answer is the newest request
  auto shared = std::make_shared<PendingLoad>(std::move(pending));
  return spawn_worker([shared = std::move(shared), params = std::move(params), number] {
    apply_pending_load(*params, std::move(*shared), number);
  });
}

HandoverSlot<DiePick>& die_pick_result() {
  static HandoverSlot<DiePick> slot;
  return slot;
}

void die_pick_task(bool show_v1, const PresetChooser& choose, SynthParams* params, std::uint64_t number) {
  const std::optional<fs::path> chosen = choose(files::scan_presets_folder(show_v1));
  if (!chosen) {
    die_pick_result().put(DiePick{});
    return;
  }
  DiePick pick{*chosen, read_preset_meta_front(*chosen).value_or(PresetMeta{})};
  if (!params) {
    die_pick_result().put(std::move(pick));
    return;
  }
  load_preset_file(*params, *chosen, number);
  // The library shows the pick only when no later load (another pick, a library row) has applied
  // meanwhile: the selection follows the sound that stays. Picks check and hand over in turn, so an
  // earlier pick never puts its find after a later one that applied.
  static std::mutex turn;
  std::lock_guard lock(turn);
  if (!later_load_applied(number)) die_pick_result().put(std::move(pick));
}

bool start_die_pick(bool show_v1, PresetChooser choose, SharedParams params) {
  const std::uint64_t number = take_load_number();
  return spawn_worker([show_v1, choose = std::move(choose), params = std::move(params), number] {
    die_pick_task(show_v1, choose, params.get(), number);
  });
}

bool open_preset_async(SharedParams params) {
  if (!claim_file_dialog()) return false;
  return spawn_dialog_worker([params = std::move(params)] { open_preset_dialog_task(params); });
}

bool start_save_preset(PresetSaveJob job) {
  return spawn_worker([job = std::move(job)] { save_preset_task(job); });
}

bool start_save_preset_from_editor(PresetSaveJob job, fs::path folder) {
  return spawn_worker(
      [job = std::move(job), folder = std::move(folder)] { save_preset_from_editor_task(job, folder); });
}

// ---- Tuning and folders ----

bool start_file_worker(std::function<void()> body) { return spawn_worker(std::move(body)); }

namespace {

Result<void> write_tuning_file(const fs::path& path, std::string_view text, bool replace) {
  return replace ? write_file_atomic(path, text) : write_new_file_atomic(path, text);
}

}  // namespace

std::string write_tuning_files(const TuningSaveJob& job, const fs::path& tun, TuningReplace replace) {
  if (!replace.tun && something_at(tun))
    return "Save failed  ·  " + tun.filename().string() + " already exists";
  if (auto written = write_tuning_file(tun, job.anamark_text, replace.tun); !written)
    return "Save failed  ·  " + written.error();
  std::string kinds = ".tun";
  std::string kept;
  if (job.scala_text) {
    fs::path scl = tun;
    scl.replace_extension("scl");
    if (!replace.scl && something_at(scl)) {
      kept = " · " + scl.filename().string() + " already exists: left as it is";
    } else if (auto scala = write_tuning_file(scl, *job.scala_text, replace.scl); !scala) {
      return "Save failed  ·  " + scala.error();
    } else {
      kinds += " + .scl";
    }
  }
  std::string message = "Saved · " + job.label + " (" + kinds + ")";
  if (job.repaired_keys) message += " · key " + integer_text(*job.repaired_keys) + " repaired";
  return message + kept;
}

void save_tuning_task(const TuningSaveJob& job) {
  DialogClaim claim;
  platform::FileDialogOptions dialog;
  dialog.title = "Save the living tuning";
  dialog.filters = {{"AnaMark tuning", {"tun"}}};
  dialog.file_name = job.file_name + ".tun";
  const std::optional<fs::path> scales = files::scales_dir();
  dialog.start_folder = scales;
  const auto chosen = ask(dialog, true);
  if (!chosen) return;

  fs::path tun = *chosen;
  tun.replace_extension("tun");
  // The dialog asked before the chosen file was replaced; a map under another extension than the one
  // chosen, and the scale beside it, were never shown, so they replace nothing.
  std::string message = write_tuning_files(job, tun, TuningReplace{.tun = tun == *chosen, .scl = false});
  tuning_save_status().put(
      TuningSaveStatus{std::move(message), scales && files::path_is_inside(tun, *scales)});
}

bool start_save_tuning(TuningSaveJob job) {
  if (!claim_file_dialog()) return false;
  return spawn_dialog_worker([job = std::move(job)] { save_tuning_task(job); });
}

void reveal_in_file_manager_task(const fs::path& folder) {
  if (auto started = platform::open_in_file_manager(folder); !started) {
    print_error_line("Apertura cartella fallita (" + folder.string() + "): " + started.error());
  }
}

bool reveal_in_file_manager(fs::path folder) {
  return spawn_worker([folder = std::move(folder)] { reveal_in_file_manager_task(folder); });
}

}  // namespace qlr
