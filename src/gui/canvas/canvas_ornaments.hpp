#pragma once
// The engraved look of the visual core: the plate outline with its dot ring and the self-assembling
// ring motto, the motto line under the stage, the margin notes and motes, the brand lettering, the
// engraved title, the vignette and the inner shadow, and the comet that runs once round the plate.
// The geometry of each painter is exposed as a pure function for tests.

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "framework/editor/gui_context.hpp"
#include "gui/canvas/canvas_geometry.hpp"
#include "gui/widgets/theme_palette.hpp"

namespace qlr::canvas {

inline constexpr std::string_view kRingMotto = "\u00b7 DIVOVIRI \u00b7 SONVS IN FORMAM \u00b7 CONSONANTIA \u00b7";
inline constexpr std::string_view kMottoLine = "\u00b7 SICUT SUPERIUS \u00b7 ITA INFERIUS \u00b7";

/// A plate outline on screen: centre, half side R, shape 0..4, rectangle aspect, turn (radians,
/// clockwise on screen) and fit.
struct Outline {
  Vec2 centre;
  float radius = 0.0f;
  unsigned shape = 0;
  float aspect = 0.75f;
  float angle = 0.0f;
  float fit = 1.0f;
};

/// Sutherland–Hodgman clip of a closed polygon to −h ≤ x, y ≤ h.
std::vector<Vec2> clip_polygon_to_square(const std::vector<Vec2>& points, float h);

/// The unit vertices of a polygon shape (none for the circle), turned and multiplied by fit.
std::vector<Vec2> turned_vertices(unsigned shape, float aspect, float angle, float fit);

/// The point at `fraction` of the lap round the outline (modulo 1; a circle starts at the top).
Vec2 outline_point(const Outline& o, float fraction);

/// One letter of the ring motto at a reveal: where its centre sits, its turn, its strength and its
/// scatter (0 settled … 1 scattered). Letters not yet started have strength 0.
struct MottoGlyph {
  Vec2 centre;
  float angle = 0.0f;
  float ease = 0.0f;
  float spread = 1.0f;
  std::uint32_t codepoint = 0;
};
/// The painted letters of the ring motto (spaces and letters not started are left out); none when
/// reveal ≤ 0 or the text radius R − 14 is below 20.
std::vector<MottoGlyph> ring_motto_glyphs(Vec2 centre, float radius, float reveal);

/// Vignette alpha at normalised coordinates (u, v in −1 … 1).
std::uint8_t soft_gradient_alpha(float u, float v, float max_alpha, float x0, float b, float c);

/// The brand lettering's sizes for a rectangle of the smaller side m: maker then product word.
std::array<float, 2> brand_sizes(float m);

/// The brand lettering's colours at an opacity (clamped to 0..1), premultiplied: the main gold, the
/// shadow, the highlight and the rules (the gold dimmed to 0.7 at 0.7 of the opacity).
struct BrandColours {
  Rgba8 main, shadow, light, rule;
};
BrandColours brand_colours(float opacity);

/// Whether the engraved title's left and right rules are drawn in a row of `width` for a title of
/// half width hw (each rule is tested on its own; both are symmetric).
bool title_rules_drawn(float row_width, float half_text_width);

/// The colours of the ring outline at an intensity: outer line, inner line, dots, glyphs.
Rgba8 dimmed_slot(int slot, float factor);

// ---- Painters ----

void engraved_title(GuiContext& gui, std::string_view text, Rgba8 colour);
void paint_soft_gradient(ImDrawList& dl, const ImRect& r, float max_alpha, float x0, float b, float c);
void paint_inner_shadow(ImDrawList& dl, const ImRect& r);
void paint_ring_motto(GuiContext& gui, ImDrawList& dl, const Outline& o, float intensity, float reveal);
void paint_motto_line(GuiContext& gui, ImDrawList& dl, ImVec2 point);
void paint_view_labels(GuiContext& gui, ImDrawList& dl, const ImRect& panel, const ImRect& canvas, float time);
void paint_brand_marks(GuiContext& gui, ImDrawList& dl, const ImRect& r, float opacity);
/// The comet `elapsed` seconds after it started (nothing from 1.35 s on).
void paint_comet(ImDrawList& dl, const Outline& o, float elapsed);

/// Text turned by `angle` (radians, clockwise on screen) about its top-left corner `pos`.
void draw_rotated_text(GuiContext& gui, ImDrawList& dl, const FontFamily& family, float size, ImVec2 pos,
                       float angle, Rgba8 colour, std::string_view text, float letter_spacing = 0.0f);

}  // namespace qlr::canvas
