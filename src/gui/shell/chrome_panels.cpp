/*
 * Draws the frame around the editor's pages and carries out what its buttons ask for.
 * chrome_shell_panels bundles the panel functions, which then run with a GuiState, a PanelContext
 * and a rectangle to fill. The top bar places its controls from the left and hands the rest of the
 * row to the header, which fills it from the right. The side strip anchors its master section at
 * the bottom, and the Codex draws its tabs before the one open page. Random picks and saves run on
 * workers; a pick is collected later by take_die_pick.
 */
#include "gui/shell/chrome_panels.hpp"

#include "common/number_text.hpp"
#include "gui/canvas/canvas_ornaments.hpp"
#include "gui/canvas/compact_row.hpp"
#include "gui/canvas/forge.hpp"
#include "gui/canvas/visual_core_panel.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>

#include "common/numeric.hpp"
#include "core/standalone_mode.hpp"
#include "engine/engine_shared.hpp"
#include "engine/key_log.hpp"
#include "files/prefs.hpp"
#include "files/presets/library_listing.hpp"
#include "gui/library/library_page.hpp"
#include "workers/file_workers.hpp"
#include "workers/preset_loader.hpp"
#include "framework/params/param_set.hpp"
#include "gui/modfx/fx_tab_strip.hpp"
#include "gui/widgets/mod_drag.hpp"
#include "gui/modfx/mod_page_body.hpp"
#include "gui/widgets/mod_vocabulary.hpp"
#include "gui/modfx/nexus_view.hpp"
#include "gui/shell/chrome_rules.hpp"
#include "gui/shell/editor_fonts.hpp"
#include "gui/shell/frame_steps.hpp"
#include "gui/shell/tab_bar.hpp"
#include "gui/state/undo_history.hpp"
#include "gui/sound/drawer.hpp"
#include "gui/sound/keyboard_panel.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/icons.hpp"
#include "gui/widgets/info_dot.hpp"
#include "gui/widgets/lever.hpp"
#include "gui/widgets/mod_overlay.hpp"
#include "gui/widgets/painter.hpp"
#include "gui/widgets/strip_knob.hpp"
#include "gui/widgets/text.hpp"
#include "gui/widgets/theme_palette.hpp"
#include "gui/sound/osc_card.hpp"
#include "gui/tuning/tuning_state.hpp"
#include "params/synth_params.hpp"
#include "platform/desktop_open.hpp"
#include "state/preset_file.hpp"
#include "updates/update_check.hpp"
#include "updates/update_texts.hpp"
#include "updates/version.hpp"
#include "visual/core/liquid_lab.hpp"

namespace qlr {
namespace {

ImU32 slot(int s) { return palette_colour(s).packed(); }

ImU32 slot_at(int s, float f) { return linear_multiply(palette_colour(s), f).packed(); }

/// The master section's knob face radius, and the modulation destination of the master volume.
constexpr float kMasterKnobRadius = 12.5f;
constexpr std::uint16_t kMasterVolumeDestination = 50;

/// Text at a size in a family, in a colour, its top-left at `at`.
void text_at(GuiContext& gui, ImDrawList& dl, const FontFamily& family, float size, ImVec2 at, ImU32 colour,
             std::string_view text) {
  // A family with no font at this size falls back to ImGui's current font, so the text still
  // appears. AddText gets both ends of the view, so `text` needs no terminating null.
  ImFont* font = gui.font(family, size);
  if (!font) font = ImGui::GetFont();
  dl.AddText(font, size, at, colour, text.data(), text.data() + text.size());
}

/// Lays out `draw` at `at` in a layout whose width ends at `right`: the panels sit side by side in one
/// window, whose own right edge is the editor's.
template <typename F>
void lay_out_until(ImVec2 at, float right, F&& draw) {
  // Widgets take their right limit from the window's two rectangles, so both are narrowed while
  // `draw` runs and put back afterwards. Without the restore, the panels drawn later in the same
  // window would wrap or stretch at this panel's edge.
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float work = window->WorkRect.Max.x, content = window->ContentRegionRect.Max.x;
  window->WorkRect.Max.x = window->ContentRegionRect.Max.x = right;
  ImGui::SetCursorScreenPos(at);
  ImGui::BeginGroup();  // every line of it starts at `at`
  draw();
  // Closing the group makes the whole block ImGui's last item. side_strip relies on this when it
  // asks for the item's lower edge to place what comes next.
  ImGui::EndGroup();
  window->WorkRect.Max.x = work;
  window->ContentRegionRect.Max.x = content;
}

void hover_text(std::string_view text) {
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    // The text goes through "%.*s" with its length, so a percent sign in it is printed as it
    // stands and the view needs no terminating null.
    ImGui::SetTooltip("%.*s", static_cast<int>(text.size()), text.data());
  }
}

/// The header's pill button (hint_label) with its top-left at `at`, also reported under `id`.
Response pill(GuiContext& gui, const char* id, std::string_view label, ImVec2 at, bool selected,
              bool enabled = true) {
  ImGui::SetCursorScreenPos(at);
  const Response r = hint_label(gui, label, selected, palette_colour(4), enabled);
  // The reported rectangle is the one hint_label returned, so it follows the button as drawn and
  // not the size the caller reserved for it.
  gui.report_item(id, r.rect.Min.x, r.rect.Min.y, r.rect.GetWidth(), r.rect.GetHeight());
  return r;
}

/// Tooltip text shown exactly as written (no shortcut names), while the response is hovered.
void hover_text_as_written(const Response& r, std::string_view text) {
  if (r.hovered) ImGui::SetTooltip("%.*s", static_cast<int>(text.size()), text.data());
}

}  // namespace

void die_pick(GuiState& state, const PanelContext& context, double) {
  // The worker lists the folder and reads the pick; the editor's generator only seeds its draw.
  std::mt19937_64 draw(canvas::editor_random()());
  // The picking function owns a copy of the generator, so the worker never touches the editor's
  // own one. It is mutable because each draw advances that copy.
  start_die_pick(
      state.prefs.show_v1_presets,
      [draw](const files::PresetFolderNode& tree) mutable -> std::optional<std::filesystem::path> {
        const std::vector<TreeFile> candidates = die_pick_candidates(tree);
        // With no candidates there is no index to draw, so the function answers with no path. That
        // case must be settled before the range from 0 to the list's size is used.
        if (candidates.empty()) return std::nullopt;
        return candidates[canvas::random_in_range(draw, 0, candidates.size())].first;
      },
      context.params_share);
}

bool take_die_pick(GuiState& state, double now) {
  std::optional<DiePick> pick = die_pick_result().take();
  // No value means that no find has arrived yet, which differs from a find without a path. The
  // second case still returns true, because there is a status note to show.
  if (!pick) return false;
  if (!pick->path) {
    state.status_line = StatusLine{now, std::string(kNothingToPickNote)};
    return true;
  }
  // The pick is the preset the library's page shows, with whatever metadata its file gives.
  state.library.selected_path = std::move(pick->path);
  // The path and its metadata are replaced together, so the library page cannot pair the new
  // selection with the previous preset's details.
  state.library.selected_meta = std::move(pick->meta);
  return true;
}

void reset_sound(GuiState& state, const PanelContext& context, bool only_oscillators) {
  SynthParams* params = context.params;
  // Without parameters nothing is reset, not even the preset name and the other GUI fields, so the
  // GUI and the sound stay in step.
  if (!params) return;
  const QuilloraState fresh = quillora_state_default();
  if (only_oscillators) {
    // Only the `quick` part is replaced, so the rest of the engine state keeps its values. The
    // generation is raised after the write, so whoever notices the new number finds the new sound
    // already stored.
    params->engine_state.write()->quick = fresh.quick;
    params->state_generation.fetch_add(1);
    // The loaded preset stays loaded after a partial reset and now differs from its file, hence
    // the mark. The full reset below clears the mark, because it also forgets the file.
    state.unsaved_edits = true;
    return;
  }
  *params->engine_state.write() = fresh;
  // As in the partial reset, the number rises only once the new state is in place.
  params->state_generation.fetch_add(1);
  *params->visual_settings.write() = VisualSettings{};
  // Host parameters live outside the engine state, so replacing that state does not move them.
  // Each one is set to its normalized default through the gestures; without a gestures object they
  // keep their values.
  if (context.gestures) {
    for (framework::ParamIdEntry& entry : params->parameter_id_table()) {
      context.gestures->set_in_one_gesture(entry.param.param(), entry.param->default_normalized());
    }
  }
  // From here on the GUI forgets the preset. With the path gone, the next Save opens the save
  // window instead of overwriting the file that was loaded before the reset.
  reset_tuning_pages(state);
  state.loaded_preset_path.reset();
  state.loaded_preset_stem.clear();
  state.unsaved_edits = false;
  state.preset_name.clear();
  state.preset_author.clear();
  state.preset_category.clear();
  state.preset_tags.clear();
  state.preset_description.clear();
}


void save_preset_now(GuiState& state, SynthParams& params) {
  // This check must come first: the job below dereferences the loaded path, so a state without one
  // has to leave through the save window.
  if (save_now_action(state.loaded_preset_path) == SaveNowAction::kOpenSaveWindow) {
    state.save_window_open = true;
    return;
  }
  // The job is built as an argument, so the parameters, patch and view are captured on the calling
  // thread before the worker starts. Edits made after the click therefore do not depend on when
  // the worker gets to run.
  start_save_preset(capture_save_now_job(params, state.patch, saved_view(state), *state.loaded_preset_path,
                                         visual::build_liquid_lab_json()));
}

// The logical key is written bare and the physical one inside "Some(...)", while a missing key
// gives "None" for either. A press with neither known and all flags off reads "key=None phys=None
// pressed=true qwerty=false fixed=false textfocus=false".
std::string debug_key_log_record(const KeyEvent& ev, bool qwerty, bool fixed, bool text_focus) {
  auto flag = [](bool b) { return b ? "true" : "false"; };
  std::string line = "key=";
  line += ev.logical ? std::string(key_name(*ev.logical)) : std::string("None");
  line += " phys=";
  line += ev.physical ? "Some(" + std::string(key_name(*ev.physical)) + ")" : std::string("None");
  line += std::string(" pressed=") + flag(ev.pressed) + " qwerty=" + flag(qwerty) + " fixed=" + flag(fixed) +
          " textfocus=" + flag(text_focus);
  return line;
}

void append_debug_key_log(GuiContext& gui, bool qwerty, bool fixed, bool text_focus) {
  // The three flags describe the frame and not the single event, so every line written in one call
  // carries the same values for them.
  for (const KeyEvent& ev : gui.input().key_events) engine::debug_key_log_line(debug_key_log_record(ev, qwerty, fixed, text_focus));
}

float top_bar_nameplate(GuiContext& gui, ImDrawList& dl, ImVec2 at) {
  constexpr std::string_view kTitle = "QUILLORA V2";
  constexpr std::string_view kMotto = "T H E   G E O M E T R Y   O F   S O U N D";
  const ImVec2 title = text_size(gui, kLapidary, 14.0f, kTitle);
  const ImVec2 motto = text_size(gui, FontFamily{}, 6.0f, kMotto);
  // The wider line sets the width and each line is centred within it. With a title 100 wide and a
  // motto 140 wide the plate is 140, the title starts 20 to the right and the motto starts at the
  // left edge. The caller moves on by the returned width.
  const float width = std::max(title.x, motto.x);
  text_at(gui, dl, kLapidary, 14.0f, ImVec2(at.x + (width - title.x) * 0.5f, at.y + 2.0f), slot(5), kTitle);
  text_at(gui, dl, FontFamily{}, 6.0f, ImVec2(at.x + (width - motto.x) * 0.5f, at.y + 2.0f + title.y), slot(14),
          kMotto);
  return width;
}

void level_meter_body(GuiContext& gui, ImDrawList& dl, ImRect r, float level, bool muted, std::string_view caption) {
  const float k = meter_fraction(level);
  dl.AddRectFilled(r.Min, r.Max, slot(0), 3.0f);
  dl.AddRect(r.Min, r.Max, slot_at(4, 0.5f), 3.0f, 0, 1.0f);
  const float bottom = r.Max.y - 1.5f;
  // The fill grows upwards from 1.5 px above the lower edge, over the height less 3 px. A bar 71
  // px tall has 68 px to fill, so a fraction of 0.5 gives 34 px. At zero no fill is drawn and only
  // the frame remains.
  const float top = bottom - (r.GetHeight() - 3.0f) * k;
  const int s = meter_slot(k, muted);
  const ImU32 colour = muted ? slot_at(s, 0.5f) : slot(s);
  if (k > 0.0f) dl.AddRectFilled(ImVec2(r.Min.x + 2.0f, top), ImVec2(r.Max.x - 2.0f, bottom), colour, 2.0f);
  const ImVec2 ts = text_size(gui, FontFamily{}, 8.5f, caption);
  // The caption lies below the rectangle passed in, so the caller has to leave room for it under
  // the bar.
  text_at(gui, dl, FontFamily{}, 8.5f, ImVec2(r.GetCenter().x - ts.x * 0.5f, r.Max.y + 1.0f), slot(14), caption);
}

void header_bar(GuiContext& gui, GuiState& state, const PanelContext& context, ImRect row) {
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const bool standalone = core::standalone_mode();
  const float cy = row.GetCenter().y;
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  float x = row.Max.x;
  // Places a widget of width w after a gap, right to left; returns its top-left for height h.
  auto place = [&](float gap, float w, float h) {
    // `x` is the right end of the free space, and each call uses up the gap, the width and one
    // item spacing. From 1000 with a spacing of 8, the tempo box (gap 8, width 86) starts at 906
    // and leaves 898 for the next widget. The blocks below therefore run from the rightmost
    // control to the leftmost, and reordering them reorders the bar.
    x -= gap + w;
    const ImVec2 at(x, cy - h * 0.5f);
    x -= spacing;
    return at;
  };
  const double now = gui.time();
  engine::EngineShared* shared = context.engine_shared;

  // Tempo.
  {
    const ImVec2 at = place(8, 86, 22);
    ImGui::SetCursorScreenPos(at);
    // The invisible button supplies hover, press and release, while the box itself is painted
    // further down. No other item may be submitted before the IsItem calls and hover_text, since
    // they ask about the last one.
    ImGui::InvisibleButton("tempo_box", ImVec2(86, 22));
    const bool hovered = ImGui::IsItemHovered();
    const bool active = ImGui::IsItemActive();
    float bpm = state.prefs.bpm;
    if (standalone) {
      if (active) {
        const ImVec2 d = ImGui::GetIO().MouseDelta;
        bpm = tempo_after_drag(bpm, d.x, d.y);
        // The dragged value goes into the preferences at once, so the next frame's movement adds
        // to it. Writing them out waits for the end of the drag.
        state.prefs.bpm = bpm;
      }
      if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
        state.prefs.bpm = bpm = 120.0f;
        save_editor_prefs(state);
      }
      // Saving when the button is let go gives one save per drag instead of one per frame.
      if (ImGui::IsItemDeactivated()) save_editor_prefs(state);
      // The tempo is stored in every standalone frame, changed or not, so the engine also receives
      // a value that came from the preferences without any drag.
      if (shared) shared->tempo.store(state.prefs.bpm);
      if (hovered || active) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
      hover_text("Tempo (standalone): drag to change \u00b7 double-click = 120.\nDrives delay & LFO tempo-sync.");
    } else {
      // In the plug-in the box only displays the tempo the engine reports, and 120 is shown when
      // there is no shared engine data. The preference is neither read for the display nor changed
      // here.
      bpm = shared ? shared->tempo_used.load() : 120.0f;
      hover_text("Song tempo (from the DAW).");
    }
    const ImRect r(at, ImVec2(at.x + 86, at.y + 22));
    dl.AddRectFilled(r.Min, r.Max, slot(2), 4.0f);
    // The frame brightens under the mouse only in the standalone, where the box can be dragged.
    dl.AddRect(r.Min, r.Max, slot_at(4, standalone && (hovered || active) ? 0.7f : 0.3f), 4.0f, 0, 1.0f);
    const ImVec2 bs = text_size(gui, FontFamily{}, 7.5f, "BPM");
    text_at(gui, dl, FontFamily{}, 7.5f, ImVec2(r.Max.x - 8 - bs.x, cy - bs.y * 0.5f), slot(14), "BPM");
    const std::string value = tempo_text(bpm);
    const ImVec2 vs = text_size(gui, kLapidary, 11.0f, value);
    text_at(gui, dl, kLapidary, 11.0f, ImVec2(r.Min.x + 8, cy - vs.y * 0.5f), slot(5), value);
    // The reported name includes the displayed number, so it changes whenever the shown tempo
    // does.
    gui.report_item("tempo_box:" + value, r.Min.x, r.Min.y, 86, 22);
  }

  // Options gear.
  {
    const ImVec2 size = hint_label_size(gui, "\u2699");
    const Response r = pill(gui, "options_gear", "\u2699", place(4, size.x, size.y), state.options_open);
    if (r.clicked) state.options_open = !state.options_open;
    hover_text(r, "OPTIONS \u00b7 preferences");
  }

  // Update badge.
  {
    // One snapshot serves the whole block, so the version that was tested is also the one
    // labelled, opened and dismissed, even if the status changes meanwhile.
    const updates::UpdateStatus status = updates::update_status_snapshot();
    if (status.latest && updates::update_badge_visible(status, state.prefs.update_dismissed)) {
      const std::string label = updates::update_badge_label(*status.latest);
      const ImVec2 size = hint_label_size(gui, label);
      const Response r = pill(gui, "update_badge", label, place(4, size.x, size.y), true);
      if (r.clicked) {
        (void)platform::open_web_link(updates::release_page_url(*status.latest));
        // Opening the release page also counts as dismissing this version. The preferences are
        // saved straight away, so the choice does not wait for another setting to change.
        state.prefs.update_dismissed = status.latest->version;
        save_editor_prefs(state);
      }
      hover_text_as_written(r, updates::update_badge_hover(*status.latest));
    }
  }

  // Reset, Redo, Undo, Save, Save as.
  {
    const ImVec2 size = hint_label_size(gui, "Reset");
    // The modifier is read in the frame of the click and becomes reset_sound's `only_oscillators`
    // argument.
    const bool alt = ImGui::GetIO().KeyAlt;
    const Response r = pill(gui, "reset", "Reset", place(6, size.x, size.y), false);
    if (r.clicked) reset_sound(state, context, alt);
    hover_text_as_written(r,
        "Factory reset \u2014 EVERYTHING back to the default preset: oscillators, tuning, META keys, matrix, FX, "
        "MOD, physics, look.\n\u2325-click: only the oscillators (QUICK set); tuning, META, matrix and FX stay.");
  }
  const uint64_t entries = state.undo_entries.size();
  {
    const ImVec2 size = hint_label_size(gui, "\u21b7");
    // `undo_position` is the index of the current entry, so redo needs an entry after it and undo
    // needs one before it. With three entries, position 2 allows only undo (3 < 3 fails), position
    // 1 allows both and position 0 allows only redo.
    const Response r = pill(gui, "redo", "\u21b7", place(4, size.x, size.y), false, state.undo_position + 1 < entries);
    if (r.clicked && context.params) redo_step(state, *context.params);
    hover_text(r, "Redo (\u21e7\u2318Z)");
  }
  {
    const ImVec2 size = hint_label_size(gui, "\u21b6");
    const Response r = pill(gui, "undo", "\u21b6", place(0, size.x, size.y), false, state.undo_position > 0);
    if (r.clicked && context.params) undo_step(state, *context.params);
    hover_text(r, "Undo (\u2318Z)");
  }
  {
    const ImVec2 size = hint_label_size(gui, "Save");
    const Response r = pill(gui, "save", "Save", place(0, size.x, size.y), false);
    // The button looks enabled even without parameters, so the pointer is tested when the click is
    // handled. save_preset_now takes a reference and cannot test it itself.
    if (r.clicked && context.params) save_preset_now(state, *context.params);
    hover_text(r, save_hover_text(state.loaded_preset_path, state.loaded_preset_stem));
  }
  {
    const ImVec2 size = hint_label_size(gui, "Save as");
    const Response r = pill(gui, "save_as", "Save as", place(0, size.x, size.y), false);
    if (r.clicked) state.save_window_open = true;
    // The window it opens covers the bar: its hover text goes with the click.
    if (!state.save_window_open) hover_text(r, "Save as a new preset\u2026 (\u21e7\u2318S)");
  }
  if (state.loaded_preset_path) {
    const std::string label = state.loaded_preset_stem + (state.unsaved_edits ? " \u25cf" : "");
    const ImVec2 ts = text_size(gui, FontFamily{}, 9.0f, label);
    const ImVec2 at = place(0, ts.x, ts.y);
    ImGui::SetCursorScreenPos(at);
    // Text painted into the draw list is not an item. This dummy of the same size gives hover_text
    // something to test.
    ImGui::Dummy(ts);
    text_at(gui, dl, FontFamily{}, 9.0f, at, slot(14), label);
    hover_text(state.unsaved_edits ? "Loaded preset, MODIFIED \u2014 Save will overwrite it"
                                   : "Loaded preset \u2014 Save will overwrite it");
  }

  // The die.
  ImRect die;
  {
    const ImVec2 at = place(0, 26, 22);
    die = ImRect(at, ImVec2(at.x + 26, at.y + 22));
    ImGui::SetCursorScreenPos(at);
    const bool clicked = ImGui::InvisibleButton("die", ImVec2(26, 22));
    gui.report_item("die", at.x, at.y, 26, 22);
    const bool hovered = ImGui::IsItemHovered();
    const ImU32 c = slot(hovered ? 4 : 14);
    dl.AddRect(die.Min, die.Max, hovered ? slot_at(4, 0.7f) : slot_at(14, 0.7f), 4.0f, 0, 1.0f);
    const ImVec2 m = die.GetCenter();
    dl.AddRect(ImVec2(m.x - 6.5f, m.y - 6.5f), ImVec2(m.x + 6.5f, m.y + 6.5f), c, 3.0f, 0, 1.1f);
    dl.AddCircleFilled(m, 1.0f, c);
    // Four corner pips join the centre dot drawn above, which makes the five of a die.
    for (float sx : {-3.2f, 3.2f}) {
      for (float sy : {-3.2f, 3.2f}) dl.AddCircleFilled(ImVec2(m.x + sx, m.y + sy), 1.0f, c);
    }
    hover_text(state.prefs.dice_forge
                   ? "Surprise me \u2014 FORGES a brand-new preset from just-intonation rules (432-based). "
                     "Switch to PICK in Options."
                   : "Surprise me \u2014 loads a random preset from \u2605 TALVEN, the signed collection. "
                     "Switch to FORGE in Options.");
    // The click either opens or closes the forge chooser, or starts the worker's pick, depending
    // on the preference. The pick's result is not available here; take_die_pick collects it in a
    // later call.
    if (clicked) {
      if (state.prefs.dice_forge) {
        if (ImGui::IsPopupOpen("die_forge")) {
          ImGui::CloseCurrentPopup();
        } else {
          ImGui::OpenPopup("die_forge");
        }
      } else {
        die_pick(state, context, now);
        watch_preset_worker(gui);
      }
    }
    ImGui::SetNextWindowPos(ImVec2(die.Min.x, die.Max.y + 2));
    // The popup is begun in each frame, clicked or not, because ImGui shows it only while
    // BeginPopup is called. Its name must be opened and begun under the same ID scope, and
    // EndPopup belongs only to a BeginPopup that returned true.
    if (ImGui::BeginPopup("die_forge")) {
      if (context.params) canvas::forge_mode_chooser(gui, die.GetWidth(), *context.params, state);
      ImGui::EndPopup();
    }
  }
  {
    const ImVec2 size = hint_label_size(gui, "Load");
    const Response r = pill(gui, "load", "Load", place(2, size.x, size.y), false);
    if (r.clicked && context.params_share) (void)open_preset_async(context.params_share);
    hover_text(r, "Load a preset\u2026 (\u2318O)");
    const ImRect load = r.rect;
    ImRect spot = die;
    // The tour highlights the die and Load as one area, which is why the die's rectangle is kept
    // outside its own block.
    spot.Add(load);
    state.tour_targets[3] = spot;
  }
}

void top_bar(GuiContext& gui, GuiState& state, const PanelContext& context, ImRect row) {
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const float cy = row.GetCenter().y;
  float x = row.Min.x;
  // The maker's symbol.
  {
    const ImRect sq(ImVec2(x, cy - 10), ImVec2(x + 20, cy + 10));
    ImGui::SetCursorScreenPos(sq.Min);
    if (ImGui::InvisibleButton("maker_symbol", sq.GetSize())) state.about_open = !state.about_open;
    const ImU32 c = slot(ImGui::IsItemHovered() ? 5 : 4);
    hover_text("SIGILLUM \u00b7 about");
    // Both the pointer and the value it points to may be empty. In either case a text glyph is
    // drawn instead, in the same colour and still clickable.
    if (state.maker_symbol_texture && *state.maker_symbol_texture) {
      const float angle = 2.0f * std::numbers::pi_v<float> * symbol_turn(gui.time());
      const ImVec2 m = sq.GetCenter();
      std::array<ImVec2, 4> p;
      // The corners of a 16 px square are turned about its centre and listed in the order of the
      // texture coordinates. At angle 0, cs is 8 and sn is 0, so p[0] is the upper left at (-8,
      // -8). After a quarter turn cs is 0 and sn is 8, and p[0] sits at (+8, -8): the image turns
      // clockwise on screen.
      const float cs = std::cos(angle) * 8.0f, sn = std::sin(angle) * 8.0f;
      p[0] = ImVec2(m.x - cs + sn, m.y - sn - cs);
      p[1] = ImVec2(m.x + cs + sn, m.y + sn - cs);
      p[2] = ImVec2(m.x + cs - sn, m.y + sn + cs);
      p[3] = ImVec2(m.x - cs - sn, m.y - sn + cs);
      dl.AddImageQuad((*state.maker_symbol_texture)->id(), p[0], p[1], p[2], p[3], ImVec2(0, 0), ImVec2(1, 0),
                      ImVec2(1, 1), ImVec2(0, 1), c);
    } else {
      const ImVec2 ts = text_size(gui, FontFamily{}, 14.0f, "\u2609");
      text_at(gui, dl, FontFamily{}, 14.0f, ImVec2(sq.GetCenter().x - ts.x * 0.5f, cy - ts.y * 0.5f), c, "\u2609");
    }
    x = sq.Max.x + ImGui::GetStyle().ItemSpacing.x;
  }
  // The name plate reports its own width, so a longer title or motto pushes the lever and the
  // header's left edge along with it.
  x += top_bar_nameplate(gui, dl, ImVec2(x, cy - 14)) + ImGui::GetStyle().ItemSpacing.x;
  x += 16;
  // KEYS / FIXED: the value moves the lever; a move sets "fixed-mode" with no gesture around it.
  {
    const bool fixed = context.params && context.params->fixed_mode.value();
    const float height = lever_size(0.0f).y;
    ImGui::SetCursorScreenPos(ImVec2(x, cy - height * 0.5f));
    const LeverChange change = lever_switch(gui, "engine_mode", LeverPole{"KEYS", PoleGlyph::Keys, palette_colour(4)},
                                            LeverPole{"FIXED", PoleGlyph::Fork, palette_colour(8)}, fixed, false);
    const ImRect lever(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    gui.report_item("engine_mode", lever.Min.x, lever.Min.y, lever.GetWidth(), lever.GetHeight());
    // The lever reports a direction and not a value: to the right is FIXED (1), any other change
    // is KEYS (0). Without parameters or gestures the move is dropped, and the lever goes on
    // showing the old value.
    if (change != LeverChange::Unchanged && context.params && context.gestures) {
      context.gestures->set_parameter_normalized(context.params->fixed_mode,
                                                 change == LeverChange::ToRight ? 1.0f : 0.0f);
    }
    // The tour target takes the lever's width but the full height of the row.
    state.tour_targets[0] = ImRect(ImVec2(lever.Min.x, row.Min.y), ImVec2(lever.Max.x, row.Max.y));
    x = lever.Max.x + ImGui::GetStyle().ItemSpacing.x;
  }
  if (core::standalone_mode()) {
    x += 6;
    const ImRect r(ImVec2(x, cy - 11), ImVec2(x + 26, cy + 11));
    ImGui::SetCursorScreenPos(r.Min);
    // The click is handled before the colours are chosen, so the button shows its new state in the
    // same frame. The on state takes precedence over hover in that choice.
    if (ImGui::InvisibleButton("qwerty_play", r.GetSize())) state.qwerty_play = !state.qwerty_play;
    gui.report_item("qwerty_play", r.Min.x, r.Min.y, r.GetWidth(), r.GetHeight());
    const bool hovered = ImGui::IsItemHovered();
    const int s = state.qwerty_play ? 7 : (hovered ? 4 : 14);
    const float f = state.qwerty_play ? 1.0f : 0.7f;
    dl.AddRect(r.Min, r.Max, slot_at(s, f), 4.0f, 0, 1.0f);
    paint_icon(dl, r, IconKind::Keyboard, palette_colour(s));
    hover_text("Play with the computer keyboard: A W S E D F T G Y H U J K\u2026 \u00b7 Z/X = octave");
    x = r.Max.x + ImGui::GetStyle().ItemSpacing.x;
  }
  // The header comes last because its rectangle starts where the controls on the left ended, with
  // or without the keyboard button.
  header_bar(gui, state, context, ImRect(ImVec2(x, row.Min.y), row.Max));
}

namespace {

/// A MUTE- or LIMIT-like toggle: 52 wide, 20 tall.
bool strip_toggle(GuiContext& gui, const char* id, std::string_view label, ImVec2 at, ImU32 text, ImU32 fill,
                  ImU32 stroke) {
  // The toggle keeps no state of its own. The caller passes colours that match the current value
  // and acts on the returned click, so a change becomes visible in the next frame.
  ImGui::SetCursorScreenPos(at);
  const bool clicked = ImGui::InvisibleButton(id, ImVec2(52, 20));
  gui.report_item(id, at.x, at.y, 52, 20);
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  dl.AddRectFilled(at, ImVec2(at.x + 52, at.y + 20), fill, 4.0f);
  dl.AddRect(at, ImVec2(at.x + 52, at.y + 20), stroke, 4.0f, 0, 1.0f);
  const ImVec2 ts = text_size(gui, FontFamily{}, 9.0f, label);
  text_at(gui, dl, FontFamily{}, 9.0f, ImVec2(at.x + (52 - ts.x) * 0.5f, at.y + (20 - ts.y) * 0.5f), text, label);
  return clicked;
}

/// A master knob centred under its toggle in the 52-wide column at `at`. [main-thread]
Response master_column_knob(GuiContext& gui, std::string_view label, ImVec2 at, framework::FloatParam& param,
                            framework::ParamGestures* gestures, int accent) {
  // The knob's own width decides the inset: one 40 wide would start 6 px into the 52 px column.
  ImGui::SetCursorScreenPos(ImVec2(at.x + (52 - strip_knob_size(kMasterKnobRadius).x) * 0.5f, at.y));
  const Response r = master_knob(gui, label, param, gestures_or_none(gestures), palette_colour(accent));
  report_item(gui, label, r.rect);
  return r;
}

}  // namespace

void side_strip(GuiContext& gui, GuiState& state, const PanelContext& context, ImRect region) {
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  // MASTER: 5 px, its caption (3 px and the row of the text beside its 10 px rule), 3 px, the 83 px
  // strip, 6 px.
  const float caption = 3 + std::max(text_size(gui, kLapidary, 9.5f, "MASTER").y, 10.0f);
  // With caption text no taller than 10 px, the sum is 5 + 13 + 3 + 83 + 6 = 110 px. The section
  // is measured up from the region's bottom, so its place does not depend on the cards above. A
  // change to the spacing used further down has to be matched here.
  const float master_height = 5 + caption + 3 + 83 + 6;
  const ImRect master(ImVec2(region.Min.x + 12, region.Max.y - master_height), ImVec2(region.Max.x - 12, region.Max.y));
  // The drawer column between the oscillator cards and MASTER (it draws the shadow over its lower end).
  const float edge = master.Min.y;
  // The engraved title, then the oscillator card: tabs with the power button, the live shape and its lines.
  const std::string title = osc_cards_title(context.meta_editing, state.selected_key);
  constexpr float kTitleHeight = 30;
  lay_out_until(region.Min, region.Max.x,
                [&] { canvas::engraved_title(gui, title, palette_colour(context.meta_editing ? 9 : 8)); });
  // The cards return where they end, and the drawer column gets what is left down to the master
  // section. The cards must therefore be laid out first.
  const float cards_bottom = osc_cards(gui, state, context, region, region.Min.y + kTitleHeight + 2);
  sound::drawer_column(gui, state, context, ImRect(ImVec2(region.Min.x, cards_bottom), ImVec2(region.Max.x, edge)));
  dl.AddLine(ImVec2(region.Min.x, edge), ImVec2(region.Max.x, edge), slot_at(15, 1.0f), 1.0f);
  lay_out_until(ImVec2(master.Min.x, master.Min.y + 5), master.Max.x,
                [&] { section_caption(gui, "MASTER", palette_colour(8)); });
  // The last item is the group closed by lay_out_until, so this is the caption's lower edge. An
  // item submitted in between would shift the whole strip.
  float y = ImGui::GetItemRectMax().y + 3;
  const bool muted = context.params && context.params->audio_mute.value();
  // The peaks are only displayed and nothing else is read on the strength of them, so relaxed
  // loads are enough. A missing pointer counts as a level of 0.
  const float left = context.peak_left ? context.peak_left->load(std::memory_order_relaxed) : 0.0f;
  const float right = context.peak_right ? context.peak_right->load(std::memory_order_relaxed) : 0.0f;
  float x = master.Min.x;
  level_meter_body(gui, dl, ImRect(ImVec2(x, y), ImVec2(x + 12, y + 71)), left, muted, "L");
  level_meter_body(gui, dl, ImRect(ImVec2(x + 15, y), ImVec2(x + 27, y + 71)), right, muted, "R");
  // `x` walks across the section: the meters take 27 px, then 10, a 1 px line and 10 more put the
  // MUTE column at 48. Adding 52 + 6 puts the LIMIT column at 106, and it ends at 158.
  x += 27 + 10;
  dl.AddLine(ImVec2(x + 0.5f, y), ImVec2(x + 0.5f, y + 79), slot_at(4, 0.30f), 1.0f);
  x += 1 + 10;
  SynthParams* p = context.params;
  if (p) {
    const ImU32 m8 = slot(8);
    // Both branches use the same id, so ImGui treats MUTE and MUTED as one button although label
    // and colours change with the value.
    if (muted ? strip_toggle(gui, "audio_mute", "MUTED", ImVec2(x, y), m8, slot_at(8, 0.18f), m8)
              : strip_toggle(gui, "audio_mute", "MUTE", ImVec2(x, y), slot(14), slot(2), slot(15))) {
      if (context.gestures) context.gestures->set_in_one_gesture(p->audio_mute, muted ? 0.0f : 1.0f);
    }
    // The tooltip belongs to the last item, so it has to follow the toggle before the knob is
    // submitted.
    hover_text("Silences the audio output \u2014 the visuals keep running.");
    const Response volume = master_column_knob(gui, "VOL", ImVec2(x, y + 28), p->volume, context.gestures, 6);
    // The overlay receives the volume without modulation, so its base stays at the value the user
    // set while a source moves the sound.
    modulation_overlay(gui, volume, kMasterVolumeDestination, ModOverlayShape::knob(p->volume.unmodulated_normalized()),
                       ModOverlayState{&state, context.messages});
    x += 52 + 6;
    const bool limiter = p->out_limiter.value();
    const LimitLook look = limit_look(limiter, state.limiter_reduction_db);
    // A fill factor of 0 selects the plain background. A positive one tints the button, so the
    // limiter's reduction can show in the button itself through limit_look.
    if (strip_toggle(gui, "out_limiter", "LIMIT", ImVec2(x, y), slot(look.text_slot),
                     look.fill_factor > 0 ? slot_at(8, look.fill_factor) : slot(2),
                     slot_at(look.stroke_slot, look.stroke_factor))) {
      if (context.gestures) context.gestures->set_in_one_gesture(p->out_limiter, limiter ? 0.0f : 1.0f);
    }
    hover_text(look.hover);
    master_column_knob(gui, "EXCITE", ImVec2(x, y + 28), p->excite, context.gestures, 7);
  }
}

namespace {

// Reduces the tab's full response to the yes or no that the library page's `paint_tab` callback
// returns.
bool library_tab(GuiContext& gui, std::string_view label, bool open) { return paint_tab_bar(gui, label, open).clicked; }

/// The Bibliotheca page below the tabs.
void bibliotheca_page(GuiContext& gui, GuiState& state, const PanelContext& context, ImRect page) {
  // The host is rebuilt for each call and carries the shared state and callbacks the page needs.
  // `save_prefs` captures `state` by reference, so it must not be called after that state is gone.
  LibraryPageHost host{.library = state.library,
                       .prefs = state.prefs,
                       .loaded_path = state.loaded_preset_path,
                       .loaded_name = state.loaded_preset_stem,
                       .group_clicked = state.save_folder_pick,
                       .params = context.params_share,
                       .paint_tab = library_tab,
                       .save_prefs = [&state] { save_editor_prefs(state); }};
  preset_editor_panel(gui, host, page);
}

}  // namespace


// Opens a tab when a dragged modulation source has rested on it for more than a quarter of a
// second. The start time is kept in the GUI's temporary store, because the function runs once per
// frame and holds nothing between calls.
bool tab_hover_switch(GuiContext& gui, const TabResponse& tab, ImGuiID tab_id) {
  if (!mod_payload_in_flight()) return false;
  char key_text[16];
  BufferText key_builder(key_text);
  key_builder << "#";
  // The tab's id seeds the hash, so each tab has its own timer. The key is a view into the local
  // buffer and is valid only until this function returns.
  key_builder.hex(ImHashStr("dnd_hover_t0", 0, tab_id), 8);
  const std::string_view key = key_builder.view();
  // The mouse is compared with the rectangle directly because, during a drag, the dragged item is
  // the active one and ImGui's ordinary item hover would not report the tab.
  if (!ImGui::IsMouseHoveringRect(tab.rect.Min, tab.rect.Max, false)) {
    // Leaving the tab discards the start time, so separate short visits do not add up.
    gui.remove_temp(key);
    return false;
  }
  const double now = gui.time();
  const std::optional<double> start = gui.get_temp<double>(key);
  if (!start) gui.insert_temp(key, now);
  // A mouse held still brings no new input, so without this request the wait could pass with no
  // frame to notice it.
  gui.request_repaint();
  // The first frame only records the time. Entered at 10.00, the tab stays closed at 10.25,
  // because the difference must exceed 0.25, and opens at the next frame after that.
  if (start && now - *start > 0.25) {
    gui.remove_temp(key);
    return true;
  }
  return false;
}

void codex_panel(GuiContext& gui, GuiState& state, const PanelContext& context, ImRect region,
                 const CodexPages& pages) {
  lay_out_until(region.Min, region.Max.x, [&] { canvas::engraved_title(gui, "Codex", palette_colour(8)); });
  ImGui::SetCursorScreenPos(ImVec2(region.Min.x + 2, region.Min.y + 32));
  // The tight spacing is meant for the tab row alone and is popped before the page is drawn. The
  // push and the pop must stay paired on every path.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, 2));
  static constexpr std::array<std::string_view, 5> kTabs{"Razov", "Bibliotheca", "Mod", "Fx", "Tabul\u00e6"};
  for (size_t i = 0; i < kTabs.size(); ++i) {
    if (i > 0) ImGui::SameLine();
    // The loop index goes onto the ID stack so that the same name gives a different id for each
    // tab. tab_hover_switch needs that difference for its timers.
    ImGui::PushID(static_cast<int>(i));
    const ImGuiID tab_id = ImGui::GetID("codex_tab");
    const TabResponse tab = paint_tab_bar(gui, kTabs[i], state.codex_tab == i);
    ImGui::PopID();
    gui.report_item("codex_tab:" + std::string(kTabs[i]), tab.rect.Min.x, tab.rect.Min.y, tab.rect.GetWidth(),
                    tab.rect.GetHeight());
    // A dragged modulation source resting on Razov, Mod or Fx opens it.
    const bool hover_opens = (i == 0 || i == 2 || i == 3) && tab_hover_switch(gui, tab, tab_id);
    if (tab.clicked || hover_opens) {
      // The page below reads this value after the loop, so the chosen page appears in the same
      // frame as the click.
      state.codex_tab = static_cast<uint8_t>(i);
      // A click on Bibliotheca drops the caches even when its tab is already open. Resting a
      // dragged source there does nothing, as index 1 is not among the tabs that open on hover.
      if (i == 1 && tab.clicked) state.library.drop_caches();
    }
  }
  ImGui::PopStyleVar();
  // The open tab's page, 4 points under the tabs.
  const ImRect page(ImVec2(region.Min.x, ImGui::GetCursorScreenPos().y + 4), region.Max);
  // What a full engine ring refused is pushed again whichever page is open.
  if (state.codex_tab != 2) resend_unsent_mod_messages(state, context.messages);
  // A page given for a tab takes the place of the built-in one.
  const std::size_t tab = state.codex_tab < pages.size() ? state.codex_tab : 0;
  // The index was reduced to 0 for values past the array, so a stored tab of 7 uses Razov's entry.
  // A supplied page gets the full region and ends the function, so the size check and the built-in
  // pages below do not apply to it.
  if (pages[tab]) {
    pages[tab](gui, state, context, page);
    return;
  }
  if (state.codex_tab == 1) {
    bibliotheca_page(gui, state, context, ImRect(page.Min.x + 2, page.Min.y, page.Max.x - 2, page.Max.y));
    return;
  }
  // ImGui reads a zero or negative child size as a request for the remaining space. A region
  // squeezed to almost nothing therefore has to stop here and not reach BeginChild.
  if (page.GetHeight() < 8 || page.GetWidth() < 8) return;
  if (state.codex_tab == 2 || state.codex_tab == 0 || state.codex_tab > 4) {
    ImGui::SetCursorScreenPos(page.Min);
    ImGui::PushClipRect(page.Min, page.Max, true);
    // The two pages use different child names, so each keeps its own scroll position when the user
    // switches between them.
    if (ImGui::BeginChild(state.codex_tab == 2 ? "codex_mod_page" : "codex_razov_page", page.GetSize(), false,
                          ImGuiWindowFlags_NoBackground)) {
      if (state.codex_tab == 2) {
        mod_codex_page(gui, state, context);
      } else {
        follow_pages_host(gui, state, context.messages, context.fixed_mode, context.meta_editing);
      }
    }
    // ImGui requires EndChild even when BeginChild returned false, so it stands outside the
    // condition. The clip rectangle was pushed on the parent window and is popped once the child
    // is closed.
    ImGui::EndChild();
    ImGui::PopClipRect();
    return;
  }
  // The effects page takes references, so without parameters or gestures the area stays empty. Tab
  // 4 has no built-in page and shows something only when an entry was supplied for it.
  if (state.codex_tab == 3 && context.params && context.gestures) {
    fx_page(gui, state, *context.params, *context.gestures, context.messages, page);
    return;
  }
}

ShellPanels chrome_shell_panels(CodexPages pages) {
  ShellPanels panels;
  panels.top_bar = top_bar;
  panels.key_list_frame = sound::keyboard_panel;
  panels.side_strip = side_strip;
  // The closure owns the page table after the move, so the panels remain usable once the caller's
  // copy is gone. The lambda also adapts codex_panel, which takes one argument more than the panel
  // slot provides.
  panels.codex_panel = [pages = std::move(pages)](GuiContext& gui, GuiState& state, const PanelContext& context,
                                                  ImRect region) { codex_panel(gui, state, context, region, pages); };
  panels.visual_core_panel = canvas::visual_core_panel_contents();
  panels.corner_ornament = [](ImDrawList& dl, ImRect margin, int ornament) {
    margin_inscription(dl, margin, static_cast<uint32_t>(ornament));
  };
  return panels;
}

}  // namespace qlr
