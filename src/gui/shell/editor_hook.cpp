#include "gui/shell/editor_hook.hpp"

#include <imgui.h>

#include "core/standalone_mode.hpp"
#include "gui/canvas/visual_core_panel.hpp"
#include "gui/shell/close_dialog.hpp"
#include "gui/shell/editor_fonts.hpp"
#include "gui/shell/frame_steps.hpp"
#include "gui/shell/host_sync.hpp"
#include "gui/shell/tour.hpp"
#include "gui/state/update_helpers.hpp"
#include "gui/sound/keyboard.hpp"
#include "gui/sound/wave_selector.hpp"
#include "gui/widgets/text.hpp"
#include "params/synth_params.hpp"
#include "workers/load_handover.hpp"

namespace qlr {

namespace {

FrameArgs frame_args(GuiContext& gui, framework::ParamGestures& gestures, GuiState& state,
                     const EditorHandles& handles, FrameSwitches switches) {
  return FrameArgs{gui,
                   gestures,
                   state,
                   handles,
                   switches.fixed_mode,
                   handles.meta_mode && handles.meta_mode(),
                   handles.standalone_flag && handles.standalone_flag()};
}

}  // namespace

std::unique_ptr<Editor> spawn_editor_window(std::shared_ptr<framework::EditorWindowState> editor_state,
                                            GuiState state, OpenStep<GuiState> open_step,
                                            FrameStep<GuiState> frame_step, CloseStep<GuiState> close_step,
                                            ExchangeStep<GuiState> exchange_step) {
  return make_editor<GuiState>(std::move(editor_state), std::move(state), std::move(open_step),
                               std::move(frame_step), std::move(close_step), std::move(exchange_step));
}

std::unique_ptr<Editor> plugin_editor(const core::SynthPlugin& plugin, ShellPanels panels,
                                     std::optional<GuiState> state) {
  EditorHandles h;
  // Both deliverables build the plug-in object over the synthesizer's own parameter set.
  h.params = std::dynamic_pointer_cast<SynthParams>(plugin.params().set);
  h.peak_left = plugin.meter_left();
  h.peak_right = plugin.meter_right();
  h.peak_max = plugin.meter_excite();
  h.input_present = plugin.has_main_input();
  h.engine_shared = plugin.engine_shared();
  h.messages = plugin.message_sender();
  h.editor_state = plugin.params().editor_state;
  h.live_midi = plugin.live_midi_input();
  h.renderer_slot = plugin.renderer_slot();
  if (!panels.visual_core_panel) panels.visual_core_panel = canvas::visual_core_panel_contents();
  h.standalone_flag = core::standalone_mode;
  if (const SynthParams* params = h.params.get()) {
    // The handles keep the set alive for as long as these can be called.
    h.fixed_mode = [params] { return params->fixed_mode.value(); };
    h.meta_mode = [params] { return params->meta_mode.value(); };
  }
  h.panels = std::move(panels);
  return create_editor(std::move(h), std::move(state));
}

std::unique_ptr<Editor> create_editor(EditorHandles handles, std::optional<GuiState> state) {
  if (!state) state = gui_state_new();
  if (!handles.editor_state)
    handles.editor_state = std::make_shared<framework::EditorWindowState>(DEFAULT_EDITOR_SIZE);
  std::shared_ptr<framework::EditorWindowState> editor_state = handles.editor_state;
  auto shared = std::make_shared<const EditorHandles>(std::move(handles));
  return spawn_editor_window(
      std::move(editor_state), std::move(*state), editor_open_step,
      [shared](GuiContext& gui, framework::ParamGestures& gestures, GuiState& s) {
        editor_frame_closure(gui, gestures, s, *shared);
      },
      // A note the mouse holds ends with the window, and so does a tour: it shows
      // once (its done flag is saved when it starts) and is replayed from the options.
      // A sound that waits for its banks goes to the engine once they are built, and
      // every gesture a drag holds open ends with the window.
      [shared](GuiContext& gui, GuiState& s) {
        end_held_gestures(gui);
        send_waiting_sound(shared->params, shared->messages, s);
        sound::release_mouse_keys(s, shared->messages.get());
        s.tour_state = TOUR_OFF;
      },
      [shared](GuiContext& gui, framework::ParamGestures& gestures, GuiState& s) {
        editor_exchange(gui, gestures, s, *shared);
      });
}

void editor_open_step(GuiContext& gui, GuiState& state) {
  register_fonts(gui);
  // The textures belonged to the previous window's context.
  state.knob_strip_texture.reset();
  state.knob_strip_mb_texture.reset();
  state.metal_texture.reset();
  state.canvas_frame_texture.reset();
  state.lissajous_frame_texture.reset();
  state.maker_symbol_texture.reset();
  state.maker_logotype_texture.reset();
  state.service_emblem_texture.reset();
  state.screw_textures.clear();
  state.library.forget_textures();
}

void editor_frame_closure(GuiContext& gui, framework::ParamGestures& gestures, GuiState& state,
                          const EditorHandles& handles) {
  const bool standalone = handles.standalone_flag && handles.standalone_flag();
  if (standalone && !state.live_midi) state.live_midi = handles.live_midi;
  editor_update(gui, gestures, state, handles);
}

FrameSwitches frame_switches(const EditorHandles& handles) {
  const bool fixed = handles.fixed_mode && handles.fixed_mode();
  const bool meta = handles.meta_mode && handles.meta_mode();
  return FrameSwitches{.fixed_mode = fixed, .meta_editing = meta && !fixed};
}

void editor_sync_steps(framework::ParamGestures& gestures, GuiState& state, const EditorHandles& handles,
                       FrameSwitches switches, const SyncInterludes& interludes) {
  SynthParams* params = handles.params.get();
  core::EngineMessageSender* messages = handles.messages.get();

  // What the audio thread handed back is freed here, never there.
  if (messages) messages->free_returned();
  if (interludes.after_returns) interludes.after_returns();

  // The loader's hand-over: a loaded preset's host settings, then the normalised values an undo or
  // redo left.
  if (params) apply_host_handover(gestures, *params, state);
  if (interludes.after_host_settings) interludes.after_host_settings();

  // A wave load whose worker stored nothing leaves no pending record for the next generation.
  settle_wave_loads(state);
  // A new persisted state goes whole to the patch, the engine and the host; else edits go to it.
  if (params) engine_resync(gestures, *params, messages, state, switches);

  // Host automation of the oscillator groups folds into the patch.
  if (params) mirror_host_osc_params(*params, state);

  // The oscillator block the controls show: QUICK, or the selected key's override.
  refill_working_osc(state, switches.meta_editing);

  // A preferences save that found another editor saving is carried to this frame.
  if (state.prefs_save_waiting) save_editor_prefs(state);
}

void editor_exchange(GuiContext& gui, framework::ParamGestures& gestures, GuiState& state,
                     const EditorHandles& handles) {
  const FrameSwitches switches = frame_switches(handles);
  FrameArgs frame = frame_args(gui, gestures, state, handles, switches);
  editor_sync_steps(gestures, state, handles, switches,
                    {.after_returns = {}, .after_host_settings = [&] { loader_handover_steps(frame); }});
  if (handles.engine_shared) exchange_engine_shared(*handles.engine_shared, state, switches.meta_editing);
  report_saved_state_changes(gestures, handles.params.get(), handles.editor_state.get(), state);
}

void editor_update(GuiContext& gui, framework::ParamGestures& gestures, GuiState& state,
                   const EditorHandles& handles) {
  const FrameSwitches switches = frame_switches(handles);
  FrameArgs frame = frame_args(gui, gestures, state, handles, switches);
  frame_start_steps(frame);  // 1, 2

  // Steps before any panel draws, so that every panel sees this frame's sound.
  editor_sync_steps(gestures, state, handles, switches,
                    {.after_returns = [&] { dropped_files_step(frame); },
                     .after_host_settings = [&] { loader_handover_steps(frame); }});

  input_and_window_steps(frame);  // 9 to 19

  first_frame_setup(gui);  // 20

  // Telemetry in, preference values out, sounding keys and KEY DETECT.
  if (handles.engine_shared) exchange_engine_shared(*handles.engine_shared, state, switches.meta_editing);

  tour_and_shape_steps(frame);  // 22, 23

  // The resizable window that holds the whole editor.
  const PanelContext context{
      .params = handles.params.get(),
      .params_share = handles.params,
      .gestures = &gestures,
      .engine_shared = handles.engine_shared.get(),
      .messages = handles.messages.get(),
      .peak_left = handles.peak_left.get(),
      .peak_right = handles.peak_right.get(),
      .peak_max = handles.peak_max.get(),
      .input_present = handles.input_present.get(),
      .fixed_mode = switches.fixed_mode,
      .meta_editing = switches.meta_editing,
      .renderer_slot = handles.renderer_slot,
  };
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->Pos);
  ImGui::SetNextWindowSize(viewport->Size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  constexpr ImGuiWindowFlags kRoot = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                     ImGuiWindowFlags_NoScrollWithMouse;
  if (ImGui::Begin("##editor_root_window", nullptr, kRoot)) {
    central_layout(gui, state, handles.panels,
                   LayoutInput{.context = context, .editor_state = handles.editor_state.get()});
  }
  ImGui::End();
  ImGui::PopStyleVar(2);
  // Keys the mouse holds on a keyboard that was not drawn in this pass (compact mode) end here.
  sound::release_mouse_keys_unless_drawn(gui, state, handles.messages.get());
  floating_windows_step(frame);  // 25
  close_dialog_step(frame);
  report_saved_state_changes(gestures, handles.params.get(), handles.editor_state.get(), state);
}

}  // namespace qlr
