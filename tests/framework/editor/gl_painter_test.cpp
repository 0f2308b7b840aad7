// Textures from rows that are premultiplied already and padded, created and replaced in place; frames
// drawn again only where they changed, to the same picture as a frame drawn whole.

#include <gtest/gtest.h>
// gtest first: the X headers define None as a macro.
#include <imgui.h>
#include <imgui_internal.h>

#include "framework/editor/gl_painter.hpp"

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
  const std::vector<uint8_t> first = {200,  100,  50,   128,  1,  2,  3,  4,  0xEE, 0xEE, 0xEE, 0xEE,
                                      0xEE, 0xEE, 0xEE, 0xEE, 10, 20, 30, 40, 5,    6,    7,    8};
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

/// A frame of commands made of quads (two triangles each), as the painter would describe it; `window`
/// stands for the window that drew a command.
struct Frame {
  std::vector<DrawnCommand> commands;
  std::vector<DrawnTriangle> triangles;
  struct Quad {
    float x0, y0, x1, y1;
    uint64_t colour;
  };
  Frame& command(std::vector<Quad> quads, void* texture = nullptr, uint64_t window = 0) {
    DrawnCommand c;
    c.texture = texture;
    c.clip = {0, 0, 200, 100};
    c.key = window * 7919 + reinterpret_cast<uintptr_t>(texture);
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
// far from it, and a textured picture of its own; then what a pointer and its tooltips do to them.
TEST(DamagedRects, OnlyWhatChangedIsDrawnAgain) {
  int picture = 0;
  const Frame::Quad panel{0, 0, 100, 100, 1}, lamp{10, 10, 20, 20, 2}, knob{30, 30, 40, 40, 3},
      grain{80, 80, 84, 84, 5}, photo{120, 10, 180, 90, 4};
  const auto frame = [&](Frame::Quad lamp, Frame::Quad grain, Frame::Quad panel = {0, 0, 100, 100, 1}) {
    return Frame{}.command({panel, lamp, knob, grain}).command({photo}, &picture);
  };
  const Frame before = frame(lamp, grain);
  // A hovered knob gets a ring drawn in with it; a tooltip is a window of its own on top.
  const Frame::Quad ring{29, 29, 41, 41, 6}, tip{150, 60, 190, 75, 7};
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
      {"a ring drawn in among the panel's quads: only the ring",
       Frame{}.command({panel, lamp, ring, knob, grain}).command({photo}, &picture),
       {},
       {{28, 28, 42, 42}}},
      {"the ring, and the grain drifting behind it: both alone",
       Frame{}.command({panel, lamp, ring, knob, {82, 80, 86, 84, 5}}).command({photo}, &picture),
       {},
       {{28, 28, 42, 42}, {79, 79, 87, 85}}},
      {"a tooltip comes up: only the tooltip",
       frame(lamp, grain).command({tip}, nullptr, 2),
       {},
       {{149, 59, 191, 76}}},
      {"the picture's window goes away: where it was",
       Frame{}.command({panel, lamp, knob, grain}),
       {},
       {{119, 9, 181, 91}}},
      {"nothing alike: the whole frame",
       Frame{}.command({{0, 0, 200, 100, 8}}, nullptr, 3),
       {},
       {{0, 0, 200, 100}}},
      {"more than half the frame: the whole of it",
       frame(lamp, grain, {0, 0, 100, 100, 8}),
       {},
       {{0, 0, 200, 100}}},
  };
  std::vector<PixelRect> rects = {{1, 2, 3, 4}};  // what a frame before left there
  DamageScratch scratch;
  for (const auto& c : cases) {
    damaged_rects(before.commands, before.triangles, c.now.commands, c.now.triangles, c.changed, 200, 100,
                  rects, scratch);
    EXPECT_EQ(rects, c.want) << c.what;
  }
}

/// A window and a painter in it, and frames of draw lists made by hand in plain colours.
class PaintedFrames : public ::testing::Test {
 protected:
  static constexpr int kSize = 96;

  void SetUp() override {
    if (!testing::XDisplay::get().usable()) GTEST_SKIP() << "no X display";
    platform::WindowOptions options;
    options.width = kSize;
    options.height = kSize;
    auto opened = platform::X11Window::open(options);
    ASSERT_TRUE(opened) << opened.error();
    window_ = std::move(*opened);
    painter_ = std::make_unique<GlPainter>();
    ASSERT_TRUE(painter_->ok());
    plain_ = painter_->create_texture(RgbaImage{1, 1, {255, 255, 255, 255}}, TextureOptions{});
  }

  /// An empty draw list of the window so named, clipped to the framebuffer.
  std::unique_ptr<ImDrawList> list(const char* window) {
    auto list = std::make_unique<ImDrawList>(&shared_);
    list->_ResetForNewFrame();
    list->_OwnerName = window;
    list->PushClipRect(ImVec2(0, 0), ImVec2(kSize, kSize));
    list->PushTextureID(plain_->id());
    return list;
  }

  RgbaImage render(GlPainter& painter, std::vector<ImDrawList*> lists) {
    ImDrawData data;
    data.Valid = true;
    data.CmdLists = lists.data();
    data.CmdListsCount = static_cast<int>(lists.size());
    for (const ImDrawList* l : lists) {
      data.TotalVtxCount += l->VtxBuffer.Size;
      data.TotalIdxCount += l->IdxBuffer.Size;
    }
    data.DisplayPos = ImVec2(0, 0);
    data.DisplaySize = ImVec2(kSize, kSize);
    data.FramebufferScale = ImVec2(1, 1);
    const float clear[4] = {0, 0, 0, 1};
    painter.render(data, kSize, kSize, clear);
    return painter.read_pixels(kSize, kSize);
  }

  /// What a painter that has drawn nothing before shows of the lists.
  RgbaImage drawn_whole(std::vector<ImDrawList*> lists) {
    GlPainter fresh;
    return render(fresh, std::move(lists));
  }

  std::unique_ptr<platform::X11Window> window_;
  std::unique_ptr<GlPainter> painter_;
  TextureHandle plain_;
  ImDrawListSharedData shared_;
};

// The second frame moves one square: the painter draws only around it, and the window shows what a
// painter drawing the second frame whole shows.
TEST_F(PaintedFrames, AFrameDrawnAgainWhereItChangedShowsWhatAWholeFrameShows) {
  const auto frame = [&](float square_x) {
    auto l = list("panel");
    l->AddRectFilled(ImVec2(4, 4), ImVec2(40, 90), IM_COL32(200, 30, 30, 255));
    l->AddRectFilled(ImVec2(square_x, 50), ImVec2(square_x + 20, 70), IM_COL32(20, 40, 220, 255));
    l->AddLine(ImVec2(0, 10), ImVec2(kSize, 12), IM_COL32(255, 255, 0, 128), 1.5f);
    return l;
  };
  auto first = frame(50);
  render(*painter_, {first.get()});
  const uint64_t whole = painter_->drawn_pixels();
  EXPECT_EQ(whole, static_cast<uint64_t>(kSize * kSize));
  auto second = frame(56);
  const RgbaImage partly = render(*painter_, {second.get()});
  const uint64_t again = painter_->drawn_pixels() - whole;
  EXPECT_GT(again, 0u);
  EXPECT_LT(again, whole / 4) << "only around the square that moved";
  render(*painter_, {second.get()});
  EXPECT_EQ(painter_->drawn_pixels() - whole - again, 0u) << "an unchanged frame draws nothing";
  EXPECT_TRUE(painter_->damage().empty());
  EXPECT_EQ(partly.pixels, drawn_whole({second.get()}).pixels);
  EXPECT_EQ(painter_->take_gl_error(), 0u);
}

// The pointer comes onto a button, which lights up and gets a ring drawn in among the panel's shapes,
// and a tooltip window comes up; then the pointer leaves. Each frame draws again only within the
// button and the tooltip, to the picture of the frame drawn whole.
TEST_F(PaintedFrames, AHoverAndItsTooltipDrawOnlyWhereTheyAre) {
  constexpr float kButton[4] = {38, 20, 58, 36}, kTip[4] = {40, 60, 80, 76};
  const auto panel = [&](bool hovered) {
    auto l = list("panel");
    l->AddRectFilled(ImVec2(4, 4), ImVec2(92, 92), IM_COL32(60, 60, 60, 255));
    for (float x : {10.0f, kButton[0], 66.0f}) {
      const bool lit = hovered && x == kButton[0];
      l->AddRectFilled(ImVec2(x, kButton[1]), ImVec2(x + 20, kButton[3]),
                       lit ? IM_COL32(90, 140, 220, 255) : IM_COL32(30, 30, 90, 255));
      if (lit)
        l->AddRect(ImVec2(x, kButton[1]), ImVec2(x + 20, kButton[3]), IM_COL32(250, 250, 250, 255), 0, 0, 2);
    }
    l->AddLine(ImVec2(0, 50), ImVec2(kSize, 52), IM_COL32(255, 255, 0, 128), 1.5f);
    return l;
  };
  auto tooltip = list("tooltip");
  tooltip->AddRectFilled(ImVec2(kTip[0], kTip[1]), ImVec2(kTip[2], kTip[3]), IM_COL32(20, 20, 20, 230));
  tooltip->AddRect(ImVec2(kTip[0], kTip[1]), ImVec2(kTip[2], kTip[3]), IM_COL32(200, 200, 200, 255));
  const auto within = [](const PixelRect& r, const float(&b)[4]) {
    return r.x0 >= b[0] - 2 && r.y0 >= b[1] - 2 && r.x1 <= b[2] + 2 && r.y1 <= b[3] + 2;
  };
  const auto damage_stays_put = [&] {
    for (const PixelRect& r : painter_->damage()) {
      EXPECT_TRUE(within(r, kButton) || within(r, kTip))
          << "damaged " << r.x0 << "," << r.y0 << " to " << r.x1 << "," << r.y1;
    }
  };

  auto away = panel(false);
  const RgbaImage unlit = render(*painter_, {away.get()});
  auto on = panel(true);
  const RgbaImage lit = render(*painter_, {on.get(), tooltip.get()});
  EXPECT_FALSE(painter_->damage().empty());
  damage_stays_put();
  EXPECT_EQ(lit.pixels, drawn_whole({on.get(), tooltip.get()}).pixels);

  auto left = panel(false);
  const RgbaImage again = render(*painter_, {left.get()});
  EXPECT_FALSE(painter_->damage().empty());
  damage_stays_put();
  EXPECT_EQ(again.pixels, unlit.pixels);
  EXPECT_EQ(painter_->take_gl_error(), 0u);
}

}  // namespace
}  // namespace qlr
