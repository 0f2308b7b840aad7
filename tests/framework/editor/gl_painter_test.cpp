// Textures from rows that are premultiplied already and padded, created and replaced in place; frames
// drawn again only where they changed, to the same picture as a frame drawn whole.

#include <gtest/gtest.h>
// gtest first: the X headers define None as a macro.
#include "framework/editor/gl_painter.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>

#include <memory>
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

/// A frame of commands made of quads (two triangles each), as the painter would describe it.
struct Frame {
  std::vector<DrawnCommand> commands;
  std::vector<DrawnTriangle> triangles;
  struct Quad {
    float x0, y0, x1, y1;
    uint64_t colour;
  };
  Frame& command(std::vector<Quad> quads, void* texture = nullptr) {
    DrawnCommand c;
    c.texture = texture;
    c.clip = {0, 0, 200, 100};
    c.shape = quads.size() + reinterpret_cast<uintptr_t>(texture);
    c.first_triangle = triangles.size();
    c.box = {1000, 1000, -1000, -1000};
    for (const Quad& q : quads) {
      const uint64_t look =
          q.colour * 1000003 + static_cast<uint64_t>(q.x0) * 1009 + static_cast<uint64_t>(q.y0);
      for (int half = 0; half < 2; ++half) {
        triangles.push_back({q.x0, q.y0, q.x1, q.y1, look + half});
        c.signature = c.signature * 31 + look + half;
      }
      c.box = {std::min(c.box.x0, static_cast<int>(q.x0) - 1), std::min(c.box.y0, static_cast<int>(q.y0) - 1),
               std::max(c.box.x1, static_cast<int>(q.x1) + 1),
               std::max(c.box.y1, static_cast<int>(q.y1) + 1)};
    }
    c.triangle_count = triangles.size() - c.first_triangle;
    commands.push_back(c);
    return *this;
  }
};

// A panel's background, a small lamp inside the same command (the toolkit batches them), a dust grain
// far from it, and a textured picture of its own.
TEST(DamagedRects, OnlyWhatChangedIsDrawnAgain) {
  int picture = 0;
  const auto frame = [&](Frame::Quad lamp, Frame::Quad grain, Frame::Quad panel = {0, 0, 100, 100, 1}) {
    return Frame{}
        .command({panel, lamp, {30, 30, 40, 40, 3}, grain})
        .command({{120, 10, 180, 90, 4}}, &picture);
  };
  const Frame::Quad lamp{10, 10, 20, 20, 2}, grain{80, 80, 84, 84, 5};
  const Frame before = frame(lamp, grain);
  const struct {
    const char* what;
    Frame now;
    std::vector<void*> changed;
    std::vector<PixelRect> want;
  } cases[] = {
      {"nothing changed", frame(lamp, grain), {}, {}},
      {"the lamp glows brighter: only the lamp", frame({10, 10, 20, 20, 9}, grain), {}, {{9, 9, 21, 21}}},
      {"the grain drifts: where it was and where it is",
       frame(lamp, {82, 80, 86, 84, 5}),
       {},
       {{79, 79, 87, 85}}},
      {"both: two rectangles",
       frame({10, 10, 20, 20, 9}, {82, 80, 86, 84, 5}),
       {},
       {{9, 9, 21, 21}, {79, 79, 87, 85}}},
      {"the picture got new contents", frame(lamp, grain), {&picture}, {{119, 9, 181, 91}}},
      {"other commands: the whole frame", Frame{}.command({lamp}), {}, {{0, 0, 200, 100}}},
      {"more than half the frame: the whole of it",
       frame(lamp, grain, {0, 0, 100, 100, 8}),
       {},
       {{0, 0, 200, 100}}},
  };
  std::vector<PixelRect> rects = {{1, 2, 3, 4}};  // what a frame before left there
  for (const auto& c : cases) {
    damaged_rects(before.commands, before.triangles, c.now.commands, c.now.triangles, c.changed, 200, 100,
                  rects);
    EXPECT_EQ(rects, c.want) << c.what;
  }
}

// Two frames of draw lists made by hand: the second moves one square. The painter draws only around
// it, and the window shows what a painter drawing the second frame whole shows.
TEST(GlPainter, AFrameDrawnAgainWhereItChangedShowsWhatAWholeFrameShows) {
  if (!testing::XDisplay::get().usable()) GTEST_SKIP() << "no X display";
  constexpr int kSize = 96;
  platform::WindowOptions options;
  options.width = kSize;
  options.height = kSize;
  auto window = platform::X11Window::open(options);
  ASSERT_TRUE(window) << window.error();
  GlPainter painter;
  ASSERT_TRUE(painter.ok());
  RgbaImage white{1, 1, {255, 255, 255, 255}};
  const TextureHandle plain = painter.create_texture(white, TextureOptions{});
  ImDrawListSharedData shared;
  const auto frame = [&](float square_x) {
    auto list = std::make_unique<ImDrawList>(&shared);
    list->_ResetForNewFrame();
    list->PushClipRect(ImVec2(0, 0), ImVec2(kSize, kSize));
    list->PushTextureID(plain->id());
    list->AddRectFilled(ImVec2(4, 4), ImVec2(40, 90), IM_COL32(200, 30, 30, 255));
    list->AddRectFilled(ImVec2(square_x, 50), ImVec2(square_x + 20, 70), IM_COL32(20, 40, 220, 255));
    list->AddLine(ImVec2(0, 10), ImVec2(kSize, 12), IM_COL32(255, 255, 0, 128), 1.5f);
    return list;
  };
  const auto render = [&](GlPainter& p, ImDrawList& list) {
    ImDrawList* lists[] = {&list};
    ImDrawData data;
    data.Valid = true;
    data.CmdLists = lists;
    data.CmdListsCount = 1;
    data.TotalVtxCount = list.VtxBuffer.Size;
    data.TotalIdxCount = list.IdxBuffer.Size;
    data.DisplayPos = ImVec2(0, 0);
    data.DisplaySize = ImVec2(kSize, kSize);
    data.FramebufferScale = ImVec2(1, 1);
    const float clear[4] = {0, 0, 0, 1};
    p.render(data, kSize, kSize, clear);
    return p.read_pixels(kSize, kSize);
  };
  auto first = frame(50);
  render(painter, *first);
  const uint64_t whole = painter.drawn_pixels();
  EXPECT_EQ(whole, static_cast<uint64_t>(kSize * kSize));
  auto second = frame(56);
  const RgbaImage partly = render(painter, *second);
  const uint64_t again = painter.drawn_pixels() - whole;
  EXPECT_GT(again, 0u);
  EXPECT_LT(again, whole / 4) << "only around the square that moved";
  render(painter, *second);
  EXPECT_EQ(painter.drawn_pixels() - whole - again, 0u) << "an unchanged frame draws nothing";

  GlPainter fresh;
  const TextureHandle fresh_plain = fresh.create_texture(white, TextureOptions{});
  auto same = frame(56);
  same->CmdBuffer.back().TextureId = fresh_plain->id();
  for (ImDrawCmd& cmd : same->CmdBuffer) cmd.TextureId = fresh_plain->id();
  const RgbaImage drawn_whole = render(fresh, *same);
  EXPECT_EQ(partly.pixels, drawn_whole.pixels);
  EXPECT_EQ(painter.take_gl_error(), 0u);
}

}  // namespace
}  // namespace qlr
