/*
 * Draws the toolkit's draw lists with OpenGL and repaints only what differs from the previous
 * frame. render() has describe() reduce each command to hashes and pixel boxes, damaged_rects()
 * compares these with the last frame's and yields disjoint rectangles, and draw_lists() repaints
 * those in an offscreen picture that is then copied whole to the window. Textures share a book
 * with the painter: a dropped handle only queues its GL name there, and the next render() deletes
 * it. Changed texture contents are noted separately, because the hashes see only a texture's id.
 * The painter's methods that call GL need its context to be current.
 */
#include "framework/editor/gl_painter.hpp"

// Must come before the GL headers: without it glext.h declares only pointer types for functions
// such as glCreateShader, not the functions themselves.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "common/numeric.hpp"

namespace qlr {

// What the painter and its textures share: textures to delete at the next frame, and whether the
// painter (with its GL context) still exists.
struct Texture::Book {
  // GL names whose handles are gone. Deleting them takes the GL context, so they wait here for
  // delete_pending().
  std::vector<unsigned> to_delete;
  // Counts handles, not GL names: it falls as soon as a handle is destroyed, while the name may
  // still wait in to_delete.
  size_t live = 0;
  // Cleared first thing in the painter's destructor. A handle that outlives the painter then
  // leaves the book alone, since no later frame would empty the list.
  bool painter_alive = true;
};

// Makes no GL call, so a handle may be dropped whether or not the painter's context is current.
Texture::~Texture() {
  if (book_->painter_alive) {
    book_->to_delete.push_back(gl_name_);
    --book_->live;
  }
}

// The GL name widened to a pointer, the form in which the toolkit carries textures. draw_lists()
// casts it back, and changed_textures_ holds the same form so that it can be compared with a
// command's texture.
void* Texture::id() const { return reinterpret_cast<void*>(static_cast<uintptr_t>(gl_name_)); }

namespace {

constexpr const char* kVertexShader = R"(#version 330 core
uniform mat4 projection;
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec4 colour;
out vec2 frag_uv;
out vec4 frag_colour;
void main() {
  frag_uv = uv;
  // The toolkit fades anti-aliased edges to its colour with the alpha cleared; in premultiplied form
  // that fringe must be clear as a whole, or every edge would glow.
  frag_colour = colour.a == 0.0 ? vec4(0.0) : colour;
  gl_Position = projection * vec4(position, 0.0, 1.0);
}
)";

// Vertex colours and texels are both premultiplied, so their product is too.
constexpr const char* kFragmentShader = R"(#version 330 core
uniform sampler2D sampler;
in vec2 frag_uv;
in vec4 frag_colour;
out vec4 out_colour;
void main() { out_colour = frag_colour * texture(sampler, frag_uv); }
)";

// Returns 0 when the source does not compile. The constructor then makes no program, and render()
// falls back to clearing the window.
unsigned compile(GLenum type, const char* source) {
  const GLuint shader = glCreateShader(type);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

// A frame damaged in more rectangles than this is drawn again within their bounds; one damaged over
// more than this share of its pixels is drawn whole.
constexpr size_t kMaxDamagedRects = 64;
constexpr double kWholeDamageShare = 0.5;

// Rectangles are half-open, so ones that merely touch do not overlap: 0..10 and 10..20 share no
// pixel.
bool overlap(const PixelRect& a, const PixelRect& b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

// An empty rectangle is not treated specially: joining with {0, 0, 0, 0} would stretch the result
// to the origin. Callers therefore start from a real rectangle.
PixelRect bounds(const PixelRect& a, const PixelRect& b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// Rectangles that lie apart give crossed sides, for example 0..10 and 20..30 give 20..10. That is
// why add_damage() and draw_lists() test area() before they use a result.
PixelRect intersection(const PixelRect& a, const PixelRect& b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

/// Adds `r` to `rects`, joined with every rectangle it overlaps.
void add_damage(std::vector<PixelRect>& rects, PixelRect r) {
  // Empty damage must not get in, since bounds() would count its corners.
  if (r.area() == 0) return;
  // Joining can make the rectangle reach one it missed before, so the search starts again after
  // every join. With A = x 0..10, y 0..10 and B = x 0..4, y 12..20, a new x 8..20, y 5..15 meets
  // only A; their bounds x 0..20, y 0..15 then meet B. The list thus stays free of overlaps, which
  // drawing relies on: a translucent triangle drawn through two overlapping rectangles would be
  // blended twice where they meet.
  for (bool joined = true; joined;) {
    joined = false;
    for (size_t i = 0; i < rects.size(); ++i) {
      if (!overlap(rects[i], r)) continue;
      r = bounds(rects[i], r);
      rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(i));
      joined = true;
      break;
    }
  }
  rects.push_back(r);
}

// One step of a running hash. The order in which values go in matters, so the same vertices used
// in another order count as a different triangle. Equal hashes are taken as equal content
// throughout.
uint64_t mix(uint64_t h, uint64_t v) { return (h ^ v) * 0x100000001b3ull; }

// The float's bits in the low half of the result, so that two floats can be packed into one hash
// step. The comparison is thus bitwise: 0.0 and -0.0 count as different, which costs at most a
// needless redraw.
uint64_t bits_of(float f) {
  uint32_t b = 0;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

// Low sides round down and high sides round up, so a pixel covered only in part still counts as
// touched.
int pixel_floor(float v) { return saturating_cast<int>(std::floor(v)); }
int pixel_ceil(float v) { return saturating_cast<int>(std::ceil(v)); }

/// Where a pixel a vertex at (x, y) can touch lies, a pixel more on every side for the edges.
PixelRect around(float x0, float y0, float x1, float y1) {
  // For example, x from 10.2 to 20.1 becomes 9..22: rounded outwards to 10..21, then one pixel
  // more on each side.
  return {pixel_floor(x0) - 1, pixel_floor(y0) - 1, pixel_ceil(x1) + 1, pixel_ceil(y1) + 1};
}

/// The command as the painter knows it, in framebuffer pixels; its triangles go onto `triangles`, and
/// `scratch` holds its vertices meanwhile.
DrawnCommand describe(const ImDrawList& list, const ImDrawCmd& cmd, const ImDrawData& data,
                      std::vector<DrawnTriangle>& triangles, std::vector<DrawnTriangle>& scratch) {
  const float l = data.DisplayPos.x, t = data.DisplayPos.y;
  const float sx = data.FramebufferScale.x, sy = data.FramebufferScale.y;
  DrawnCommand d;
  d.texture = cmd.GetTexID();
  // From the toolkit's coordinates to framebuffer pixels: with the display at 0 and a scale of
  // 1.5, a clip from 100.5 to 200.5 becomes 150.75..300.75 and so 150..301.
  d.clip = {pixel_floor((cmd.ClipRect.x - l) * sx), pixel_floor((cmd.ClipRect.y - t) * sy),
            pixel_ceil((cmd.ClipRect.z - l) * sx), pixel_ceil((cmd.ClipRect.w - t) * sy)};
  // The hash is built up in stages. Texture, clip and window give the key, which finds the same
  // command in the other frame. Texture, clip, index count and index pattern give the shape; when
  // it is equal, triangles can be compared place by place. The looks of the triangles on top of
  // that give the signature; when it is equal, the command's geometry is unchanged.
  uint64_t shape = 0xcbf29ce484222325ull;
  shape = mix(shape, reinterpret_cast<uintptr_t>(d.texture));
  shape = mix(shape, bits_of(cmd.ClipRect.x) | bits_of(cmd.ClipRect.y) << 32);
  shape = mix(shape, bits_of(cmd.ClipRect.z) | bits_of(cmd.ClipRect.w) << 32);
  // A window's name stays where it is while the window lives, so it tells the windows apart.
  d.key = mix(shape, reinterpret_cast<uintptr_t>(list._OwnerName));
  shape = mix(shape, cmd.ElemCount);
  const ImDrawIdx* idx = list.IdxBuffer.Data + cmd.IdxOffset;
  // The range of vertices this command uses, so that only those are hashed and not the whole
  // list's.
  unsigned lowest = ~0u, highest = 0;
  for (unsigned i = 0; i < cmd.ElemCount; ++i) {
    lowest = std::min<unsigned>(lowest, idx[i]);
    highest = std::max<unsigned>(highest, idx[i]);
  }
  d.first_triangle = triangles.size();
  // No triangle can be formed. With no index at all, `lowest` is still the largest unsigned value
  // and must not be used as an offset into the vertices.
  if (cmd.ElemCount < 3) {
    d.shape = d.signature = shape;
    return d;
  }
  // Indices count from the lowest one, so that vertices added earlier in the same list do not
  // change the shape: 40, 41, 42 and 52, 53, 54 both go in as 0, 1, 2.
  for (unsigned i = 0; i < cmd.ElemCount; ++i) shape = mix(shape, idx[i] - lowest);
  d.shape = shape;
  scratch.clear();
  const ImDrawVert* vtx = list.VtxBuffer.Data + cmd.VtxOffset;
  for (unsigned i = lowest; i <= highest; ++i) {
    const ImDrawVert& v = vtx[i];
    uint64_t look = mix(0xcbf29ce484222325ull, bits_of(v.pos.x) | bits_of(v.pos.y) << 32);
    look = mix(look, bits_of(v.uv.x) | bits_of(v.uv.y) << 32);
    look = mix(look, v.col);
    const float x = (v.pos.x - l) * sx, y = (v.pos.y - t) * sy;
    // A vertex is stored as a triangle of no size, its minimum and maximum being the same point.
    // Entry i - lowest belongs to vertex i, which is how the loop below finds it.
    scratch.push_back({x, y, x, y, look});
  }
  uint64_t h = shape;
  float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
    const DrawnTriangle& p = scratch[idx[i] - lowest];
    const DrawnTriangle& q = scratch[idx[i + 1] - lowest];
    const DrawnTriangle& r = scratch[idx[i + 2] - lowest];
    const DrawnTriangle tri{std::min({p.x0, q.x0, r.x0}), std::min({p.y0, q.y0, r.y0}),
                            std::max({p.x1, q.x1, r.x1}), std::max({p.y1, q.y1, r.y1}),
                            mix(mix(mix(0xcbf29ce484222325ull, p.look), q.look), r.look)};
    // Exactly one entry for every three indices, in index order. draw_lists() depends on this to
    // get from the k-th triangle back to its indices.
    triangles.push_back(tri);
    h = mix(h, tri.look);
    x0 = std::min(x0, tri.x0);
    y0 = std::min(y0, tri.y0);
    x1 = std::max(x1, tri.x1);
    y1 = std::max(y1, tri.y1);
  }
  d.triangle_count = triangles.size() - d.first_triangle;
  d.signature = h;
  // Nothing is drawn outside the clip rectangle, so damage need not reach beyond it either.
  d.box = intersection(around(x0, y0, x1, y1), d.clip);
  return d;
}

/// The bounds of changed triangles, gathered as runs of nearby ones: a run ends at a changed triangle
/// farther than this many pixels from it (the dots of a turning ring are as many small rectangles, not
/// the ring's square).
constexpr int kRunReach = 8;

class Runs {
 public:
  Runs(std::vector<PixelRect>& rects, const PixelRect& clip) : rects_(rects), clip_(clip) {}
  // The last run is recorded only here, so `rects` is complete only once the Runs object has gone
  // out of scope.
  ~Runs() { flush(); }
  void add(const PixelRect& r) {
    // Only the run under way is looked at, in drawing order. With a run ending at x = 10, a
    // rectangle beginning at 17 still joins it and one beginning at 18 starts a new run. Runs that
    // turn out to overlap are joined later by add_damage().
    const bool near =
        run_ &&
        overlap({run_->x0 - kRunReach, run_->y0 - kRunReach, run_->x1 + kRunReach, run_->y1 + kRunReach}, r);
    if (run_ && !near) flush();
    run_ = run_ ? bounds(*run_, r) : r;
  }
  void add(const DrawnTriangle& t) { add(around(t.x0, t.y0, t.x1, t.y1)); }

 private:
  void flush() {
    if (run_) add_damage(rects_, intersection(*run_, clip_));
    run_.reset();
  }
  std::vector<PixelRect>& rects_;
  PixelRect clip_;
  std::optional<PixelRect> run_;
};

/// Pairs the items of two sequences, `before` and `now` items long, in the order both keep, by the
/// keys `before_key(i)` and `now_key(j)` give: the runs alike at both ends, and between them each item
/// of `now` with the first item of `before` of its key past the one paired last. Tells `gone(i)` of
/// every item of `before` left unpaired, `came(j)` of every item of `now` left unpaired and
/// `paired(i, j)` of every pair. An item put in among the others (or left out) is thus all that goes
/// unpaired, and the pairs never cross, so what the paired items draw keeps its order.
template <class BeforeKey, class NowKey, class Gone, class Came, class Paired>
void pair_in_order(size_t before, size_t now, BeforeKey before_key, NowKey now_key,
                   std::vector<std::pair<uint64_t, size_t>>& sorted, Gone gone, Came came, Paired paired) {
  size_t head = 0;
  for (; head < before && head < now && before_key(head) == now_key(head); ++head) paired(head, head);
  size_t tail = 0;
  // The limits keep the tail from taking items the head has already paired, as would otherwise
  // happen with repeated keys.
  while (tail < before - head && tail < now - head &&
         before_key(before - 1 - tail) == now_key(now - 1 - tail))
    ++tail;
  const size_t before_end = before - tail, now_end = now - tail;
  sorted.clear();
  // When every item of `now` is already paired, there is nothing to look up, and what is left of
  // `before` is reported gone without sorting.
  if (head < now_end) {
    for (size_t i = head; i < before_end; ++i) sorted.emplace_back(before_key(i), i);
  }
  std::sort(sorted.begin(), sorted.end());
  size_t next = head;  // the first item of `before` not yet paired or left
  for (size_t j = head; j < now_end; ++j) {
    const uint64_t key = now_key(j);
    // Entries sort by key and then by index, so this finds the first item of that key at or after
    // `next`. Take before = A B C D E and now = A X D B E: A and E pair at the ends, X came, D
    // pairs and leaves B and C gone, and the later B came anew because its old place has been
    // passed.
    const auto found = std::lower_bound(sorted.begin(), sorted.end(), std::pair{key, next});
    if (found == sorted.end() || found->first != key) {
      came(j);
      continue;
    }
    for (; next < found->second; ++next) gone(next);
    paired(next, j);
    ++next;
  }
  for (; next < before_end; ++next) gone(next);
  for (size_t k = 0; k < tail; ++k) paired(before_end + k, now_end + k);
}

/// Adds the bounds of the triangles that differ between two commands of the same window, texture and
/// clip rectangle, old and new.
void add_changed_triangles(std::vector<PixelRect>& rects, const DrawnCommand& before,
                           const std::vector<DrawnTriangle>& before_triangles, const DrawnCommand& now,
                           const std::vector<DrawnTriangle>& now_triangles, DamageScratch& scratch) {
  const DrawnTriangle* a = before_triangles.data() + before.first_triangle;
  const DrawnTriangle* b = now_triangles.data() + now.first_triangle;
  Runs runs(rects, now.clip);
  if (before.shape == now.shape && before.triangle_count == now.triangle_count) {
    // Drawn alike: what differs at a place is what changed there.
    for (size_t i = 0; i < now.triangle_count; ++i) {
      if (a[i].look == b[i].look) continue;
      // A triangle that moved damages both the place it left, which must be cleared, and the place
      // it now covers. Moved from x 10..20 to 15..25, it gives 9..26.
      runs.add(around(std::min(a[i].x0, b[i].x0), std::min(a[i].y0, b[i].y0), std::max(a[i].x1, b[i].x1),
                      std::max(a[i].y1, b[i].y1)));
    }
    return;
  }
  // Triangles were added, removed or wired differently, so places no longer correspond and looks
  // are paired instead. A look covers position, texture coordinates and colour, so a paired
  // triangle needs no repaint.
  pair_in_order(
      before.triangle_count, now.triangle_count, [&](size_t i) { return a[i].look; },
      [&](size_t j) { return b[j].look; }, scratch.sorted, [&](size_t i) { runs.add(a[i]); },
      [&](size_t j) { runs.add(b[j]); }, [](size_t, size_t) {});
}

}  // namespace

// Works on the recorded frames alone and makes no GL call. `rects` is overwritten: it comes out
// empty when nothing changed, and otherwise holds rectangles that do not overlap. Commands without
// a partner damage their whole box; paired ones are narrowed down to their changed triangles where
// possible.
void damaged_rects(const std::vector<DrawnCommand>& before,
                   const std::vector<DrawnTriangle>& before_triangles, const std::vector<DrawnCommand>& now,
                   const std::vector<DrawnTriangle>& now_triangles,
                   const std::vector<void*>& changed_textures, int width, int height,
                   std::vector<PixelRect>& rects, DamageScratch& scratch) {
  const PixelRect whole{0, 0, width, height};
  rects.clear();
  const auto changed = [&](void* texture) {
    return std::find(changed_textures.begin(), changed_textures.end(), texture) != changed_textures.end();
  };
  // The commands are paired first; the triangles of each pair then reuse the room for their own.
  std::vector<std::pair<size_t, size_t>>& pairs = scratch.pairs;
  pairs.clear();
  pair_in_order(
      before.size(), now.size(), [&](size_t i) { return before[i].key; },
      [&](size_t j) { return now[j].key; }, scratch.sorted,
      [&](size_t i) { add_damage(rects, intersection(before[i].box, whole)); },
      [&](size_t j) { add_damage(rects, intersection(now[j].box, whole)); },
      [&](size_t i, size_t j) { pairs.emplace_back(i, j); });
  for (const auto& [i, j] : pairs) {
    const DrawnCommand& a = before[i];
    const DrawnCommand& b = now[j];
    // The signature covers the texture's id but not its pixels, so a command whose texture was
    // refilled must be repainted even if its triangles are the same.
    if (a.signature == b.signature && !changed(b.texture)) continue;
    // Triangle by triangle comparison holds only under one texture and one clip rectangle. Keys
    // are hashes, so the values themselves are compared here.
    if (changed(b.texture) || a.texture != b.texture || a.clip != b.clip) {
      add_damage(rects, intersection(a.box, whole));
      add_damage(rects, intersection(b.box, whole));
    } else {
      add_changed_triangles(rects, a, before_triangles, b, now_triangles, scratch);
    }
  }
  if (rects.size() > kMaxDamagedRects) {
    PixelRect all = rects.front();
    for (const PixelRect& r : rects) all = bounds(all, r);
    rects.assign(1, all);
  }
  int64_t area = 0;
  for (PixelRect& r : rects) {
    // Changed triangles were cut only to their command's clip rectangle, which can reach past the
    // window.
    r = intersection(r, whole);
    area += r.area();
  }
  // The rectangles do not overlap, so the sum counts no pixel twice. In an 800 by 600 window
  // (480000 pixels), 240000 damaged pixels are still drawn in part and one more makes the frame
  // whole.
  if (static_cast<double>(area) > kWholeDamageShare * static_cast<double>(whole.area()))
    rects.assign(1, whole);
}

GlPainter::GlPainter() : book_(std::make_shared<Texture::Book>()) {
  const GLuint vs = compile(GL_VERTEX_SHADER, kVertexShader);
  const GLuint fs = compile(GL_FRAGMENT_SHADER, kFragmentShader);
  if (vs && fs) {
    program_ = glCreateProgram();
    glAttachShader(program_, vs);
    glAttachShader(program_, fs);
    glLinkProgram(program_);
    GLint linked = 0;
    glGetProgramiv(program_, GL_LINK_STATUS, &linked);
    if (!linked) {
      glDeleteProgram(program_);
      program_ = 0;
    }
  }
  // A shader attached to a program is only marked for deletion and goes with the program, so this
  // is right after a successful link as well.
  if (vs) glDeleteShader(vs);
  if (fs) glDeleteShader(fs);
  // Without a program no buffers are made, and render() only clears.
  if (!program_) return;
  loc_projection_ = glGetUniformLocation(program_, "projection");
  loc_texture_ = glGetUniformLocation(program_, "sampler");

  glGenVertexArrays(1, &vao_);
  glGenBuffers(1, &vbo_);
  glGenBuffers(1, &ebo_);
  glBindVertexArray(vao_);
  // The order matters: glVertexAttribPointer records the array buffer bound at that moment, and
  // the element buffer binding belongs to the bound vertex array.
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo_);
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert),
                        reinterpret_cast<void*>(offsetof(ImDrawVert, pos)));
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert),
                        reinterpret_cast<void*>(offsetof(ImDrawVert, uv)));
  // Colours are four bytes; GL_TRUE scales 0..255 to 0..1 for the shader.
  glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(ImDrawVert),
                        reinterpret_cast<void*>(offsetof(ImDrawVert, col)));
  glBindVertexArray(0);
}

GlPainter::~GlPainter() {
  // Set before anything is deleted, so that handles dropped from now on queue nothing.
  book_->painter_alive = false;
  delete_pending();
  if (font_texture_) glDeleteTextures(1, &font_texture_);
  if (kept_colour_) glDeleteRenderbuffers(1, &kept_colour_);
  if (kept_fbo_) glDeleteFramebuffers(1, &kept_fbo_);
  if (ebo_) glDeleteBuffers(1, &ebo_);
  if (vbo_) glDeleteBuffers(1, &vbo_);
  if (vao_) glDeleteVertexArrays(1, &vao_);
  if (program_) glDeleteProgram(program_);
}

namespace {

// Leaves the new texture bound, which create_texture_from_rows() relies on for its upload.
unsigned new_texture(TextureOptions options) {
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  const GLint filter = options.linear ? GL_LINEAR : GL_NEAREST;
  const GLint wrap = options.repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
  // Has to be set: GL's default minifying filter expects mipmaps, and a texture without them would
  // count as incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  return name;
}

// Rows must be whole pixels apart, since GL takes the row length in pixels. The last row may end
// at its last pixel: width 10, height 3 and 64 bytes per row need 64 * 2 + 40 = 168 bytes, not
// 192. The 64-bit arithmetic keeps large sizes from wrapping.
bool rows_fit(uint32_t width, uint32_t height, size_t bytes, uint32_t bytes_per_row) {
  if (bytes_per_row % 4 != 0 || bytes_per_row < static_cast<uint64_t>(width) * 4) return false;
  if (height == 0) return true;
  return bytes >= static_cast<uint64_t>(bytes_per_row) * (height - 1) + static_cast<uint64_t>(width) * 4;
}

}  // namespace

TextureHandle GlPainter::create_texture(const RgbaImage& image, TextureOptions options) {
  std::vector<uint8_t> premultiplied(image.pixels.size());
  for (size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
    const unsigned a = image.pixels[i + 3];
    for (size_t c = 0; c < 3; ++c) {
      // Adding 127 rounds to the nearest value: 200 at alpha 128 gives (25600 + 127) / 255 = 100.
      // The blending in draw_lists() expects colours in this premultiplied form.
      premultiplied[i + c] = static_cast<uint8_t>((image.pixels[i + c] * a + 127) / 255);
    }
    premultiplied[i + 3] = static_cast<uint8_t>(a);
  }
  return create_texture_from_rows(image.width, image.height, premultiplied, image.width * 4, options);
}

TextureHandle GlPainter::create_texture_from_rows(uint32_t width, uint32_t height,
                                                  std::span<const uint8_t> rows, uint32_t bytes_per_row,
                                                  TextureOptions options) {
  // If the rows do not fit, the texture is still made at the asked size, but with undefined
  // contents, and the caller gets a handle all the same.
  const bool fits = rows_fit(width, height, rows.size(), bytes_per_row);
  const GLuint name = new_texture(options);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, fits ? static_cast<GLint>(bytes_per_row / 4) : 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0,
               GL_RGBA, GL_UNSIGNED_BYTE, fits ? rows.data() : nullptr);
  // The row length is context state that later uploads read too. set_font_atlas() does not set it
  // and counts on it being 0.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  ++book_->live;
  // A new texture may take the name of one deleted since the last frame.
  changed_textures_.push_back(reinterpret_cast<void*>(static_cast<uintptr_t>(name)));
  return TextureHandle(new Texture(book_, name, width, height));
}

bool GlPainter::update_texture(const Texture& texture, std::span<const uint8_t> rows,
                               uint32_t bytes_per_row) {
  // Rows that do not fit leave the texture as it was and mark nothing as changed.
  if (!rows_fit(texture.width_, texture.height_, rows.size(), bytes_per_row)) return false;
  glBindTexture(GL_TEXTURE_2D, texture.gl_name_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(bytes_per_row / 4));
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(texture.width_),
                  static_cast<GLsizei>(texture.height_), GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  changed_textures_.push_back(texture.id());
  return true;
}

// `alpha` must hold at least width * height bytes, rows packed without gaps. May be called again
// with a new atlas: the GL name is reused.
void GlPainter::set_font_atlas(std::span<const uint8_t> alpha, int width, int height) {
  if (!font_texture_) glGenTextures(1, &font_texture_);
  glBindTexture(GL_TEXTURE_2D, font_texture_);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // One coverage byte serves all four channels: white glyphs in premultiplied form.
  const GLint swizzle[] = {GL_RED, GL_RED, GL_RED, GL_RED};
  glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
  // With GL's default alignment of 4, rows of 510 bytes would be read as if they were 512 apart.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, alpha.data());
  // The atlas keeps its id whatever it contains, so no signature shows the change; this flag makes
  // the next frame whole.
  atlas_changed_ = true;
}

// A marker rather than a GL name, so it stays the same whether or not an atlas has been uploaded.
// draw_lists() replaces it with the real texture.
void* GlPainter::font_atlas_id() { return reinterpret_cast<void*>(~uintptr_t{0}); }

// Reads whichever framebuffer is bound. render() leaves the window's bound, so call this after it
// and before the buffers are swapped.
RgbaImage GlPainter::read_pixels(int width, int height) const {
  RgbaImage image;
  image.width = static_cast<uint32_t>(width);
  image.height = static_cast<uint32_t>(height);
  image.pixels.resize(static_cast<size_t>(width) * height * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
  // GL rows run bottom to top.
  const size_t stride = static_cast<size_t>(width) * 4;
  std::vector<uint8_t> row(stride);
  // Swaps rows from the outside in; with an odd height the middle row stays put: of 5 rows, 0 and
  // 4 change places, then 1 and 3.
  for (int y = 0; y < height / 2; ++y) {
    uint8_t* a = &image.pixels[y * stride];
    uint8_t* b = &image.pixels[(height - 1 - y) * stride];
    std::copy(a, a + stride, row.data());
    std::copy(b, b + stride, a);
    std::copy(row.data(), row.data() + stride, b);
  }
  return image;
}

size_t GlPainter::live_textures() const { return book_->live; }

unsigned GlPainter::take_gl_error() {
  const GLenum now = glGetError();
  // An error noted by render() is older than what GL reports now, so it wins. The loop below
  // clears any further error flags, so that the next call reports only new errors.
  const unsigned first = first_error_ ? first_error_ : now;
  first_error_ = 0;
  while (glGetError() != GL_NO_ERROR) {
  }
  return first;
}

void GlPainter::delete_pending() {
  if (!book_->to_delete.empty()) {
    glDeleteTextures(static_cast<GLsizei>(book_->to_delete.size()), book_->to_delete.data());
    book_->to_delete.clear();
  }
}

// Returns true when the storage was made anew: its contents are then undefined and the frame must
// be drawn whole.
bool GlPainter::fit_kept_picture(int width, int height) {
  if (kept_fbo_ && width == kept_width_ && height == kept_height_) return false;
  if (!kept_fbo_) {
    glGenFramebuffers(1, &kept_fbo_);
    glGenRenderbuffers(1, &kept_colour_);
  }
  glBindRenderbuffer(GL_RENDERBUFFER, kept_colour_);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
  glBindFramebuffer(GL_FRAMEBUFFER, kept_fbo_);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, kept_colour_);
  kept_ok_ = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // Recorded even when the framebuffer is incomplete, so a refused size is not tried again on
  // every frame but only after the size changes.
  kept_width_ = width;
  kept_height_ = height;
  return true;
}

void GlPainter::render(const ImDrawData& data, int fb_width, int fb_height, const float clear[4]) {
  delete_pending();
  if (!program_ || fb_width <= 0 || fb_height <= 0) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, std::max(fb_width, 0), std::max(fb_height, 0));
    glDisable(GL_SCISSOR_TEST);
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    return;
  }
  drawing_.clear();
  drawing_triangles_.clear();
  for (int n = 0; n < data.CmdListsCount; ++n) {
    const ImDrawList& list = *data.CmdLists[n];
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      // Callbacks draw no triangles of their own here and get no entry. draw_lists() must skip
      // them in the same way to stay in step with this list.
      if (!cmd.UserCallback)
        drawing_.push_back(describe(list, cmd, data, drawing_triangles_, vertex_scratch_));
    }
  }
  const bool fresh = fit_kept_picture(fb_width, fb_height);
  const bool same_clear = std::equal(clear, clear + 4, kept_clear_);
  // Without room for the kept picture (a size the driver refuses), every frame goes whole to the window.
  if (fresh || !kept_ok_ || atlas_changed_ || !same_clear) {
    damaged_.assign(1, PixelRect{0, 0, fb_width, fb_height});
  } else {
    damaged_rects(drawn_, drawn_triangles_, drawing_, drawing_triangles_, changed_textures_, fb_width,
                  fb_height, damaged_, scratch_);
  }
  const std::vector<PixelRect>& rects = damaged_;
  const bool whole = rects.size() == 1 && rects[0] == PixelRect{0, 0, fb_width, fb_height};
  std::copy(clear, clear + 4, kept_clear_);
  atlas_changed_ = false;
  changed_textures_.clear();
  // Has to come after the comparison and before draw_lists(), which reads drawn_ as the present
  // frame. Swapping also lets the old vectors' memory serve the next frame.
  std::swap(drawn_, drawing_);
  std::swap(drawn_triangles_, drawing_triangles_);

  glBindFramebuffer(GL_FRAMEBUFFER, kept_ok_ ? kept_fbo_ : 0);
  glViewport(0, 0, fb_width, fb_height);
  glClearColor(clear[0], clear[1], clear[2], clear[3]);
  glEnable(GL_SCISSOR_TEST);
  for (const PixelRect& r : rects) {
    // GL counts rows from the bottom: in a framebuffer 600 high, rows 100..150 from the top begin
    // at 600 - 150 = 450 and are 50 high.
    glScissor(r.x0, fb_height - r.y1, r.x1 - r.x0, r.y1 - r.y0);
    glClear(GL_COLOR_BUFFER_BIT);
    drawn_pixels_ += static_cast<uint64_t>(r.area());
  }
  // With nothing damaged no list is drawn and no draw list callback runs, but the kept picture is
  // still copied to the window.
  if (!rects.empty()) draw_lists(data, fb_height, rects, whole);

  // The kept picture goes to the window whole: what a swap leaves in the window's back buffer is not
  // defined.
  glDisable(GL_SCISSOR_TEST);
  if (kept_ok_) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, kept_fbo_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, fb_width, fb_height, 0, 0, fb_width, fb_height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (!first_error_) first_error_ = glGetError();
}

void GlPainter::draw_lists(const ImDrawData& data, int fb_height, const std::vector<PixelRect>& rects,
                           bool whole) {
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  // The source colour is already multiplied by its alpha, so it is added as it is.
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  glUseProgram(program_);
  glUniform1i(loc_texture_, 0);
  glActiveTexture(GL_TEXTURE0);

  const float l = data.DisplayPos.x, r = data.DisplayPos.x + data.DisplaySize.x;
  const float t = data.DisplayPos.y, b = data.DisplayPos.y + data.DisplaySize.y;
  // Column by column, as GL expects. It maps the left edge to -1 and the right to 1, and the top
  // to 1 and the bottom to -1, since the toolkit's y runs downwards.
  const float projection[16] = {
      2.0f / (r - l),    0, 0, 0, 0, 2.0f / (t - b), 0, 0, 0, 0, -1, 0, (r + l) / (l - r),
      (t + b) / (b - t), 0, 1};
  glUniformMatrix4fv(loc_projection_, 1, GL_FALSE, projection);
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo_);

  // Runs on across all lists and moves only for commands that are not callbacks, matching the
  // order in which render() filled the list.
  size_t command = 0;
  for (int n = 0; n < data.CmdListsCount; ++n) {
    const ImDrawList* list = data.CmdLists[n];
    // A frame drawn whole draws each command once, with the list's own indices. Drawn again in part, a
    // command is drawn into each damaged rectangle it reaches with just those of its triangles that reach
    // into it, so that the driver handles no more of a large panel than what is damaged of it.
    draws_.clear();
    part_indices_.clear();
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback) {
        // Kept among the draws so that a callback still runs between the commands around it.
        draws_.push_back({&cmd, {}, 0, 0});
        continue;
      }
      const DrawnCommand& drawn = drawn_[command++];
      if (whole) {
        const PixelRect on = intersection(drawn.clip, rects.front());
        if (on.area() > 0) draws_.push_back({&cmd, on, cmd.IdxOffset, cmd.ElemCount});
        continue;
      }
      const ImDrawIdx* idx = list->IdxBuffer.Data + cmd.IdxOffset;
      for (const PixelRect& region : rects) {
        const PixelRect on = intersection(drawn.clip, region);
        if (on.area() == 0 || !overlap(drawn.box, region)) continue;
        const size_t first = part_indices_.size();
        for (size_t k = 0; k < drawn.triangle_count; ++k) {
          const DrawnTriangle& tri = drawn_triangles_[drawn.first_triangle + k];
          // The same widened box as in the damage search, so a triangle that only brushes the
          // rectangle with its edge is drawn too. One that reaches several rectangles is copied
          // for each, and the scissor keeps every copy within its own.
          if (!overlap(around(tri.x0, tri.y0, tri.x1, tri.y1), on)) continue;
          part_indices_.insert(part_indices_.end(), idx + 3 * k, idx + 3 * k + 3);
        }
        if (part_indices_.size() > first) draws_.push_back({&cmd, on, first, part_indices_.size() - first});
      }
    }
    bool uploaded = false;
    for (const Draw& draw : draws_) {
      const ImDrawCmd& cmd = *draw.cmd;
      if (cmd.UserCallback) {
        if (cmd.UserCallback != ImDrawCallback_ResetRenderState) cmd.UserCallback(list, &cmd);
        continue;
      }
      // Done at the first real draw, so a list with nothing to draw uploads nothing. The vertices
      // always go up whole, because the picked indices still refer to the list's own numbering.
      if (!uploaded) {
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(list->VtxBuffer.Size * sizeof(ImDrawVert)),
                     list->VtxBuffer.Data, GL_STREAM_DRAW);
        const ImDrawIdx* indices = whole ? list->IdxBuffer.Data : part_indices_.data();
        const size_t count = whole ? static_cast<size_t>(list->IdxBuffer.Size) : part_indices_.size();
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(count * sizeof(ImDrawIdx)), indices,
                     GL_STREAM_DRAW);
        uploaded = true;
      }
      const PixelRect& on = draw.on;
      glScissor(on.x0, fb_height - on.y1, on.x1 - on.x0, on.y1 - on.y0);
      void* const id = cmd.GetTexID();
      glBindTexture(GL_TEXTURE_2D, id == font_atlas_id()
                                       ? font_texture_
                                       : static_cast<GLuint>(reinterpret_cast<uintptr_t>(id)));
      // draw.first counts indices, hence the conversion to bytes. The vertex offset is added by
      // GL, which lets 16-bit indices reach vertices beyond the first 65536.
      glDrawElementsBaseVertex(GL_TRIANGLES, static_cast<GLsizei>(draw.count),
                               sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                               reinterpret_cast<void*>(draw.first * sizeof(ImDrawIdx)),
                               static_cast<GLint>(cmd.VtxOffset));
    }
  }
  glBindVertexArray(0);
}

}  // namespace qlr
