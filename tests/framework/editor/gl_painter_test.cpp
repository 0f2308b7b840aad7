// Textures from rows that are premultiplied already and padded, created and replaced in place.

#include <gtest/gtest.h>
// gtest first: the X headers define None as a macro.
#include "framework/editor/gl_painter.hpp"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>

#include <vector>

#include "platform/x11/x11_window.hpp"
#include "platform/x11/x_display.hpp"

namespace qlr {
namespace {

std::vector<uint8_t> texels(const Texture& t) {
  std::vector<uint8_t> out(static_cast<size_t>(t.width()) * t.height() * 4);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(reinterpret_cast<uintptr_t>(t.id())));
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  return out;
}

TEST(GlPainter, PaddedPremultipliedRowsAreTakenAsTheyAre) {
  if (!testing::XDisplay::get().usable()) GTEST_SKIP() << "no X display";
  platform::WindowOptions options;
  options.width = 64;
  options.height = 64;
  auto window = platform::X11Window::open(options);
  ASSERT_TRUE(window) << window.error();
  GlPainter painter;
  ASSERT_TRUE(painter.ok());

  // Two rows of two pixels, 16 bytes apart; the padding must not show.
  const std::vector<uint8_t> first = {200, 100, 50, 128, 1, 2, 3, 4, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE,
                                      10,  20,  30, 40,  5, 6, 7, 8};
  TextureHandle t = painter.create_texture_from_rows(2, 2, first, 16, TextureOptions{});
  ASSERT_TRUE(t);
  EXPECT_EQ(texels(*t), (std::vector<uint8_t>{200, 100, 50, 128, 1, 2, 3, 4, 10, 20, 30, 40, 5, 6, 7, 8}));

  std::vector<uint8_t> second(24, 0x77);
  second[0] = 9;
  EXPECT_TRUE(painter.update_texture(*t, second, 16));
  EXPECT_EQ(texels(*t)[0], 9);
  EXPECT_EQ(texels(*t)[8], 0x77);

  EXPECT_FALSE(painter.update_texture(*t, std::vector<uint8_t>(20, 1), 16)) << "too short for two rows";
  EXPECT_FALSE(painter.update_texture(*t, second, 6)) << "a stride shorter than a row";
  EXPECT_EQ(texels(*t)[0], 9);
  EXPECT_EQ(painter.take_gl_error(), 0u);
}

}  // namespace
}  // namespace qlr
