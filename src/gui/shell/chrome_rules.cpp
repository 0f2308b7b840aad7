/*
 * Works out the numbers, palette slots, labels and lists that the editor's chrome shows, mostly
 * from plain arguments and without keeping state between calls. The margin decoration has two
 * stages: a seeded layout yields marks as data, and a painter turns them into lines and circles,
 * so equal seeds give equal pictures on every frame. The die's candidates come from a walk over
 * the preset tree with a fallback to the whole tree. The remaining functions each answer one
 * question for the tour card, the options window, the header or the side strip.
 */
#include "gui/shell/chrome_rules.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

#include "common/number_text.hpp"
#include "common/numeric.hpp"
#include "common/utf8.hpp"
#include "core/standalone_mode.hpp"
#include "files/presets/library_listing.hpp"
#include "gui/state/floating_frames.hpp"
#include "gui/widgets/theme_palette.hpp"

namespace qlr {

float meter_fraction(float level) noexcept {
  // The floor of 0.00001 is -100 dB, so a zero level never reaches the logarithm. Full scale, 1.0,
  // is 0 dB and fills 60/66 = 0.91 of the bar; 0.5 is about -6 dB and fills 0.82.
  const float db = 20.0f * std::log10(nan_max(level, 0.00001f));
  if (!std::isfinite(db)) return 0.0f;
  return safe_clamp((db + 60.0f) / 66.0f, 0.0f, 1.0f);
}

int meter_slot(float fraction, bool muted) noexcept {
  if (muted) return 14;
  // On the scale of meter_fraction, 0.85 lies near -3.9 dB, so the bar changes colour before full
  // scale.
  return fraction > 0.85f ? 11 : 7;
}

// ---- Margin inscription ----

namespace {

/// The next draw of the margin generator, in [0, 1).
float next_unit(uint32_t& s) noexcept {
  s = xorshift32(s);
  // The top 24 bits fit a float exactly, so the quotient cannot round up to 1.0; the floor() calls
  // below rely on that.
  return static_cast<float>(s >> 8) / 16777216.0f;
}

}  // namespace

// All draws come from one sequence, so adding, dropping or reordering a single draw changes every
// mark after it.
std::vector<InscriptionMark> inscription_marks(ImRect m, uint32_t seed) {
  std::vector<InscriptionMark> marks;
  // A xorshift state of zero stays zero for good, hence the replacement.
  uint32_t s = seed == 0 ? 1 : seed;
  const float cx = (m.Min.x + m.Max.x) * 0.5f;
  const float y_end = m.Max.y - 30.0f;
  float y = m.Min.y + 26.0f;
  // A margin 56 points high or less has no room between the top and bottom insets and stays empty.
  if (y_end <= y) return marks;
  const float left = m.Min.x + 5.0f, right = m.Max.x - 5.0f;
  while (y < y_end) {
    // About 13 blocks in 100 are seals. The centre sits 8 below y, so the circle's top touches y
    // and its 16 points leave 24 free before the next block. A seal begun just above y_end still
    // ends 14 points inside the margin.
    if (next_unit(s) < 0.13f) {
      marks.push_back({true, ImVec2(cx, y + 8.0f), ImVec2(cx, y + 8.0f), 0.40f});
      y += 40.0f;
      continue;
    }
    // Gives one or two rows, as the draw stays below 1.
    const int rows = static_cast<int>(std::floor(2.0f * next_unit(s))) + 1;
    for (int r = 0; r < rows; ++r) {
      const float u1 = next_unit(s);
      const float u2 = next_unit(s);
      const float strength = 0.16f + 0.18f * u1;
      // Gives 4 to 7 strokes, fewer when the row runs out of width.
      const int strokes = static_cast<int>(std::floor(4.0f * u2)) + 4;
      float x = left;
      for (int i = 0; i < strokes; ++i) {
        const float len = 2.0f + 3.5f * next_unit(s);
        const float j = (next_unit(s) - 0.5f) * 3.0f;
        if (x + len > right) break;
        // The jitter j, within 1.5 points either way, applies in full at the start and by 0.4 at
        // the end, which tilts the stroke: j = 1 starts 1 point low and ends 0.4 low.
        marks.push_back({false, ImVec2(x, y + j), ImVec2(x + len, y + 0.4f * j), strength});
        x += len + 1.0f + 1.5f * next_unit(s);
      }
      y += 5.5f;
    }
    y += 4.0f + 6.0f * next_unit(s);
  }
  return marks;
}

void margin_inscription(ImDrawList& painter, ImRect margin, uint32_t seed) {
  const Rgba8 gold = palette_colour(6);
  const ImU32 circle = linear_multiply(gold, 0.40f).packed();
  const ImU32 star = linear_multiply(gold, 0.32f).packed();
  for (const InscriptionMark& mark : inscription_marks(margin, seed)) {
    if (!mark.seal) {
      painter.AddLine(mark.a, mark.b, linear_multiply(gold, mark.strength).packed(), 0.55f);
      continue;
    }
    painter.AddCircle(mark.a, 8.0f, circle, 32, 0.5f);
    std::array<ImVec2, 6> v;
    for (int i = 0; i < 6; ++i) {
      const float angle = 2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / 6.0f;
      v[static_cast<size_t>(i)] = ImVec2(mark.a.x + 8.0f * std::cos(angle), mark.a.y + 8.0f * std::sin(angle));
    }
    // Joining every second corner draws two triangles, 0-2-4 and 1-3-5, which together form the
    // star.
    for (size_t i = 0; i < 6; ++i) painter.AddLine(v[i], v[(i + 2) % 6], star, 0.4f);
  }
}

// ---- Tour card ----

float tour_progress(double tour_time) noexcept {
  return static_cast<float>(safe_clamp(tour_time / 12.0, 0.0, 1.0));
}

float tour_pulse(bool paused, double now) noexcept {
  if (paused) return 0.25f;
  // The sine is first mapped to 0..1, then to 0.25..0.60. One breath takes 2π/2.2, about 2.9 s,
  // and pausing shows its lowest point.
  return static_cast<float>(0.25 + 0.35 * (0.5 + 0.5 * std::sin(2.2 * now)));
}

DotColour tour_dot_colour(int dot, int step) noexcept {
  if (dot == step) return {4, 1.0f};
  if (dot < step) return {4, 0.45f};
  return {14, 0.40f};
}

std::string_view tour_pause_label(bool paused) noexcept {
  return paused ? "\u25b6 RESUME" : "\u23f8 PAUSE";
}

std::string_view tour_next_label(int step) noexcept { return step >= 4 ? "FINISH" : "NEXT"; }

// ---- The die ----

namespace {

bool ascii_iequal(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Only A to Z are folded; bytes of multi-byte characters compare unchanged.
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

bool signed_collection_folder(std::string_view name) noexcept {
  if (name.starts_with("\u2605")) return true;
  return ascii_iequal(name, "TALVEN") || ascii_iequal(name, "BASKOLE") || ascii_iequal(name, "SOLVANTHE");
}

std::vector<TreeFile> die_pick_candidates(const files::PresetFolderNode& root) {
  std::vector<TreeFile> out;
  for (const files::PresetFolderNode& folder : root.children) {
    if (signed_collection_folder(folder.name)) collect_tree_files(folder, out);
  }
  // The test is on collected presets, not on matching folders, so signed folders that hold no
  // presets also lead to the whole tree.
  if (out.empty()) collect_tree_files(root, out);
  return out;
}

// ---- Options window ----

bool audio_page_available(const EnvLookup& env) {
  const std::optional<std::string> value = env("QLR2_STANDALONE");
  // The text itself is not compared with anything: a value of "0" counts as set too.
  return value && is_valid_utf8(*value) && core::standalone_mode();
}

// ---- Header and side strip ----

float tempo_after_drag(float bpm, float dx, float dy) noexcept {
  // Screen y grows downwards, so dy is subtracted: a drag of (10, -5) gives 15 and raises the
  // tempo by 4.5 BPM.
  const float d = dx - dy;
  if (d == 0.0f) return bpm;
  return safe_clamp(bpm + d * 0.3f, 20.0f, 300.0f);
}

std::string tempo_text(float bpm) {
  // Rounding to whole hundredths before splitting lets the carry reach the integer part: 119.996
  // becomes 12000 and reads "120.00".
  const long hundredths = std::lround(static_cast<double>(bpm) * 100.0);
  std::string out = integer_text(hundredths / 100) + ".";
  const long frac = std::labs(hundredths % 100);
  // Keeps two decimals: 120.05 gives a remainder of 5, written as "05".
  if (frac < 10) out += "0";
  out += integer_text(frac);
  return out;
}

std::string save_hover_text(const std::optional<std::filesystem::path>& loaded, std::string_view name) {
  if (!loaded || files::is_v1_preset_file_name(*loaded)) return "Save as a new preset\u2026 (\u2318S)";
  return "Overwrites \"" + std::string(name) + "\" (\u2318S)";
}

float symbol_turn(double seconds) noexcept {
  const double t = seconds / 240.0;
  // Only the fraction of the turn count remains, taken in double before narrowing: 600 s is 2.5
  // turns and gives 0.5.
  return static_cast<float>(t - std::floor(t));
}

LimitLook limit_look(bool limiter_on, float reduction_db) {
  if (!limiter_on) {
    return {14, 15, 1.0f, 0.0f,
            "Output limiter OFF: the raw output can go over 0 dBFS when oscillators and notes pile up."};
  }
  // Written as a negation so that a NaN reduction also takes the idle look.
  if (!(reduction_db > 0.5f)) {
    return {4, 4, 0.6f, 0.0f,
            "Output limiter ON: keeps the output under 0 dBFS when oscillators and notes pile up. Transparent "
            "until the peaks reach the ceiling; adds 2 ms of latency, compensated by the DAW."};
  }
  const std::string text = fixed_text(static_cast<double>(reduction_db), 1);
  // The fill grows from 0.1 to 0.35 and is full at 6 dB; a reduction of 3 dB gives 0.225.
  return {8, 8, 1.0f, 0.1f + 0.25f * safe_clamp(reduction_db / 6.0f, 0.0f, 1.0f),
          "Output limiter ON \u2014 reducing peaks by " + text + " dB to keep the output under 0 dBFS."};
}

std::string midi_key_name(uint8_t key) {
  static constexpr std::array<std::string_view, 12> kNames{"C", "C#", "D", "D#", "E", "F",
                                                           "F#", "G", "G#", "A", "A#", "B"};
  // The division runs in int, so the lowest octave can be -1: key 10 is "A#-1" and key 61 is
  // "C#4".
  return std::string(kNames[key % 12]) + integer_text(key / 12 - 1);
}

std::string osc_cards_title(bool meta_editing, uint8_t key) {
  std::string title = "Divuver \u00b7 Synthesis";
  if (meta_editing) title += "  [META: " + midi_key_name(key) + "]";
  return title;
}

}  // namespace qlr
