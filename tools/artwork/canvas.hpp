#pragma once
// Small raster helpers for the artwork generator: a float RGBA canvas with straight alpha, "over"
// compositing of shapes given by their signed distance, a value-noise source, PNG output and text
// set in a TrueType face.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace art {

struct Colour {
  float r = 0, g = 0, b = 0, a = 1;
};

inline Colour rgb(int r, int g, int b, float a = 1.0f) { return {r / 255.0f, g / 255.0f, b / 255.0f, a}; }
inline Colour mix(Colour x, Colour y, float t) {
  return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
}
inline Colour scaled(Colour c, float k) { return {c.r * k, c.g * k, c.b * k, c.a}; }
inline float clamp01(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }
/// Coverage of a pixel by a shape whose signed distance (negative inside) at the pixel centre is d.
inline float coverage(float d) { return clamp01(0.5f - d); }
inline float smoothstep(float a, float b, float x) {
  const float t = clamp01((x - a) / (b - a));
  return t * t * (3 - 2 * t);
}

class Canvas {
 public:
  /// A canvas of the given size, fully transparent.
  Canvas(int w, int h) : w_(w), h_(h), px_(static_cast<size_t>(w) * h, Colour{0, 0, 0, 0}) {}
  int width() const { return w_; }
  int height() const { return h_; }
  Colour& at(int x, int y) { return px_[static_cast<size_t>(y) * w_ + x]; }
  /// Composites colour over the pixel with the given coverage.
  void blend(int x, int y, Colour c, float cover) {
    const float a = clamp01(c.a * cover);
    if (a <= 0) return;
    Colour& d = at(x, y);
    const float out_a = a + d.a * (1 - a);
    if (out_a <= 0) return;
    d.r = (c.r * a + d.r * d.a * (1 - a)) / out_a;
    d.g = (c.g * a + d.g * d.a * (1 - a)) / out_a;
    d.b = (c.b * a + d.b * d.a * (1 - a)) / out_a;
    d.a = out_a;
  }
  /// Writes the canvas as an 8-bit PNG, RGBA or (alpha dropped) RGB.
  bool write_png(const std::string& path, bool with_alpha) const;
  /// Writes several canvases of one size stacked top to bottom as one PNG strip.
  static bool write_strip(const std::string& path, const std::vector<Canvas>& frames);

 private:
  int w_, h_;
  std::vector<Colour> px_;
};

/// Repeatable pseudo-random numbers.
class Random {
 public:
  explicit Random(uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint64_t next() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 7;
    s_ ^= s_ << 17;
    return s_;
  }
  float uniform() { return static_cast<float>(next() >> 40) / static_cast<float>(1ull << 24); }

 private:
  uint64_t s_;
};

/// A text mask: coverage 0..1 per pixel of text set in a face at a pixel size.
struct TextMask {
  int width = 0, height = 0;
  std::vector<float> cover;
};
TextMask render_text(const std::string& font_path, const std::string& text, int pixel_size, float tracking);

}  // namespace art
