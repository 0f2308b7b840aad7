/*
 * Draws a centred column of images and text lines, some of which act as links. Each row goes
 * through centred_item, which advances the layout, computes the centred rectangle and senses the
 * pointer on it; the caller then paints into the rectangle of the returned response. Hover
 * underlines and tooltips follow from that response in the same frame, and clicks go to open_link.
 */
#include "gui/capture/about_block.hpp"

#include <algorithm>
#include <string>

#include "gui/widgets/draw.hpp"
#include "gui/widgets/font_families.hpp"
#include "platform/desktop_open.hpp"
#include "updates/build_settings.hpp"
#include "updates/update_check.hpp"
#include "updates/update_texts.hpp"
#include "updates/version.hpp"

namespace qlr::capture_ui {
namespace {

/// Reserves a row of `size` centred in the window's content width and senses it under `id`.
Response centred_item(const char* id, ImVec2 size) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float avail = ImGui::GetContentRegionAvail().x;
  // With 300 points available, a 44-point item starts 128 points in; an item wider than the space
  // starts at the left edge instead of at a negative offset.
  const float x = window->DC.CursorPos.x + std::max(0.0f, (avail - size.x) * 0.5f);
  const ImRect r(ImVec2(x, window->DC.CursorPos.y), ImVec2(x + size.x, window->DC.CursorPos.y + size.y));
  // The layout takes the full available width, while only the centred rectangle reacts to the
  // pointer.
  ImGui::ItemSize(ImVec2(avail, size.y));
  return sense_rect(ImGui::GetID(id), r);
}

/// A centred line of text; its response.
Response centred_text(GuiContext& gui, const char* id, std::string_view text, float size, Rgba8 colour,
                      const FontFamily& family = kProportional) {
  // Measured with the same family and size as the drawing below, otherwise the text would sit off
  // centre in its rectangle.
  const Response r = centred_item(id, text_size(gui, family, size, text));
  draw_text(gui, *ImGui::GetWindowDrawList(), family, size, r.rect.Min, colour, text);
  report_item(gui, id, r.rect);
  return r;
}

// An empty or unaccepted address is dropped without a message, and the result of opening is
// ignored, so callers may pass an address unchecked.
void open_link(std::string_view url) {
  if (!url.empty() && platform::is_openable_web_link(url)) (void)platform::open_web_link(url);
}

void underline(const Response& r, Rgba8 colour) {
  ImGui::GetWindowDrawList()->AddLine(ImVec2(r.rect.Min.x, r.rect.Max.y), r.rect.Max, colour.packed(), 1.0f);
}

}  // namespace

void update_banner(GuiContext& gui, const updates::UpdateStatus& status, const std::optional<TextureHandle>& emblem,
                   const std::optional<TextureHandle>& logotype) {
  // With no vertical item spacing, the gaps between rows come from add_space alone. The pop at the
  // end must be reached on every path, so an early return would need its own.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  add_space(12);
  // Both tests are needed: the optional may be empty, or it may hold a handle that tests false.
  // Either way the glyph is drawn.
  if (emblem && *emblem) {
    const Response r = centred_item("about_emblem", ImVec2(44, 44));
    dl.AddImage((*emblem)->id(), r.rect.Min, r.rect.Max);
    report_item(gui, "about_emblem", r.rect);
  } else {
    centred_text(gui, "about_emblem_glyph", kAboutEmblemGlyph, 34, palette_colour(4));
  }
  add_space(8);
  centred_text(gui, "about_name", kAboutName, 19, palette_colour(5), kLapidary);
  centred_text(gui, "about_version", "v" + std::string(updates::kBuildVersion), 9, palette_colour(14));
  // The test of latest comes first because the lines below dereference it.
  if (status.latest && updates::newer_release_known(status)) {
    const Response line =
        centred_text(gui, "about_update", updates::about_update_line(*status.latest), 9, palette_colour(4));
    if (line.hovered) {
      underline(line, palette_colour(4));
      show_tooltip(gui, updates::kAboutLineHover);
    }
    if (line.clicked) open_link(updates::release_page_url(*status.latest));
  }
  add_space(10);
  centred_text(gui, "about_motto", kAboutMotto, 8.5f, linear_multiply(palette_colour(4), 0.5f));
  add_space(12);
  centred_text(gui, "about_maker", kAboutMaker, 8.5f, palette_colour(14));
  add_space(2);
  if (logotype && *logotype) {
    const Response r = centred_item("about_logotype", ImVec2(180, 62.04f));
    dl.AddImage((*logotype)->id(), r.rect.Min, r.rect.Max);
    report_item(gui, "about_logotype", r.rect);
    if (r.hovered && !updates::maker_site_name().empty()) show_tooltip(gui, updates::maker_site_name());
    if (r.clicked) open_link(updates::maker_site_url());
  } else {
    // The written name stands in for the logotype with the same tooltip and link, and adds an
    // underline on hover.
    const Response name = centred_text(gui, "about_maker_name", kAboutMakerName, 13, palette_colour(4));
    if (name.hovered) {
      underline(name, palette_colour(4));
      if (!updates::maker_site_name().empty()) show_tooltip(gui, updates::maker_site_name());
    }
    if (name.clicked) open_link(updates::maker_site_url());
  }
  add_space(8);
  ImGui::PopStyleVar();
}

void update_banner(GuiContext& gui, const std::optional<TextureHandle>& emblem,
                   const std::optional<TextureHandle>& logotype) {
  // One snapshot serves the whole block, so the release line and its link agree.
  update_banner(gui, updates::update_status_snapshot(), emblem, logotype);
}

}  // namespace qlr::capture_ui
