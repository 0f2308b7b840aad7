// The plug-in's editor with the whole chrome, left alone in the real window: once it has settled it
// draws nothing while nothing animates (a renderer that is down wakes it only when its backoff ends); a switched-on oscillator's power button keeps the frames coming
// for its halo, and switched off again the editor falls quiet after the halo has faded.

#include <optional>

#include "gui/sound/sound_fixture.hpp"

namespace qlr::test {
namespace {

/// Ticks until no pass ran for `quiet` seconds (true), or until `give_up` seconds have gone by.
bool falls_quiet(SoundFixture& f, double quiet = 0.6, double give_up = 30) {
  uint64_t seen = f.editor->window()->passes();
  auto quiet_since = Clock::now();
  for (const auto end = quiet_since + std::chrono::duration<double>(give_up); Clock::now() < end;) {
    f.editor->tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
    if (f.editor->window()->passes() != seen || !f.editor->window()->settled()) {
      seen = f.editor->window()->passes();
      quiet_since = Clock::now();
    } else if (Clock::now() - quiet_since > std::chrono::duration<double>(quiet)) {
      return true;
    }
  }
  return false;
}

/// The passes run over `seconds` of ticking.
uint64_t passes_over(SoundFixture& f, double seconds) {
  const uint64_t before = f.editor->window()->passes();
  f.run(seconds);
  return f.editor->window()->passes() - before;
}

/// The times the editor woke up over `seconds` of ticking: runs of passes with more than `gap` seconds
/// between them. One wake may take two passes close together (a wake that comes a little before the
/// time it was asked for looks again shortly after).
int wakes_over(SoundFixture& f, double seconds, double gap = 0.5) {
  int wakes = 0;
  uint64_t seen = f.editor->window()->passes();
  std::optional<Clock::time_point> last_pass;
  for (const auto end = Clock::now() + std::chrono::duration<double>(seconds); Clock::now() < end;) {
    f.editor->tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
    if (f.editor->window()->passes() == seen) continue;
    seen = f.editor->window()->passes();
    const auto now = Clock::now();
    if (!last_pass || now - *last_pass > std::chrono::duration<double>(gap)) ++wakes;
    last_pass = now;
  }
  return wakes;
}

TEST(ChromeIdle, DrawsNothingUntilAnOscillatorIsOnAndAgainOnceItsHaloHasFaded) {
  SoundFixture f([](QuilloraState& s) {
    for (OscConfig& o : s.quick) o.enabled = false;
  });
  QLR_REQUIRE_X_DISPLAY();
  ASSERT_TRUE(f.open());
  ASSERT_TRUE(f.has("osc_power"));
  const Rect power = f.at("osc_power");
  // The pointer rests away from every control.
  f.input->move(700, 700);
  ASSERT_TRUE(falls_quiet(f)) << "the idle editor kept drawing";
  // Without a GPU here the canvas's renderer is down: it is tried again after its backoff (2, 4, 8,
  // then 15 s), so the editor wakes at most once in these three seconds, and never in between.
  EXPECT_LE(wakes_over(f, 3.0), 1);

  f.click(power.cx(), power.cy());
  EXPECT_TRUE(f.state->working_osc[0].enabled);
  f.input->move(700, 700);
  EXPECT_GT(passes_over(f, 1.0), 3u) << "the halo pulses";

  f.click(power.cx(), power.cy());
  EXPECT_FALSE(f.state->working_osc[0].enabled);
  f.input->move(700, 700);
  EXPECT_TRUE(falls_quiet(f)) << "the faded halo asks for no more frames";
}

}  // namespace
}  // namespace qlr::test
