/*
 * Shows a scale draft in a centred window above the editor and writes it to a .scl file on
 * request. host_scale_composer handles Escape, lays a pointer-blocking layer over the editor, then
 * opens the window that scale_composer fills. The draft lives in the tuning page state, so closing
 * the window keeps it, while DISCARD clears it. Name, story and degrees are edited in place;
 * saving trims the name, checks it together with the degrees, and remembers the saved name as the
 * target that later notices refer to.
 */
#include "gui/tuning/scale_composer.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <system_error>

#include "common/numeric.hpp"
#include "common/utf8.hpp"
#include "files/folders.hpp"
#include "framework/editor/keys.hpp"
#include "framework/editor/response.hpp"
#include "gui/canvas/canvas_ornaments.hpp"
#include "gui/tuning/degree_list.hpp"
#include "gui/tuning/tuning_library.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/font_families.hpp"
#include "gui/widgets/info_dot.hpp"
#include "gui/widgets/painter.hpp"
#include "gui/widgets/text.hpp"
#include "gui/widgets/theme_palette.hpp"
#include "platform/x11/x11_window.hpp"

namespace qlr {

namespace fs = std::filesystem;

namespace {

constexpr float kWindowWidth = 348.0f;
constexpr float kContentWidth = 330.0f;
constexpr float kRulerHeight = 30.0f;
constexpr float kPickDistance = 9.0f;
constexpr const char* kSaveHover =
    "Writes this draft as a .scl into the Scales folder (the list rescans). It does NOT change your sound: apply it "
    "with SET TVNING.";

Rgba8 slot(int n) { return palette_colour(n); }
Rgba8 slot_at(int n, float strength) { return linear_multiply(palette_colour(n), strength); }

/// A full-width area of the given height at the cursor, taken from the layout.
ImRect take_area(float width, float height) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImRect r(at, ImVec2(at.x + width, at.y + height));
  // Dummy reserves the space, so the caller can paint over the returned rectangle while the next
  // item still lands after it.
  ImGui::Dummy(r.GetSize());
  return r;
}

/// The header: the title between two hairlines, and the close button at the right end.
void header_row(GuiContext& gui, GuiState& state, float width) {
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ImRect row = take_area(width, 20);
  const float cy = row.GetCenter().y;
  const ImVec2 x_size = text_size(gui, kProportional, 10.0f, "\u2715");
  const ImRect close(ImVec2(row.Max.x - std::max(x_size.x + 4, 16.0f), row.Min.y), row.Max);
  const Response close_r = sense_rect(ImGui::GetID("composer_close"), close);
  draw_text_centred(gui, dl, kProportional, 10.0f, close.GetCenter(), close_r.hovered ? slot(13) : slot(14), "\u2715");
  report_item(gui, "composer_close", close);
  hover_text(close_r, "Close \u2014 the draft stays (Esc)");
  // Clears just the open flag; the draft stays in the page state for the next opening.
  if (close_r.clicked) state.composer_open = false;

  // The title is centred in the space left of the close button, not in the whole row, so it sits
  // slightly left of the window's middle.
  const ImRect space(row.Min, ImVec2(close.Min.x, row.Max.y));
  const ImVec2 t = text_size(gui, kLapidary, 13.0f, "SCRIPTORIVM");
  const float title_left = space.GetCenter().x - t.x / 2;
  draw_text(gui, dl, kLapidary, 13.0f, ImVec2(title_left, cy - t.y / 2), slot(4), "SCRIPTORIVM");
  report_item(gui, "composer_title", ImRect(ImVec2(title_left, cy - t.y / 2), ImVec2(title_left + t.x, cy + t.y / 2)));
  const ImU32 hair = slot_at(4, 0.30f).packed();
  if (title_left - 10 > space.Min.x + 4) {
    dl.AddLine(ImVec2(space.Min.x + 4, cy + 0.5f), ImVec2(title_left - 10, cy + 0.5f), hair, 1.0f);
  }
  if (title_left + t.x + 10 < space.Max.x - 4) {
    dl.AddLine(ImVec2(title_left + t.x + 10, cy + 0.5f), ImVec2(space.Max.x - 4, cy + 0.5f), hair, 1.0f);
  }
}

/// Text centred in the row at the size and colour.
void centred_line(GuiContext& gui, float width, float size, Rgba8 colour, std::string_view text) {
  const ImVec2 t = text_size(gui, kProportional, size, text);
  const ImRect row = take_area(width, t.y);
  draw_text(gui, *ImGui::GetWindowDrawList(), kProportional, size, ImVec2(row.GetCenter().x - t.x / 2, row.Min.y),
            colour, text);
}

/// Where the degrees fall inside one period; a click near a tick selects its degree.
void ruler(GuiContext& gui, TuningPageState& page, float width) {
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ImRect r = take_area(width, kRulerHeight);
  const Response sensed = sense_rect(ImGui::GetID("composer_ruler"), r);
  report_item(gui, "composer_ruler", r);
  dl.AddRectFilled(r.Min, r.Max, IM_COL32(0, 0, 0, 120), 4.0f);
  stroke_rect(dl, r, slot_at(4, 0.22f).packed(), 4.0f, 1.0f, StrokeKind::Inside);
  const float base = r.Max.y - 6;
  dl.AddLine(ImVec2(r.Min.x + 10, base + 0.5f), ImVec2(r.Max.x - 10, base + 0.5f), slot_at(4, 0.45f).packed(), 1.0f);

  const std::vector<ScaleDegree>& degrees = page.composer_degrees;
  const double period = composer_period_cents(degrees);
  // Positions are worked out once and used for both painting and picking, so a click lands on the
  // tick that is seen. They follow the order of the degrees, so a tick's index is its degree's
  // index.
  std::vector<float> ticks;
  ticks.reserve(degrees.size());
  for (const ScaleDegree& d : degrees) ticks.push_back(ruler_tick_x(r.Min.x, r.GetWidth(), d.cents(), period));
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    // The last degree is the one the ruler takes as its period, hence the taller tick; when it is
    // above 1 cent it stands at the right end.
    const bool last = i + 1 == ticks.size();
    const float height = last ? 16.0f : 11.0f;
    const float x = ticks[i];
    // Selection is tested before last, so a selected last degree gets the selection colour but
    // keeps the taller height. An empty selection equals no index.
    if (page.composer_selection == i) {
      dl.AddLine(ImVec2(x, base), ImVec2(x, base - height - 2), slot_at(10, 0.25f).packed(), 3.6f);
      dl.AddLine(ImVec2(x, base), ImVec2(x, base - height), slot(10).packed(), 1.8f);
    } else if (last) {
      dl.AddLine(ImVec2(x, base), ImVec2(x, base - height), slot(5).packed(), 1.6f);
    } else {
      dl.AddLine(ImVec2(x, base), ImVec2(x, base - height), slot_at(4, 0.80f).packed(), 1.0f);
    }
  }
  if (sensed.hovered) {
    // Distance is measured along x alone, so the pointer may be at any height in the ruler. A new
    // selection is painted from the next frame, as the ticks are already drawn.
    if (const std::optional<std::size_t> near = ruler_pick(ticks, ImGui::GetIO().MousePos.x)) {
      gui.request_pointer(platform::PointerShape::Hand);
      if (sensed.clicked) page.composer_selection = *near;
    }
  }
  const char* formula = "f = f\u2080 \u00b7 2^(\u00a2/1200)";
  const ImVec2 f = text_size(gui, kProportional, 7.0f, formula);
  draw_text(gui, dl, kProportional, 7.0f, ImVec2(r.Max.x - 6 - f.x, r.Min.y + 2), slot_at(14, 0.70f), formula);
  if (degrees.empty()) {
    draw_text_centred(gui, dl, kProportional, 8.0f, r.GetCenter(), slot_at(14, 0.80f),
                      "\u2014 an empty octave, waiting \u2014");
  }
}

/// "Name" or "Story" in its 40 × 16 cell, then the text field in the rest of the row.
void text_row(GuiContext& gui, const char* caption, const char* id, std::string& text, float width) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 t = text_size(gui, kProportional, 9.0f, caption);
  draw_text(gui, *ImGui::GetWindowDrawList(), kProportional, 9.0f, ImVec2(at.x, at.y + (16 - t.y) / 2), slot(14),
            caption);
  ImGui::SetCursorScreenPos(ImVec2(at.x + 40, at.y));
  push_font(gui, kProportional, 9.5f);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4, std::max(0.0f, (16 - ImGui::GetFontSize()) / 2)));
  ImGui::SetNextItemWidth(width - 40 - 4);
  ImGui::InputText(id, &text);
  ImGui::PopStyleVar();
  ImGui::PopFont();
  // id must begin with ##, which ImGui doesn't display and which is skipped here to get the
  // reported name.
  report_item(gui, id + 2, ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
}

void save_row(GuiContext& gui, GuiState& state, TuningPageState& page) {
  // Uses the same trimming, check and path as save_composer_draft, so the button is offered when
  // the save would accept the draft, and its caption speaks of the file that would be written.
  const std::string name = composer_trimmed_name(page.composer_name);
  if (composer_can_save(name, page.composer_degrees)) {
    const std::optional<fs::path> target = composer_target_path(files::scales_dir(), name);
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as
    // existing. ec is read after the call has set it; a failed query falls back to the SAVE
    // caption.
    const bool exists = target && fs::symlink_status(*target, ec).type() != fs::file_type::not_found && !ec;
    const Response save = hint_label(gui, exists ? "OVERWRITE .SCL" : "SAVE .SCL", false, slot(4));
    report_item(gui, "composer_save", save.rect);
    hover_text(save, kSaveHover);
    if (save.clicked) save_composer_draft(state, gui.time());
  } else {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 t = text_size(gui, kProportional, 8.0f, "Name + at least one degree to save");
    const ImRect cell = take_area(t.x, 18);
    (void)at;
    draw_text(gui, *ImGui::GetWindowDrawList(), kProportional, 8.0f, ImVec2(cell.Min.x, cell.GetCenter().y - t.y / 2),
              slot(14), "Name + at least one degree to save");
  }
  ImGui::SameLine();
  const Response discard = hint_label(gui, "DISCARD", false, slot(4));
  hover_text(discard,
             "Throws this draft away and closes the SCRIPTORIVM. Saved files and your sound are untouched.");
  if (discard.clicked) discard_composer_draft(state);
}

/// A soft shadow under a rounded rectangle: layers that fade out over the blur.
void paint_shadow(ImDrawList& dl, const ImRect& r, ImVec2 offset, float blur, float spread, float rounding, int alpha) {
  constexpr int kLayers = 16;
  const float reach = blur / 2;
  // Layers shrink from the outside in and add up where they overlap, so the middle is darkest. For
  // the composer's blur of 40 and spread of 2 the first layer reaches 22 px beyond the rectangle
  // and the last 3.25.
  for (int i = 0; i < kLayers; ++i) {
    const float f = static_cast<float>(i) / kLayers;
    const float grow = spread + reach * (1.0f - f);
    // Integer division: 170 over 16 layers gives 10 each. At least 1 is kept, or an alpha below 16
    // would make the layers vanish.
    const int a = std::max(1, alpha / kLayers);
    dl.AddRectFilled(ImVec2(r.Min.x + offset.x - grow, r.Min.y + offset.y - grow),
                     ImVec2(r.Max.x + offset.x + grow, r.Max.y + offset.y + grow), IM_COL32(0, 0, 0, a),
                     rounding + grow);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Derived values

std::string composer_trimmed_name(std::string_view name) { return std::string(trim_unicode(name)); }

bool composer_can_save(std::string_view name, const std::vector<ScaleDegree>& degrees) {
  return !trim_unicode(name).empty() && !degrees.empty();
}

std::optional<fs::path> composer_target_path(const std::optional<fs::path>& folder, std::string_view name) {
  if (!folder) return std::nullopt;
  // The file name is built from the cleaned name, so it need not equal the name stored in the
  // scale.
  return *folder / (clean_tuning_name(trim_unicode(name)) + ".scl");
}

double composer_period_cents(const std::vector<ScaleDegree>& degrees) {
  if (degrees.empty()) return 1200.0;
  const double last = degrees.back().cents();
  // Uses the last degree as listed, not the largest: after 1200, a last degree of 700 gives a
  // period of 700. A last value of 1 cent or less, or NaN, gives 1200, so the ruler never divides
  // by zero.
  return last > 1.0 ? last : 1200.0;
}

std::string composer_notice(const std::optional<std::string>& target, std::string_view name) {
  if (!target) return "A new scale, built from scratch.";
  // An exact comparison, so the name must come in trimmed, the form in which save_composer_draft
  // stores the target.
  if (*target == name) {
    return "Editing \"" + *target + "\" \u2014 SAVE will overwrite its file (change the Name to keep both).";
  }
  return "Editing a COPY of \"" + *target + "\" \u2014 the original file is untouched.";
}

Scale composer_scale(std::string_view name, std::string_view story, const std::vector<ScaleDegree>& degrees) {
  Scale scale;
  scale.name = composer_trimmed_name(name);
  const std::string_view told = trim_unicode(story);
  scale.description = told.empty() ? scale.name : std::string(told);
  scale.degrees = degrees;
  return scale;
}

float ruler_tick_x(float left, float width, double cents, double period_cents) {
  // Degrees outside the period are held to the ends. On a ruler 330 px wide starting at 0, 600 of
  // 1200 cents falls at 10 + 0.5 × 310 = 165, and 1300 at 320.
  const double share = safe_clamp(cents / period_cents, 0.0, 1.0);
  return left + 10.0f + static_cast<float>(share) * (width - 20.0f);
}

std::optional<std::size_t> ruler_pick(const std::vector<float>& ticks, float pointer_x) {
  std::optional<std::size_t> best;
  float best_distance = 0.0f;
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    const float d = std::fabs(ticks[i] - pointer_x);
    // Strictly less, so the earlier tick wins a tie: with ticks at 100 and 110 and the pointer at
    // 105, index 0 is picked.
    if (!best || d < best_distance) {
      best = i;
      best_distance = d;
    }
  }
  // Exactly 9 px away is already too far, and an empty list picks nothing.
  if (!best || !(best_distance < kPickDistance)) return std::nullopt;
  return best;
}

// ---------------------------------------------------------------------------------------------------
// SAVE and DISCARD

bool save_composer_draft(GuiState& state, double now) {
  TuningPageState& page = tuning_page_state(state);
  const std::string name = composer_trimmed_name(page.composer_name);
  if (!composer_can_save(name, page.composer_degrees)) return false;
  const std::optional<fs::path> folder = files::scales_dir();
  if (!folder) {
    state.status_line = StatusLine{now, "Save failed  \u00b7  no user folder available"};
    return false;
  }
  std::error_code ignored;
  // The error is dropped because the write that follows gives its own result; a folder that
  // already exists is no error.
  fs::create_directories(*folder, ignored);
  const Scale scale = composer_scale(name, page.composer_story, page.composer_degrees);
  // The path can be dereferenced because the folder was checked above, and a missing folder is the
  // one case that yields no path.
  const bool written = write_tuning_export(state, now, *composer_target_path(folder, name), write_scl(scale));
  state.scale_list_cache.reset();
  // Set only on success, so the notice speaks of overwriting this name just when its file has been
  // written.
  if (written) page.composer_target = name;
  return written;
}

void discard_composer_draft(GuiState& state) {
  TuningPageState& page = tuning_page_state(state);
  page.composer_name.clear();
  page.composer_story.clear();
  page.composer_degrees.clear();
  page.composer_target.reset();
  state.composer_open = false;
}

// ---------------------------------------------------------------------------------------------------
// The window

void scale_composer(GuiContext& gui, GuiState& state) {
  TuningPageState& page = tuning_page_state(state);
  // Holds the content at 330 px or more, so the auto-sized window can't shrink to its narrower
  // texts.
  ImGui::Dummy(ImVec2(kContentWidth, 0));
  const float width = std::max(kContentWidth, ImGui::GetContentRegionAvail().x);
  header_row(gui, state, width);
  centred_line(gui, width, 8.0f, slot(14), "\u00b7 the scale composer \u00b7");
  add_space(4);
  ruler(gui, page, width);
  add_space(4);
  // Taken before the text field below is drawn, so the notice follows an edit of the name one
  // frame later.
  const std::string name = composer_trimmed_name(page.composer_name);
  wrapped_label(gui, composer_notice(page.composer_target, name), 8.5f, slot(7), width);
  {
    const float dot = 18.0f;
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x + width - dot, ImGui::GetCursorScreenPos().y));
    info_dot_button(gui,
                    "This is a private draft: neither the sound nor any file is touched until you press SAVE, which "
                    "writes a .scl into the Scales folder. From there, pick it in YOUR TABLES and press SET TVNING to "
                    "put it on the oscillators.");
    report_item(gui, "composer_info", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  }
  add_space(4);
  text_row(gui, "Name", "##composer_name", page.composer_name, width);
  text_row(gui, "Story", "##composer_story", page.composer_story, width);
  add_space(4);
  section_caption(gui, "DEGREES", slot(14));
  const DegreeRequests requests = degree_list(gui, page.composer_degrees, page.composer_selection);
  // Requests are collected while the list is drawn and carried out afterwards, so they don't
  // change the degrees in the middle of the drawing.
  apply_degree_requests(page.composer_degrees, page.composer_selection, requests);
  add_space(4);
  std::optional<ScaleDegree> added = add_cents_row(gui, state.tuning_add_cents);
  // Both rows are called in every frame, as each call also draws its row. Should both deliver a
  // degree at once, the ratio is kept and the cents value dropped.
  if (std::optional<ScaleDegree> ratio =
          add_ratio_row(gui, state.tuning_add_ratio_num, state.tuning_add_ratio_den, page.composer_degrees)) {
    added = ratio;
  }
  // Goes to the end of the list, where composer_period_cents takes it as the period while it stays
  // last. The save row below already sees it in this frame.
  if (added) page.composer_degrees.push_back(*added);
  add_space(8);
  save_row(gui, state, page);
}

void host_scale_composer(GuiContext& gui, GuiState& state) {
  if (!state.composer_open) return;
  if (has_key_press(gui.input().key_events, Key::Escape)) {
    state.composer_open = false;
    return;
  }
  // Asks for another frame as long as the composer is open, since the outline's pulse depends on
  // the time.
  gui.request_repaint();
  const ImGuiViewport& view = *ImGui::GetMainViewport();
  constexpr ImGuiWindowFlags kLayerFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                           ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                           ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoBackground |
                                           ImGuiWindowFlags_NoScrollWithMouse;
  // The layer over the whole editor: its vignette darkens the edges, and it takes the pointer.
  ImGui::SetNextWindowPos(view.Pos, ImGuiCond_Always);
  ImGui::SetNextWindowSize(view.Size, ImGuiCond_Always);
  // Without padding the blocking button starts at the window's corner and covers the whole view.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  // Stays null when Begin returns false for the layer, in which case the shadow is skipped.
  ImDrawList* under = nullptr;
  if (ImGui::Begin("##scriptorium_layer", nullptr, kLayerFlags)) {
    // The order of the raises matters: the layer goes to the front first, the composer after it
    // and the popups last, so each lands above the one before.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    under = ImGui::GetWindowDrawList();
    const ImRect screen(view.Pos, ImVec2(view.Pos.x + view.Size.x, view.Pos.y + view.Size.y));
    ImGui::InvisibleButton("##scriptorium_block", view.Size);
    canvas::paint_soft_gradient(*under, screen, 160.0f, 0.45f, 0.6f, 0.5f);
  }
  ImGui::End();
  ImGui::PopStyleVar(2);

  // The window, at the centre and raised by 14 px, its outline pulsing.
  const double t = gui.time();
  // The sine runs from -1 to 1, so the strength swings between 0.4 and 0.62, once in about 5.7
  // seconds.
  const auto pulse = static_cast<float>(0.4 + 0.22 * (0.5 + 0.5 * std::sin(1.1 * t)));
  ImGui::SetNextWindowPos(ImVec2(view.Pos.x + view.Size.x / 2, view.Pos.y + view.Size.y / 2 - 14), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSizeConstraints(ImVec2(kWindowWidth, 0), ImVec2(FLT_MAX, FLT_MAX));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, vec4_of(Rgba8{24, 19, 12, 255}));
  ImGui::PushStyleColor(ImGuiCol_Border, vec4_of(linear_multiply(slot(4), pulse)));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(14, 14));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 10.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 2));
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse |
                                      ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                                      ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar;
  ImRect rect;
  if (ImGui::Begin("scriptorium", nullptr, kFlags)) {
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    scale_composer(gui, state);
    keep_popups_above();
  }
  // Read before End, while the composer is still the current window.
  rect = ImGui::GetCurrentWindow()->Rect();
  ImGui::End();
  ImGui::PopStyleVar(4);
  ImGui::PopStyleColor(2);
  report_item(gui, "scriptorium", rect);
  // Painted into the layer's draw list, which stays open to additions until the frame is rendered;
  // there the shadow falls under the composer and over the darkened editor.
  if (under) paint_shadow(*under, rect, ImVec2(0, 8), 40.0f, 2.0f, 10.0f, 170);
}

}  // namespace qlr
