/*
 * Loads a preset file into the shared parameters and builds the jobs that write one back. A load
 * takes a number, reads and parses its file without holding a lock, and then opens an ApplyTurn,
 * which admits it unless a later-numbered load has already applied. An admitted load replaces the
 * engine state and leaves the host values, path and package notes in the load_handover() slots; a
 * load with missing content is parked there instead, until apply_pending_load finishes it. Saving
 * runs in two steps: a capture function copies what it needs into a PresetSaveJob, and
 * write_preset_save_job writes that job without touching the parameters.
 */
#include "files/workers/preset_loader.hpp"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "common/ascii.hpp"
#include "files/folders.hpp"
#include "files/workers/error_line.hpp"
#include "files/presets/preset_paths.hpp"
#include "files/presets/v1_import.hpp"
#include "visual/core/liquid_lab.hpp"

namespace qlr {

namespace fs = std::filesystem;

namespace {

// ---- Ordering of loads that run side by side ----

// Numbers handed to loads as they start; a load applies only when no later-started one has applied.
std::atomic<std::uint64_t> g_next_load{1};
// Guards the order check and also the applying that follows it, so the results of two loads never
// mix in the parameters or the handover slots.
std::mutex g_apply_mutex;
std::uint64_t g_last_applied = 0;  // guarded by g_apply_mutex

// Held while a load applies its result and fills the slots. `admitted` is false for a load that started
// before one that has already applied: it is dropped.
class ApplyTurn {
 public:
  // Example: loads 5 and 6 run side by side and 6 ends first, which sets g_last_applied to 6; when
  // 5 arrives, 5 > 6 is false and it is dropped. Numbers start at 1 and the mark at 0, so the
  // first load passes.
  explicit ApplyTurn(std::uint64_t number) : lock_(g_apply_mutex) {
    admitted_ = number > g_last_applied;
    if (admitted_) g_last_applied = number;
  }
  bool admitted() const noexcept { return admitted_; }

 private:
  // Declared before admitted_, so the mutex is already held when the constructor body compares the
  // numbers. It is released when the turn goes out of scope, which is why callers keep the turn
  // alive until their last put.
  std::lock_guard<std::mutex> lock_;
  bool admitted_ = false;
};

// The end of every completed load: path, cleared package notes, then the counter.
void finish_load(SynthParams& params, const fs::path& path, MissingPackages missing) {
  // Call this with an ApplyTurn held and after the state and host values are in place. The counter
  // is raised last, so whoever sees it change finds the slots already filled.
  LoadHandover& slots = load_handover();
  slots.loaded_path.put(path);
  slots.missing_packages.put(std::move(missing));
  params.preset_generation.fetch_add(1);
}

// Needs an ApplyTurn held by the caller. An absent visual or liquid_lab leaves the present
// settings as they are. The host values are not written to the parameters here: they go into the
// loaded_host slot.
void apply_current_preset(SynthParams& params, QuilloraState state, const std::optional<VisualSettings>& visual,
                          HostSnapshot host, const std::optional<json::Value>& liquid_lab) {
  params.engine_state.replace(std::move(state));
  if (visual) params.visual_settings.replace(*visual);
  if (liquid_lab) visual::apply_liquid_lab_json(*liquid_lab);
  load_handover().loaded_host.put(std::move(host));
}

// The import runs before the turn is taken, so a slow file does not block other loads. A failed
// import prints its error and changes nothing, and it does not advance g_last_applied either.
// Warnings are printed even when the load is then dropped.
void load_v1_preset(SynthParams& params, const fs::path& path, std::uint64_t number) {
  auto imported = files::import_v1_preset(path);
  if (!imported) {
    print_error_line("Load V1 preset failed: " + imported.error());
    return;
  }
  for (const std::string& w : imported->warnings) print_error_line("Preset V1: " + w);
  ApplyTurn turn(number);
  if (!turn.admitted()) return;
  params.engine_state.replace(std::move(imported->state));
  // Start from the present parameter values and overwrite what the V1 import supplies. The delay,
  // plate and liquid values therefore stay as they are now, and fixed_mode changes only when the
  // import carries one.
  HostSnapshot host = host_snapshot_from_params(params);
  host.motus = imported->motus;
  host.reverb = imported->reverb;
  host.view = v1_load_view();
  if (imported->fixed) host.fixed_mode = *imported->fixed;
  load_handover().loaded_host.put(std::move(host));
  finish_load(params, path, MissingPackages{});
}

// Same order as the V1 path: parse first, then take the turn. Only this path can end in a parked
// load.
void load_current_preset(SynthParams& params, const fs::path& path, std::uint64_t number) {
  auto loaded = load_v2_preset(path);
  if (!loaded) {
    print_error_line("Load preset failed: " + loaded.error());
    return;
  }
  for (const std::string& w : loaded->warnings) print_error_line("Preset: " + w);
  ApplyTurn turn(number);
  if (!turn.admitted()) return;
  // A preset without host values keeps the present ones, read inside the turn so that no other
  // load is halfway through applying.
  HostSnapshot host = loaded->host ? std::move(*loaded->host) : host_snapshot_from_params(params);
  // With content missing nothing is applied and the generation counter stays put; everything
  // needed to go on later moves into the pending slot. The turn still counts, so a load that
  // started earlier can no longer apply.
  if (!loaded->missing_content.empty()) {
    load_handover().pending_load.put(PendingLoad{std::move(loaded->state), path,
                                                 std::move(loaded->missing_content), std::move(loaded->visual),
                                                 std::move(host), std::move(loaded->liquid_lab)});
    return;
  }
  apply_current_preset(params, std::move(loaded->state), loaded->visual, std::move(host), loaded->liquid_lab);
  finish_load(params, path, MissingPackages{});
}

PresetMeta empty_meta() { return PresetMeta{}; }

}  // namespace

// Reads unmodulated values, so a running LFO or envelope does not leak into a saved preset. The
// view is not filled in here; callers set it where they have one.
HostSnapshot host_snapshot_from_params(const SynthParams& p) {
  // Returns v when it lies in [lo, hi] and 0 otherwise. With the range 1 to 4, index 3 stays 3
  // while 0, 7 or a negative index gives 0, so the cast never sees a negative number.
  const auto one_of = [](std::int64_t v, std::int64_t lo, std::int64_t hi) -> std::uint64_t {
    return v >= lo && v <= hi ? static_cast<std::uint64_t>(v) : 0;
  };
  const auto index = [](const framework::EnumParam& e) { return static_cast<std::int64_t>(e.unmodulated_index()); };
  HostSnapshot h;
  h.fixed_mode = p.fixed_mode.unmodulated_value();
  h.meta_mode = p.meta_mode.unmodulated_value();
  // A range of 1 to 1 makes this a two-way choice: index 1 gives 1, anything else 0.
  h.substance = one_of(index(p.substance_type), 1, 1);
  h.plate_shape = one_of(index(p.plate_shape), 1, 4);
  h.container_shape = one_of(index(p.container_shape), 1, 4);
  h.sand_size = p.size_scale.unmodulated_value();
  h.liquid_size = p.size_liquid.unmodulated_value();
  h.membrane_density = p.membrane_density.unmodulated_value();
  h.membrane_thickness = p.membrane_thickness.unmodulated_value();
  h.membrane_tension = p.membrane_tension.unmodulated_value();
  h.membrane_elasticity = p.membrane_elasticity.unmodulated_value();
  h.liquid_density = p.liquid_density.unmodulated_value();
  h.liquid_viscosity = p.liquid_viscosity.unmodulated_value();
  h.liquid_surface_tension = p.liquid_surface_tension.unmodulated_value();
  h.liquid_refraction_index = p.liquid_refraction_index.unmodulated_value();
  h.liquid_depth = p.liquid_depth.unmodulated_value();
  h.plate_rotation = p.plate_rotation.unmodulated_value();
  h.liquid_engine = one_of(index(p.liquid_engine), 1, 1);
  h.liquid_rheology = one_of(index(p.liquid_rheology), 1, 1);
  h.plate_rig = one_of(index(p.plate_rig), 1, 1);
  h.excite_x = p.excite_x.unmodulated_value();
  h.excite_y = p.excite_y.unmodulated_value();
  h.excite_focus = p.excite_focus.unmodulated_value();

  MotusSnapshot m;
  m.filter_on = p.filter_on.unmodulated_value();
  m.filter_kind = one_of(index(p.filter_kind), 1, 11);
  m.filter_cutoff = p.filter_cutoff.unmodulated_value();
  m.filter_res = p.filter_res.unmodulated_value();
  m.chorus_on = p.chorus_on.unmodulated_value();
  m.chorus_pre_visuals = p.chorus_previs.unmodulated_value();
  m.chorus_rate = p.chorus_rate.unmodulated_value();
  m.chorus_depth = p.chorus_depth.unmodulated_value();
  m.chorus_mix = p.chorus_mix.unmodulated_value();
  for (std::size_t i = 0; i < LFO_COUNT; ++i) {
    const LfoParams& l = p.lfos[i];
    LfoSnapshot& s = m.lfo[i];
    // Ratio parts must be at least 1: 0, 1 and negative values give 1, 2 and above pass unchanged.
    // Without the test, -1 would turn into 4294967295 in the cast.
    const auto at_least_one = [](std::int32_t v) { return v >= 2 ? static_cast<std::uint32_t>(v) : 1u; };
    s.on = l.on.unmodulated_value();
    s.shape = one_of(index(l.shape), 1, 4);
    s.rate_hz = l.rate.unmodulated_value();
    s.sync = l.sync.unmodulated_value();
    s.num = at_least_one(l.numerator.unmodulated_value());
    s.den = at_least_one(l.denominator.unmodulated_value());
    s.note = one_of(index(l.note), 1, 2);
    s.phase = l.phase.unmodulated_value();
    s.retrig = l.retrigger.unmodulated_value();
    s.invert = l.invert.unmodulated_value();
  }
  // ENV 1 has no switch and is always on; ENV 2 to 4 have theirs.
  const auto read_env = [](const auto& src, EnvSnapshot& e) {
    e.attack_ms = src.attack.unmodulated_value();
    e.decay_ms = src.decay.unmodulated_value();
    e.sustain = src.sustain.unmodulated_value();
    e.release_ms = src.release.unmodulated_value();
    e.curve_a = src.curve_a.unmodulated_value();
    e.curve_d = src.curve_d.unmodulated_value();
    e.curve_r = src.curve_r.unmodulated_value();
  };
  m.env[0].on = true;
  read_env(p.env1, m.env[0]);
  for (std::size_t i = 0; i < p.mod_envs.size(); ++i) {
    // Shifted by one because slot 0 holds ENV 1: mod_envs[0] lands in env[1]. The snapshot array
    // must therefore have one entry more than mod_envs.
    m.env[i + 1].on = p.mod_envs[i].on.unmodulated_value();
    read_env(p.mod_envs[i], m.env[i + 1]);
  }
  h.motus = m;

  ReverbSnapshot r;
  r.on = p.reverb_on.unmodulated_value();
  r.size = p.reverb_size.unmodulated_value();
  r.damp = p.reverb_damp.unmodulated_value();
  r.width = p.reverb_width.unmodulated_value();
  r.mix = p.reverb_mix.unmodulated_value();
  r.predelay_ms = p.reverb_predelay.unmodulated_value();
  r.movement = p.reverb_move.unmodulated_value();
  r.lowcut_hz = p.reverb_lowcut.unmodulated_value();
  r.pre_visuals = p.reverb_previs.unmodulated_value();
  h.reverb = r;

  DelaySnapshot d;
  d.on = p.delay_on.unmodulated_value();
  d.mix = p.delay_mix.unmodulated_value();
  d.time_ms = p.delay_time.unmodulated_value();
  d.sync = p.delay_sync.unmodulated_value();
  d.den = p.delay_den.unmodulated_value();
  d.note = one_of(index(p.delay_note), 1, 2);
  d.feedback = p.delay_feedback.unmodulated_value();
  d.pingpong = p.delay_pingpong.unmodulated_value();
  d.width = p.delay_width.unmodulated_value();
  d.offset = p.delay_offset.unmodulated_value();
  d.color = p.delay_color.unmodulated_value();
  d.diffusion = p.delay_diffusion.unmodulated_value();
  d.freeze = p.delay_freeze.unmodulated_value();
  d.duck = p.delay_duck.unmodulated_value();
  d.mod_rate = p.delay_mod_rate.unmodulated_value();
  d.mod_depth = p.delay_mod_depth.unmodulated_value();
  d.inertia = p.delay_inertia.unmodulated_value();
  d.repitch = p.delay_repitch.unmodulated_value();
  d.pre_visuals = p.delay_previs.unmodulated_value();
  h.delay = d;
  return h;
}

// The fixed view that every V1 load hands over, whatever the view was before: no rotation, zoom 1,
// Lissajous mode on.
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

// extension() includes the dot, hence the length of 4 and the substr(1). Case does not matter:
// "Bass.QLJ" matches, "Bass.qljx" does not. The length test comes first, so substr is never called
// on an empty extension.
bool is_v1_preset_path(const fs::path& path) {
  const std::string ext = path.extension().string();
  return ext.size() == 4 && ascii_iequals(std::string_view(ext).substr(1), "qlj");
}

// Take the number when the request is made, not when its work begins: the order of these numbers
// decides which load wins.
std::uint64_t take_load_number() { return g_next_load.fetch_add(1); }

void load_preset_file(SynthParams& params, const fs::path& path) {
  load_preset_file(params, path, take_load_number());
}

// The number must come from take_load_number and serve one load only, since a number equal to the
// last applied one is refused. Failures are printed, not returned.
void load_preset_file(SynthParams& params, const fs::path& path, std::uint64_t number) {
  if (is_v1_preset_path(path)) {
    load_v1_preset(params, path, number);
  } else {
    load_current_preset(params, path, number);
  }
}

// Completes a load parked by load_current_preset. The fresh number outranks loads that began
// before the answer, so those are dropped if they finish later. Unlike a direct load, this one
// passes on the notes about missing packages.
void apply_pending_load(SynthParams& params, PendingLoad pending) {
  ApplyTurn turn(take_load_number());  // the user's answer is the newest request
  MissingPackages missing = missing_packages_of(pending.missing);
  apply_current_preset(params, std::move(pending.state), pending.visual, std::move(pending.host),
                       pending.liquid_lab);
  finish_load(params, pending.path, std::move(missing));
}

// A V1 path opens the save window because write_preset_save_job would refuse to write to it.
SaveNowAction save_now_action(const std::optional<fs::path>& loaded_preset) {
  if (!loaded_preset || loaded_preset->empty() || is_v1_preset_path(*loaded_preset)) {
    return SaveNowAction::kOpenSaveWindow;
  }
  return SaveNowAction::kSave;
}

// Copies the given working state, not the engine state, so the job no longer depends on the
// caller's objects. The metadata is read again from the file about to be replaced, which keeps its
// author and tags; if it cannot be read, empty metadata is used.
PresetSaveJob capture_save_now_job(const SynthParams& params, const QuilloraState& working,
                                   const ViewSnapshot& view, const fs::path& path, json::Value liquid_lab) {
  PresetSaveJob job;
  job.state = quillora_state_clone(working);
  job.visual = params.visual_settings.copy();
  job.host = host_snapshot_from_params(params);
  job.host.view = view;
  job.meta = read_preset_meta_file(path).value_or(empty_meta());
  job.liquid_lab = std::move(liquid_lab);
  job.path = path;
  return job;
}

// Returns nothing, and leaves folder untouched, when the form yields no usable path or folder.
// Otherwise folder receives the target folder. Here the state comes from params.engine_state,
// unlike in capture_save_now_job.
std::optional<PresetSaveJob> capture_save_form_job(const SynthParams& params, const SaveFormTexts& form,
                                                   const ViewSnapshot& view, json::Value liquid_lab,
                                                   fs::path& folder) {
  const files::SaveTarget target = files::preset_save_target(
      form.folder, form.new_folder, form.name, files::app_data_subdir(files::kPresetsFolderName));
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

// The extension is checked before anything is written, so a job aimed at a V1 file fails whichever
// way it was built.
Result<void> write_preset_save_job(const PresetSaveJob& job) {
  if (is_v1_preset_path(job.path)) return fail("previous-version presets are never overwritten");
  return save_preset_file(job.state, job.visual, job.host, job.path, job.meta, job.liquid_lab);
}

}  // namespace qlr
