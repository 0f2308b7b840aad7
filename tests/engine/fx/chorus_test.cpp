#include "engine/fx/chorus.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fx_test_util.hpp"

namespace qlr::fx {
namespace {

using test::kRate;

ChorusStage prepared(const ChorusControls& controls) {
  ChorusStage c;
  c.prepare(kRate);
  c.set_controls(controls);
  return c;
}

// Frames, counted from the first, for which the chorus output equals its input exactly.
int exact_frames(ChorusStage& c, int limit) {
  for (int i = 0; i < limit; ++i) {
    Frame f = test::all(test::sine(440, static_cast<std::size_t>(i)));
    const Frame in = f;
    c.process(f, {});
    if (f[kLeft] != in[kLeft] || f[kRight] != in[kRight]) return i;
  }
  return limit;
}

TEST(Chorus, SwitchingOnPassesTheInputFor21Milliseconds) {
  ChorusControls controls{.on = true};
  ChorusStage c = prepared(controls);
  EXPECT_EQ(exact_frames(c, 4800), 1008);
  for (int i = 0; i < 9600; ++i) {
    Frame f = test::all(0.3f);
    c.process(f, {});
  }
  controls.on = false;
  c.set_controls(controls);
  for (int i = 0; i < 48000 && c.smoothed_mix() > 0.0001f; ++i) {
    Frame f = test::all(0.3f);
    c.process(f, {});
  }
  // Switched off and faded: stopped, the frame passes untouched.
  Frame f = test::all(std::nanf(""));
  c.process(f, {});
  EXPECT_TRUE(std::isnan(f[kLeft]));
  // Switched on again: lines cleared and the same 21 ms wait.
  controls.on = true;
  c.set_controls(controls);
  EXPECT_EQ(exact_frames(c, 4800), 1008);
}

TEST(Chorus, FullDepthTapsStayWithinTheirSweep) {
  ChorusStage c = prepared({.on = true, .previs = true, .rate = 12.0f, .depth = 1.0f, .mix = 1.0f});
  for (int i = 0; i < 24000; ++i) {
    Frame f = test::all(0.0f);
    c.process(f, {});
  }
  // Impulses into a fully wet chorus: every echo lies 576 ± 363 samples behind its impulse.
  constexpr int kSpacing = 2000;
  int earliest = kSpacing;
  int latest = 0;
  for (int i = 0; i < 24 * kSpacing; ++i) {
    Frame f = test::all(i % kSpacing == 0 ? 1.0f : 0.0f);
    c.process(f, {});
    const int behind = i % kSpacing;
    if (std::fabs(f[kLeft]) > 1e-3f || std::fabs(f[kRight]) > 1e-3f) {
      earliest = std::min(earliest, behind);
      latest = std::max(latest, behind);
    }
  }
  EXPECT_GE(earliest, 576 - 363 - 1);
  EXPECT_LE(latest, 576 + 363 + 1);
  EXPECT_LT(earliest, 576 - 300);  // the sweep really reaches out
  EXPECT_GT(latest, 576 + 300);
}

TEST(Chorus, VisualsAreReadOnlyWithThePrevisLevel) {
  ChorusStage c = prepared({.on = true, .previs = false, .depth = 0.8f, .mix = 1.0f});
  int chorused = 0;
  for (std::size_t i = 0; i < 9600; ++i) {
    Frame f = test::all(test::sine(300, i));
    const Frame in = f;
    c.process(f, {});
    if (i > 5200) {
      ASSERT_EQ(f[kX], in[kX]) << i;  // below 0.001 the visuals are not read at all
      ASSERT_EQ(f[kZ], in[kZ]) << i;
      chorused += f[kLeft] != in[kLeft];
    }
  }
  EXPECT_GT(chorused, 4000);  // while the stereo pair is chorused
  EXPECT_LT(c.previs_level(), 0.001f);
}

}  // namespace
}  // namespace qlr::fx
