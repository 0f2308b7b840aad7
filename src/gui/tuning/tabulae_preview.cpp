/*
 * Draws the selected table as a row with its name and caption above a strip that shows either one
 * period of a scale or one bar per key of a map. Two functions that need no toolkit first turn the
 * table into plain numbers, and the drawing code then maps these onto pixels. The strip is
 * registered as an item before it is painted, because its hover state also decides which degree is
 * picked and which tooltip appears. Nothing is kept between frames: the numbers are worked out
 * again on each call.
 */
#include "gui/tuning/tabulae_preview.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/numeric.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/font_families.hpp"
#include "gui/widgets/text.hpp"
#include "gui/widgets/theme_palette.hpp"
#include "tuning/text.hpp"

namespace qlr {

namespace {
constexpr float kStripHeight = 26.0f;
// Both the clamp of the deviations and the full scale of the bars, so a bar cannot leave the
// strip.
constexpr float kDeviationRange = 100.0f;
}  // namespace

ScalePreviewMarks scale_preview_marks(const Scale& scale) {
  ScalePreviewMarks marks;
  if (scale.degrees.empty()) return marks;
  const double period = scale.degrees.back().cents();
  // Dividing by such a period would give meaningless places, so the marks stay empty and
  // period_cents keeps its default of 1200.
  if (!std::isfinite(period) || period <= 0) return marks;
  marks.period_cents = period;
  // Stops before the last degree, which is the period itself and gets its own line at the end of
  // the strip.
  for (std::size_t i = 0; i + 1 < scale.degrees.size(); ++i) {
    const double at = scale.degrees[i].cents() / period;
    if (std::isfinite(at) && at >= 0 && at <= 1) marks.degrees.push_back(static_cast<float>(at));
  }
  // The small addend saves a step that rounding would lose: a quotient of 11.9999999999 still
  // counts as 12.
  const int lines = static_cast<int>(std::floor(period / 100.0 + 1e-9));
  if (lines <= 48) {
    for (int k = 1; k <= lines; ++k) {
      const double at = 100.0 * k / period;
      // Leaves out a step that falls on the period line. 1200 cents gives 11 grid lines, while
      // 1250 gives 12, the last at 0.96.
      if (at < 1.0 - 1e-9) marks.grid.push_back(static_cast<float>(at));
    }
  }
  return marks;
}

std::array<float, 128> map_preview_deviation(const KeyTable& table) {
  std::array<float, 128> out{};
  // NaN marks a silent key; a zero would read as a key exactly in tune.
  out.fill(std::numeric_limits<float>::quiet_NaN());
  const auto sounds = [&](std::size_t k) { return std::isfinite(table[k]) && table[k] > 0; };
  // 69 is the MIDI number of A4.
  std::size_t anchor = 69;
  if (!sounds(anchor)) {
    anchor = 0;
    while (anchor < 128 && !sounds(anchor)) ++anchor;
    // No key sounds, so there is nothing to measure from and every entry stays NaN.
    if (anchor == 128) return out;
  }
  for (std::size_t k = 0; k < 128; ++k) {
    if (!sounds(k)) continue;
    // Measured from the anchor's own pitch, so a map shifted as a whole still shows zeros. With
    // key 69 at 440 Hz, key 81 is expected at 440 * 2^(12/12) = 880 Hz; if the table holds 890 Hz,
    // it lies about 19.6 cents high.
    const double tempered = table[anchor] * std::exp2((static_cast<double>(k) - static_cast<double>(anchor)) / 12.0);
    const double cents = 1200.0 * std::log2(table[k] / tempered);
    out[k] = static_cast<float>(std::clamp(cents, -static_cast<double>(kDeviationRange), static_cast<double>(kDeviationRange)));
  }
  return out;
}

std::string table_preview_caption(const SelectedTable& table) {
  if (table.is_map()) return "AnaMark map \u00b7 128 keys";
  // std::get throws if the variant holds another type, so this relies on is_map() agreeing with
  // the value.
  const Scale& scale = std::get<Scale>(table.value);
  const std::size_t n = scale.degrees.size();
  // back() must not be called on an empty scale, which reads "0 degrees · period 1200.00 c"
  // instead.
  const double period = n == 0 ? 1200.0 : scale.degrees.back().cents();
  return std::to_string(n) + (n == 1 ? " degree" : " degrees") + " \u00b7 period " +
         tuning::format_fixed(std::isfinite(period) ? period : 0.0, 2) + " c";
}

void selected_table_preview(GuiContext& gui, const SelectedTable* table) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // The lower bound keeps the inside of the strip at least 32 wide, so the step per key that is
  // divided by further down stays above zero.
  const float width = std::max(ImGui::GetContentRegionAvail().x, 40.0f);
  if (!table) {
    label(gui, "No table selected \u2014 pick one below to see its degrees here.", 8.5f, palette_colour(14));
    return;
  }
  const std::string& name = table->is_map() ? std::get<TuningMap>(table->value).name : std::get<Scale>(table->value).name;
  const std::string caption = table_preview_caption(*table);
  {
    // The name takes what the caption on the right leaves, cut with "…"; a caption wider than the
    // whole line is cut too, so neither runs into the other or past the panel.
    ImDrawList& dl = *window->DrawList;
    const ImVec2 at = window->DC.CursorPos;
    const auto measure = [&](const FontFamily& family, float size) {
      // The inner lambda outlives this call's parameters, so family and size are captured by copy.
      return [&gui, family, size](std::string_view t) { return text_size(gui, family, size, t).x; };
    };
    // The caption is cut first because the room for the name is what its final width leaves, less
    // a gap of 8.
    const std::string shown_caption = shorten_to_width(caption, width, measure(kProportional, 8.5f));
    const float caption_width = text_size(gui, kProportional, 8.5f, shown_caption).x;
    const std::string shown_name = shorten_to_width(name.empty() ? "untitled" : name,
                                                    width - caption_width - 8, measure(kLapidary, 9.5f));
    const ImVec2 name_size = text_size(gui, kLapidary, 9.5f, shown_name);
    // A name cut down to the bare ellipsis is dropped when even that would run into the caption.
    if (shown_name != "\u2026" || caption_width + 8 + name_size.x <= width) {
      draw_text(gui, dl, kLapidary, 9.5f, at, palette_colour(4), shown_name);
      report_text(gui, "text", shown_name, ImRect(at, ImVec2(at.x + name_size.x, at.y + name_size.y)));
    }
    const ImVec2 caption_at(at.x + width - caption_width, at.y + 1);
    draw_text(gui, dl, kProportional, 8.5f, caption_at, palette_colour(14), shown_caption);
    report_text(gui, "text", shown_caption,
                ImRect(caption_at, ImVec2(caption_at.x + caption_width, caption_at.y + 14)));
    // Text put straight into the draw list does not move the layout cursor, so the row's height is
    // claimed here.
    ImGui::ItemSize(ImVec2(width, 14));
  }
  add_space(2);
  const ImVec2 min = window->DC.CursorPos;
  const ImRect strip(min, ImVec2(min.x + width, min.y + kStripHeight));
  ImGui::ItemSize(strip.GetSize());
  const ImGuiID id = window->GetID("tabulae_preview_strip");
  // Makes the strip the last item, the one IsItemHovered asks about; another item added in between
  // would take its place.
  ImGui::ItemAdd(strip, id);
  report_item(gui, "tabulae_preview", strip);
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList& dl = *window->DrawList;
  dl.AddRectFilled(strip.Min, strip.Max, IM_COL32(0, 0, 0, 80), 3.0f);
  dl.AddRect(ImVec2(strip.Min.x + 0.5f, strip.Min.y + 0.5f), ImVec2(strip.Max.x - 0.5f, strip.Max.y - 0.5f),
             u32_of(palette_colour(15)), 3.0f, 0, 1.0f);
  const float left = strip.Min.x + 4, right = strip.Max.x - 4;
  const float top = strip.Min.y + 3, bottom = strip.Max.y - 3;
  const float mouse_x = ImGui::GetIO().MousePos.x;
  if (const Scale* scale = std::get_if<Scale>(&table->value)) {
    const ScalePreviewMarks marks = scale_preview_marks(*scale);
    // Whole pixel columns, so that every line is crisp.
    const auto x_of = [&](float t) { return std::floor(left + t * (right - left)); };
    const auto column = [&](float x, float y0, float y1, Rgba8 colour) {
      dl.AddRectFilled(ImVec2(x, y0), ImVec2(x + 1, y1), u32_of(colour));
    };
    const float mid = std::floor((top + bottom) / 2);
    for (const float g : marks.grid) column(x_of(g), mid - 3, mid + 3, palette_colour(15));
    // The unison and the period, then the degrees.
    for (const float end : {0.0f, 1.0f}) column(x_of(end), top, bottom, palette_colour(6));
    std::optional<std::size_t> nearest;
    // The pick radius, measured from the middle of the one-pixel column. For a column at 100 a
    // pointer at 104 is 3.5 away and picks it, one at 106 is 5.5 away and does not. The comparison
    // is strict, so the first of equally near degrees wins.
    float nearest_dx = 5.0f;
    for (std::size_t i = 0; i < marks.degrees.size(); ++i) {
      const float x = x_of(marks.degrees[i]);
      column(x, top + 2, bottom - 2, palette_colour(4));
      if (hovered && std::fabs(mouse_x - x - 0.5f) < nearest_dx) {
        nearest_dx = std::fabs(mouse_x - x - 0.5f);
        nearest = i;
      }
    }
    if (nearest) {
      show_tooltip(gui, "degree " + std::to_string(*nearest + 1) + " \u00b7 " +
                            tuning::format_fixed(scale->degrees[*nearest].cents(), 2) + " c");
    } else if (hovered) {
      show_tooltip(gui, "One period of the scale: each gold line is a degree, the short grey lines are the "
                        "100-cent steps of equal temperament.");
    }
    return;
  }
  const std::array<float, 128> deviation = map_preview_deviation(std::get<TuningMap>(table->value).table);
  const float mid = std::floor((top + bottom) / 2) + 0.5f;
  dl.AddLine(ImVec2(left, mid), ImVec2(right, mid), u32_of(palette_colour(15)), 1.0f);
  const float step = (right - left) / 128.0f;
  const float half = (bottom - top) / 2;
  for (std::size_t k = 0; k < 128; ++k) {
    if (std::isnan(deviation[k])) continue;
    const float x0 = left + step * static_cast<float>(k), x1 = x0 + std::max(step - 0.5f, 0.5f);
    // Screen y grows downwards, so a higher pitch is subtracted. With half at 10, +50 cents ends 5
    // above the middle line and -100 cents ends 10 below it.
    const float y = mid - deviation[k] / kDeviationRange * half;
    // A key exactly in tune would give a bar of no height and look silent, so it gets one pixel.
    dl.AddRectFilled(ImVec2(x0, std::min(y, mid)), ImVec2(x1, std::max(y, mid) + (y == mid ? 1.0f : 0.0f)),
                     u32_of(palette_colour(4)));
  }
  if (hovered) {
    // The strip is hovered over its 4-point margins too, where the quotient falls below 0 or
    // reaches 128; the clamp turns these into the first and last key.
    const int key = safe_clamp(static_cast<int>((mouse_x - left) / step), 0, 127);
    const float d = deviation[static_cast<std::size_t>(key)];
    show_tooltip(gui, "key " + std::to_string(key) + " \u00b7 " +
                          (std::isnan(d) ? std::string("silent")
                                         : (d >= 0 ? "+" : "") + tuning::format_fixed(d, 2) +
                                               " c from equal temperament"));
  }
}

}  // namespace qlr
