/*
 * Steps a GUI context through hand-set times and checks which values animate_value returns and
 * when it asks for another pass.
 */
#include "gui/widgets/animation.hpp"

#include <gtest/gtest.h>

namespace qlr {
namespace {

// The key panel's height: 88 ↔ 148 over 0.22 s.
TEST(AnimateValue, TakesTheFirstTargetAtOnceThenMovesLinearly) {
  GuiContext gui(nullptr, 1.0f);
  const std::string key = "height";
  gui.set_time(1.0);
  EXPECT_EQ(animate_value(gui, key, 88, 0.22f), 88);
  EXPECT_FALSE(gui.take_repaint_request());
  gui.set_time(2.0);
  EXPECT_EQ(animate_value(gui, key, 148, 0.22f), 88) << "starts where it was";
  EXPECT_TRUE(gui.take_repaint_request()) << "moving values ask for the next pass";
  gui.set_time(2.11);
  // Half of the 0.22 s has passed, so the value is halfway: 88 + 60 / 2 = 118.
  EXPECT_NEAR(animate_value(gui, key, 148, 0.22f), 118, 1e-3);
  // Turned back halfway: from 118 down to 88 over a whole 0.22 s.
  EXPECT_NEAR(animate_value(gui, key, 88, 0.22f), 118, 1e-3);
  gui.set_time(2.22);
  // 0.11 s into the way back: 118 - 30 / 2 = 103.
  EXPECT_NEAR(animate_value(gui, key, 88, 0.22f), 103, 1e-3);
  gui.set_time(2.5);
  EXPECT_EQ(animate_value(gui, key, 88, 0.22f), 88);
  // Drops a request left by the calls so far, so that the last check sees the resting call alone.
  gui.take_repaint_request();
  EXPECT_EQ(animate_value(gui, key, 88, 0.22f), 88);
  EXPECT_FALSE(gui.take_repaint_request()) << "at rest";
}

}  // namespace
}  // namespace qlr
