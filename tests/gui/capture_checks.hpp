#pragma once
// What the window tests of the editor check in a capture: a pixel, a premultiplied colour blended over
// an opaque one, and colours compared within a tolerance. (Writing a capture out: screenshot.hpp.)

#include <gtest/gtest.h>

#include <cstdio>

#include "framework/editor/gl_painter.hpp"
#include "gui/screenshot.hpp"
#include "gui/widgets/theme_palette.hpp"

namespace qlr::testing_capture {

inline Rgba8 pixel(const RgbaImage& image, int x, int y) {
  const uint8_t* p = &image.pixels[(static_cast<size_t>(y) * image.width + static_cast<size_t>(x)) * 4];
  return {p[0], p[1], p[2], 255};
}

/// A premultiplied colour painted over an opaque one.
inline Rgba8 over(Rgba8 src, Rgba8 dst) {
  auto ch = [&](uint8_t s, uint8_t d) { return static_cast<uint8_t>(s + (d * (255 - src.a) + 127) / 255); };
  return {ch(src.r, dst.r), ch(src.g, dst.g), ch(src.b, dst.b), 255};
}

inline ::testing::AssertionResult near(Rgba8 got, Rgba8 want, const char* where, int tolerance = 2) {
  auto diff = [](uint8_t a, uint8_t b) { return a > b ? a - b : b - a; };
  if (diff(got.r, want.r) <= tolerance && diff(got.g, want.g) <= tolerance && diff(got.b, want.b) <= tolerance) {
    return ::testing::AssertionSuccess();
  }
  char text[160];
  std::snprintf(text, sizeof text, "%s: got %02x%02x%02x, want %02x%02x%02x", where, got.r, got.g, got.b, want.r,
                want.g, want.b);
  return ::testing::AssertionFailure() << text;
}

}  // namespace qlr::testing_capture
