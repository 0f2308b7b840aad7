// What the standalone learns of the screen before its window exists: the primary monitor's work area
// and the frame the window manager would add, on servers and window managers of the test's own.

#include <gtest/gtest.h>

#include <optional>

#include "core_standalone/standalone_cli.hpp"
#include "core_standalone/x11_session.hpp"
#include "files/temp_env.hpp"
#include "standalone/x_server.hpp"

namespace qlr::testing {
namespace {

struct ScreenCase {
  const char* what;
  const char* screen;
  std::vector<std::pair<ScreenArea, bool>> monitors;  // added to the server's list; true = primary
  enum { NoManager, Answers, Silent } manager;
  ScreenArea work_area;  // published by the window manager
  core::ScreenMetrics seen;
  std::optional<float> scale;
};

TEST(ScreenMetrics, ThePrimaryMonitorsWorkAreaLessTheFrameTheWindowManagerAnnounces) {
  const TestWindowManager::Extents frame = {4, 4, 28, 4};
  const ScreenCase cases[] = {
      // A laptop screen with a 32-pixel panel: 0.95 would fit the work area, but not with the title bar.
      {"small screen",
       "1366x768x24",
       {},
       ScreenCase::Answers,
       {0, 0, 1366, 736},
       {1366, 736, 96.0f, 8, 32},
       0.9f},
      // No window manager: no frame, and the whole screen is the work area.
      {"bare server", "1366x768x24", {}, ScreenCase::NoManager, {}, {1366, 768, 96.0f, 0, 0}, 1.0f},
      // The frame cannot be known: no scale.
      {"silent manager", "1366x768x24", {}, ScreenCase::Silent, {0, 0, 1366, 736}, {}, std::nullopt},
      // The primary monitor is the small one, right of a large one: its size counts, not the union's.
      {"two monitors",
       "3286x1080x24",
       {{{0, 0, 1920, 1080}, false}, {{1920, 0, 1366, 768}, true}},
       ScreenCase::Answers,
       {0, 0, 3286, 1080},
       {1366, 768, 96.0f, 8, 32},
       0.95f},
  };
  for (const ScreenCase& c : cases) {
    SCOPED_TRACE(c.what);
    BareXServer server(c.screen);
    if (server.name().empty()) GTEST_SKIP() << "no Xvfb";
    ScopedEnv env;
    env.set("DISPLAY", server.name());
    std::optional<TestWindowManager> manager;
    if (c.manager != ScreenCase::NoManager) {
      manager.emplace(server.name(), c.work_area, frame, c.manager == ScreenCase::Answers);
      ASSERT_TRUE(manager->ok());
      for (const auto& [area, primary] : c.monitors)
        ASSERT_TRUE(add_monitor(manager->display(), primary ? "PRIMARY-TEST" : "OTHER-TEST", area, primary));
    }
    auto session = core::X11Session::connect();
    ASSERT_TRUE(session) << session.error();
    const std::optional<core::ScreenMetrics> metrics = (*session)->screen_metrics();
    if (!c.scale) {
      EXPECT_FALSE(metrics);
      EXPECT_EQ(manager->requests(), 1);
      continue;
    }
    ASSERT_TRUE(metrics);
    EXPECT_EQ(metrics->work_width, c.seen.work_width);
    EXPECT_EQ(metrics->work_height, c.seen.work_height);
    EXPECT_EQ(metrics->frame_width, c.seen.frame_width);
    EXPECT_EQ(metrics->frame_height, c.seen.frame_height);
    EXPECT_EQ(core::dpi_scale_for(*metrics), c.scale);
  }
}

}  // namespace
}  // namespace qlr::testing
