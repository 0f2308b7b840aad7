/*
 * Carries out the editor frame's work beside its main panels: shortcuts and the computer-keyboard
 * piano, results handed over by workers, the status area, the dialogs and the guided tour. The
 * steps share one FrameArgs, whose GuiState keeps the open flags and pending records from frame to
 * frame. Worker results are taken out of shared slots, so a result is acted on once. Parameters
 * are changed through gestures, while notes and oscillator edits go out as engine messages. Most
 * windows are raised when drawn, so the order of the calls decides what lies on top.
 */
#include "gui/shell/frame_steps.hpp"
#include "gui/shell/chrome_panels.hpp"
#include "gui/shell/options_pages.hpp"
#include "gui/shell/tour_card.hpp"
#include "gui/canvas/compact_row.hpp"
#include "gui/canvas/forge.hpp"
#include "gui/capture/about_block.hpp"
#include "gui/capture/bounce_control.hpp"
#include "gui/capture/notice_area.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/numeric.hpp"
#include "common/path_text.hpp"
#include "core/engine_messages.hpp"
#include "workers/file_workers.hpp"
#include "workers/load_handover.hpp"
#include "workers/preset_loader.hpp"
#include "files/folders.hpp"
#include "gui/library/library_page.hpp"
#include "gui/library/missing_dialog.hpp"
#include "gui/library/save_window.hpp"
#include "gui/shell/demo_switches.hpp"
#include "files/presets/preset_paths.hpp"
#include "gui/shell/editor_hook.hpp"
#include "gui/state/floating_frames.hpp"
#include "gui/state/maker_url.hpp"
#include "gui/shell/tour.hpp"
#include "gui/shell/qwerty_piano.hpp"
#include "gui/shell/root_frame.hpp"
#include "gui/state/status_line.hpp"
#include "gui/state/update_helpers.hpp"
#include "gui/widgets/animation.hpp"
#include "gui/widgets/meta_overrides.hpp"
#include "gui/widgets/osc_edit.hpp"
#include "gui/widgets/theme_palette.hpp"
#include "packages/sync.hpp"
#include "params/synth_params.hpp"
#include "platform/desktop_open.hpp"
#include "state/preset_content.hpp"
#include "updates/update_check.hpp"
#include "visual/core/genesis.hpp"
#include "visual/core/liquid_lab.hpp"

namespace qlr {

namespace {

const std::string kFirstRunDone = "qlr_first_run_started";
const std::string kShapeApplied = "qlr_shape_switch_applied";
constexpr std::string_view kDropVeilText = "Drop the .wav to import it as a wavetable";

ImU32 col(int slot) { return palette_colour(slot).packed(); }
ImU32 black(uint8_t alpha) { return premultiplied_from_straight(0, 0, 0, alpha).packed(); }

ImRect screen_rect() {
  const ImGuiViewport* v = ImGui::GetMainViewport();
  return ImRect(v->Pos, ImVec2(v->Pos.x + v->Size.x, v->Pos.y + v->Size.y));
}

bool key_pressed_with_ctrl_or_command(const std::vector<KeyEvent>& events, Key key) {
  return std::any_of(events.begin(), events.end(), [&](const KeyEvent& e) {
    return e.pressed && e.logical == key && (e.modifiers.ctrl || e.modifiers.command);
  });
}

void set_bool(framework::ParamGestures& g, BoolParam& p, bool on) {
  g.set_in_one_gesture(p, p.preview_normalized(on ? 1 : 0));
}
void set_index(framework::ParamGestures& g, EnumParam& p, int index) {
  g.set_in_one_gesture(p, p.preview_normalized(index));
}
void set_plain(framework::ParamGestures& g, FloatParam& p, float plain) {
  g.set_in_one_gesture(p, p.preview_normalized(plain));
}

void send_note(const EditorHandles& h, uint8_t note, bool on) {
  if (!h.messages) return;
  push_engine_message(*h.messages, engine::msg::PreviewNote{note, on, on ? QWERTY_VELOCITY : 0.0f});
}

/// Draws `text` centred on `centre` in the proportional face.
void centred_text(ImDrawList& dl, GuiContext& gui, float size, ImVec2 centre, ImU32 colour, std::string_view text) {
  ImFont* font = gui.font(FontFamily{}, size);
  if (!font) font = ImGui::GetFont();
  const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
  dl.AddText(font, size, ImVec2(centre.x - extent.x / 2, centre.y - extent.y / 2), colour, text.data(),
             text.data() + text.size());
}

/// A borderless window covering the editor window, drawn at the front at the time of the call: the
/// layer of a veil or a backdrop. A layer that `holds_pointer` keeps the pointer from the panels below
/// it (a click that dismisses a window over them must not also press what lies under it); otherwise
/// it takes no input.
ImDrawList* begin_layer(const char* id, bool holds_pointer = false) {
  const ImRect s = screen_rect();
  ImGui::SetNextWindowPos(s.Min);
  ImGui::SetNextWindowSize(s.GetSize());
  constexpr ImGuiWindowFlags kLayer = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                      ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoBringToFrontOnFocus;
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::Begin(id, nullptr, holds_pointer ? kLayer : kLayer | ImGuiWindowFlags_NoInputs);
  ImGui::PopStyleVar();
  // The toolkit keeps its window order between frames and the flags above suppress raising on
  // focus, so the layer is raised by hand on every call. Whatever is raised later in the frame
  // covers it.
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  return ImGui::GetWindowDrawList();
}
// Must follow every begin_layer, even for a layer that came out invisible: the toolkit requires an
// End for each Begin, whatever Begin returned.
void end_layer() { ImGui::End(); }

/// The frame of the options and save windows.
struct WindowFrame {
  float outline_factor;
  float padding;
  float rounding = 10.0f;
};
void push_window_frame(const WindowFrame& frame) {
  const ImU32 fill = IM_COL32(24, 19, 12, 255);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, fill);
  ImGui::PushStyleColor(ImGuiCol_TitleBg, fill);
  ImGui::PushStyleColor(ImGuiCol_TitleBgActive, fill);
  ImGui::PushStyleColor(ImGuiCol_TitleBgCollapsed, fill);
  ImGui::PushStyleColor(ImGuiCol_Border, linear_multiply(palette_colour(4), frame.outline_factor).packed());
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, frame.rounding);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(frame.padding, frame.padding));
}
void pop_window_frame() {
  // The counts mirror push_window_frame: three style variables and five colours. A push added
  // there needs its pop here, or the toolkit's style stacks go out of balance.
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(5);
}

/// Begins a floating window whose title is drawn in palette slot 4 at `title_size` points.
bool begin_titled(GuiContext& gui, const char* title, float title_size, bool* open, ImGuiWindowFlags flags) {
  ImGui::PushStyleColor(ImGuiCol_Text, col(4));
  ImFont* font = gui.font(FontFamily{}, title_size);
  // The toolkit pushes a font's texture on the window current at the push and pops it from the one
  // current at the pop: the title's font is pushed around Begin, so both draw lists are put right.
  ImGuiWindow* outer = ImGui::GetCurrentWindowRead();
  if (font) ImGui::PushFont(font);
  const bool shown = ImGui::Begin(title, open, flags);
  if (font) {
    ImGui::PopFont();
    // PushFont added an entry to the outer window's list, which is taken off here. PopFont removed
    // one from the new window's list, so that list gets the atlas texture back. Without this the
    // outer list would keep a surplus entry and the new one would lack its own.
    if (outer) outer->DrawList->PopTextureID();
    ImGui::GetWindowDrawList()->PushTextureID(ImGui::GetIO().Fonts->TexID);
  }
  ImGui::PopStyleColor();
  return shown;
}

/// A soft shadow of the rounded rectangle r: moved down by `drop`, grown by `spread`, its edge blurred
/// over `blur`, black at `alpha` inside.
void paint_soft_shadow(ImDrawList& dl, ImRect r, float drop, float blur, float spread, float rounding,
                       uint8_t alpha) {
  for (const ShadowLayer& layer : soft_shadow_layers(blur, alpha)) {
    // Growing by g moves all four edges outwards and raises the corner radius by the same amount,
    // which keeps the layers' outlines parallel. With grow 4, spread 2 and rounding 10, g is 6 and
    // the radius 16. The max keeps a strongly negative g from giving a negative radius.
    const float g = layer.grow + spread;
    dl.AddRectFilled(ImVec2(r.Min.x - g, r.Min.y + drop - g), ImVec2(r.Max.x + g, r.Max.y + drop + g),
                     black(layer.alpha), std::max(rounding + g, 0.0f));
  }
}

/// The tour card's own frame behind its contents: a soft shadow (offset (0, 6), blur 24, black at 120),
/// the fill (slot 2 at 0.97 as stored), a 1-px border in slot 4 at 0.55 linear, corner radius 8.
void paint_tour_card_frame(ImGuiWindow& card) {
  ImDrawList& dl = *card.DrawList;
  const ImRect r = card.Rect();
  // The shadow reaches beyond the card's own rectangle, where the window's clip would cut it off.
  // The frame is drawn before the contents, so these land on top of it.
  dl.PushClipRectFullScreen();
  paint_soft_shadow(dl, r, TOUR_CARD_SHADOW_DROP, TOUR_CARD_SHADOW_BLUR, 0.0f, TOUR_CARD_ROUNDING,
                    TOUR_CARD_SHADOW_ALPHA);
  dl.AddRectFilled(r.Min, r.Max, byte_multiply(palette_colour(2), 0.97f).packed(), TOUR_CARD_ROUNDING);
  dl.AddRect(r.Min, r.Max, linear_multiply(palette_colour(4), 0.55f).packed(), TOUR_CARD_ROUNDING, 0, 1.0f);
  dl.PopClipRect();
}

/// The tour's card window around its contents.
TourClicks tour_card_window(GuiContext& gui, const TourStep& step, const GuiState& s, double now, ImVec2 at) {
  TourClicks clicks;
  ImGui::SetNextWindowPos(at, ImGuiCond_Always);
  ImGui::SetNextWindowSize(ImVec2(TOUR_CARD_WIDTH + 2 * TOUR_CARD_MARGIN, 0), ImGuiCond_Always);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(TOUR_CARD_MARGIN, TOUR_CARD_MARGIN));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  constexpr ImGuiWindowFlags kCard = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                     ImGuiWindowFlags_NoBackground;
  if (ImGui::Begin("##tour_card", nullptr, kCard)) {
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    paint_tour_card_frame(*ImGui::GetCurrentWindow());
    tour_card(gui, step.title, step.text, step.lever, s.tour_state == TOUR_PAUSED, now, s.tour_elapsed, s.tour_step,
              clicks);
  }
  ImGui::End();
  ImGui::PopStyleVar(2);
  return clicks;
}

// ---- Step pieces ----

void keyboard_step(FrameArgs& f) {
  const bool focus = text_field_has_focus();
  if (read_switch("QLR2_DEBUG_KEYS")) append_debug_key_log(f.gui, f.state.qwerty_play, f.fixed_mode, focus);
  qwerty_frame(f, focus);
}

void file_and_window_shortcuts(FrameArgs& f) {
  auto& events = f.gui.input().key_events;
  const Modifiers command_shift{.ctrl = true, .shift = true, .command = true};
  // The shifted shortcut is asked first and the plain one only if it did not match, so one pass
  // either opens the save window or saves straight away.
  if (consume_key_press(events, command_shift, Key::S)) {
    f.state.save_window_open = true;
  } else if (consume_key_press(events, kCommand, Key::S)) {
    if (f.handles.params) save_preset_now(f.state, *f.handles.params);
  }
  // The press is consumed before the parameter set is tested, so without one the shortcut is still
  // used up and nothing opens.
  if (consume_key_press(events, kCommand, Key::O) && f.handles.params) open_preset_async(f.handles.params);
  if (options_shortcut_pressed(f.gui)) f.state.options_open = !f.state.options_open;
}

void debug_fuzz_step(FrameArgs& f) {
  // Runs in the stand-alone program, and there only while the switch is set. It then writes the
  // same chorus and filter values again in every frame, so edits of them do not last.
  if (!f.standalone || !f.handles.params || !read_switch("QLR2_DEBUG_FUZZ")) return;
  SynthParams& p = *f.handles.params;
  if (f.gui.time() > 1.0 && !p.fixed_mode.value()) set_bool(f.gestures, p.fixed_mode, true);
  if (!p.chorus_on.value()) set_bool(f.gestures, p.chorus_on, true);
  if (!p.filter_on.value()) set_bool(f.gestures, p.filter_on, true);
  set_plain(f.gestures, p.chorus_depth, 0.31659353f);
  set_plain(f.gestures, p.chorus_mix, 0.875707f);
  set_plain(f.gestures, p.chorus_rate, 3.8767352f);
  set_plain(f.gestures, p.filter_cutoff, 138.18584f);
  set_plain(f.gestures, p.filter_res, 9.042611f);
  set_index(f.gestures, p.filter_kind, DEBUG_FUZZ_FILTER_KIND);
  f.gui.request_repaint();
}

void demonstration_steps(FrameArgs& f) {
  GuiState& s = f.state;
  SynthParams* p = f.handles.params.get();
  if (!p) return;
  // Bit 11 of start_drawers (2048 = 1 << 11) asks for the delay demonstration. The done flag is
  // set first, so a player who then turns the delay off is not overruled in the next frame.
  if (!s.drawer_demo_done && (s.start_drawers & 2048u) != 0) {
    s.drawer_demo_done = true;
    set_bool(f.gestures, p->delay_on, true);
    if (read_switch("QLR2_DRAWER") == std::optional<std::string>("delay-clean")) {
      set_bool(f.gestures, p->delay_repitch, false);
    }
  }
  // While seen_state_generation still holds its largest value the demonstration waits with its
  // flag armed, so a later frame can try again. The flag is cleared once a switch is found, which
  // makes the rest run a single time.
  if (!s.start_demo_armed || s.seen_state_generation == std::numeric_limits<uint64_t>::max()) return;
  const std::optional<std::string> forge = read_switch("QLR2_FORGE");
  const bool meta_set = read_switch("QLR2_META_DEMO").has_value();
  if (!forge && !meta_set) return;
  s.start_demo_armed = false;
  const StartDemo demo = start_demo_for(forge, meta_set);
  if (demo.forge_mode) canvas::forge_roll(*p, s, f.gui, *demo.forge_mode);
  if (!demo.meta_demo) return;
  // META is turned on before key 60 is loaded and edited. The literal false and true below give
  // the edits FIXED off and META on directly, so they do not depend on the values f was given for
  // this frame.
  set_bool(f.gestures, p->meta_mode, true);
  load_working_osc_block(s, 60, false, true);
  if (!f.handles.messages) return;
  using engine::QuickChange;
  using engine::QuickKind;
  for (const QuickChange& c : {QuickChange::of_float(QuickKind::kGain, 0.35f),
                               QuickChange::of_float(QuickKind::kFineTuning, 18.0f),
                               QuickChange::of_float(QuickKind::kPhase, 0.25f),
                               QuickChange::of_float(QuickKind::kDelay, 0.3f)}) {
    apply_gui_quick_change(s, 0, c, *f.handles.messages, false, true);
  }
}

void tuning_room_step(FrameArgs& f) {
  if (!f.state.tuning_room_open) return;
  ImGui::SetNextWindowPos(ImVec2(120, 80), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSize(ImVec2(620, 0), ImGuiCond_FirstUseEver);
  bool open = true;
  if (ImGui::Begin("STVDIVM · the tuning room", &open, ImGuiWindowFlags_NoSavedSettings)) {
    if (f.handles.panels.tuning_room) f.handles.panels.tuning_room(f.gui, f.state, f.handles.messages.get());
  }
  ImGui::End();
  if (!open) f.state.tuning_room_open = false;
}

void status_step(FrameArgs& f) {
  GuiState& s = f.state;
  const double now = f.gui.time();
  // A finished bounce's result goes on the line first; a panel's pending text then replaces it.
  if (std::optional<std::string> notice = capture_ui::take_bounce_notice(s)) {
    s.status_line = StatusLine{now, std::move(*notice)};
  }
  // A worker's failure the player should see (a preset save that did not happen) joins the status line.
  if (std::optional<std::string> text = worker_status_text().take()) s.status_text = std::move(*text);
  // A package update that kept the user's changed presets beside its own says so once.
  if (std::optional<std::string> text = packages::take_sync_status_text()) s.status_text = std::move(*text);
  // A lost audio device stays on the line while it lasts.
  if (s.audio_notice) take_audio_notice(s.audio_notice_seen, s.audio_notice(), s.status_line, s.status_text);
  if (status_line_frame(s.status_line, s.status_text, now)) f.gui.request_repaint_after(STATUS_LINE_REPAINT_SECONDS);
  if (!s.status_line && !s.bounce_offer && !s.bounce_job) return;
  // The notice area, centred 44 px above the window's bottom edge, on a dark plate of its own.
  const ImRect w = screen_rect();
  // The pivot is the area's bottom centre, so growing contents push it upwards. In an 800 by 600
  // window at the origin that point is (400, 556).
  ImGui::SetNextWindowPos(ImVec2(w.GetCenter().x, w.Max.y - 44.0f), ImGuiCond_Always, ImVec2(0.5f, 1.0f));
  constexpr ImGuiWindowFlags kArea = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                     ImGuiWindowFlags_NoNav;
  ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(24, 19, 12, 230));
  ImGui::PushStyleColor(ImGuiCol_Border, linear_multiply(palette_colour(4), 0.35f).packed());
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 6.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12, 6));
  if (ImGui::Begin("##status_area", nullptr, kArea)) {
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    capture_ui::takes_bounce_dialog(f.gui, s);
  }
  ImGui::End();
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(2);
}

void missing_package_step(FrameArgs& f) {
  GuiState& s = f.state;
  // The pending record is what keeps the dialog open: it comes back each frame until the load is
  // started or cancelled. Opening store links leaves the record in place.
  if (!s.pending_load) return;
  const MissingContentView view = missing_content_view(*s.pending_load);
  const MissingDialogAnswers outcome = missing_content_modal(f.gui, view.stem, view.packages, maker_url());
  open_store_links(outcome.links, maker_url());
  if (outcome.load_anyway && f.handles.params) {
    load_pending_anyway(s, f.handles.params);
  } else if (outcome.cancel) {
    s.pending_load.reset();
  }
}

void tour_overlay(FrameArgs& f);

/// Where the save window's present texts would save, by the save request's rules.
SaveTargetView save_target_view(const GuiState& s) {
  files::SaveTarget target = files::preset_save_target(s.save_folder, s.save_new_folder, s.preset_name,
                                                       files::app_data_subdir(files::kPresetsFolderName));
  return {.path = std::move(target.path),
          .has_file_name = !target.file_name.empty(),
          .folder = std::move(target.folder),
          .dropped_levels = std::move(target.dropped_levels)};
}

void options_window_step(FrameArgs& f) {
  GuiState& s = f.state;
  // The target is 1 while open and 0 after closing, and t runs towards it. Drawing depends on t
  // and not on options_open, so the window still appears while it fades out.
  const float t = animate_value(f.gui, "qlr_options_fade", s.options_open ? 1.0f : 0.0f,
                                static_cast<float>(OPTIONS_FADE_SECONDS));
  if (t <= 0.01f) return;
  const ImRect w = screen_rect();
  ImDrawList* dl = begin_layer("##options_backdrop", true);
  // At t = 0.5 the veil's alpha is 82 (82.5 cut to a whole number), and the window below sits 7 px
  // lower than its resting place.
  dl->AddRectFilled(w.Min, w.Max, black(static_cast<uint8_t>(safe_clamp(165.0f * t, 0.0f, 255.0f))));
  const ImU32 mote = linear_multiply(palette_colour(4), 0.05f * t).packed();
  for (const ImVec2& m : options_mote_fractions()) {
    dl->AddCircleFilled(ImVec2(w.Min.x + m.x * w.GetWidth(), w.Min.y + m.y * w.GetHeight()), 0.7f, mote, 8);
  }
  const ImRect r = options_window_rect(w);
  const ImRect slid = options_window_slid(r, t);
  paint_soft_shadow(*dl, slid, OPTIONS_SHADOW_DROP, OPTIONS_SHADOW_BLUR, OPTIONS_SHADOW_SPREAD,
                    OPTIONS_FRAME_ROUNDING, static_cast<uint8_t>(std::lround(OPTIONS_SHADOW_ALPHA * t)));
  end_layer();
  dismiss_options_window(f.gui, s, w);
  ImGui::SetNextWindowPos(slid.Min, ImGuiCond_Always);
  ImGui::SetNextWindowSize(slid.GetSize(), ImGuiCond_Always);
  ImGui::PushStyleVar(ImGuiStyleVar_Alpha, t);
  push_window_frame({OPTIONS_FRAME_OUTLINE, OPTIONS_FRAME_MARGIN, OPTIONS_FRAME_ROUNDING});
  // While fading out the window gets no close button: the state is already closed, and open starts
  // false, so the test after End changes nothing.
  bool open = s.options_open;
  const bool shown = begin_titled(f.gui, "OPTIONS · PRÆFERENTIA", 11.0f, s.options_open ? &open : nullptr,
                                  ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                                      ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  if (shown) options_window(f.gui, s, r, f.handles.params.get(), f.handles.renderer_slot.get());
  // A popup opened on a page (an info dot's explanation, a device list) stays above the window raised here.
  for (const ImGuiPopupData& popup : ImGui::GetCurrentContext()->OpenPopupStack) {
    // Window is null for a popup that is marked open but has not been begun yet. The stack runs
    // from outer to inner popups, so raising them in that order keeps a nested one above its
    // parent.
    if (popup.Window) ImGui::BringWindowToDisplayFront(popup.Window);
  }
  ImGui::End();
  pop_window_frame();
  ImGui::PopStyleVar();
  if (!open) s.options_open = false;
  f.gui.request_repaint();
}

void save_window_step(FrameArgs& f) {
  GuiState& s = f.state;
  if (s.save_window_open) {
    const ImRect w = screen_rect();
    ImDrawList* dl = begin_layer("##save_backdrop");
    dl->AddRectFilled(w.Min, w.Max, black(150));
    end_layer();
    if (has_key_press(f.gui.input().key_events, Key::Escape)) s.save_window_open = false;
  }
  if (s.save_window_open) {
    const ImRect w = screen_rect();
    ImGui::SetNextWindowPos(ImVec2(w.GetCenter().x, w.GetCenter().y - 24.0f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(300, 0), ImGuiCond_FirstUseEver);
    push_window_frame({0.6f, 16.0f});
    bool open = true;
    const bool shown = begin_titled(f.gui, "SAVE PRESET", 12.0f, &open,
                                    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    SaveFormHost form{.name = s.preset_name,
                      .author = s.preset_author,
                      .tags = s.preset_tags,
                      .description = s.preset_description,
                      .folder = s.save_folder,
                      .new_folder = s.save_new_folder,
                      .folder_list = s.save_folder_list,
                      .group_clicked = s.save_folder_pick,
                      .library = s.library,
                      .loaded_path = s.loaded_preset_path,
                      .target = [&s] { return save_target_view(s); }};
    const SaveWindowAnswers answers = shown ? save_preset_window(f.gui, form) : SaveWindowAnswers{};
    const bool save = answers.save_requested;
    ImGui::End();
    pop_window_frame();
    if (!open || !answers.keep_open) s.save_window_open = false;
    // The save comes before save_new_folder is cleared below, because save_from_window is given s
    // with the form's texts still in it. The worker is watched only if that call returns true.
    if (save && f.handles.params && save_from_window(s, *f.handles.params)) watch_preset_worker(f.gui);
  }
  if (!s.save_window_open) {
    // Runs in every frame with the window closed. The next opening therefore starts without an old
    // folder list and with an empty new folder; the name, author and tags are left as they are.
    s.save_folder_list.reset();
    s.save_new_folder.clear();
  }
}

void about_window_step(FrameArgs& f) {
  if (!f.state.about_open) return;
  ImGui::SetNextWindowSize(ImVec2(230, 0), ImGuiCond_Always);
  push_window_frame({0.6f, 12.0f});
  bool open = true;
  if (begin_titled(f.gui, "SIGILLUM", 11.0f, &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
    capture_ui::update_banner(f.gui, f.state.maker_symbol_texture, f.state.maker_logotype_texture);
  }
  ImGui::End();
  pop_window_frame();
  if (!open) f.state.about_open = false;
}

}  // namespace

namespace {

void tour_overlay(FrameArgs& f) {
  GuiState& s = f.state;
  if (s.tour_state == TOUR_OFF) return;
  const double now = f.gui.time();
  const uint8_t state_before = s.tour_state, step_before = s.tour_step;
  TourClock clock{s.tour_state, s.tour_step, s.tour_elapsed, s.tour_last_time};
  tour_tick(clock, now);
  const TourStep& step = tour_step_data(s.tour_step);
  const ImRect w = screen_rect();
  std::optional<ImRect> spot;
  // A negative index means no spotlight, and one beyond the known targets counts the same. With
  // spot empty the whole window is dimmed and the card is placed without a target.
  if (step.spotlight >= 0 && static_cast<size_t>(step.spotlight) < s.tour_targets.size()) {
    spot = s.tour_targets[static_cast<size_t>(step.spotlight)];
  }
  ImDrawList* dl = begin_layer("##tour_dim");
  if (spot) {
    // The hole kept inside the window, so that its outline stays visible at the window's edge.
    ImRect e = tour_spot_frame(*spot);
    e.ClipWithFull(w);
    for (const ImRect& part : tour_dim_parts(w, e)) {
      if (part.GetWidth() > 0 && part.GetHeight() > 0) dl->AddRectFilled(part.Min, part.Max, black(150));
    }
    dl->AddRect(e.Min, e.Max, col(4), 6.0f, 0, 1.5f);
    const ImRect outer(e.Min.x - 3, e.Min.y - 3, e.Max.x + 3, e.Max.y + 3);
    dl->AddRect(outer.Min, outer.Max, linear_multiply(palette_colour(4), 0.25f).packed(), 8.0f, 0, 3.0f);
  } else {
    dl->AddRectFilled(w.Min, w.Max, black(150));
  }
  end_layer();
  const ImVec2 at = tour_card_position(w, spot);
  const TourClicks clicks = tour_card_window(f.gui, step, s, now, at);
  TourClicks all = clicks;
  all.escape = has_key_press(f.gui.input().key_events, Key::Escape);
  const bool fixed = f.handles.params ? f.handles.params->fixed_mode.value() : f.fixed_mode;
  // The tour advances with or without a parameter set, since tour_advance runs before the second
  // test. Its answer, if there is one, is the new value for FIXED and needs the set to be applied.
  if (const std::optional<bool> flip = tour_advance(clock, all, fixed); flip && f.handles.params) {
    set_bool(f.gestures, f.handles.params->fixed_mode, *flip);
  }
  // A new step, a pause or the end shows in the next frame; a running step only moves its bar.
  if (s.tour_state != state_before || s.tour_step != step_before) {
    f.gui.request_repaint();
  } else if (s.tour_state == TOUR_RUNNING) {
    f.gui.request_repaint_after(TOUR_FRAME_SECONDS);
  }
}

}  // namespace

void qwerty_frame(FrameArgs& f, bool text_focus) {
  GuiState& s = f.state;
  auto note = [&](uint8_t n, bool on) { send_note(f.handles, n, on); };
  // Losing the right to play releases the notes still down, so a key held while a text field takes
  // focus or FIXED comes on does not leave a note sounding.
  if (!s.qwerty_play || f.fixed_mode || text_focus) {
    qwerty_release_all(s.qwerty_down, s.held_keys, note);
    return;
  }
  qwerty_play_frame(f.gui.input().key_events, s.qwerty_octave, s.qwerty_down, s.held_keys, note, [&](uint8_t n) {
    // While KEY DETECT is armed the first note reported becomes the selected key and disarms it,
    // so further notes leave the selection alone. In META editing the oscillator block is loaded
    // at once to match the new key.
    if (!s.key_detect_armed) return;
    s.selected_key = n;
    if (f.meta_editing()) s.working_osc = osc_set_for_key(s.patch, n);
    s.key_detect_armed = false;
  });
}

void take_dropped_wav(FrameArgs& f, const std::filesystem::path& wav) {
  GuiState& s = f.state;
  // The slot is chosen by the file's portable reference, which is how a wave that is already
  // loaded is recognised. In that case the oscillator is pointed at the slot and no import starts.
  const SlotChoice choice = assign_custom_wave_slot(s, s.drawer_osc, f.meta_editing(), portable_content_ref(wav));
  switch (choice.kind) {
    case SlotChoice::Kind::AlreadyLoaded:
      if (f.handles.messages) {
        apply_gui_quick_change(s, s.drawer_osc,
                               engine::QuickChange::of_int(engine::QuickKind::kWavetable,
                                                           static_cast<int64_t>(choice.slot)),
                               *f.handles.messages, f.fixed_mode, f.meta_mode);
      }
      break;
    case SlotChoice::Kind::LoadInto:
      if (!f.handles.params) break;
      // Recorded before the import starts, so the oscillator and slot are known however soon the
      // worker finishes.
      s.pending_wav_import = PendingWavImport{s.drawer_osc, choice.slot};
      start_import_wavetable_drop(wav, f.handles.params, choice.slot);
      break;
    case SlotChoice::Kind::NoSlot:
      break;
  }
}

void take_loaded_preset_path(GuiState& s, const LoadedFile& loaded, double now) {
  s.preset_loaded_at = now;
  s.comet_started = editor_seconds(s);
  const std::filesystem::path& path = loaded.path;
  const std::string stem = file_stem_text(path);
  const PresetMeta& meta = loaded.meta;
  s.preset_name = meta.name.empty() ? stem : meta.name;
  s.preset_author = meta.author;
  s.preset_category = meta.category;
  s.preset_tags.clear();
  // The separator goes before every tag but the first: pad and warm become "pad, warm", and an
  // empty list leaves an empty text.
  for (size_t i = 0; i < meta.tags.size(); ++i) {
    if (i) s.preset_tags += ", ";
    s.preset_tags += meta.tags[i];
  }
  s.preset_description = meta.description;
  s.loaded_preset_path = path;
  s.loaded_preset_stem = stem;
  s.save_folder_pick = false;
  s.unsaved_edits = false;
}

MissingContentView missing_content_view(const PendingPresetLoad& pending) {
  MissingContentView view;
  view.stem = file_stem_text(pending.path);
  // Groups the missing names by pack, a pack's entry being created at its first name. The items
  // (A, x), (B, y), (A, z) give A the list x, z and B the list y.
  for (const MissingPackContent& m : pending.preset.missing_content) view.packages[m.pack_id].push_back(m.name);
  return view;
}

bool pickup_saved_preset_without_canvas(GuiState& s) {
  // Taking the path empties the slot, so one save is reported once. loader_handover_steps calls
  // this only where no visual core panel is present, since both would compete for the same path.
  std::optional<std::filesystem::path> saved = last_saved_preset().take();
  if (!saved) return false;
  adopt_saved_preset(s, std::move(*saved));
  return true;
}

void load_pending_anyway(GuiState& s, const std::shared_ptr<SynthParams>& params) {
  if (!s.pending_load) return;
  // The record leaves the state before the worker starts, so the dialog is gone in the next frame
  // and a second call finds nothing to load.
  PendingPresetLoad pending = std::move(*s.pending_load);
  s.pending_load.reset();
  // A preset without host values of its own keeps the present ones: a snapshot of the current
  // parameters is passed instead.
  HostSnapshot host =
      pending.preset.host ? std::move(*pending.preset.host) : host_snapshot_from_params(*params);
  start_apply_pending_load(
      PendingLoad{std::move(pending.preset.state), std::move(pending.path), std::move(pending.preset.meta),
                  std::move(pending.preset.missing_content), std::move(pending.preset.visual),
                  std::move(host), std::move(pending.preset.liquid_lab)},
      params);
}

size_t open_store_links(const std::vector<std::string>& links, std::string_view maker) {
  size_t opened = 0;
  if (maker.empty() || !platform::is_openable_web_link(maker)) return 0;
  std::string base(maker);
  // The closing slash makes the prefix end at a whole host or folder name. Without it, a longer
  // host name that merely begins like the maker's would match too.
  if (base.back() != '/') base += '/';
  for (const std::string& link : links) {
    // The addresses come from preset content: only the maker's own pages are opened.
    if (link.rfind(base, 0) != 0 || !platform::is_openable_web_link(link)) {
      std::fprintf(stderr, "Store link refused: %s\n", link.c_str());
      continue;
    }
    if (platform::open_web_link(link)) ++opened;
  }
  return opened;
}

void frame_start_steps(FrameArgs& f) {
  // The host's frequency texts follow the editor's choice of decimals from the frame's start on.
  publish_freq_decimals(f.state.prefs);
  // The rest belongs to the stand-alone program; in a host the audio devices and the closing of
  // the window are the host's business.
  if (!f.standalone) return;
  refresh_device_lists(f.state, false);
  // Asks for a frame within a second, so that a changed device list is noticed without input.
  f.gui.request_repaint_after(1.0);
  if (key_pressed_with_ctrl_or_command(f.gui.input().key_events, Key::Q)) f.gui.press_close_button();
}

void dropped_files_step(FrameArgs& f) {
  if (!f.gui.input().hovered_files.empty()) {
    const ImRect w = screen_rect();
    ImDrawList& dl = *ImGui::GetForegroundDrawList();
    dl.AddRectFilled(w.Min, w.Max, black(120));
    centred_text(dl, f.gui, 16.0f, w.GetCenter(), col(4), kDropVeilText);
  }
  if (const std::optional<std::filesystem::path> wav = first_dropped_wav(f.gui)) take_dropped_wav(f, *wav);
}

void loader_handover_steps(FrameArgs& f) {
  GuiState& s = f.state;
  LoadHandover& slots = load_handover();
  // Set by the results a preset worker may owe: a loaded path, a die pick, a pending load or a
  // saved preset. It ends the watch further down; missing package notes and tuning saves do not.
  bool delivered = false;
  if (std::optional<LoadedFile> loaded = slots.loaded_path.take()) {
    take_loaded_preset_path(s, *loaded, f.gui.time());
    delivered = true;
  }
  if (std::optional<MissingPackages> notes = slots.missing_packages.take()) s.slot_missing_package = *notes;
  if (take_die_pick(s, f.gui.time())) delivered = true;
  // The loader's flat record is moved into the nested form that the missing content dialog reads.
  // A newer one replaces a record still waiting for an answer.
  if (std::optional<PendingLoad> record = slots.pending_load.take()) {
    PendingPresetLoad pending;
    pending.preset.state = std::move(record->state);
    pending.preset.meta = std::move(record->meta);
    pending.preset.visual = std::move(record->visual);
    pending.preset.host = std::move(record->host);
    pending.preset.liquid_lab = std::move(record->liquid_lab);
    pending.preset.missing_content = std::move(record->missing);
    pending.path = std::move(record->path);
    s.pending_load = std::move(pending);
    delivered = true;
  }
  // The visual core panel takes the saved path itself: it owes the file a thumbnail.
  if (!f.handles.panels.visual_core_panel && pickup_saved_preset_without_canvas(s)) delivered = true;
  // A preset worker may still be running: look again soon, until it has delivered.
  if (const std::optional<double> until = f.gui.get_temp<double>(kPresetWorkerWatch)) {
    // The stored value is a deadline on the GUI clock. Until a delivery or that time a frame is
    // requested every 0.05 s, about 20 a second; after it the watch is dropped, so a worker that
    // delivers nothing cannot keep the editor redrawing.
    if (delivered || f.gui.time() > *until) {
      f.gui.remove_temp(kPresetWorkerWatch);
    } else {
      f.gui.request_repaint_after(0.05);
    }
  }
  if (std::optional<TuningSaveStatus> saved = tuning_save_status().take()) {
    s.status_line = StatusLine{f.gui.time(), std::move(saved->message)};
    // The cached list is dropped only when the file went into the scales folder, since a save
    // elsewhere does not change what the list shows.
    if (saved->inside_scales_folder) s.scale_list_cache.reset();
  }
}

void input_and_window_steps(FrameArgs& f) {
  // These steps share the frame's list of key events, and several consume what they match, so
  // their order decides which one gets a key that two of them want.
  keyboard_step(f);                // 9
  undo_steps(f);                   // 10
  file_and_window_shortcuts(f);    // 11
  debug_fuzz_step(f);              // 12
  const Modifiers ctrl_command{.ctrl = true, .command = true};
  if (consume_key_press(f.gui.input().key_events, ctrl_command, Key::F)) toggle_fullscreen_window(f.gui);  // 13
  demonstration_steps(f);          // 14
  if (const auto request = visual::take_genesis_request(); request && f.handles.params) {
    start_load_preset(*request, f.handles.params);  // 15
  }
  tuning_room_step(f);             // 16
  status_step(f);                  // 17
  missing_package_step(f);         // 18
  if (f.state.key_detect_armed) {  // 19
    // The phase grows by 0.04 a frame and wraps below 1: 0.98 gives 1.02 and so 0.02, and a full
    // cycle takes 25 frames. Its speed follows the frame rate.
    const float next = f.state.detect_pulse + 0.04f;
    f.state.detect_pulse = next - std::floor(next);
    f.gui.request_repaint();
  }
}

void tour_and_shape_steps(FrameArgs& f) {
  GuiState& s = f.state;
  files::Prefs& prefs = s.prefs;
  // Both marks are set at the start of the tour and not at its end, and the preferences are saved
  // at once, so a tour broken off by closing the editor does not start by itself again.
  if (!prefs.first_run_done && !f.gui.get_temp<bool>(kFirstRunDone)) {
    f.gui.insert_temp(kFirstRunDone, true);
    s.preset_loaded_at = f.gui.time();
    s.tour_step = 0;
    s.tour_state = TOUR_RUNNING;
    prefs.first_run_done = true;
    save_editor_prefs(s);
  }
  // Waits for the tour to be off, so on a first run the notice follows it. The mark is set even
  // when update checks are disabled; then no text is shown and the notice is not offered later.
  if (!prefs.update_notice_shown && s.tour_state == TOUR_OFF) {
    prefs.update_notice_shown = true;
    save_editor_prefs(s);
    if (prefs.update_check) s.status_line = StatusLine{f.gui.time(), std::string(UPDATE_NOTICE_TEXT)};
  }
  updates::update_check_at_start(prefs);
  tour_overlay(f);

  if (!f.gui.get_temp<bool>(kShapeApplied) && f.handles.params) {
    if (const auto demo = shape_demo_for(read_switch("QLR2_SHAPE"), read_switch("QLR2_ROT"))) {
      // Marked only when the switches yield a shape, and then before it is applied, so the player
      // can change the shape afterwards without being overruled.
      f.gui.insert_temp(kShapeApplied, true);
      SynthParams& p = *f.handles.params;
      set_index(f.gestures, p.plate_shape, demo->shape);
      set_index(f.gestures, p.container_shape, demo->shape);
      if (demo->rotation) set_plain(f.gestures, p.plate_rotation, *demo->rotation);
    }
  }
}

void floating_windows_step(FrameArgs& f) {
  options_window_step(f);
  save_window_step(f);
  about_window_step(f);
  // The notice area stays readable over the options window's backdrop (a bounce started from the
  // EXPORT page shows its progress there).
  ImGuiWindow* notice = ImGui::FindWindowByName("##status_area");
  // The toolkit remembers a window after its last use, so Active is tested to skip a notice area
  // that was not drawn in this frame.
  if (notice && notice->Active) ImGui::BringWindowToDisplayFront(notice);
  // The tour's card stays in front of every floating window.
  if (f.state.tour_state != TOUR_OFF) {
    if (ImGuiWindow* card = ImGui::FindWindowByName("##tour_card")) ImGui::BringWindowToDisplayFront(card);
  }
}

}  // namespace qlr
