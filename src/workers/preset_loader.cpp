/*
 * Reads a preset file into the parameter set and the hand-over slots, and captures the current
 * sound as a job that is written back to a file. load_preset_file picks one of two readers by file
 * name; each reads before taking its ApplyTurn, so a load that cannot be read fails without
 * holding up the others or marking its number as applied. An admitted load parks in pending_load
 * when content is missing, or else ends in finish_load. A parked one comes back through
 * apply_pending_load under a new turn.
 */
#include "workers/preset_loader.hpp"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "common/path_text.hpp"
#include "files/folders.hpp"
#include "files/presets/library_listing.hpp"
#include "files/presets/preset_paths.hpp"
#include "files/presets/v1_import.hpp"
#include "visual/core/liquid_lab.hpp"
#include "workers/error_line.hpp"

namespace qlr {

namespace fs = std::filesystem;

namespace {

// ---- Ordering of loads that run side by side ----

// Numbers handed to loads as they start; a load applies only when no later-started one has applied.
std::atomic<std::uint64_t> g_next_load{1};
std::mutex g_apply_mutex;
// Starts below the first number handed out, so load 1 passes the test 1 > 0.
std::uint64_t g_last_applied = 0;  // guarded by g_apply_mutex

// Held while a load applies its result and fills the slots. `admitted` is false for a load that started
// before one that has already applied: it is dropped.
class ApplyTurn {
 public:
  // The lock is taken before the numbers are compared and stays held until the caller's scope
  // ends, so everything the caller does afterwards belongs to one turn. With loads 1 and 2 started
  // in that order, if 2 gets here first the mark becomes 2 and load 1 is dropped, since 1 > 2 is
  // false; if 1 gets here first, both apply.
  explicit ApplyTurn(std::uint64_t number) : lock_(g_apply_mutex) {
    admitted_ = number > g_last_applied;
    if (admitted_) g_last_applied = number;
  }
  bool admitted() const noexcept { return admitted_; }

 private:
  std::lock_guard<std::mutex> lock_;
  bool admitted_ = false;
};

// The end of every completed load: path, cleared package notes, then the sound with the counter and the
// banks of its wavetables. The counter is raised under the sound's lock, as a restore raises it: whoever
// writes the sound last raises it last, so the sound the editor shows is the one it sends.
void finish_load(SynthParams& params, QuilloraState sound, const fs::path& path, PresetMeta meta,
                 MissingPackages missing, engine::SoundBanks banks) {
  LoadHandover& slots = load_handover();
  slots.loaded_path.put(LoadedFile{path, std::move(meta)});
  slots.missing_packages.put(std::move(missing));
  // This guard lives until the function returns, so the banks are published while it still holds
  // the sound; ending it earlier would let another writer in between the two.
  auto persisted = params.engine_state.write();
  *persisted = std::move(sound);
  publish_sound_banks(&params, params.preset_generation, std::move(banks));
}

// Fields that took their defaults for an out-of-range number: a line each on standard error, and the
// status line names them.
void report_range_notes(const std::vector<std::string>& notes, std::string_view prefix) {
  if (notes.empty()) return;
  std::string status;
  for (const std::string& note : notes) {
    print_error_line(std::string(prefix) + note);
    if (!status.empty()) status += "  \u00b7  ";
    status += note;
  }
  worker_status_text().put(std::move(status));
}

// A preset without a look or without liquid-lab settings leaves the present ones as they are.
void apply_current_preset(SynthParams& params, const std::optional<VisualSettings>& visual, HostSnapshot host,
                          const std::optional<json::Value>& liquid_lab) {
  if (visual) params.visual_settings.replace(*visual);
  if (liquid_lab) visual::apply_liquid_lab_json(*liquid_lab);
  load_handover().loaded_host.put(std::move(host));
}

void load_v1_preset(SynthParams& params, const fs::path& path, std::uint64_t number) {
  auto imported = files::import_v1_preset(path);
  if (!imported) {
    print_error_line("Load V1 preset failed: " + imported.error());
    return;
  }
  for (const std::string& w : imported->warnings) print_error_line("Preset V1: " + w);
  // Built before the turn is taken, so other loads need not wait for it, and before finish_load
  // moves the state away.
  engine::SoundBanks banks = engine::build_sound_banks(imported->state);
  ApplyTurn turn(number);
  if (!turn.admitted()) return;
  report_range_notes(imported->range_notes, "Preset V1: ");
  // Starts from the present host settings; the fields not overwritten below keep their values,
  // fixed_mode among them when the import has none.
  HostSnapshot host = host_snapshot_from_params(params);
  host.motus = imported->motus;
  host.reverb = imported->reverb;
  host.view = v1_load_view();
  if (imported->fixed) host.fixed_mode = *imported->fixed;
  load_handover().loaded_host.put(std::move(host));
  // A previous-version file carries no metadata of its own: it shows under its file name.
  PresetMeta meta;
  meta.name = file_stem_text(path);
  finish_load(params, std::move(imported->state), path, std::move(meta), MissingPackages{}, std::move(banks));
}

void load_current_preset(SynthParams& params, const fs::path& path, std::uint64_t number) {
  auto loaded = load_v2_preset(path);
  if (!loaded) {
    print_error_line("Load preset failed: " + loaded.error());
    return;
  }
  for (const std::string& w : loaded->warnings) print_error_line("Preset: " + w);
  ApplyTurn turn(number);
  if (!turn.admitted()) return;
  // The warnings above are printed even for a load that is then dropped; range notes wait for
  // admission, so an old load cannot replace the status text of a newer one.
  report_range_notes(loaded->range_notes, "Preset: ");
  HostSnapshot host = loaded->host ? std::move(*loaded->host) : host_snapshot_from_params(params);
  // The turn has already recorded this number, so older loads still under way are dropped though
  // this one's sound is only parked. The parameter set keeps its sound and look until
  // apply_pending_load runs, and the banks are built there.
  if (!loaded->missing_content.empty()) {
    load_handover().pending_load.put(PendingLoad{
        std::move(loaded->state), path, std::move(loaded->meta), std::move(loaded->missing_content),
        std::move(loaded->visual), std::move(host), std::move(loaded->liquid_lab)});
    return;
  }
  engine::SoundBanks banks = engine::build_sound_banks(loaded->state);
  apply_current_preset(params, loaded->visual, std::move(host), loaded->liquid_lab);
  finish_load(params, std::move(loaded->state), path, std::move(loaded->meta), MissingPackages{},
              std::move(banks));
}

PresetMeta empty_meta() { return PresetMeta{}; }

}  // namespace

ViewSnapshot v1_load_view() {
  ViewSnapshot v;
  v.yaw = 0.0f;
  v.pitch = 0.0f;
  v.zoom = 1.0f;
  v.roll = 0.0f;
  v.lissajous_mode = true;
  v.conus = false;
  return v;
}

bool is_v1_preset_path(const fs::path& path) { return files::is_v1_preset_file_name(path); }

std::uint64_t take_load_number() { return g_next_load.fetch_add(1); }

void load_preset_file(SynthParams& params, const fs::path& path) {
  load_preset_file(params, path, take_load_number());
}

void load_preset_file(SynthParams& params, const fs::path& path, std::uint64_t number) {
  if (is_v1_preset_path(path)) {
    load_v1_preset(params, path, number);
  } else {
    load_current_preset(params, path, number);
  }
}

bool later_load_applied(std::uint64_t number) {
  std::lock_guard lock(g_apply_mutex);
  // Strictly greater, so a load does not count as later than itself: once load 5 has been
  // admitted, 4 gives true and 5 gives false. A parked load counts too.
  return g_last_applied > number;
}

void apply_pending_load(SynthParams& params, PendingLoad pending) {
  apply_pending_load(params, std::move(pending), take_load_number());
}

// `number` must be newer than the one the load was parked under: a load parked as 4 left the mark
// at 4 or higher, so 4 again would be dropped.
void apply_pending_load(SynthParams& params, PendingLoad pending, std::uint64_t number) {
  MissingPackages missing = missing_packages_of(pending.missing);
  engine::SoundBanks banks = engine::build_sound_banks(pending.state);
  ApplyTurn turn(number);
  if (!turn.admitted()) return;
  apply_current_preset(params, pending.visual, std::move(pending.host), pending.liquid_lab);
  finish_load(params, std::move(pending.state), pending.path, std::move(pending.meta), std::move(missing),
              std::move(banks));
}

SaveNowAction save_now_action(const std::optional<fs::path>& loaded_preset) {
  // An empty path counts as nothing loaded.
  if (!loaded_preset || loaded_preset->empty() || is_v1_preset_path(*loaded_preset)) {
    return SaveNowAction::kOpenSaveWindow;
  }
  return SaveNowAction::kSave;
}

PresetSaveJob capture_save_now_job(const SynthParams& params, const QuilloraState& working,
                                   const ViewSnapshot& view, const fs::path& path, json::Value liquid_lab) {
  PresetSaveJob job;
  job.state = quillora_state_clone(working);
  job.visual = params.visual_settings.copy();
  job.host = host_snapshot_from_params(params);
  job.host.view = view;
  job.keeps_file_meta = true;
  job.liquid_lab = std::move(liquid_lab);
  job.path = path;
  return job;
}

std::optional<PresetSaveJob> capture_save_form_job(const SynthParams& params, const SaveFormTexts& form,
                                                   const ViewSnapshot& view, json::Value liquid_lab,
                                                   fs::path& folder) {
  const files::SaveTarget target = files::preset_save_target(
      form.folder, form.new_folder, form.name, files::app_data_subdir(files::kPresetsFolderName));
  // On this return `folder` is left untouched.
  if (!target.path || !target.folder_path) return std::nullopt;
  PresetSaveJob job;
  job.meta = files::save_form_meta(form.name, form.author, target.folder, form.tags, form.description);
  job.host = host_snapshot_from_params(params);
  job.host.view = view;
  job.state = params.engine_state.copy();
  job.visual = params.visual_settings.copy();
  job.liquid_lab = std::move(liquid_lab);
  job.path = *target.path;
  folder = *target.folder_path;
  return job;
}

Result<void> write_preset_save_job(const PresetSaveJob& job) {
  if (is_v1_preset_path(job.path)) return fail("previous-version presets are never overwritten");
  if (!job.keeps_file_meta)
    return save_preset_file(job.state, job.visual, job.host, job.path, job.meta, job.liquid_lab);
  // Must come before the save, which replaces the file this metadata is read from.
  const PresetMeta meta = read_preset_meta_front(job.path).value_or(empty_meta());
  return save_preset_file(job.state, job.visual, job.host, job.path, meta, job.liquid_lab);
}

}  // namespace qlr
