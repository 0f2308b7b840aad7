/*
 * Draws the decoration on and around the plate into ImGui draw lists, with the geometry and colour
 * sums split off into functions that return plain values. Outlines are worked out with the plate's
 * centre at 0 and its radius at 1: they are turned, inset, clipped to a square and then scaled to
 * screen points. Shapes 1 to 4 take that polygon path, while 0 and larger numbers are drawn as
 * circles. Nothing is remembered between frames: movement comes from the reveal, time and age that
 * the caller passes in.
 */
#include "gui/canvas/canvas_ornaments.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "common/lower_case.hpp"
#include "common/numeric.hpp"
#include "common/utf8.hpp"
#include "framework/editor/response.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/font_families.hpp"

namespace qlr::canvas {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
const FontFamily kScript = FontFamily::named("script");

ImVec2 im(Vec2 v) { return ImVec2(v.x, v.y); }

float length(Vec2 a, Vec2 b) { return std::hypot(b.x - a.x, b.y - a.y); }

std::vector<Vec2> scaled(std::vector<Vec2> pts, float k) {
  for (Vec2& p : pts) p = {p.x * k, p.y * k};
  return pts;
}

std::vector<ImVec2> to_screen(const std::vector<Vec2>& pts, const Outline& o) {
  std::vector<ImVec2> out;
  out.reserve(pts.size());
  for (const Vec2& p : pts) out.emplace_back(o.centre.x + p.x * o.radius, o.centre.y + p.y * o.radius);
  return out;
}

// Writes one character as UTF-8 in one to three bytes, which reach up to U+FFFF. U+221A, for
// example, becomes E2 88 9A.
std::string encode(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

std::vector<char32_t> chars_of(std::string_view text) {
  std::vector<char32_t> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (const auto c = decode_utf8(text, pos)) {
      out.push_back(*c);
    } else {
      // A position that does not decode is passed over by one byte, so malformed text loses
      // characters but cannot hold the loop in place.
      ++pos;
    }
  }
  return out;
}

// A repeatable number from 0 up to but not including 1 for index i: the product wraps at 32 bits
// and its top 24 bits are divided by 2^24. A float holds 24 bits exactly, so the result cannot
// round up to 1. The same index gives the same value in each frame, which keeps a glyph from
// jittering.
float unit_hash(std::uint32_t i, std::uint32_t k) {
  return static_cast<float>((i * k) >> 8) * (1.0f / 16777216.0f);
}

}  // namespace

Rgba8 dimmed_slot(int slot, float factor) { return linear_multiply(palette_colour(slot), factor); }

// Cuts the polygon by the four sides |x| ≤ h and |y| ≤ h in turn, each pass working on the result
// of the one before. The order of the corners is kept. A polygon wholly outside comes back empty,
// so callers check the size before they use the points.
std::vector<Vec2> clip_polygon_to_square(const std::vector<Vec2>& points, float h) {
  std::vector<Vec2> in = points;
  const std::array<Vec2, 4> normals{{{1, 0}, {-1, 0}, {0, 1}, {0, -1}}};
  for (const Vec2& n : normals) {
    if (in.empty()) return {};
    std::vector<Vec2> out;
    const std::size_t count = in.size();
    for (std::size_t k = 1; k <= count; ++k) {
      const Vec2 prev = in[k - 1];
      // The modulo pairs the last corner with the first, which closes the polygon.
      const Vec2 cur = in[k % count];
      const float dp = n.x * prev.x + n.y * prev.y - h;
      const float dc = n.x * cur.x + n.y * cur.y - h;
      // A corner exactly on the side counts as inside. If the next corner is outside, the crossing
      // found below is the same point again, so the result can hold edges of length zero.
      if (dp <= 0.0f) out.push_back(prev);
      if ((dp > 0.0f) != (dc > 0.0f)) {
        // The two distances lie on different sides of zero here, so the divisor cannot be zero.
        // With h = 1, going from x = 0.5 to x = 1.5 gives dp = −0.5, dc = 0.5 and t = 0.5, which
        // puts the new corner at x = 1.
        const float t = dp / (dp - dc);
        out.push_back({prev.x + t * (cur.x - prev.x), prev.y + t * (cur.y - prev.y)});
      }
    }
    in = std::move(out);
  }
  return in;
}

// The corners of a polygonal plate around 0, turned by `angle` in radians and shrunk by `fit`. An
// empty result stands for a round plate; outline_point and paint_ring_motto pick out the same
// shape numbers before they call this, and the tests must stay in step.
std::vector<Vec2> turned_vertices(unsigned shape, float aspect, float angle, float fit) {
  std::vector<Vec2> v;
  switch (shape) {
    case 1:
      v = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
      break;
    case 2:
      v = {{-1, -aspect}, {1, -aspect}, {1, aspect}, {-1, aspect}};
      break;
    case 3:
      v = {{1, 0}, {0.5f, 0.8660254f}, {-0.5f, 0.8660254f}, {-1, 0}, {-0.5f, -0.8660254f}, {0.5f, -0.8660254f}};
      break;
    case 4:
      v = {{0, -1}, {0.8660254f, 0.5f}, {-0.8660254f, 0.5f}};
      break;
    default:
      return {};
  }
  const float c = std::cos(angle), s = std::sin(angle);
  for (Vec2& p : v) p = {(p.x * c - p.y * s) * fit, (p.x * s + p.y * c) * fit};
  return v;
}

// The point a given fraction of the way round the outline, used to move things along the rim at an
// even speed. Round plates start at the top and run clockwise on screen; polygons start at their
// first clipped corner and are measured by length, not by angle.
Vec2 outline_point(const Outline& o, float fraction) {
  float f = std::fmod(fraction, 1.0f);
  // fmod keeps the sign, so a fraction behind the start is brought round: −0.011 becomes 0.989.
  if (f < 0.0f) f += 1.0f;
  if (o.shape == 0 || o.shape > 4) {
    const float a = f * 2.0f * kPi - kPi / 2.0f;
    return {o.centre.x + (o.radius - 2.0f) * std::cos(a), o.centre.y + (o.radius - 2.0f) * std::sin(a)};
  }
  // Corners are drawn in by 4 points along their radius, which places the path between the two rim
  // lines that paint_ring_motto insets by 2 and 6.
  const auto pts = clip_polygon_to_square(scaled(turned_vertices(o.shape, o.aspect, o.angle, o.fit), 1.0f - 4.0f / o.radius),
                                          1.0f - 2.0f / o.radius);
  if (pts.size() < 2) return o.centre;
  std::vector<Vec2> sp;
  for (const Vec2& p : pts) sp.push_back({p.x * o.radius + o.centre.x, p.y * o.radius + o.centre.y});
  float perimeter = 0.0f;
  for (std::size_t i = 0; i < sp.size(); ++i) perimeter += length(sp[i], sp[(i + 1) % sp.size()]);
  float d = f * perimeter;
  for (std::size_t i = 0; i < sp.size(); ++i) {
    const Vec2 a = sp[i], b = sp[(i + 1) % sp.size()];
    const float l = length(a, b);
    // Whole edges are used up until the remaining distance falls within one. For an unturned
    // square of radius 100 the edges are 192 long and the perimeter is 768; a fraction of 0.5
    // leaves d = 384, the first edge takes 192, and t = 1 on the second gives the opposite corner.
    if (l < d) {
      d -= l;
      continue;
    }
    // The floor under the length keeps an edge of length zero from dividing by zero.
    const float t = d / std::max(l, 1e-6f);
    return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
  }
  // Rounding may leave a little distance after the last edge; the outline closes there, so its
  // first corner is the right answer.
  return sp.front();
}

// Places the motto's characters along the top of a round plate, part way through their arrival. At
// a `reveal` of 1 or more each sits exactly on its place; below that they are scattered and faint.
// A reveal of zero, less or NaN gives no glyphs, nor does a radius below 34, where the text circle
// would be smaller than 20.
std::vector<MottoGlyph> ring_motto_glyphs(Vec2 centre, float radius, float reveal) {
  std::vector<MottoGlyph> out;
  const float rt = radius - 14.0f;
  if (!(reveal > 0.0f) || rt < 20.0f) return out;
  const std::vector<char32_t> chars = chars_of(kRingMotto);
  const float n = static_cast<float>(chars.size());
  // Each character takes 5.85 points of arc whatever its own width, so the angle per character
  // shrinks as the plate grows.
  const float step = 5.85f / rt;
  const float r = std::min(reveal, 1.0f);
  for (std::size_t i = 0; i < chars.size(); ++i) {
    // A space draws nothing but still uses up its index, which leaves the gap between words.
    if (chars[i] == U' ') continue;
    const auto iu = static_cast<std::uint32_t>(i);
    const float h = unit_hash(iu, 0x9E3779B1u), g = unit_hash(iu, 97003u);
    // The start is staggered: a glyph waits until the reveal passes 0.45 h and then takes 0.55 to
    // arrive, so even the latest is done by 1. With h = 0.618 and a reveal of 0.5, a = (0.5 −
    // 0.278) / 0.55 = 0.40. A full reveal is set to 1 outright so that rounding leaves no remnant.
    const float a = r >= 1.0f ? 1.0f : safe_clamp((r - 0.45f * h) / 0.55f, 0.0f, 1.0f);
    if (a <= 0.0f) continue;
    // Eases out, fast at first and slow at the end: a = 0.40 gives e = 0.64, and w = 0.36 is the
    // scatter still left.
    const float e = 1.0f - (1.0f - a) * (1.0f - a);
    const float w = 1.0f - e;
    // Counting from the middle of the text centres it on −π/2, the top of the ring with y pointing
    // down.
    const float theta = -kPi / 2.0f + (static_cast<float>(i) - (n - 1.0f) / 2.0f) * step;
    // The glyph is off by at most 7 points across the ring and 5 along it. Both offsets shrink
    // with w, so it slides into place without a jump.
    const float rho = rt + (h - 0.5f) * 14.0f * w;
    const float tau = (g - 0.5f) * 10.0f * w;
    const float c = std::cos(theta), s = std::sin(theta);
    out.push_back({{centre.x + rho * c - tau * s, centre.y + rho * s + tau * c}, theta + kPi / 2.0f, e, w,
                   static_cast<std::uint32_t>(chars[i])});
  }
  return out;
}

// The darkness at (u, v), where both run from −1 to 1 across a rectangle. It is zero up to the
// distance x0, then rises over a band of width b to max_alpha.
std::uint8_t soft_gradient_alpha(float u, float v, float max_alpha, float x0, float b, float c) {
  const float q = std::max(std::fabs(u), std::fabs(v));
  const float r = std::sqrt(u * u + v * v) / std::sqrt(2.0f);
  // Blends two distances that both reach 1 at the corners: c = 0 gives square contours and c = 1
  // round ones. At the middle of an edge they are 1 and 0.707, so rounder contours leave the edges
  // lighter than the corners.
  const float d = (r - q) * safe_clamp(c, 0.0f, 1.0f) + q;
  const float s = safe_clamp((d - x0) / std::max(b, 0.001f), 0.0f, 1.0f);
  // The cubic has no slope at either end, which hides where the band begins and stops; halfway, s
  // = 0.5 gives half of max_alpha.
  return static_cast<std::uint8_t>(saturating_cast<int>(safe_clamp((3.0f - 2.0f * s) * s * s * max_alpha, 0.0f, 255.0f)));
}

// The sizes of the small and the large lettering for a panel whose shorter side is m: 500 gives
// 8.5 and 26. The limits keep them legible on small panels and modest on large ones.
std::array<float, 2> brand_sizes(float m) {
  return {safe_clamp(0.017f * m, 7.5f, 13.0f), safe_clamp(0.052f * m, 18.0f, 38.0f)};
}

// The same test as x0 < x1 in engraved_title, written relative to the row's left end; the 16 and
// 21 must match the ones there. A row 200 wide with hw = 60 leaves 19, which is more than 16, so
// its rules are drawn.
bool title_rules_drawn(float row_width, float hw) { return 16.0f < row_width / 2 - hw - 21.0f; }

// Draws text with its top left corner at `pos`, then turns it about that corner. ImGui lays text
// out level, so the turn is made by moving the vertices it has just added. A caller that wants
// another pivot has to move `pos` itself, as paint_ring_motto does.
void draw_rotated_text(GuiContext& gui, ImDrawList& dl, const FontFamily& family, float size, ImVec2 pos,
                       float angle, Rgba8 colour, std::string_view text, float spacing) {
  ImFont* font = gui.font(family, size);
  if (!font) return;
  // Marks where the new vertices begin, so that the loop below leaves everything drawn earlier
  // alone.
  const int first = dl.VtxBuffer.Size;
  if (spacing == 0.0f) {
    dl.AddText(font, size, pos, colour.packed(), text.data(), text.data() + text.size());
  } else {
    float x = pos.x;
    for (char32_t c : chars_of(text)) {
      const std::string g = encode(c);
      dl.AddText(font, size, ImVec2(x, pos.y), colour.packed(), g.data(), g.data() + g.size());
      // With spacing, characters are drawn one at a time, each starting after the measured width
      // of the one before plus the gap.
      x += font->CalcTextSizeA(size, FLT_MAX, 0.0f, g.data(), g.data() + g.size()).x + spacing;
    }
  }
  if (angle == 0.0f) return;
  const float c = std::cos(angle), s = std::sin(angle);
  for (int i = first; i < dl.VtxBuffer.Size; ++i) {
    ImVec2& p = dl.VtxBuffer[i].pos;
    const float dx = p.x - pos.x, dy = p.y - pos.y;
    p = ImVec2(pos.x + dx * c - dy * s, pos.y + dx * s + dy * c);
  }
}

void engraved_title(GuiContext& gui, std::string_view text, Rgba8 colour) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float width = ImGui::GetContentRegionAvail().x;
  // The row is taken before ItemSize, which moves the cursor on to the next item.
  const ImRect row(window->DC.CursorPos, ImVec2(window->DC.CursorPos.x + width, window->DC.CursorPos.y + 30));
  ImGui::ItemSize(row.GetSize());
  ImGui::ItemAdd(row, 0);
  ImDrawList& dl = *window->DrawList;
  // Measured and drawn in the same upper case; the width of the text as given would put the
  // diamonds and rules in the wrong place.
  const std::string upper = to_upper(text);
  const ImVec2 t = text_size(gui, kLapidary, 12.5f, upper);
  const float hw = t.x / 2, cx = row.GetCenter().x, y = row.GetCenter().y + 1;
  const ImU32 diamond = linear_multiply(palette_colour(4), 0.75f).packed();
  for (float x : {cx - (hw + 13), cx + (hw + 13)}) {
    const ImVec2 pts[4] = {{x, y - 2.5f}, {x + 2.5f, y}, {x, y + 2.5f}, {x - 2.5f, y}};
    dl.AddConvexPolyFilled(pts, 4, diamond);
  }
  const Rgba8 a = linear_multiply(colour, 0.3f), b = linear_multiply(a, 0.5f);
  const std::array<std::pair<float, float>, 2> rules{{{row.Min.x + 16, cx - hw - 21}, {cx + hw + 21, row.Max.x - 16}}};
  for (const auto& [x0, x1] : rules) {
    // A long title leaves no room between the margin and the diamond, and its rule would run
    // backwards.
    if (!(x0 < x1)) continue;
    dl.AddLine(ImVec2(x0, y), ImVec2(x1, y), a.packed(), 1.0f);
    dl.AddLine(ImVec2(x0, y + 2.5f), ImVec2(x1, y + 2.5f), b.packed(), 1.0f);
  }
  draw_text(gui, dl, kLapidary, 12.5f, ImVec2(cx - t.x / 2, y - t.y / 2), colour, upper);
}

// Shades a rectangle with a grid of 25 × 25 vertices whose alpha comes from soft_gradient_alpha;
// the renderer blends the colours in between.
void paint_soft_gradient(ImDrawList& dl, const ImRect& r, float max_alpha, float x0, float b, float c) {
  constexpr int N = 25;
  const ImVec2 uv = dl._Data->TexUvWhitePixel;
  // Room for two triangles in each of the 24 × 24 cells. ImGui expects exactly the reserved number
  // of vertices and indices to be written, so these counts must change together with the loops.
  dl.PrimReserve(24 * 24 * 6, N * N);
  // Read after the reservation, which may start a new vertex offset and reset the index, and
  // before the writes, which advance it.
  const auto base = static_cast<ImDrawIdx>(dl._VtxCurrentIdx);
  for (int i = 0; i < N; ++i) {
    for (int j = 0; j < N; ++j) {
      const float fj = static_cast<float>(j) / 24.0f, fi = static_cast<float>(i) / 24.0f;
      const std::uint8_t alpha = soft_gradient_alpha((fj - 0.5f) * 2, (fi - 0.5f) * 2, max_alpha, x0, b, c);
      ImU32 colour = 0;
      if (alpha == 255) {
        colour = IM_COL32(6, 4, 2, 255);
      } else if (alpha > 0) {
        colour = premultiplied_from_straight(6, 4, 2, alpha).packed();
      }
      dl.PrimWriteVtx(ImVec2(r.Min.x + fj * r.GetWidth(), r.Min.y + fi * r.GetHeight()), uv, colour);
    }
  }
  for (int m = 0; m < 24; ++m) {
    for (int k = 0; k < 24; ++k) {
      // The cell's upper left vertex; the next row lies N further on. The first cell gives the
      // triangles 0, 1, 25 and 1, 26, 25, which share the diagonal.
      const auto o = static_cast<ImDrawIdx>(base + m * N + k);
      dl.PrimWriteIdx(o);
      dl.PrimWriteIdx(static_cast<ImDrawIdx>(o + 1));
      dl.PrimWriteIdx(static_cast<ImDrawIdx>(o + N));
      dl.PrimWriteIdx(static_cast<ImDrawIdx>(o + 1));
      dl.PrimWriteIdx(static_cast<ImDrawIdx>(o + N + 1));
      dl.PrimWriteIdx(static_cast<ImDrawIdx>(o + N));
    }
  }
}

// Six nested outlines, a point apart, fade inwards from an alpha of 70 to 15.
void paint_inner_shadow(ImDrawList& dl, const ImRect& r) {
  for (int k = 0; k < 6; ++k) {
    const float d = static_cast<float>(k) + 0.5f;  // the 1-pt stroke lies inside the shrunk rectangle
    dl.AddRect(ImVec2(r.Min.x + d, r.Min.y + d), ImVec2(r.Max.x - d, r.Max.y - d),
               IM_COL32(0, 0, 0, 70 - 11 * k), 3.0f, 0, 1.0f);
  }
}

// Draws the double rim line and 24 dots between the lines. Round plates also carry the motto, so
// `reveal` has no effect on the polygonal ones, while `intensity` brightens the outer line on
// both.
void paint_ring_motto(GuiContext& gui, ImDrawList& dl, const Outline& o, float intensity, float reveal) {
  const ImU32 outer = dimmed_slot(4, 0.4f + 0.25f * intensity).packed();
  const ImU32 inner = dimmed_slot(6, 0.45f).packed();
  const ImU32 dot = dimmed_slot(5, 0.55f).packed();
  const float R = o.radius;
  if (o.shape == 0 || o.shape > 4) {
    dl.AddCircle(im(o.centre), R - 2, outer, 128, 1.0f);
    dl.AddCircle(im(o.centre), R - 6, inner, 128, 0.6f);
    for (int i = 0; i < 24; ++i) {
      const float a = (static_cast<float>(i) / 24.0f) * 6.2831855f;
      dl.AddCircleFilled(ImVec2(o.centre.x + std::cos(a) * (R - 4), o.centre.y + std::sin(a) * (R - 4)), 1.4f, dot, 8);
    }
    const Rgba8 glyph = dimmed_slot(6, 0.85f);
    for (const MottoGlyph& g : ring_motto_glyphs(o.centre, R, reveal)) {
      const std::string text = encode(static_cast<char32_t>(g.codepoint));
      const ImVec2 size = text_size(gui, kLapidary, 7.5f, text);
      const float c = std::cos(g.angle), s = std::sin(g.angle);
      const float ox = -size.x / 2, oy = -size.y / 2;
      // draw_rotated_text turns about the top left corner, so half the glyph's size is turned
      // first and added to the centre; the glyph then spins about its middle.
      const ImVec2 corner(g.centre.x + ox * c - oy * s, g.centre.y + ox * s + oy * c);
      const Rgba8 colour = linear_multiply(glyph, g.ease);
      // A glyph still on its way has two faint copies that close in and fade as it lands. At a
      // spread of 0.5, k is 2, so they lie at (3.2, −2.2) and (−2.6, 2.8) with 0.175 of the
      // glyph's colour.
      if (g.spread > 0.02f) {
        const float k = 1.0f + 2.0f * g.spread;
        const Rgba8 ghost = linear_multiply(colour, 0.35f * g.spread);
        draw_rotated_text(gui, dl, kLapidary, 7.5f, ImVec2(corner.x + 1.6f * k, corner.y - 1.1f * k), g.angle, ghost, text);
        draw_rotated_text(gui, dl, kLapidary, 7.5f, ImVec2(corner.x - 1.3f * k, corner.y + 1.4f * k), g.angle, ghost, text);
      }
      draw_rotated_text(gui, dl, kLapidary, 7.5f, corner, g.angle, colour, text);
    }
    return;
  }
  const auto verts = turned_vertices(o.shape, o.aspect, o.angle, o.fit);
  const float h = 1.0f - 2.0f / R;
  for (const auto& [inset, width, colour] : {std::tuple{2.0f, 1.0f, outer}, std::tuple{6.0f, 0.6f, inner}}) {
    // The inset is taken along the radius to a corner, so the straight edges move in by less than
    // it says.
    const auto pts = clip_polygon_to_square(scaled(verts, 1.0f - inset / R), h);
    if (pts.size() < 2) continue;
    const auto sp = to_screen(pts, o);
    dl.AddPolyline(sp.data(), static_cast<int>(sp.size()), colour, ImDrawFlags_Closed, width);
  }
  const auto pts = clip_polygon_to_square(scaled(verts, 1.0f - 4.0f / R), h);
  if (pts.size() < 2) return;
  std::vector<Vec2> sp;
  for (const Vec2& p : pts) sp.push_back({p.x * R + o.centre.x, p.y * R + o.centre.y});
  float perimeter = 0.0f;
  for (std::size_t i = 0; i < sp.size(); ++i) perimeter += length(sp[i], sp[(i + 1) % sp.size()]);
  const float spacing = perimeter / 24.0f;
  // `covered` is the length of the edges already walked and `next` the place of the next dot from
  // the start. Carrying `next` over the corners keeps the dots evenly spaced however long each
  // edge is.
  float covered = 0.0f, next = 0.0f;
  for (std::size_t i = 0; i < sp.size(); ++i) {
    const Vec2 a = sp[i], b = sp[(i + 1) % sp.size()];
    const float l = length(a, b);
    // Without the test on the spacing, an outline of no length would keep `next` at zero and the
    // loop would not end.
    while (next <= covered + l && spacing > 0.0f) {
      const float t = (next - covered) / std::max(l, 1e-6f);
      dl.AddCircleFilled(ImVec2(a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)), 1.4f, dot, 8);
      next += spacing;
    }
    covered += l;
  }
}

void paint_motto_line(GuiContext& gui, ImDrawList& dl, ImVec2 point) {
  draw_text_centred(gui, dl, kLapidary, 8.0f, point, dimmed_slot(4, 0.18f), kMottoLine);
}

// Fills the margins beside the canvas with faint handwritten-style notes and drifting specks.
// Notes need a margin wider than 78 points and specks one wider than 30, so a narrow margin loses
// its notes first; `t` moves the specks alone.
void paint_view_labels(GuiContext& gui, ImDrawList& dl, const ImRect& panel, const ImRect& canvas, float t) {
  const Rgba8 L = dimmed_slot(4, 0.085f);
  const float left = canvas.Min.x - panel.Min.x, right = panel.Max.x - canvas.Max.x;
  struct Note {
    const char* text;
    float y;
    float angle;
  };
  if (left > 78.0f) {
    const float x = panel.Min.x + 12;
    const Note notes[] = {{"f(m,n) \u221d (m + 2n)\u00b2", canvas.Min.y + 14, -0.02f},
                          {"\u00b7 lex Chladni", canvas.Min.y + 36, -0.02f},
                          {"c = \u221a(T/\u03c1h)", canvas.Min.y + 72, 0.015f},
                          {"1:1 \u00b7 9:8 \u00b7 5:4", canvas.Max.y - 96, -0.01f},
                          {"3:2 \u00b7 2:1", canvas.Max.y - 82, -0.01f},
                          {"\u03c6 = 1.6180339\u2026", canvas.Max.y - 48, 0.02f}};
    for (const Note& n : notes) draw_rotated_text(gui, dl, kProportional, 8.5f, ImVec2(x, n.y), n.angle, L, n.text);
  }
  if (right > 78.0f) {
    const float x = canvas.Max.x + 12;
    const Note notes[] = {{"\u03c9\u00b2 = (gk + \u03c3k\u00b3/\u03c1)", canvas.Min.y + 26, 0.02f},
                          {"        \u00b7 tanh(kh)", canvas.Min.y + 40, 0.02f},
                          {"f\u2080 = f/2 \u00b7 Faraday", canvas.Min.y + 66, -0.015f},
                          {"lens declarata:", canvas.Min.y + 92, 0.01f},
                          {"k\u00b7r > 40 \u2192 log", canvas.Min.y + 106, 0.01f}};
    for (const Note& n : notes) draw_rotated_text(gui, dl, kProportional, 8.5f, ImVec2(x, n.y), n.angle, L, n.text);
    const ImVec2 d(x + 26, canvas.Max.y - 74);
    dl.AddCircle(d, 17, L.packed(), 48, 1.0f);
    // 17 / √2, which puts the corners of the square on the circle around it.
    const float e = 12.0207f;
    dl.AddRect(ImVec2(d.x - e, d.y - e), ImVec2(d.x + e, d.y + e), L.packed(), 0.0f, 0, 1.0f);
    dl.AddLine(ImVec2(d.x - e, d.y - e), ImVec2(d.x + e, d.y + e), L.packed(), 1.0f);
    draw_rotated_text(gui, dl, kProportional, 8.5f, ImVec2(x + 6, canvas.Max.y - 46), 0.01f, L, "modus (1,1)");
  }
  if (left <= 30.0f && right <= 30.0f) return;
  // Fixed starting values, stepped by a constant that wraps at 32 bits, give each speck the same
  // side, place and size in each frame without storing them.
  std::uint32_t A = 121509, B = 81006, C = 40503, S = 283521;
  for (int i = 0; i < 14; ++i, A += 0x9E3779B1u, B += 0x9E3779B1u, C += 0x9E3779B1u, S += 0x9E3779B1u) {
    bool to_left = false;
    if (static_cast<float>(S % 1000) / 1000.0f < 0.5f && left > 30.0f) to_left = true;
    // A speck meant for the right margin is dropped when that is too narrow, not moved to the
    // left, so fewer than 14 may appear. One meant for a narrow left margin does go to the right.
    if (!to_left && right <= 30.0f) continue;
    const float lo = to_left ? panel.Min.x : canvas.Max.x, hi = to_left ? canvas.Min.x : panel.Max.x;
    const float fi = static_cast<float>(i);
    // The remainder picks a place at least 6 points inside the margin, and the sway of 3 keeps it
    // inside. The first speck has 503, about half way across.
    const float x = lo + 6 + ((hi - 6) - (lo + 6)) * static_cast<float>(C % 1000) / 1000.0f + 3 * std::sin(0.05f * t + fi);
    const float y = panel.Min.y + (panel.GetHeight() - 12) * static_cast<float>(B % 1000) / 1000.0f +
                    5 * std::cos(1.7f * fi + 0.031f * t);
    const float radius = 0.9f + 0.6f * static_cast<float>(A % 1000) / 1000.0f;
    // The brightness swings between 0.04 and 0.09, with a phase of its own for each speck so that
    // they do not pulse together.
    const float f = 0.04f + 0.05f * (0.5f + 0.5f * std::sin(2.3f * fi + 0.13f * t));
    dl.AddCircleFilled(ImVec2(x, y), radius, dimmed_slot(4, f).packed(), 10);
  }
}

// The four colours of the brand lettering at a given opacity: face, dark edge, light edge and
// rules. Only the alphas handed to the conversion change with the opacity; the straight colours
// are fixed.
BrandColours brand_colours(float opacity) {
  const float a = safe_clamp(opacity, 0.0f, 1.0f);
  const auto alpha = [a](float k) {
    return static_cast<std::uint8_t>(saturating_cast<int>(safe_clamp(k * a * 255.0f, 0.0f, 255.0f)));
  };
  const Rgba8 main = premultiplied_from_straight(198, 166, 110, alpha(1.0f));
  // The rules: the gold dimmed to 0.7 in linear light, its alpha 0.7 of the opacity like the others'.
  Rgba8 rule = linear_multiply(main, 0.7f);
  // Set last, so that it replaces whatever alpha the dimming left.
  rule.a = alpha(0.7f);
  return {main, premultiplied_from_straight(0, 0, 0, alpha(0.55f)),
          premultiplied_from_straight(255, 240, 210, alpha(0.28f)), rule};
}

void paint_brand_marks(GuiContext& gui, ImDrawList& dl, const ImRect& r, float opacity) {
  const float a = safe_clamp(opacity, 0.0f, 1.0f);
  if (a <= 0.0f) return;
  const float m = std::min(r.GetWidth(), r.GetHeight());
  // The sizes follow the shorter side, so a long, flat panel does not get lettering too tall for
  // it.
  const auto [c, P] = brand_sizes(m);
  const auto [main, shadow, light, rule_colour] = brand_colours(a);
  const char* product = "Quillora";
  const char* maker = "ORVENDEL";
  const ImVec2 s1 = text_size(gui, kScript, P, product);
  const float spacing = 0.42f * c;
  ImVec2 s2 = text_size(gui, kLapidary, c, maker);
  s2.x += spacing * 7.0f;  // between the eight letters
  const float cx = r.GetCenter().x, base = r.Max.y - 0.085f * r.GetHeight();
  const float g = 0.1f * P, H = s1.y + g + s2.y;
  const ImVec2 p1(cx - s1.x / 2, base - H / 2);
  const ImVec2 p2(cx - s2.x / 2, p1.y + s1.y + g);
  for (const auto& [family, size, pos, text, sp] :
       {std::tuple{&kScript, P, p1, product, 0.0f}, std::tuple{&kLapidary, c, p2, maker, spacing}}) {
    // A dark copy one point higher and a light one a point lower make the letters look cut into
    // the surface. The face goes last so that it covers both.
    draw_rotated_text(gui, dl, *family, size, ImVec2(pos.x, pos.y - 1), 0.0f, shadow, text, sp);
    draw_rotated_text(gui, dl, *family, size, ImVec2(pos.x, pos.y + 1), 0.0f, light, text, sp);
    draw_rotated_text(gui, dl, *family, size, pos, 0.0f, main, text, sp);
  }
  const float yr = p2.y + 0.55f * s2.y, left = p2.x, right = p2.x + s2.x;
  dl.AddLine(ImVec2(left - 0.9f * c - 2.2f * c, yr), ImVec2(left - 0.9f * c, yr), rule_colour.packed(), 1.0f);
  dl.AddLine(ImVec2(right + 0.9f * c, yr), ImVec2(right + 0.9f * c + 2.2f * c, yr), rule_colour.packed(), 1.0f);
  // 3.1 is the gap of 0.9 plus the length of 2.2, so each dot sits on the outer end of its rule.
  dl.AddCircleFilled(ImVec2(left - 3.1f * c, yr), 1.2f, main.packed(), 8);
  dl.AddCircleFilled(ImVec2(right + 3.1f * c, yr), 1.2f, main.packed(), 8);
}

// A bright point with a trail runs round the outline once while e goes from 0 to 1.3, then a
// little further until it ends at 1.35. Any other e, NaN included, draws nothing.
void paint_comet(ImDrawList& dl, const Outline& o, float e) {
  if (!(e >= 0.0f) || e >= 1.35f) return;
  const float u = e / 1.3f;
  // Falls slowly at first and reaches zero at 1.35, so the comet has faded out by the time it
  // stops being drawn. At e = 0.65 it is half way round and k is 0.77.
  const float k = 1.0f - (e / 1.35f) * (e / 1.35f);
  const Rgba8 gold = palette_colour(5);
  for (int i = 0; i < 6; ++i) {
    const float fi = static_cast<float>(i);
    // Each dot trails the one before by 1.1% of the outline. Near the start the tail's fractions
    // are negative, and outline_point wraps them.
    const Vec2 p = outline_point(o, u - 0.011f * fi);
    const float g = (0.85f - 0.13f * fi) * k;
    dl.AddCircleFilled(im(p), 2.4f - 0.3f * fi, linear_multiply(gold, g).packed(), 12);
  }
}

}  // namespace qlr::canvas
