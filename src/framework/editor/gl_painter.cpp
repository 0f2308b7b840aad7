#include "framework/editor/gl_painter.hpp"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <imgui.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace qlr {

// What the painter and its textures share: textures to delete at the next frame, and whether the
// painter (with its GL context) still exists.
struct Texture::Book {
  std::vector<unsigned> to_delete;
  size_t live = 0;
  bool painter_alive = true;
};

Texture::~Texture() {
  if (book_->painter_alive) {
    book_->to_delete.push_back(gl_name_);
    --book_->live;
  }
}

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

}  // namespace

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
  if (vs) glDeleteShader(vs);
  if (fs) glDeleteShader(fs);
  if (!program_) return;
  loc_projection_ = glGetUniformLocation(program_, "projection");
  loc_texture_ = glGetUniformLocation(program_, "sampler");

  glGenVertexArrays(1, &vao_);
  glGenBuffers(1, &vbo_);
  glGenBuffers(1, &ebo_);
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo_);
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert),
                        reinterpret_cast<void*>(offsetof(ImDrawVert, pos)));
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert),
                        reinterpret_cast<void*>(offsetof(ImDrawVert, uv)));
  glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(ImDrawVert),
                        reinterpret_cast<void*>(offsetof(ImDrawVert, col)));
  glBindVertexArray(0);
}

GlPainter::~GlPainter() {
  book_->painter_alive = false;
  delete_pending();
  if (font_texture_) glDeleteTextures(1, &font_texture_);
  if (ebo_) glDeleteBuffers(1, &ebo_);
  if (vbo_) glDeleteBuffers(1, &vbo_);
  if (vao_) glDeleteVertexArrays(1, &vao_);
  if (program_) glDeleteProgram(program_);
}

namespace {

unsigned new_texture(TextureOptions options) {
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  const GLint filter = options.linear ? GL_LINEAR : GL_NEAREST;
  const GLint wrap = options.repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  return name;
}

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
      premultiplied[i + c] = static_cast<uint8_t>((image.pixels[i + c] * a + 127) / 255);
    }
    premultiplied[i + 3] = static_cast<uint8_t>(a);
  }
  return create_texture_from_rows(image.width, image.height, premultiplied, image.width * 4, options);
}

TextureHandle GlPainter::create_texture_from_rows(uint32_t width, uint32_t height, std::span<const uint8_t> rows,
                                                  uint32_t bytes_per_row, TextureOptions options) {
  const bool fits = rows_fit(width, height, rows.size(), bytes_per_row);
  const GLuint name = new_texture(options);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, fits ? static_cast<GLint>(bytes_per_row / 4) : 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, GL_RGBA,
               GL_UNSIGNED_BYTE, fits ? rows.data() : nullptr);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  ++book_->live;
  return TextureHandle(new Texture(book_, name, width, height));
}

bool GlPainter::update_texture(const Texture& texture, std::span<const uint8_t> rows, uint32_t bytes_per_row) {
  if (!rows_fit(texture.width_, texture.height_, rows.size(), bytes_per_row)) return false;
  glBindTexture(GL_TEXTURE_2D, texture.gl_name_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(bytes_per_row / 4));
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(texture.width_), static_cast<GLsizei>(texture.height_),
                  GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  return true;
}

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
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, alpha.data());
}

void* GlPainter::font_atlas_id() { return reinterpret_cast<void*>(~uintptr_t{0}); }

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

void GlPainter::render(const ImDrawData& data, int fb_width, int fb_height, const float clear[4]) {
  delete_pending();
  glViewport(0, 0, fb_width, fb_height);
  glDisable(GL_SCISSOR_TEST);
  glClearColor(clear[0], clear[1], clear[2], clear[3]);
  glClear(GL_COLOR_BUFFER_BIT);
  if (!program_ || fb_width <= 0 || fb_height <= 0) return;

  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_SCISSOR_TEST);
  glUseProgram(program_);
  glUniform1i(loc_texture_, 0);
  glActiveTexture(GL_TEXTURE0);

  const float scale_x = data.FramebufferScale.x, scale_y = data.FramebufferScale.y;
  const float l = data.DisplayPos.x, r = data.DisplayPos.x + data.DisplaySize.x;
  const float t = data.DisplayPos.y, b = data.DisplayPos.y + data.DisplaySize.y;
  const float projection[16] = {2.0f / (r - l), 0, 0, 0, 0, 2.0f / (t - b), 0, 0, 0, 0, -1, 0,
                                (r + l) / (l - r), (t + b) / (b - t), 0, 1};
  glUniformMatrix4fv(loc_projection_, 1, GL_FALSE, projection);
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo_);

  for (int n = 0; n < data.CmdListsCount; ++n) {
    const ImDrawList* list = data.CmdLists[n];
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(list->VtxBuffer.Size * sizeof(ImDrawVert)),
                 list->VtxBuffer.Data, GL_STREAM_DRAW);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(list->IdxBuffer.Size * sizeof(ImDrawIdx)),
                 list->IdxBuffer.Data, GL_STREAM_DRAW);
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback) {
        if (cmd.UserCallback != ImDrawCallback_ResetRenderState) cmd.UserCallback(list, &cmd);
        continue;
      }
      const float x0 = (cmd.ClipRect.x - l) * scale_x, y0 = (cmd.ClipRect.y - t) * scale_y;
      const float x1 = (cmd.ClipRect.z - l) * scale_x, y1 = (cmd.ClipRect.w - t) * scale_y;
      if (x1 <= x0 || y1 <= y0) continue;
      glScissor(static_cast<GLint>(x0), static_cast<GLint>(static_cast<float>(fb_height) - y1),
                static_cast<GLsizei>(x1 - x0), static_cast<GLsizei>(y1 - y0));
      void* const id = cmd.GetTexID();
      glBindTexture(GL_TEXTURE_2D, id == font_atlas_id()
                                       ? font_texture_
                                       : static_cast<GLuint>(reinterpret_cast<uintptr_t>(id)));
      glDrawElementsBaseVertex(GL_TRIANGLES, static_cast<GLsizei>(cmd.ElemCount),
                               sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                               reinterpret_cast<void*>(cmd.IdxOffset * sizeof(ImDrawIdx)),
                               static_cast<GLint>(cmd.VtxOffset));
    }
  }
  glBindVertexArray(0);
  glDisable(GL_SCISSOR_TEST);
  if (!first_error_) first_error_ = glGetError();
}

}  // namespace qlr
