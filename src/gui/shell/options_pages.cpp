/*
 * Draws the options window afresh each frame: a column of tab buttons sets a number in the GUI
 * state, and that number picks the page drawn beside it. Chip and checkbox rows take a reference
 * to a preference field, write the clicked value into it and save the preferences, while the
 * visual settings are edited under a lock of their own. Device names are listed on the first visit
 * to the device page, kept in the GUI state and replaced by rescans. Helpers that talk to the MIDI
 * input lock its mutex themselves, so a caller must have released it first.
 */
#include "gui/shell/options_pages.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

#include "common/numeric.hpp"
#include "core/live_midi_input.hpp"
#include "core/standalone_mode.hpp"
#include "files/prefs.hpp"
#include "framework/editor/ui_settings.hpp"
#include "gui/canvas/option_headings.hpp"
#include "gui/canvas/visual_settings_rows.hpp"
#include "gui/capture/capture_options.hpp"
#include "gui/shell/chrome_rules.hpp"
#include "gui/shell/editor_fonts.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/text.hpp"
#include "gui/widgets/theme_palette.hpp"
#include "params/synth_params.hpp"
#include "platform/desktop_open.hpp"
#include "updates/update_check.hpp"
#include "updates/update_texts.hpp"
#include "visual/gpu/renderer_slot.hpp"

namespace qlr {
namespace {

// Returns a reference to one function-local object, so the installer and the listing code share
// the same lister. It is empty until one is installed; test it before calling.
std::function<AudioDeviceNames()>& audio_lister() {
  static std::function<AudioDeviceNames()> lister;
  return lister;
}

ImU32 slot(int s) { return palette_colour(s).packed(); }

// Pushes exactly one font whatever happens: when the requested one is not available the current
// font is pushed again. Callers can therefore pair each call with one PopFont without checking.
void push_size(GuiContext& gui, float size, const FontFamily& family = FontFamily{}) {
  ImFont* font = gui.font(family, size);
  ImGui::PushFont(font ? font : ImGui::GetFont());
}

// The text goes to ImGui as a range, so it needs no terminating zero and a percent sign in it is
// printed as it stands.
void label(GuiContext& gui, std::string_view text, float size, ImU32 colour) {
  push_size(gui, size);
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

// Works on the item submitted last, so call it directly after the widget it explains; another item
// in between would take over the hover test.
void hover_text(std::string_view text) {
  if (text.empty() || !ImGui::IsItemHovered()) return;
  if (GuiContext* gui = GuiContext::current()) show_tooltip(*gui, text);
}

/// A row's label at 9.5 points, centred across the height of the controls that follow it on its line.
void row_label(GuiContext& gui, std::string_view text, float controls_height) {
  // The font has to be pushed before measuring, or the width and height would belong to another
  // size.
  push_size(gui, 9.5f);
  const ImVec2 t = ImGui::CalcTextSize(text.data(), text.data() + text.size());
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float h = std::max(t.y, controls_height);
  // Text added to the draw list does not move the layout cursor, so this empty item claims the
  // space. It is also the item that a following hover_text tests.
  ImGui::Dummy(ImVec2(t.x, h));
  // A text 10 high beside controls 20 high starts 5 lower; a text taller than the controls gives
  // an offset of 0. Rounding puts the line on a whole pixel.
  const ImVec2 text_at(at.x, std::round(at.y + (h - t.y) * 0.5f));
  ImGui::GetWindowDrawList()->AddText(text_at, slot(14), text.data(), text.data() + text.size());
  ImGui::PopFont();
  report_text(gui, "label", text, ImRect(text_at, ImVec2(text_at.x + t.x, text_at.y + t.y)));
}

/// An option chip: the shared chip with the gold accent; its hover text, if any, while the pointer
/// rests on it. Returns a primary click.
bool chip(GuiContext& gui, std::string_view text, bool selected, std::string_view hover = {}) {
  const Response r = hint_label(gui, text, selected, palette_colour(4));
  if (r.hovered && !hover.empty()) show_tooltip(gui, hover);
  return r.clicked;
}

/// The height of a chip, of the row it stands in.
float chip_height(GuiContext& gui) { return hint_label_size(gui, "M").y; }

constexpr std::string_view kUnitsHelp =
    "Chooses the unit for the PHYSICAL lengths of MATERIA \u2014 plate and vessel size, thickness, depth. "
    "The "
    "scientific quantities (density in kg/m\u00b3, tension in N/m, viscosity in mPa\u00b7s) stay in SI units "
    "either "
    "way: their imperial forms are obscure even to people who think in inches.";
constexpr std::string_view kLibraryHelp =
    "Everything above this point travels with the project and with the presets. These LIBRARY settings do "
    "not: "
    "they live in preferences.json, on this machine only.";
constexpr std::string_view kUpdatesHelp =
    "Once a day the program asks the update service whether a newer version exists. The request carries the "
    "product and its version, the operating system and the processor architecture \u2014 nothing about your "
    "projects or your playing. CHECK NOW always works, even with the daily check off.";

/// A row of chips over one field, with the hover texts of its chips in their order and of its label;
/// saves on a click and returns whether a chip was clicked.
template <typename T>
bool chip_row(GuiContext& gui, GuiState& state, std::string_view caption, T& field,
              std::initializer_list<std::pair<std::string_view, T>> choices,
              std::initializer_list<std::string_view> hovers = {}, std::string_view caption_hover = {}) {
  // The chips mirror the field directly: the one whose value equals it is lit, and a stored value
  // that matches none lights none. Clicking the lit chip again still saves and counts as a click.
  row_label(gui, caption, chip_height(gui));
  hover_text(caption_hover);
  bool clicked = false;
  // Hover texts are matched to chips by position. A shorter list leaves the remaining chips
  // without one, and an empty text skips a chip while keeping the later ones aligned.
  auto hover = hovers.begin();
  // The row's own id scope: equal chip texts of two rows ("Auto") stay two chips.
  ImGui::PushID(caption.data(), caption.data() + caption.size());
  for (const auto& [text, value] : choices) {
    ImGui::SameLine();
    const std::string_view tip = hover != hovers.end() ? *hover++ : std::string_view{};
    if (chip(gui, text, field == value, tip)) {
      // The field changes in the middle of the row, so chips to the left were already drawn with
      // the old value and catch up on the next frame.
      field = value;
      save_editor_prefs(state);
      clicked = true;
    }
    report_item(gui, std::string(caption) + "/" + std::string(text),
                ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  }
  ImGui::PopID();
  return clicked;
}

// The hover test stays between the checkbox and the save so that it still refers to the checkbox.
// Saving happens on a change, not on every frame.
bool checkbox(GuiState& state, const char* text, bool& field, std::string_view hover) {
  const bool changed = ImGui::Checkbox(text, &field);
  hover_text(hover);
  if (changed) save_editor_prefs(state);
  return changed;
}

/// The persisted visual settings' section, under their lock for the whole section.
void visual_settings_column(GuiContext& gui, SynthParams* params) {
  section_heading(gui, "CYMATICS \u00b7 MATERIA");
  // Without parameters there are no settings to lock or edit, so the section ends after this
  // heading.
  if (!params) return;
  // The guard returned here lives until the function returns, so both groups of rows edit the same
  // locked settings. Code added to this section must not ask for that lock again.
  auto look = params->visual_settings.write();
  ImGui::Dummy(ImVec2(0, 2));
  // The unit choice is read from a shared atomic flag; relaxed order is enough because no other
  // data is read on the strength of it.
  canvas::materia_settings_rows(gui, *look, files::units_imperial_flag.load(std::memory_order_relaxed));
  ImGui::Dummy(ImVec2(0, 6));
  section_heading(gui, "LVMEN");
  ImGui::Dummy(ImVec2(0, 2));
  canvas::style_row(gui, "Style", *look);
  ImGui::Dummy(ImVec2(0, 6));
}

void general_page(GuiContext& gui, GuiState& state, SynthParams* params) {
  files::Prefs& p = state.prefs;
  // EndTable may be called only when BeginTable returned true, so the whole page sits inside this
  // condition.
  if (ImGui::BeginTable("general_columns", 2)) {
    ImGui::TableNextColumn();
    visual_settings_column(gui, params);
    ImGui::TableNextColumn();
    ImGui::Dummy(ImVec2(0, 6));
    section_heading(gui, "APPEARANCE");
    chip_row<bool>(gui, state, "Theme", p.theme_navy, {{"AUREO", false}, {"NAVY", true}});
    chip_row<uint8_t>(
        gui, state, "Freq decimals", p.freq_decimals, {{"1", 1}, {"2", 2}, {"3", 3}}, {},
        "How many decimals the oscillator FREQ readout shows \u2014 under the knob and in the DAW's "
        "parameter list (e.g. 275.82 Hz with 2).");
    checkbox(state, "Bench light breathes with the sound", p.bench_pulse,
             "The lamp glow behind the plate follows the sound energy. Off = still light.");
    checkbox(
        state, "Key info on hover (META)", p.key_hover_info,
        "In META mode, hovering a key of the on-screen keyboard shows its note, effective frequencies and "
        "active oscillators in the genome strip above the keys.");
    ImGui::Dummy(ImVec2(0, 6));
    section_heading(gui, "VOICES");
    chip_row<bool>(
        gui, state, "Repeated notes", p.note_stack, {{"STACK", true}, {"RESTART", false}},
        {"Re-pressing a key lets the previous note finish its natural release \u2014 notes pile up like "
         "on a real instrument.",
         "Re-pressing a key restarts its voice from the attack (the classic behaviour)."});
    chip_row<bool>(gui, state, "Other keys' tails", p.note_choke, {{"RING", false}, {"CHOKE", true}},
                   {"A new note lets the release tails of the other keys ring out (classic polyphony).",
                    "A new note fades out (20 ms) the release tails of the OTHER keys \u2014 held notes are "
                    "untouched. Each META key is its own world."});
    chip_row<uint8_t>(
        gui, state, "Pitch wheel range", p.bend_range,
        {{"\u00b12", 2}, {"\u00b17", 7}, {"\u00b112", 12}, {"\u00b124", 24}},
        {"\u00b12 semitones: the standard of every keyboard.",
         "\u00b17 semitones: a fifth, for guitar-style bends.", "\u00b11 octave.",
         "\u00b12 octaves: dive bombs."},
        "How far the pitch wheel bends at full throw, in semitones up and down. It bends everything "
        "together: sound, scope and plate figure.");
    ImGui::Dummy(ImVec2(0, 4));
    row_label(gui, "Preset transition", ImGui::GetFrameHeight());
    ImGui::SameLine();
    ImGui::SetNextItemWidth(140);
    // The slider writes into the preference on every frame of a drag, so the new fade time is in
    // the field before it is saved.
    ImGui::SliderFloat("##preset_fade", &p.preset_fade_ms, 0.0f, 500.0f, "%.0f ms");
    hover_text(
        "Short crossfade when switching presets: the sound fades out, the new preset lands in silence, the "
        "sound fades back in. 0 = instant (classic).");
    // Saves once, when the slider is let go after a change, rather than for each step of the drag.
    if (ImGui::IsItemDeactivatedAfterEdit()) save_editor_prefs(state);
    ImGui::Dummy(ImVec2(0, 6));
    section_heading(gui, "DICE");
    chip_row<bool>(
        gui, state, "Surprise me", p.dice_forge, {{"PICK", false}, {"FORGE", true}},
        {"The die loads a random preset from \u2605 TALVEN, the signed collection.",
         "The die forges a brand-new preset: just-intonation ratios on 432 Hz, sensible binaural beats, "
         "envelope archetypes. Save it if you love it."});
    ImGui::Dummy(ImVec2(0, 6));
    section_heading(gui, "CYMATICS");
    // The choice needs more than a saved field: a click also sets the frame divisor, so 30 FPS
    // stores true and passes 2, while 60 FPS passes 1.
    if (chip_row<bool>(
            gui, state, "Frame rate", p.render_half_rate, {{"60 FPS", false}, {"30 FPS", true}},
            {"Full rate: the cymatics simulation renders on every frame.",
             "Half rate for less capable GPUs (laptops with integrated graphics): the simulation renders "
             "every other frame \u2014 cooler and quieter, same physics speed. The GUI stays at full "
             "rate."})) {
      set_frame_divisor(p.render_half_rate ? 2 : 1);
    }
    ImGui::Dummy(ImVec2(0, 6));
    canvas::section_heading_with_info(gui, "UNITS", kUnitsHelp);
    chip_row<bool>(gui, state, "Lengths", p.units_imperial, {{"CM", false}, {"INCHES", true}});
    ImGui::Dummy(ImVec2(0, 6));
    canvas::section_heading_with_info(gui, "LIBRARY", kLibraryHelp);
    // This box and the next call ImGui directly instead of the checkbox helper, because the
    // library step has to come between them and one save serves both.
    bool changed = ImGui::Checkbox("Show Quillora V1 presets", &p.show_v1_presets);
    hover_text(
        "Also lists Quillora V1 .qlj files (V1 chip): translated on the fly when loaded. Re-saving turns "
        "them into V2 presets.");
    // At this point the flag speaks for the V1 box alone. That box decides which files are listed,
    // so cached listings are dropped; the thumbnail box below leaves them alone.
    if (changed) state.library.drop_caches();
    // The compound assignment always evaluates its right side. A short-circuiting "or" would leave
    // this checkbox undrawn in the frame where the box above was clicked.
    changed |= ImGui::Checkbox("Thumbnail in saved presets", &p.preset_thumbnails);
    hover_text("Embeds a 64\u00d764 thumbnail of the canvas into the .qlr2 file at save time (a few KB).");
    if (changed) save_editor_prefs(state);
    ImGui::Dummy(ImVec2(0, 6));
    section_heading(gui, "TOUR");
    const bool replay =
        chip(gui, "REPLAY THE GUIDED TOUR", false,
             "Five spotlight steps: the lever and the drone, the mirror, back to keys, the keyboard of "
             "worlds, the "
             "library. Interactive \u2014 the tour waits for your gesture (or NEXT does it for you).");
    // Puts the tour back at its first step with no time elapsed, takes the present as its time
    // reference, and closes this window.
    if (replay) {
      state.tour_elapsed = 0.0;
      state.tour_last_time = gui.time();
      state.tour_step = 0;
      state.tour_state = 0;
      state.options_open = false;
    }
    ImGui::Dummy(ImVec2(0, 6));
    canvas::section_heading_with_info(gui, "UPDATES", kUpdatesHelp);
    // The empty first text belongs to ON; it keeps the explanation of OFF in second place.
    chip_row<bool>(gui, state, "Daily check", p.update_check, {{"ON", true}, {"OFF", false}},
                   {"", updates::kDailyCheckOffHover});
    // One copy serves the whole section, so the version label, the button and the release links
    // describe the same state within a frame.
    const updates::UpdateStatus status = updates::update_status_snapshot();
    row_label(gui, updates::version_label(status), chip_height(gui));
    // While a check runs its button is not drawn, so this page cannot start a second one.
    if (status.status.kind != updates::CheckStatus::Kind::Running) {
      ImGui::SameLine();
      if (chip(gui, updates::kCheckNowLabel, false)) updates::start_update_check(true);
    } else {
      // Asks for another frame 0.4 seconds from now, so the end of the check shows up without the
      // user moving the pointer.
      gui.request_repaint_after(0.4);
    }
    // The release is tested for presence first, since everything inside this block dereferences
    // it.
    if (status.latest && updates::newer_release_known(status)) {
      if (chip(gui, updates::whats_new_label(*status.latest), true, updates::kWhatsNewHover)) {
        (void)platform::open_web_link(updates::release_page_url(*status.latest));
      }
      // A release without an installer address for this lookup gets no download chip, and empty
      // notes get no line; the release page chip stands on its own.
      const std::string installer = updates::installer_download_url(*status.latest);
      if (!installer.empty()) {
        ImGui::SameLine();
        if (chip(gui, updates::kDownloadLabel, false, updates::kDownloadHover))
          (void)platform::open_web_link(installer);
      }
      const std::string notes = updates::shown_notes(*status.latest);
      if (!notes.empty()) label(gui, notes, 9.0f, slot(13));
    }
    ImGui::EndTable();
  }
}

/// One device row; returns whether an entry was clicked.
bool device_combo_row(GuiContext& gui, const char* id, std::string_view caption, std::string& value,
                      const std::vector<std::string>& names, const char* empty_choice) {
  row_label(gui, caption, ImGui::GetFrameHeight());
  ImGui::SameLine();
  ImGui::SetNextItemWidth(180);
  bool changed = false;
  // An empty value means the default choice and shows its text. A stored name is shown even when
  // the list lacks it, so an unplugged device does not lose its selection.
  const bool open = ImGui::BeginCombo(id, value.empty() ? empty_choice : value.c_str());
  // Reported before the list's entries are drawn, while the last item is still the combo box
  // itself.
  report_item(gui, id, ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  if (open) {
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    if (ImGui::Selectable(empty_choice, value.empty())) {
      value.clear();
      changed = true;
    }
    for (size_t i = 0; i < names.size(); ++i) {
      // The index serves as id scope, because two devices may carry the same name and would
      // otherwise share one id. Both are then shown as selected, and clicking either stores the
      // same text.
      ImGui::PushID(static_cast<int>(i));
      if (ImGui::Selectable(names[i].c_str(), names[i] == value)) {
        value = names[i];
        changed = true;
      }
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  return changed;
}

// Applies the MIDI input held in the preferences, so the new name must be written there first. It
// does nothing without a live input.
void reselect_midi(GuiState& state) {
  if (!state.live_midi) return;
  {
    // The block ends the lock before refresh_device_lists is called, which locks the same mutex
    // itself.
    std::lock_guard lock(state.live_midi->mutex);
    state.live_midi->input.set_initial_open_done();
    state.live_midi->input.select_midi_input(state.prefs.midi_input, true);
  }
  state.device_refresh_at.reset();
  refresh_device_lists(state, true);
}

void audio_midi_page(GuiContext& gui, GuiState& state) {
  // The selected tab number alone is not enough: where this page is not available, nothing is
  // drawn even if the number still points here.
  if (!audio_page_available(process_env)) return;
  files::Prefs& p = state.prefs;
  ImGui::Dummy(ImVec2(0, 6));
  section_heading(gui, "AUDIO & MIDI");
  // Listing devices on every frame would be wasteful, so the result is kept in the state and later
  // rescans replace it.
  if (!state.device_lists) state.device_lists = list_device_names(state.live_midi.get());
  // A copy, because choosing a MIDI input below can replace the stored list in mid-frame; the rest
  // of the page goes on with the names it started with.
  const DeviceLists lists = *state.device_lists;
  chip_row<uint32_t>(gui, state, "Sample rate", p.audio_sample_rate,
                     {{"Auto", 0}, {"44.1k", 44100}, {"48k", 48000}, {"88.2k", 88200}, {"96k", 96000}});
  chip_row<uint32_t>(gui, state, "Buffer", p.audio_period,
                     {{"Auto", 0}, {"128", 128}, {"256", 256}, {"512", 512}, {"1024", 1024}});
  // Each row's result is kept in its own variable and combined later, so a change in one row never
  // stops the others from being drawn.
  const bool out =
      device_combo_row(gui, "##audio_out_combo", "Output", p.audio_output, lists.outputs, "System default");
  // A device that stopped is said under it while it is gone.
  if (!state.audio_notice_seen.empty()) {
    label(gui, state.audio_notice_seen, 8.5f, slot(11));
    const ImVec2 at = ImGui::GetItemRectMin(), size = ImGui::GetItemRectSize();
    gui.report_item("audio_notice", at.x, at.y, size.x, size.y);
  }
  const bool in =
      device_combo_row(gui, "##audio_in_combo", "Input", p.audio_input, lists.inputs, "System default");
  const bool midi =
      device_combo_row(gui, "##midi_in_combo", "MIDI in", p.midi_input, lists.midi_inputs, "No MIDI input");
  // The combo row has already written the new name into the preferences, which is where the
  // reselection reads it.
  if (midi) reselect_midi(state);
  if (midi || out || in) save_editor_prefs(state);
  if (state.live_midi) {
    core::MidiInputStatus status;
    {
      // The lock covers the copying of the status and no drawing.
      std::lock_guard lock(state.live_midi->mutex);
      status = state.live_midi->input.midi_input_status();
    }
    using K = core::MidiInputState::Kind;
    // A state other than the three named ones falls back to 14, the colour of the row labels.
    const int colour = status.state.kind == K::Connected  ? 7
                       : status.state.kind == K::NotFound ? 8
                       : status.state.kind == K::Error    ? 11
                                                          : 14;
    label(gui, core::midi_status_text(status), 8.5f, slot(colour));
    // Clicks are noted here and carried out at the end, after the font is popped and the status
    // lines are drawn from the copy taken above.
    bool reconnect = false, rescan = false;
    push_size(gui, 8.0f);
    if (!status.selected.empty()) {
      ImGui::SameLine();
      reconnect = ImGui::SmallButton("Reconnect");
      hover_text("Close and reopen the selected MIDI input");
    }
    ImGui::SameLine();
    rescan = ImGui::SmallButton("Rescan");
    hover_text("Refresh audio and MIDI device lists");
    ImGui::PopFont();
    if (const std::optional<std::string> dropped = core::midi_dropped_text(status))
      label(gui, *dropped, 8.0f, slot(8));
    // The choice is stored as a name, so two ports both called "Keys" cannot be told apart by it;
    // the count of 2 brings up the notice.
    if (!p.midi_input.empty() &&
        std::count(lists.midi_inputs.begin(), lists.midi_inputs.end(), p.midi_input) > 1) {
      label(gui, "Multiple MIDI ports share this name; the first match is used.", 8.0f, slot(8));
    }
    if (reconnect) reselect_midi(state);
    if (rescan) {
      // Lists audio and MIDI devices anew, then the forced refresh rescans MIDI. If that rescan
      // fails, the names listed here stay.
      state.device_lists = list_device_names(state.live_midi.get());
      state.device_refresh_at.reset();
      refresh_device_lists(state, true);
    }
  }
  label(gui, "MIDI changes apply immediately. Audio changes apply after relaunch.", 8.0f,
        linear_multiply(palette_colour(14), 0.8f).packed());
}

// Styles are pushed before the button and popped after it; the counts 4 and 2 must match the
// colours and variables pushed, or the styling leaks into later widgets.
bool options_tab_button(GuiContext& gui, std::string_view text, bool selected) {
  push_size(gui, 9.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 5.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
  ImGui::PushStyleColor(ImGuiCol_Border, slot(selected ? 4 : 15));
  ImGui::PushStyleColor(ImGuiCol_Button, selected ? slot(4) : IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered,
                        selected ? slot(4) : linear_multiply(palette_colour(4), 0.15f).packed());
  ImGui::PushStyleColor(ImGuiCol_Text, selected ? IM_COL32(24, 17, 6, 255) : slot(14));
  // ImGui hides what follows "##" but hashes it into the id, so a tab cannot clash with another
  // button of the same text.
  const std::string id = std::string(text) + "##options_tab";
  const bool clicked = ImGui::Button(id.c_str(), ImVec2(92, 26));
  gui.report_item("options_tab:" + std::string(text), ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y,
                  92, 26);
  ImGui::PopStyleColor(4);
  ImGui::PopStyleVar(2);
  ImGui::PopFont();
  return clicked;
}

}  // namespace

// Lists already kept in a GUI state are not touched; the new lister is used at the next listing.
void set_audio_device_lister(std::function<AudioDeviceNames()> lister) { audio_lister() = std::move(lister); }

// The two halves are independent: without a lister the audio lists stay empty, and without a MIDI
// input, or when its ports cannot be read, the MIDI list does.
DeviceLists list_device_names(core::SharedLiveMidiInput* midi) {
  DeviceLists lists;
  if (audio_lister()) {
    AudioDeviceNames names = audio_lister()();
    lists.outputs = std::move(names.outputs);
    lists.inputs = std::move(names.inputs);
  }
  if (midi) {
    std::lock_guard lock(midi->mutex);
    if (Result<std::vector<std::string>> ports = midi->input.list_midi_input_ports(); ports.ok()) {
      lists.midi_inputs = std::move(ports.value());
    }
  }
  return lists;
}

void refresh_device_lists(GuiState& state, bool force) {
  if (!core::standalone_mode()) return;
  const auto now = std::chrono::steady_clock::now();
  // With a refresh at 10.0 s, an unforced call at 10.4 s returns here and one at 11.0 s goes on.
  // The steady clock keeps this independent of changes to the system time.
  if (!force && state.device_refresh_at && now - *state.device_refresh_at < std::chrono::seconds(1)) return;
  // Stamped before the attempt, so a rescan that fails also waits its second before the next
  // unforced try.
  state.device_refresh_at = now;
  if (!state.live_midi) return;
  Result<std::vector<std::string>> ports = [&] {
    std::lock_guard lock(state.live_midi->mutex);
    return state.live_midi->input.refresh_midi_inputs();
  }();
  // A failed rescan keeps the names already shown. If no lists exist yet the ports are dropped,
  // since the device page makes a complete listing when it first opens.
  if (ports.ok() && state.device_lists) state.device_lists->midi_inputs = std::move(ports.value());
}

/// The facts of the canvas's renderer. A canvas slower than its budget renders on a thread of its own
/// that holds the slot for a whole frame: the page then shows the facts it read last rather than wait.
static std::optional<visual::GpuInfo> renderer_facts(GuiContext& gui,
                                                     visual::SharedRendererSlot* renderer_slot) {
  constexpr std::string_view kSeen = "options_gpu_facts";
  if (!renderer_slot) return std::nullopt;
  std::unique_lock lock(renderer_slot->mutex, std::try_to_lock);
  if (!lock.owns_lock()) {
    // The slot is busy, so the last stored reading is used; before any reading was stored the
    // answer is empty.
    const auto* seen = gui.temp_ptr<std::optional<visual::GpuInfo>>(kSeen);
    return seen ? *seen : std::nullopt;
  }
  std::optional<visual::GpuInfo> facts;
  if (renderer_slot->slot.renderer) facts = renderer_slot->slot.renderer->info;
  // An empty result is stored too, so facts of a renderer that has gone are not shown again later.
  gui.insert_temp(kSeen, facts);
  return facts;
}

void options_window(GuiContext& gui, GuiState& state, ImRect area, SynthParams* params,
                    visual::SharedRendererSlot* renderer_slot) {
  // ImGui reads a child size of zero or less as relative to the space left, so small areas are
  // held at 1: a width of 30 would give -10 and becomes 1.
  const ImVec2 room(std::max(area.GetWidth() - 40.0f, 1.0f), std::max(area.GetHeight() - 40.0f, 1.0f));
  ImGui::BeginChild("options_tabs", ImVec2(100, room.y));
  ImGui::Dummy(ImVec2(96, 2));
  // The numbers do not follow the order on screen: EXPORT is 2 although it stands above AUDIO &
  // MIDI, which is 1. The switch below relies on the same numbers.
  if (options_tab_button(gui, "GENERAL", state.options_tab == 0)) state.options_tab = 0;
  ImGui::Dummy(ImVec2(0, 4));
  if (options_tab_button(gui, "EXPORT", state.options_tab == 2)) state.options_tab = 2;
  if (audio_page_available(process_env)) {
    ImGui::Dummy(ImVec2(0, 4));
    if (options_tab_button(gui, "AUDIO & MIDI", state.options_tab == 1)) state.options_tab = 1;
  }
  // EndChild is due whatever BeginChild returned, which is why the result is not tested.
  ImGui::EndChild();
  ImGui::SameLine(0, 6);
  ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
  ImGui::SameLine(0, 6);
  // The 112 covers the tab column of 100 and the two gaps of 6: an area 600 wide leaves a room of
  // 560 and a body of 448.
  ImGui::BeginChild("options_body", ImVec2(std::max(room.x - 112.0f, 1.0f), room.y));
  switch (state.options_tab) {
    case 2:
      ImGui::BeginChild("options_export_scroll");
      capture_ui::capture_options_section(gui, state, renderer_facts(gui, renderer_slot));
      ImGui::EndChild();
      break;
    case 1:
      audio_midi_page(gui, state);
      break;
    // Takes 0 and every number without a page of its own, so an unknown tab opens GENERAL.
    default:
      ImGui::BeginChild("options_general_scroll");
      general_page(gui, state, params);
      ImGui::EndChild();
      break;
  }
  ImGui::EndChild();
}

}  // namespace qlr
