/*
 * Draws a page of the editor's widgets and turns what they do into text lines for a
 * caller-supplied output function. gallery_editor builds the state, moves it into a shared box and
 * gives make_editor two closures over that box, one for set-up and one that runs gallery_frame.
 * The column functions draw against a real parameter set: parameter edits pass through
 * PrintingGestures to the host, while oscillator edits go out as engine messages in a ring. A pass
 * binds the host before drawing and empties the ring at the end, so message lines follow the
 * pass's other lines.
 */
#include "gallery.hpp"

#include <cstdio>
#include <cstring>
#include <array>
#include <variant>

#include "gui/canvas/option_headings.hpp"
#include "gui/shell/editor_fonts.hpp"
#include "gui/shell/root_frame.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/graft.hpp"
#include "gui/widgets/icons.hpp"
#include "gui/widgets/info_dot.hpp"
#include "gui/widgets/knob_cells.hpp"
#include "gui/widgets/lever.hpp"
#include "gui/widgets/meta_gems.hpp"
#include "gui/widgets/osc_edit.hpp"
#include "gui/widgets/row_widgets.hpp"
#include "gui/widgets/strip_knob.hpp"
#include "gui/widgets/text.hpp"
#include "gui/widgets/theme_palette.hpp"
#include "gui/widgets/value_knob.hpp"

namespace qlr {

namespace {

using engine::QuickChange;
using engine::QuickKind;

// Prints every call and passes it on to the host's setter.
class PrintingGestures final : public framework::ParamGestures {
 public:
  // Parameter addresses serve as the keys, so the set must stay where it is while this object is
  // in use. The output function is held by reference and has to outlive it too.
  PrintingGestures(SynthParams& params, const GalleryOutput& out) : out_(out) {
    for (const auto& e : params.parameter_id_table()) ids_[&e.param.param()] = e.id;
  }
  // Has to run before a widget edits a parameter, because the forwarding calls go straight through
  // host_. gallery_frame does it at the start of a pass, as the host arrives with the pass.
  void bind(framework::ParamGestures* host) { host_ = host; }
  // The value is read before the host is told, so the line shows where the parameter stood when
  // the gesture began.
  void begin_set_parameter(framework::Param& p) override {
    print("begin", p, p.unmodulated_normalized());
    host_->begin_set_parameter(p);
  }
  // Prints the value asked for and does not read the parameter back.
  void set_parameter_normalized(framework::Param& p, float v) override {
    print("set", p, v);
    host_->set_parameter_normalized(p, v);
  }
  // Reads the parameter back, so the line shows what the set calls before it left there.
  void end_set_parameter(framework::Param& p) override {
    print("end", p, p.unmodulated_normalized());
    host_->end_set_parameter(p);
  }

 private:
  void print(const char* what, framework::Param& p, float v) {
    char line[160];
    const auto it = ids_.find(&p);
    // Six significant digits: a third prints as 0.333333. A parameter missing from the id table
    // prints as "?" and is still forwarded.
    std::snprintf(line, sizeof line, "%s %s %.6g", what, it == ids_.end() ? "?" : it->second.c_str(),
                  static_cast<double>(v));
    out_(line);
  }
  const GalleryOutput& out_;
  std::map<const framework::Param*, std::string> ids_;
  framework::ParamGestures* host_ = nullptr;
};

}  // namespace

// What has to last between passes. The engine and the parameters are held by pointer, so moving
// the struct does not change their addresses and the sender built on the engine stays usable. The
// gestures object refers to the out member itself, so it can only be made once the struct is in
// its final place.
struct GalleryState {
  GalleryOptions options;
  GalleryOutput out;
  std::shared_ptr<SynthParams> params = params_default();
  std::unique_ptr<engine::SynthEngine> engine = engine::synth_engine_new();
  std::unique_ptr<core::EngineMessageSender> sender;
  // Declared after out and params, and therefore destroyed before them, since it refers to both.
  std::unique_ptr<PrintingGestures> gestures;
  GuiState state;
  // Set at the end of the first pass; from then on rect() prints nothing.
  bool rects_printed = false;
  const char* prefix = "";                          // names the reported parts of the next widget
  std::map<std::string, std::array<float, 4>, std::less<>> parts_printed;  // reported parts as last printed
  int rect_count = 0;
  bool graft_open = true;
  float knobs[3] = {0, 0.5f, 1.0f};  // FINE, OFFSET, MORPH samples

  void line(std::string_view text) { out(text); }
  void event(const char* name, const char* result) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "event %s %s", name, result);
    out(buf);
  }
  // Turns corners into position and size: Min (10, 20) and Max (110, 50) print as "10.0 20.0 100.0
  // 30.0". A widget that first appears in a later pass gets no line from here.
  void rect(const char* name, const ImRect& r) {
    if (rects_printed) return;
    char buf[128];
    std::snprintf(buf, sizeof buf, "rect %s %.1f %.1f %.1f %.1f", name, static_cast<double>(r.Min.x),
                  static_cast<double>(r.Min.y), static_cast<double>(r.GetWidth()), static_cast<double>(r.GetHeight()));
    out(buf);
  }
  // Called by the item observer for parts that widgets report while drawing. Unlike rect(), it
  // works in every pass: a new name prints a line, and so does a known name whose rectangle has
  // changed.
  void part(std::string_view name, float x, float y, float w, float h) {
    char full[96];
    // Prefix "tilt" and name "value text" give "tilt/value_text" once the spaces are replaced; an
    // empty prefix adds no slash.
    const int n = std::snprintf(full, sizeof full, "%s%s%.*s", prefix, *prefix ? "/" : "", static_cast<int>(name.size()),
                                name.data());
    // snprintf returns the length the whole text needs, which can exceed the buffer. A result of
    // 120 is cut to 95, the number of characters really stored, and a negative result gives an
    // empty name.
    const size_t len = n > 0 ? std::min<size_t>(static_cast<size_t>(n), sizeof full - 1) : 0;
    for (size_t i = 0; i < len; ++i) {
      if (full[i] == ' ') full[i] = '_';  // one word per name
    }
    const std::string_view key(full, len);
    const std::array<float, 4> where{x, y, w, h};
    // The map's transparent comparison lets a string_view be looked up without building a string.
    // Rectangles are compared exactly, so even a shift too small for the one printed decimal
    // counts as a change.
    if (const auto it = parts_printed.find(key); it != parts_printed.end()) {
      if (it->second == where) return;
      it->second = where;
    } else {
      parts_printed.emplace(key, where);
    }
    char buf[160];
    std::snprintf(buf, sizeof buf, "rect %.*s %.1f %.1f %.1f %.1f", static_cast<int>(key.size()), key.data(),
                  static_cast<double>(x), static_cast<double>(y), static_cast<double>(w), static_cast<double>(h));
    out(buf);
  }
  // Reads ImGui's last item, so it must directly follow the widget or EndGroup it reports, before
  // another item is submitted.
  void last_rect(const char* name) { rect(name, ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax())); }
  // Prints when a popup opens (with its window's rectangle) and when it closes.
  std::map<ImGuiID, bool> popups_open;
  void report_popup(const char* name, ImGuiID popup) {
    const bool open = ImGui::IsPopupOpen(popup, ImGuiPopupFlags_None);
    // A popup asked about for the first time starts as closed, so a closed one prints nothing and
    // one already open prints "open".
    bool& was = popups_open[popup];
    if (open == was) return;
    was = open;
    event(name, open ? "open" : "closed");
  }
  // Read from the parameter on every call, so a change applied earlier in the pass counts for the
  // calls after it.
  bool fixed() const { return params->fixed_mode.value(); }
  bool meta() const { return params->meta_mode.value(); }
  void print_messages();
};

// Pops until the ring is empty. Every branch prints four fields after the variant's name, so a
// reader can split lines by position: clearing key 60 gives "message ClearKey - 60 - -".
void GalleryState::print_messages() {
  engine::EngineMessage m;
  while (engine->message_ring->try_pop(m)) {
    char buf[128];
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, engine::msg::SetQuick>) {
            std::snprintf(buf, sizeof buf, "message SetQuick %llu - %u %u", static_cast<unsigned long long>(v.osc),
                          v.change.kind, v.change.small);
          } else if constexpr (std::is_same_v<T, engine::msg::SetKey>) {
            std::snprintf(buf, sizeof buf, "message SetKey %llu %u %u %u", static_cast<unsigned long long>(v.osc),
                          v.key, v.change.kind, v.change.small);
          } else if constexpr (std::is_same_v<T, engine::msg::ClearKey>) {
            std::snprintf(buf, sizeof buf, "message ClearKey - %u - -", v.key);
          } else if constexpr (std::is_same_v<T, engine::msg::SetQuickAll>) {
            std::snprintf(buf, sizeof buf, "message SetQuickAll - - - -");
          } else if constexpr (std::is_same_v<T, engine::msg::SetKeyAll>) {
            std::snprintf(buf, sizeof buf, "message SetKeyAll - %u - -", v.key);
          } else {
            std::snprintf(buf, sizeof buf, "message other - - - -");
          }
        },
        m);
    out(buf);
  }
}

namespace {

constexpr float kColumn = 390;

void column_heading(GuiContext& gui, const char* text) { section_caption(gui, text, palette_colour(4)); }

void left_column(GuiContext& gui, GalleryState& g) {
  SynthParams& p = *g.params;
  PrintingGestures& host = *g.gestures;
  column_heading(gui, "CHIPS AND TEXT");
  if (hint_label(gui, "OPTION", false, palette_colour(4)).clicked) g.event("chip_unselected", "clicked");
  g.last_rect("chip_unselected");
  ImGui::SameLine();
  if (hint_label(gui, "SELECTED", true, palette_colour(4)).clicked) g.event("chip_selected", "clicked");
  g.last_rect("chip_selected");
  ImGui::SameLine();
  static constexpr std::string_view kDotText = "The gallery shows every shared widget of the editor on one page.";
  // Must come out equal to the id the info dot opens its popup under, or report_popup would watch
  // the wrong one. GetID depends on the current id stack, so work it out at the same level as the
  // button call.
  const ImGuiID dot_popup = ImHashStr(kDotText.data(), kDotText.size(), ImGui::GetID("info_dot"));
  const Response dot = info_dot_button(gui, kDotText);
  g.rect("info_dot", dot.rect);
  g.report_popup("info_popup", dot_popup);
  section_heading(gui, "SECTION HEADING");
  canvas::section_caption_with_info(gui, "CAPTIONED TITLE", "A title line with its info dot at the right end.",
                                    palette_colour(4));
  separator_line(gui);
  g.last_rect("separator");

  column_heading(gui, "VALUE KNOBS");
  // The group makes the cell's parts count as one item, so last_rect afterwards gets the rectangle
  // around the whole cell.
  ImGui::BeginGroup();
  g.prefix = "tilt";
  knob_cell(gui, "TILT", p.tone, host);
  ImGui::EndGroup();
  g.last_rect("knob_cell");
  ImGui::BeginGroup();
  g.prefix = "cutoff";
  const ModOverlayState overlay{&g.state, g.sender.get()};
  mod_knob_cell(gui, "CUTOFF", p.filter_cutoff, host, 48, overlay);
  ImGui::EndGroup();
  g.last_rect("mod_knob_cell");
  ImGui::BeginGroup();
  delay_division_cell(gui, "DIVISION", p.delay_den, p.delay_note, host);
  ImGui::EndGroup();
  g.last_rect("delay_division_cell");
  ImGui::BeginGroup();
  lfo_division_cell(gui, "DIVISION", p.lfos[0].numerator, p.lfos[0].denominator, host);
  ImGui::EndGroup();
  g.last_rect("lfo_division_cell");
  ImGui::BeginGroup();
  lfo_note_cell(gui, "NOTE", 1, p.lfos[1].note, host);
  ImGui::EndGroup();
  g.last_rect("lfo_note_cell");
  g.prefix = "";
  ImGui::AlignTextToFramePadding();
  label(gui, "Shape", 9.5f, palette_colour(14));
  ImGui::SameLine();
  if (shape_combo(gui, "plate_shape", p.plate_shape, host).changed) g.event("shape_combo", "changed");
  g.last_rect("shape_combo");
  label(gui, "Size", 9.5f, palette_colour(14));
  ImGui::SameLine();
  length_with_unit(gui, p.size_scale, host, 60);
  g.last_rect("length_slider");

  column_heading(gui, "ICONS");
  static constexpr IconKind kIcons[] = {IconKind::ZoomIn, IconKind::ZoomOut, IconKind::Cycle,   IconKind::Camera,
                                        IconKind::Target, IconKind::Folder,  IconKind::Compact, IconKind::Expand,
                                        IconKind::Sand,   IconKind::Grid,    IconKind::List,    IconKind::Keyboard};
  for (const IconKind kind : kIcons) {
    char name[16];
    // Named by the enum's value and not by the place in the row. Five letters, at most ten digits
    // and the terminator just fill the 16 bytes.
    std::snprintf(name, sizeof name, "icon_%u", static_cast<unsigned>(kind));
    if (icon_button(gui, kind, "Icon button").clicked) g.event(name, "clicked");
    g.last_rect(name);
    ImGui::SameLine();
  }
  // Ends the row that the loop's last SameLine left open.
  ImGui::NewLine();
  // The lever glyphs, 0..6 (6 draws as the helix).
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // Taken before Dummy moves the cursor. Drawing into the draw list takes up no layout space, so
  // Dummy reserves it and is also the item last_rect reports. Glyph centres are 20 apart, from x +
  // 10 to x + 130 in a width of 140.
  const ImVec2 at = window->DC.CursorPos;
  ImGui::Dummy(ImVec2(7 * 20, 16));
  for (int i = 0; i < 7; ++i) {
    paint_lever_slot(*window->DrawList, at.x + 10 + 20.0f * static_cast<float>(i), at.y + 8, static_cast<PoleGlyph>(i),
                     palette_colour(13));
  }
  g.last_rect("glyphs");
}

void middle_column(GuiContext& gui, GalleryState& g) {
  SynthParams& p = *g.params;
  PrintingGestures& host = *g.gestures;
  GuiState& s = g.state;
  column_heading(gui, "LEVERS AND POWER");
  const LeverChange engine_mode =
      lever_switch(gui, "engine_mode", {"KEYS", PoleGlyph::Keys, palette_colour(4)},
                   {"FIXED", PoleGlyph::Fork, palette_colour(8)}, p.fixed_mode.value(), false);
  g.last_rect("lever_engine_mode");
  if (engine_mode != LeverChange::Unchanged) {
    g.event("lever_engine_mode", engine_mode == LeverChange::ToRight ? "ToRight" : "ToLeft");
    // ToRight stands for FIXED and sets 1, ToLeft stands for KEYS and sets 0. The gesture comes
    // before the reload because fixed() and meta() read the parameters, and the working block has
    // to be loaded for the new mode.
    host.set_in_one_gesture(p.fixed_mode, engine_mode == LeverChange::ToRight ? 1.0f : 0.0f);
    load_working_osc_block(s, s.selected_key, g.fixed(), g.meta());
  }
  const LeverChange scope =
      lever_switch(gui, "scope_mode", {"QUICK", PoleGlyph::Globe, palette_colour(4)},
                   {"META", PoleGlyph::Helix, palette_colour(9)}, p.meta_mode.value(), false);
  g.last_rect("lever_scope_mode");
  if (scope != LeverChange::Unchanged) {
    g.event("lever_scope_mode", scope == LeverChange::ToRight ? "ToRight" : "ToLeft");
    host.set_in_one_gesture(p.meta_mode, scope == LeverChange::ToRight ? 1.0f : 0.0f);
    load_working_osc_block(s, s.selected_key, g.fixed(), g.meta());
  }
  // No parameter stands behind this lever: its state is passed as false in every pass, and a
  // change is reported but not kept.
  const LeverChange world =
      lever_switch(gui, "world_switch", {"CYMATICS", PoleGlyph::Disc, palette_colour(7)},
                   {"LISSAJOUS", PoleGlyph::Diamond, palette_colour(10)}, false, true);
  g.last_rect("lever_world_switch");
  if (world != LeverChange::Unchanged) g.event("lever_world_switch", world == LeverChange::ToRight ? "ToRight" : "ToLeft");

  ImGui::BeginGroup();
  const Response power = osc_power_button(gui, "osc_power", s.working_osc[0].enabled);
  g.rect("power", power.rect);
  meta_gem(gui, power, 0, OverrideField::Enabled, s, *g.sender, g.fixed(), g.meta());
  if (power.clicked) {
    // Printed before the change is applied, while enabled still holds the old state: an oscillator
    // that was on reports "off".
    g.event("power", s.working_osc[0].enabled ? "off" : "on");
    apply_gui_quick_change_with_host(s, 0, QuickChange::of_switch(QuickKind::kEnabled, !s.working_osc[0].enabled),
                                     *g.sender, g.fixed(), g.meta(), host, p);
  }
  ImGui::SameLine();
  // The knob edits this copy. The working block is left to the quick change below, which also gets
  // the sender and the host.
  float gain = s.working_osc[0].gain;
  const Response gain_knob = strip_knob(gui, "GAIN", gain, 0, 1, palette_colour(7), {.default_value = 0.5f, .decimals = std::nullopt});
  g.rect("knob_gain", gain_knob.rect);
  g.prefix = "gain";
  meta_gem(gui, gain_knob, 0, OverrideField::Gain, s, *g.sender, g.fixed(), g.meta());
  g.prefix = "";
  // A length of 0 makes ImHashStr read up to the terminator. The knob's id is the seed, so the id
  // belongs to this knob's menu and has to match the one meta_gem opens.
  g.report_popup("gem_menu", ImHashStr("meta_reset_menu", 0, gain_knob.id));
  if (gain_knob.changed) {
    apply_gui_quick_change_with_host(s, 0, QuickChange::of_float(QuickKind::kGain, gain), *g.sender, g.fixed(),
                                     g.meta(), host, p);
  }
  ImGui::EndGroup();
  // A group of controls on the same setting: two chips that step the gain.
  ImGui::BeginGroup();
  for (const auto& [text, step] : {std::pair{"GAIN \u2212", -0.05f}, std::pair{"GAIN +", 0.05f}}) {
    if (hint_label(gui, text, false, palette_colour(4)).clicked) {
      // Steps from the working block's gain and not from the knob's copy: at 0.8, "GAIN +" asks
      // for 0.85.
      apply_gui_quick_change_with_host(s, 0, QuickChange::of_float(QuickKind::kGain, s.working_osc[0].gain + step),
                                       *g.sender, g.fixed(), g.meta(), host, p);
    }
    ImGui::SameLine();
  }
  // Gives the loop's last SameLine an item to place, so the row is finished inside the group. It
  // also counts towards the group rectangle used below.
  ImGui::Dummy(ImVec2(4, 18));
  ImGui::EndGroup();
  const ImRect group(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  g.rect("gain_group", group);
  meta_group_gem(gui, group, "gain_group", 0, OverrideField::Gain, s, *g.sender, g.fixed(), g.meta());

  column_heading(gui, "FILM-STRIP KNOBS");
  const char* names[3] = {"knob_min", "knob_mid", "knob_max"};
  const char* labels[3] = {"FINE", "OFFSET", "MORPH"};
  for (int i = 0; i < 3; ++i) {
    const Response r = strip_knob(gui, labels[i], g.knobs[i], 0, 1, palette_colour(4), {.default_value = 0.0f, .decimals = std::nullopt});
    g.rect(names[i], r.rect);
    // These samples have no parameter, so no gesture lines appear for them and the new value is
    // reported as an event.
    if (r.changed) {
      char value[32];
      std::snprintf(value, sizeof value, "%.6g", static_cast<double>(g.knobs[i]));
      g.event(names[i], value);
    }
    ImGui::SameLine();
  }
  ImGui::NewLine();
  // This knob and the next edit parameters through the host, so their changes show up as begin,
  // set and end lines.
  const Response room = fx_knob(gui, "ROOM", p.reverb_size, 0, 1, host, palette_colour(4));
  g.rect("fx_knob", room.rect);
  ImGui::SameLine();
  const Response vol = master_knob(gui, "VOL", p.volume, host, palette_colour(7));
  g.rect("master_knob", vol.rect);
}

void right_column(GuiContext& gui, GalleryState& g) {
  column_heading(gui, "GRAFT");
  g.prefix = "graft";
  if (g.graft_open) {
    ImGui::BeginGroup();
    // The oscillator index counts from 0, so 1 is the "OSC 2" of the chip below. Once the dialog
    // reports that it has finished, the chip takes its place from the next pass, and a click on it
    // brings the dialog back.
    const bool finished = graft_dialog(gui, g.state, *g.sender, 1, g.fixed(), g.meta());
    ImGui::EndGroup();
    g.last_rect("graft_dialog");
    if (finished) {
      g.event("graft", "finished");
      g.graft_open = false;
    }
  } else if (hint_label(gui, "GRAFT INTO OSC 2", false, palette_colour(4)).clicked) {
    g.graft_open = true;
  }
  // The prefix outlasts the pass, so it is cleared here to keep "graft/" off the first widgets of
  // the next one.
  g.prefix = "";
}

void gallery_frame(GuiContext& gui, framework::ParamGestures& host, GalleryState& g) {
  g.gestures->bind(&host);
  first_frame_setup(gui);
  set_theme_index(g.options.navy ? 1 : 0);
  if (!g.options.vector_knobs) {
    // Loads when the texture slot is empty, so once it is filled later passes skip this.
    if (!g.state.knob_strip_texture) load_editor_images(gui, g.state);
    for (const auto& [tex, key, layout_key] :
         {std::tuple{&g.state.knob_strip_texture, "knob_strip_tex", "knob_strip_layout"},
          std::tuple{&g.state.knob_strip_mb_texture, "knob_strip_tex_mb", "knob_strip_layout_mb"}}) {
      // A strip that is not there is not published. The other one still is.
      if (!*tex) continue;
      const Texture& t = ***tex;
      gui.insert_temp(key, t.id());
      gui.insert_temp(layout_key, film_strip_layout(static_cast<float>(t.width()), static_cast<float>(t.height())));
    }
  }
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->Pos);
  ImGui::SetNextWindowSize(viewport->Size);
  // Begin paints the window background, so the colour is needed just for that call and is popped
  // straight after it, before the widgets are drawn.
  ImGui::PushStyleColor(ImGuiCol_WindowBg, vec4_of(palette_colour(1)));
  ImGui::Begin("gallery", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollWithMouse |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
  ImGui::PopStyleColor();
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  void (*columns[3])(GuiContext&, GalleryState&) = {left_column, middle_column, right_column};
  for (int i = 0; i < 3; ++i) {
    // Columns start at 0, 390 and 780 from the saved origin. The position is set afresh for each
    // because the column before has moved the cursor down.
    ImGui::SetCursorScreenPos(ImVec2(origin.x + kColumn * static_cast<float>(i), origin.y));
    ImGui::BeginGroup();
    ImGui::PushItemWidth(kColumn - 20);
    // Clips at 380 of the column's 390 points, so a wide widget cannot draw into its neighbour.
    // Items get a default width of 370.
    ImGui::PushClipRect(ImVec2(origin.x + kColumn * static_cast<float>(i), 0),
                        ImVec2(origin.x + kColumn * static_cast<float>(i + 1) - 10, viewport->Size.y), true);
    columns[i](gui, g);
    ImGui::PopClipRect();
    ImGui::PopItemWidth();
    ImGui::EndGroup();
  }
  ImGui::End();
  // Comes after all three columns, so that each could report its rectangles in the first pass.
  g.rects_printed = true;
  // Runs last so that messages pushed by this pass's widgets are printed in the same pass.
  g.print_messages();
}

}  // namespace

std::unique_ptr<Editor> gallery_editor(framework::WindowSize size, const GalleryOptions& options, GalleryOutput out) {
  GalleryState g;
  g.options = options;
  g.out = std::move(out);
  // print_messages empties this ring once a pass, so what the widgets push in one pass has to fit
  // its capacity. It is in place before the sender is built on the engine.
  g.engine->message_ring = std::make_shared<engine::EngineMessageRing>(core::ENGINE_MESSAGE_CAPACITY);
  g.sender = std::make_unique<core::EngineMessageSender>(*g.engine);
  // Set directly and not through the gestures, so the starting mode prints no lines.
  g.params->meta_mode.set_value(!options.quick);
  // Key 60 gets a copy of the quick set in which just oscillator 0's gain differs, which gives the
  // META widgets an override to show.
  OscSet key60 = g.state.patch.quick;
  key60[0].gain = 0.8f;
  g.state.patch.custom_keys[60] = key60;
  // Must follow the patch change above, so that the working block is loaded from a patch that
  // already holds the override.
  load_working_osc_block(g.state, 60, false, !options.quick);
  // The default of -1 fails this test and leaves the samples at 0, 0.5 and 1; 0.25 would set all
  // three to 0.25.
  if (options.knob_value >= 0 && options.knob_value <= 1) {
    for (float& k : g.knobs) k = options.knob_value;
  }
  auto state_box = std::make_shared<GalleryState>(std::move(g));
  // Made after the move, because it keeps a reference to the output function: built on the local
  // state, it would refer to an object that ends with this function.
  state_box->gestures = std::make_unique<PrintingGestures>(*state_box->params, state_box->out);
  auto editor_state = std::make_shared<framework::EditorWindowState>(size);
  // The page keeps its state in the shared box; the framework's own state block is unused.
  return make_editor<int>(
      editor_state, 0,
      [state_box](GuiContext& gui, int&) {
        register_fonts(gui);
        // The observer holds a plain pointer and does not keep the box alive. The two closures
        // passed to make_editor do, so it must not be called once they are gone.
        gui.set_item_observer([g = state_box.get()](std::string_view name, float x, float y, float w, float h) {
          g->part(name, x, y, w, h);
        });
      },
      [state_box](GuiContext& gui, framework::ParamGestures& host, int&) { gallery_frame(gui, host, *state_box); });
}

}  // namespace qlr
