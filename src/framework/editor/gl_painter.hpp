#pragma once
// Draws the GUI toolkit's draw lists with OpenGL 3.3 in premultiplied alpha: every vertex colour and
// every texel is premultiplied (the editor's colours are given that way), and the blend is
// ONE, ONE_MINUS_SRC_ALPHA. Textures handed in with straight alpha are premultiplied on upload.
//
// Textures are owned by handles (TextureHandle); dropping the last handle queues the GL texture for
// deletion at the next frame, when the context is current. Handles that outlive the painter do nothing
// when dropped: the GL context took their textures with it.
//
// The painter keeps the window's picture in a framebuffer of its own and redraws only what changed:
// each draw command of a frame is known by a key (the window that drew it, its texture and clip
// rectangle), a signature (its vertices, indices, clip rectangle and texture) and the box it covers.
// The commands of a frame are paired with those of the frame before in the order both keep, by their
// keys; a command left unpaired (a tooltip that appeared, a window that went away) marks its box as
// damaged, and a paired one whose signature differs marks the bounds of the triangles that changed
// (its whole old and new boxes when its texture got new contents). The triangles of two paired
// commands are compared one by one when they are drawn alike, else paired in order as the commands
// are, so that a highlight drawn in among them damages only its own bounds. Only the damaged
// rectangles are cleared and drawn again (every triangle that reaches into one, clipped to it) before
// the kept picture goes to the window. A new size or a new font atlas is drawn whole, as is a frame
// damaged over more than half its pixels.

#include <imgui.h>

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace qlr {

/// A rectangle of framebuffer pixels, rows counted from the top; x1 and y1 are past its end.
struct PixelRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int64_t area() const { return x1 > x0 && y1 > y0 ? int64_t{x1 - x0} * (y1 - y0) : 0; }
  bool operator==(const PixelRect&) const = default;
};

/// A triangle of a frame as the painter compares it: its bounds in framebuffer pixels and a signature
/// of everything its vertices carry.
struct DrawnTriangle {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  uint64_t look = 0;
};

/// What the painter knows of one draw command of a frame.
struct DrawnCommand {
  uint64_t key = 0;        ///< of the window that drew it, its texture and clip rectangle
  uint64_t signature = 0;  ///< of its vertices, indices, clip rectangle and texture
  uint64_t shape = 0;      ///< of its indices, clip rectangle and texture alone
  void* texture = nullptr;
  PixelRect clip;  ///< its clip rectangle
  PixelRect box;   ///< what it can cover: its vertices' bounds within its clip rectangle
  size_t first_triangle = 0, triangle_count = 0;  ///< its triangles, in the frame's list of them
};

/// Room the comparison of two frames keeps from one frame to the next.
struct DamageScratch {
  std::vector<std::pair<uint64_t, size_t>> sorted;
  std::vector<std::pair<size_t, size_t>> pairs;
};

/// The rectangles of a `width` x `height` framebuffer to draw again when `now` follows `before`, into
/// `rects` (whose room is kept, as is `scratch`'s, so a steady frame allocates nothing): none when
/// nothing changed. Commands are paired by their keys in the order both frames keep; a paired command
/// of the same shape is compared triangle by triangle, so that what moves inside it is all that is
/// drawn, and one of another shape has its triangles paired in order; `changed_textures` got new
/// contents since `before` was drawn.
void damaged_rects(const std::vector<DrawnCommand>& before,
                   const std::vector<DrawnTriangle>& before_triangles, const std::vector<DrawnCommand>& now,
                   const std::vector<DrawnTriangle>& now_triangles,
                   const std::vector<void*>& changed_textures, int width, int height,
                   std::vector<PixelRect>& rects, DamageScratch& scratch);

/// A decoded image, 8-bit RGBA with straight alpha, rows top to bottom.
struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4 bytes
};

struct TextureOptions {
  bool linear = true;   // linear magnification and minification (no mipmaps)
  bool repeat = false;  // repeating wrap in both directions, else clamp to edge
};

/// A GPU texture kept alive by its handles.
class Texture {
 public:
  ~Texture();
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;
  /// The id the toolkit's draw commands carry.
  void* id() const;
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }

 private:
  friend class GlPainter;
  struct Book;
  Texture(std::shared_ptr<Book> book, unsigned gl_name, uint32_t w, uint32_t h)
      : book_(std::move(book)), gl_name_(gl_name), width_(w), height_(h) {}
  std::shared_ptr<Book> book_;
  unsigned gl_name_;
  uint32_t width_, height_;
};

using TextureHandle = std::shared_ptr<Texture>;

class GlPainter {
 public:
  /// Builds the shader and buffers; the window's GL context must be current.
  GlPainter();
  ~GlPainter();
  GlPainter(const GlPainter&) = delete;
  GlPainter& operator=(const GlPainter&) = delete;

  bool ok() const { return program_ != 0; }
  /// Uploads a straight-alpha image as a premultiplied texture.
  TextureHandle create_texture(const RgbaImage& image, TextureOptions options);
  /// Uploads rows that are premultiplied already, each `bytes_per_row` bytes apart (a multiple of 4,
  /// at least width × 4), as they are.
  TextureHandle create_texture_from_rows(uint32_t width, uint32_t height, std::span<const uint8_t> rows,
                                         uint32_t bytes_per_row, TextureOptions options);
  /// Replaces a texture's whole contents in place from premultiplied rows of the texture's size;
  /// false, changing nothing, when `rows` is too short or the stride does not fit.
  bool update_texture(const Texture& texture, std::span<const uint8_t> rows, uint32_t bytes_per_row);
  /// Replaces the font atlas texture (one byte of coverage per texel).
  void set_font_atlas(std::span<const uint8_t> alpha, int width, int height);
  /// The id under which draw commands name the font atlas: the same in every painter, each binding its
  /// own texture for it, so that one atlas serves windows with different GL contexts.
  static void* font_atlas_id();
  /// Clears to the colour and draws the frame (only where it differs from the one before); pixel size
  /// of the framebuffer.
  void render(const ImDrawData& data, int fb_width, int fb_height, const float clear_rgba[4]);
  /// Pixels drawn so far, by the frames whole and by the damaged rectangles.
  uint64_t drawn_pixels() const { return drawn_pixels_; }
  /// The rectangles the last render cleared and drew again: the whole framebuffer when it drew all of
  /// it, none when nothing changed.
  const std::vector<PixelRect>& damage() const { return damaged_; }
  /// The framebuffer's pixels after a render, top row first.
  RgbaImage read_pixels(int width, int height) const;
  /// Textures currently alive (their handles not yet all dropped), the font atlas excluded.
  size_t live_textures() const;
  /// The first GL error raised since the previous call (0 = none).
  unsigned take_gl_error();

 private:
  void delete_pending();
  /// Makes the kept picture's framebuffer the size of the window's; true when it is new (nothing kept).
  bool fit_kept_picture(int width, int height);
  void draw_lists(const ImDrawData& data, int fb_height, const std::vector<PixelRect>& rects, bool whole);
  std::shared_ptr<Texture::Book> book_;
  unsigned kept_fbo_ = 0, kept_colour_ = 0;
  int kept_width_ = 0, kept_height_ = 0;
  bool kept_ok_ = false;  // the kept picture's framebuffer is complete
  bool atlas_changed_ = true;
  float kept_clear_[4] = {-1, -1, -1, -1};
  std::vector<DrawnCommand> drawn_, drawing_;
  std::vector<DrawnTriangle> drawn_triangles_, drawing_triangles_;
  std::vector<DrawnTriangle> vertex_scratch_;  // a command's vertices: position and signature
  std::vector<void*> changed_textures_;
  std::vector<PixelRect> damaged_;
  DamageScratch scratch_;
  /// A draw of a list: a command (or its callback) into a rectangle, with `count` indices from `first`.
  struct Draw {
    const ImDrawCmd* cmd;
    PixelRect on;
    size_t first, count;
  };
  std::vector<Draw> draws_;
  std::vector<ImDrawIdx> part_indices_;  // the triangles of a list that reach into the damaged rectangles
  uint64_t drawn_pixels_ = 0;
  unsigned program_ = 0, vao_ = 0, vbo_ = 0, ebo_ = 0, font_texture_ = 0;
  int loc_projection_ = -1, loc_texture_ = -1;
  unsigned first_error_ = 0;
};

}  // namespace qlr
