// Draws the editor's artwork: the two knob film strips, brushed metal, the two canvas frames, four
// screw heads and the brand images. Usage: qlr_artwork <output folder> <Cinzel font file>
//
// Everything is drawn from distance functions with analytic edge coverage, in the palette's golds,
// bronzes and lacquer blacks, lit from the upper left. The output is repeatable: fixed seeds only.

#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "canvas.hpp"
#include "gui/canvas/frame_window.hpp"

namespace {

using art::Canvas;
using art::Colour;
using art::coverage;
using art::rgb;

constexpr float kPi = 3.14159265358979f;

const Colour kGold = rgb(0xc9, 0xa5, 0x5a);
const Colour kBrightGold = rgb(0xf0, 0xd4, 0x93);
const Colour kBronze = rgb(0x7c, 0x65, 0x38);
const Colour kLacquer = rgb(0x0a, 0x08, 0x06);
const Colour kLacquerRaised = rgb(0x19, 0x14, 0x0c);

float ring_distance(float r, float inner, float outer) { return std::fmax(r - outer, inner - r); }

float segment_distance(float px, float py, float ax, float ay, float bx, float by) {
  const float vx = bx - ax, vy = by - ay, wx = px - ax, wy = py - ay;
  const float t = art::clamp01((wx * vx + wy * vy) / (vx * vx + vy * vy));
  return std::hypot(wx - vx * t, wy - vy * t);
}

float rounded_rect_distance(float px, float py, float cx, float cy, float hw, float hh, float radius) {
  const float qx = std::fabs(px - cx) - hw + radius, qy = std::fabs(py - cy) - hh + radius;
  return std::hypot(std::fmax(qx, 0.0f), std::fmax(qy, 0.0f)) + std::fmin(std::fmax(qx, qy), 0.0f) - radius;
}

/// Metal lit from the upper left: the base colour brightened or darkened by a light term in -1..1.
Colour lit(Colour base, float light) {
  if (light >= 0) return art::mix(base, kBrightGold, light * 0.85f);
  return art::mix(base, kLacquer, -light * 0.9f);
}

// ---- knob ---------------------------------------------------------------------------------------------

struct KnobStyle {
  Colour cap;       // the brushed cap's base colour
  Colour pointer;   // the indicator line
  Colour skirt;     // the knurled skirt
};

Canvas knob_frame(const KnobStyle& style, float turn /* 0..1 */) {
  constexpr int kSize = 400;
  constexpr float c = 200.0f;
  Canvas img(kSize, kSize);
  const float angle = (-135.0f + 270.0f * turn) * kPi / 180.0f;  // clockwise from straight up
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const float px = x + 0.5f - c, py = y + 0.5f - c;
      const float r = std::hypot(px, py);
      const float phi = std::atan2(px, -py);  // clockwise from up, like the pointer

      // Soft drop shadow below the knob.
      const float shadow_r = std::hypot(px, py - 7.0f);
      img.blend(x, y, rgb(0, 0, 0, 0.55f), art::smoothstep(190.0f, 160.0f, shadow_r));

      // Lacquered bezel with its engraved scale.
      if (r < 182) {
        const float top_light = -py / 182.0f * 0.25f;
        img.blend(x, y, lit(kLacquerRaised, top_light), coverage(ring_distance(r, 146.0f, 180.0f)));
        for (float edge : {179.0f, 148.0f}) {
          img.blend(x, y, kBronze, coverage(std::fabs(r - edge) - 0.8f));
        }
        // 41 ticks over the 270° of travel, every fifth one long and bright.
        const float rel = phi * 180.0f / kPi + 135.0f;  // 0 at the start of travel
        const float step = 270.0f / 40.0f;
        const float k = std::round(rel / step);
        if (k >= 0 && k <= 40) {
          const float tick_angle = (k * step - 135.0f) * kPi / 180.0f;
          const bool major = static_cast<int>(k) % 5 == 0;
          const float inner = major ? 154.0f : 160.0f;
          const float d = segment_distance(px, py, std::sin(tick_angle) * inner, -std::cos(tick_angle) * inner,
                                           std::sin(tick_angle) * 174.0f, -std::cos(tick_angle) * 174.0f);
          img.blend(x, y, major ? kBrightGold : kGold, coverage(d - (major ? 1.8f : 1.1f)));
        }
      }

      // Knurled skirt turning with the knob.
      if (r < 146) {
        const float knurl = std::cos((phi - angle) * 90.0f);
        const float shade = 0.35f * knurl - py / 146.0f * 0.35f;
        img.blend(x, y, lit(style.skirt, shade), coverage(ring_distance(r, 112.0f, 142.0f)));
        img.blend(x, y, rgb(0, 0, 0, 0.6f), coverage(std::fabs(r - 142.0f) - 0.7f));
      }

      // The cap: concentric brushing, a bow-tie highlight and a bevelled rim.
      if (r < 114) {
        const float brush = std::sin(r * 2.9f) * 0.04f + std::sin(r * 7.3f + 1.3f) * 0.03f +
                            std::sin(r * 17.0f + 0.4f) * 0.02f;
        const float light_dir = -0.78f;  // the light comes from the upper left
        const float highlight = std::pow(std::fabs(std::cos(phi - light_dir)), 6.0f) * 0.55f;
        const float rim = art::smoothstep(100.0f, 112.0f, r) * (-(px + py) / (r + 1e-3f)) * 0.45f;
        const float shade = brush + highlight - 0.25f + rim;
        img.blend(x, y, lit(style.cap, shade), coverage(r - 110.0f));
        img.blend(x, y, rgb(0, 0, 0, 0.7f), coverage(std::fabs(r - 110.5f) - 0.8f));
      }

      // The pointer: an engraved groove with a bright inlay.
      const float sx = std::sin(angle), sy = -std::cos(angle);
      const float groove = segment_distance(px, py, sx * 34.0f, sy * 34.0f, sx * 102.0f, sy * 102.0f);
      img.blend(x, y, rgb(0, 0, 0, 0.75f), coverage(groove - 6.5f));
      img.blend(x, y, style.pointer, coverage(groove - 4.0f));
      const float shine = segment_distance(px + 1.2f, py + 1.2f, sx * 36.0f, sy * 36.0f, sx * 100.0f, sy * 100.0f);
      img.blend(x, y, rgb(255, 248, 225, 0.55f), coverage(shine - 1.2f));
    }
  }
  return img;
}

bool knob_strip(const std::string& path, const KnobStyle& style) {
  constexpr int kFrames = 80;
  std::vector<Canvas> frames(kFrames, Canvas(1, 1));
  std::vector<std::thread> workers;
  const unsigned threads = 2;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = static_cast<int>(t); i < kFrames; i += static_cast<int>(threads)) {
        frames[i] = knob_frame(style, static_cast<float>(i) / (kFrames - 1));
      }
    });
  }
  for (auto& w : workers) w.join();
  return Canvas::write_strip(path, frames);
}

// ---- brushed metal -----------------------------------------------------------------------------------

bool brushed_metal(const std::string& path) {
  constexpr int kSize = 512;
  Canvas img(kSize, kSize);
  art::Random random(7);
  std::vector<float> row_amp(kSize), row_freq_phase(kSize * 6);
  for (int y = 0; y < kSize; ++y) {
    row_amp[y] = 0.5f + random.uniform();
    for (int k = 0; k < 6; ++k) row_freq_phase[y * 6 + k] = random.uniform() * 2 * kPi;
  }
  const int freqs[6] = {1, 3, 7, 13, 29, 61};
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      float v = 0;
      for (int k = 0; k < 6; ++k) {
        // Whole periods across the width keep the texture seamless when it repeats.
        v += std::sin(2 * kPi * freqs[k] * x / kSize + row_freq_phase[y * 6 + k]) / (1.0f + k * 0.6f);
      }
      v *= 0.025f * row_amp[y];
      const float grain = (static_cast<float>((x * 73856093u ^ y * 19349663u) % 1000u) / 1000.0f - 0.5f) * 0.03f;
      const float g = 0.52f + v + grain;
      img.at(x, y) = {g * 1.02f, g, g * 0.95f, 1.0f};
    }
  }
  return img.write_png(path, false);
}

// ---- canvas frames -----------------------------------------------------------------------------------

/// A gold band profile across its width t in 0..1: raised in the middle, engraved lines near the edges.
Colour band_colour(float t, float light) {
  const float bevel = std::sin(t * kPi);
  float shade = (bevel - 0.55f) * 0.7f + light * 0.35f;
  const float lines = std::fmin(std::fabs(t - 0.16f), std::fabs(t - 0.84f));
  if (lines < 0.025f) shade -= 0.55f;
  return lit(kGold, shade);
}

void rosette(Canvas& img, float cx, float cy, float radius) {
  for (int y = static_cast<int>(cy - radius - 2); y <= static_cast<int>(cy + radius + 2); ++y) {
    for (int x = static_cast<int>(cx - radius - 2); x <= static_cast<int>(cx + radius + 2); ++x) {
      if (x < 0 || y < 0 || x >= img.width() || y >= img.height()) continue;
      const float px = x + 0.5f - cx, py = y + 0.5f - cy;
      const float r = std::hypot(px, py), phi = std::atan2(py, px);
      const float petal = radius * (0.72f + 0.28f * std::fabs(std::cos(phi * 4.0f)));
      img.blend(x, y, kLacquer, coverage(r - radius - 1.5f));
      img.blend(x, y, lit(kGold, (-(px + py) / (radius * 1.4f)) * 0.6f + 0.1f), coverage(r - petal));
      img.blend(x, y, lit(kBronze, -0.3f), coverage(std::fabs(r - petal * 0.55f) - 1.0f));
      img.blend(x, y, lit(kBrightGold, 0.3f), coverage(r - radius * 0.22f));
    }
  }
}

/// The cymatics frame: a gold band with corner rosettes around the opening where the canvas puts the
/// plate, a soft shadow around the band, and nothing else, so the image's own edges never show
/// however the canvas crops it.
bool frame_rect(const std::string& path, int w, int h) {
  Canvas img(w, h);
  const qlr::canvas::FrameWindow& win = qlr::canvas::kFrameWindow;
  const float x0 = win.left * w, x1 = win.right * w, y0 = win.top * h, y1 = win.bottom * h;
  const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
  const float in_hw = (x1 - x0) / 2, in_hh = (y1 - y0) / 2;
  constexpr float kBand = 54;
  constexpr float kShadow = 36;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const float px = x + 0.5f, py = y + 0.5f;
      const float d_out = rounded_rect_distance(px, py, cx, cy, in_hw + kBand, in_hh + kBand, 34);
      const float d_in = rounded_rect_distance(px, py, cx, cy, in_hw, in_hh, 14);
      // Shadow outside the band; the opening itself stays clear.
      img.blend(x, y, rgb(0, 0, 0, 0.55f), art::smoothstep(kShadow, 0.0f, d_out) * coverage(-d_in));
      const float band = std::fmax(d_out, -d_in);
      if (band < 1.0f) {
        const float t = art::clamp01(-d_out / kBand);
        const float light = -((px - cx) / w + (py - cy) / h);
        img.blend(x, y, band_colour(t, light), coverage(band));
      }
      if (d_in < 12.0f && d_in > -1.0f) {
        img.blend(x, y, rgb(0, 0, 0, 0.65f), art::smoothstep(12.0f, 0.0f, d_in) * coverage(-d_in));
      }
      img.blend(x, y, lit(kBronze, -0.4f), coverage(std::fabs(d_in) - 1.0f));
    }
  }
  const float corner_hw = in_hw + kBand / 2, corner_hh = in_hh + kBand / 2;
  for (float sx : {-1.0f, 1.0f}) {
    for (float sy : {-1.0f, 1.0f}) rosette(img, cx + sx * corner_hw, cy + sy * corner_hh, 24);
  }
  return img.write_png(path, true);
}

// The round bezel of the Lissajous world. The editor draws this image over a square 1.45 times the
// stage's side, centred 3.5 and 6 points right of and below the stage's centre, so the ring takes the
// middle of the image: its outer edge (shadow included) 0.49 of the stage's side from its centre, and its
// centre up and left by what those points come to on a stage of 500 (the ring frames the stage and
// stays inside the canvas).
constexpr float kBezelDrawnSide = 1.45f;

bool frame_round(const std::string& path, int w, int h) {
  Canvas img(w, h);
  const float px_per_stage = static_cast<float>(w) / kBezelDrawnSide;
  const float cx = w / 2.0f - 3.5f * px_per_stage / 500.0f, cy = h / 2.0f - 6.0f * px_per_stage / 500.0f;
  const float outer = 0.49f * px_per_stage - 12, inner = outer - 52;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const float px = x + 0.5f - cx, py = y + 0.5f - cy;
      const float r = std::hypot(px, py);
      // Shadow outside the band; the opening stays clear.
      img.blend(x, y, rgb(0, 0, 0, 0.5f), art::smoothstep(outer + 12, outer, r) * coverage(inner - r));
      const float band = ring_distance(r, inner, outer);
      if (band < 1.0f) {
        const float t = art::clamp01((outer - r) / (outer - inner));
        img.blend(x, y, band_colour(t, -(px + py) / (2 * outer)), coverage(band));
        // A graticule of 72 engraved ticks, every sixth one long.
        const float phi = std::atan2(py, px);
        const float k = std::round(phi / (2 * kPi / 72));
        const float a = k * 2 * kPi / 72;
        const bool major = static_cast<int>(std::fabs(k)) % 6 == 0;
        const float r0 = inner + (major ? 14 : 20), r1 = outer - (major ? 14 : 20);
        const float d = segment_distance(px, py, std::cos(a) * r0, std::sin(a) * r0, std::cos(a) * r1,
                                         std::sin(a) * r1);
        img.blend(x, y, lit(kBronze, -0.5f), coverage(d - (major ? 2.2f : 1.4f)));
      }
      if (r < inner + 1 && r > inner - 16) {
        img.blend(x, y, rgb(0, 0, 0, 0.65f), art::smoothstep(inner - 16, inner, r));
      }
    }
  }
  return img.write_png(path, true);
}

// ---- screws ------------------------------------------------------------------------------------------

bool screw(const std::string& path, int variant) {
  constexpr int kSize = 96;
  constexpr float c = 48, radius = 42;
  const float slot_angles[4] = {0.52f, 0.0f, 2.1f, 1.31f};
  Canvas img(kSize, kSize);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const float px = x + 0.5f - c, py = y + 0.5f - c;
      const float r = std::hypot(px, py);
      img.blend(x, y, rgb(0, 0, 0, 0.6f), art::smoothstep(radius + 5, radius - 2, std::hypot(px, py - 2.5f)));
      // A domed head: the normal of a sphere cap, lit from the upper left.
      const float nx = px / radius, ny = py / radius;
      const float nz = std::sqrt(std::fmax(0.0f, 1 - nx * nx - ny * ny));
      const float lx = -0.5f, ly = -0.55f, lz = 0.67f;
      const float lambert = nx * lx + ny * ly + nz * lz;
      const float spec = std::pow(std::fmax(0.0f, lambert), 18.0f);
      Colour head = lit(kBronze, (lambert - 0.55f) * 1.1f + spec * 0.9f);
      img.blend(x, y, head, coverage(r - radius));
      img.blend(x, y, rgb(0, 0, 0, 0.55f), coverage(std::fabs(r - radius + 0.5f) - 1.2f));
      // The slot (a cross on the second head).
      auto groove = [&](float a) {
        const float dx = std::cos(a) * 30, dy = std::sin(a) * 30;
        const float d = segment_distance(px, py, -dx, -dy, dx, dy);
        img.blend(x, y, rgb(8, 6, 4, 0.92f), coverage(d - 5.0f));
        const float lip = segment_distance(px - std::sin(a) * 4.6f, py + std::cos(a) * 4.6f, -dx, -dy, dx, dy);
        img.blend(x, y, rgb(240, 212, 147, 0.45f), coverage(lip - 0.9f));
      };
      groove(slot_angles[variant]);
      if (variant == 1) groove(slot_angles[variant] + kPi / 2);
    }
  }
  return img.write_png(path, true);
}

// ---- brand images ------------------------------------------------------------------------------------

// The maker's symbol, drawn on a 96-pixel grid and scaled to `size` pixels: the editor's brand mark at
// 96, the desktop's program icon at other sizes.
bool maker_symbol(const std::string& path, int size = 96) {
  constexpr float c = 48;
  const float k = static_cast<float>(size) / 96.0f;
  Canvas img(size, size);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // Distances are in grid pixels; coverage() wants them in image pixels.
      const auto coverage = [k](float d) { return art::coverage(d * k); };
      const float px = (x + 0.5f) / k - c, py = (y + 0.5f) / k - c;
      const float r = std::hypot(px, py);
      const float light = -(px + py) / 90.0f;
      img.blend(x, y, lit(kGold, light * 0.6f), coverage(ring_distance(r, 36.0f, 43.0f)));
      img.blend(x, y, lit(kBronze, -0.3f), coverage(std::fabs(r - 39.5f) - 0.6f));
      // A quill: a slanted leaf-shaped vane with its shaft, nib at the lower left.
      const float a = -0.785f;  // 45° up to the right
      const float u = px * std::cos(a) - py * std::sin(a), v = px * std::sin(a) + py * std::cos(a);
      const float vane_half = 11.0f * std::sqrt(std::fmax(0.0f, 1 - (u - 6) * (u - 6) / (26.0f * 26.0f)));
      const float vane = std::fmax(std::fmax(std::fabs(v + 0.2f * (u - 6)) - vane_half, -u - 8.0f),
                                   std::fabs(u - 6) - 25.0f);
      img.blend(x, y, lit(kBrightGold, 0.1f - v / 30.0f), coverage(vane));
      img.blend(x, y, lit(kBronze, -0.5f), coverage(std::fmax(std::fabs(v) - 0.9f, std::fabs(u - 1) - 31.0f)));
      // The nib.
      const float nib = std::fmax(std::fabs(v) - (u + 30.0f) * 0.25f, std::fmax(-u - 30.0f, u + 19.0f));
      img.blend(x, y, lit(kGold, 0.2f), coverage(nib));
    }
  }
  return img.write_png(path, true);
}

void stamp_text(Canvas& img, const art::TextMask& mask, int ox, int oy, float light_shift) {
  for (int y = 0; y < mask.height; ++y) {
    for (int x = 0; x < mask.width; ++x) {
      const int px = ox + x, py = oy + y;
      if (px < 0 || py < 0 || px >= img.width() || py >= img.height()) continue;
      const float cover = mask.cover[static_cast<size_t>(y) * mask.width + x];
      if (cover <= 0) continue;
      const float t = static_cast<float>(y) / static_cast<float>(mask.height);
      // An engraved edge: a dark copy offset down-right, then the gold face.
      if (px + 2 < img.width() && py + 2 < img.height()) img.blend(px + 2, py + 2, rgb(0, 0, 0, 0.6f), cover);
      img.blend(px, py, lit(kGold, 0.55f - t * 0.9f + light_shift), cover);
    }
  }
}

bool maker_logotype(const std::string& path, const std::string& font) {
  Canvas img(560, 193);
  int size = 112;
  art::TextMask mask = art::render_text(font, "QUILLORA", size, 8);
  while (mask.width > 520 && size > 20) mask = art::render_text(font, "QUILLORA", size -= 4, 8);
  if (mask.width == 0) return false;
  const int ox = (560 - mask.width) / 2, oy = (193 - mask.height) / 2 - 6;
  stamp_text(img, mask, ox, oy, 0);
  // Fine rules above and below with a diamond in the middle of the lower one.
  for (int y = 0; y < 193; ++y) {
    for (int x = 0; x < 560; ++x) {
      const float px = x + 0.5f, py = y + 0.5f;
      for (float ry : {14.0f, 178.0f}) {
        const float d = std::fmax(std::fabs(py - ry) - 0.9f, std::fabs(px - 280) - 250);
        img.blend(x, y, kBronze, coverage(d));
      }
      const float diamond = std::fabs(px - 280) + std::fabs(py - 178) - 7;
      img.blend(x, y, kGold, coverage(diamond));
    }
  }
  return img.write_png(path, true);
}

bool service_emblem(const std::string& path, const std::string& font) {
  Canvas img(220, 115);
  for (int y = 0; y < 115; ++y) {
    for (int x = 0; x < 220; ++x) {
      const float px = x + 0.5f, py = y + 0.5f;
      const float d = rounded_rect_distance(px, py, 110, 57.5f, 104, 51, 14);
      img.blend(x, y, lit(kLacquerRaised, -(py - 57) / 200.0f), coverage(d));
      img.blend(x, y, lit(kGold, -(py - 57) / 120.0f), coverage(std::fabs(d + 3) - 1.4f));
      // Two arrows chasing round a circle: the update sign.
      const float cx = 52, cy = 57.5f, r = std::hypot(px - cx, py - cy);
      const float phi = std::atan2(py - cy, px - cx);
      const float gap = std::fmod(phi + 2 * kPi, kPi);
      if (gap > 0.45f) img.blend(x, y, kGold, coverage(ring_distance(r, 21.0f, 27.0f)));
      for (float base : {0.0f, kPi}) {
        const float ax = cx + std::cos(base + 0.45f) * 24, ay = cy + std::sin(base + 0.45f) * 24;
        const float tx = -std::sin(base + 0.45f), ty = std::cos(base + 0.45f);
        const float qx = px - ax, qy = py - ay;
        const float along = qx * tx + qy * ty, across = qx * ty - qy * tx;
        const float head = std::fmax(std::fabs(across) - (9 + along) * 0.9f, std::fmax(along, -9 - 0.0f * across) - 0);
        img.blend(x, y, kBrightGold, coverage(std::fmax(head, -along - 9)));
      }
    }
  }
  const art::TextMask mask = art::render_text(font, "UPDATES", 21, 1);
  if (mask.width > 0) stamp_text(img, mask, 148 - mask.width / 2, (115 - mask.height) / 2, 0.1f);
  return img.write_png(path, true);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: qlr_artwork <output folder> <Cinzel font file>\n");
    return 2;
  }
  const std::string out = argv[1], font = argv[2];
  const KnobStyle gold{kGold, kBrightGold, kBronze};
  const KnobStyle lacquer{rgb(0x3a, 0x33, 0x2a), kBrightGold, kLacquerRaised};
  bool ok = true;
  ok &= knob_strip(out + "/knob_strip.png", gold);
  ok &= knob_strip(out + "/knob_strip_mb.png", lacquer);
  ok &= brushed_metal(out + "/brushed_metal.png");
  ok &= frame_rect(out + "/bordo_sfondo.png", 1483, 1425);
  ok &= frame_round(out + "/bordo_lissajous.png", 1440, 1435);
  for (int i = 0; i < 4; ++i) ok &= screw(out + "/screw_" + std::to_string(i) + ".png", i);
  ok &= maker_symbol(out + "/maker_symbol.png");
  ok &= maker_symbol(out + "/program_icon_256.png", 256);
  ok &= maker_logotype(out + "/maker_logotype.png", font);
  ok &= service_emblem(out + "/service_emblem.png", font);
  if (!ok) std::fprintf(stderr, "qlr_artwork: could not write every image to %s\n", out.c_str());
  return ok ? 0 : 1;
}
