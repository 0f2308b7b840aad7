/*
 * Captures, restores and steps through the editor's undo history, and starts a save from the save
 * window. An entry joins four parts: the patch, the host data, the visual settings and the
 * parameter values. Each frame first handles the redo or undo keys and then runs the capture
 * check, so the check already sees the position and settle count that a step has just set.
 */
#include <imgui.h>

#include "gui/shell/editor_hook.hpp"
#include "gui/shell/frame_steps.hpp"
#include "gui/state/undo_history.hpp"
#include "params/synth_params.hpp"
#include "visual/core/liquid_lab.hpp"
#include "workers/file_workers.hpp"
#include "workers/load_handover.hpp"
#include "workers/preset_loader.hpp"

namespace qlr {

namespace {

// Used for full entries and for the capture check alike, so both see host data without the view
// and a restored entry brings no view with it.
HostSnapshot host_without_view(const SynthParams& params) {
  HostSnapshot host = host_snapshot_from_params(params);
  host.view.reset();
  return host;
}

}  // namespace

HistoryEntry capture_history_entry(const GuiState& state, SynthParams& params) {
  HistoryEntry entry;
  entry.state = quillora_state_clone(state.patch);
  // Works on the clone, so the live patch keeps its samples while the history does not store them
  // again with each entry.
  strip_wave_samples(entry.state);
  entry.host = host_without_view(params);
  entry.visual = params.visual_settings.copy();
  const std::vector<framework::ParamIdEntry> table = parameter_id_table(params);
  entry.param_values.reserve(table.size());
  // Values are stored without their ids, in table order, so whoever applies them must walk the
  // table in the same order. The unmodulated value is taken so that momentary modulation does not
  // end up in the history.
  for (const framework::ParamIdEntry& e : table) entry.param_values.push_back(e.param->unmodulated_normalized());
  return entry;
}

// Takes the entry by value because its parts are moved out.
void apply_history_entry(GuiState& state, SynthParams& params, HistoryEntry entry) {
  {
    auto persisted = params.engine_state.write();
    QuilloraState& p = *persisted;
    // The entry's samples were stripped at capture, so the live wavetables, with their names and
    // paths, are set aside before the assignment overwrites them and put back after it. Undo
    // therefore leaves the loaded wavetables as they are.
    auto custom = std::move(p.custom_wavetables);
    auto custom_names = std::move(p.custom_wavetable_names);
    auto custom_paths = std::move(p.custom_wavetable_paths);
    auto lfo = std::move(p.lfo_wavetables);
    auto lfo_names = std::move(p.lfo_wavetable_names);
    auto lfo_paths = std::move(p.lfo_wavetable_paths);
    p = std::move(entry.state);
    p.custom_wavetables = std::move(custom);
    p.custom_wavetable_names = std::move(custom_names);
    p.custom_wavetable_paths = std::move(custom_paths);
    p.lfo_wavetables = std::move(lfo);
    p.lfo_wavetable_names = std::move(lfo_names);
    p.lfo_wavetable_paths = std::move(lfo_paths);
  }
  params.visual_settings.replace(std::move(entry.visual));
  load_handover().loaded_host.put(std::move(entry.host));
  state.pending_param_values = std::move(entry.param_values);
  // Raised only after the state, visual settings, host data and pending values are in place, so a
  // reader that notices the new count finds them there.
  params.state_generation.fetch_add(1);
  state.undo_settle_frames = UNDO_SETTLE_FRAMES;
  state.unsaved_edits = true;
}

// Passes a copy of the entry, so the history keeps it for a later redo. With three entries and
// position 2, this applies entry 1; at position 0, or with an empty history, nothing happens.
void undo_step(GuiState& state, SynthParams& params) {
  if (state.undo_position == 0 || state.undo_position >= state.undo_entries.size()) return;
  --state.undo_position;
  apply_history_entry(state, params, state.undo_entries[state.undo_position]);
}

void redo_step(GuiState& state, SynthParams& params) {
  // Adding to the position, rather than subtracting from the size, keeps an empty history from
  // wrapping round.
  if (state.undo_position + 1 >= state.undo_entries.size()) return;
  ++state.undo_position;
  apply_history_entry(state, params, state.undo_entries[state.undo_position]);
}

void undo_frame_check(GuiState& state, SynthParams& params, bool pointer_held) {
  // The snapshots are passed as functions, so the check makes one only when it calls for it.
  undo_capture_check(
      {state.undo_entries, state.undo_position, state.undo_dirty, state.undo_settle_frames}, pointer_held,
      state.patch, [&] { return capture_history_entry(state, params); }, [&] { return host_without_view(params); },
      [&] { return params.visual_settings.copy(); });
}

void undo_steps(FrameArgs& f) {
  if (!f.handles.params) return;
  SynthParams& params = *f.handles.params;
  auto& events = f.gui.input().key_events;
  const Modifiers command_shift{.ctrl = true, .shift = true, .command = true};
  // Redo and undo exclude each other, so one frame takes at most one step.
  if (consume_key_press(events, command_shift, Key::Z)) {
    redo_step(f.state, params);
  } else if (consume_key_press(events, kCommand, Key::Z)) {
    undo_step(f.state, params);
  }
  const ImGuiIO& io = ImGui::GetIO();
  bool held = false;
  for (bool down : io.MouseDown) held = held || down;
  undo_frame_check(f.state, params, held);
}

ViewSnapshot saved_view(const GuiState& s) {
  return ViewSnapshot{.lissajous_mode = s.lissajous_view,
                      .yaw = s.view_camera[0],
                      .pitch = s.view_camera[1],
                      .zoom = s.view_camera[2],
                      .roll = s.view_camera[3],
                      .conus = s.conus_view};
}

// Returns false and leaves the window open, with its fields untouched, when they give no job. True
// means that the save was started, not that the file is written.
bool save_from_window(GuiState& s, SynthParams& params) {
  std::filesystem::path folder;
  std::optional<PresetSaveJob> job = capture_save_form_job(params,
                                                           {.folder = s.save_folder,
                                                            .new_folder = s.save_new_folder,
                                                            .name = s.preset_name,
                                                            .author = s.preset_author,
                                                            .tags = s.preset_tags,
                                                            .description = s.preset_description},
                                                           saved_view(s), visual::build_liquid_lab_json(), folder);
  if (!job) return false;
  s.save_window_open = false;
  start_save_preset_from_editor(std::move(*job), std::move(folder));
  return true;
}

}  // namespace qlr
