// The plug-in's editor with the whole chrome, left alone in the real window: once it has settled it
// draws nothing while nothing animates (a renderer that is down wakes it only when its backoff ends); a
// switched-on oscillator's power button keeps the frames coming for its halo, and switched off again the
// editor falls quiet after the halo has faded.

#include <functional>
#include <optional>

#include "files/temp_env.hpp"
#include "gui/shell/tour.hpp"
#include "gui/sound/sound_fixture.hpp"
#include "state/preset_file.hpp"
#include "workers/preset_loader.hpp"
// clang-format off
#include <X11/Xatom.h>
// clang-format on

namespace qlr::test {
namespace {

constexpr double kTickSeconds = std::chrono::duration<double>(FrameTimer::kTick).count();

/// Opens the editor on a clock the test holds, for the window and its canvas's renderer alike: it moves
/// a timer period at each step() and at each tick of the fixture's own runs and clicks, however long a
/// pass takes on this machine, so that what is counted below is what the editor asks for.
bool open_held(SoundFixture& f, std::optional<framework::WindowSize> size = std::nullopt,
               uint64_t parent = 0) {
  if (!f.open(size, parent)) return false;
  f.drive_clock();
  f.plugin->renderer_slot()->slot.clock = [&f] { return f.clock->now(); };
  return true;
}

/// One timer period of the held clock and a tick. After a pass that drew, the test waits as long as
/// the drawing budget holds the next pass back, so that no pass the editor asks for is put off by how
/// slowly this machine draws. Whether the tick ran a pass.
bool step(SoundFixture& f) {
  EditorWindow& window = *f.editor->window();
  f.clock->advance(kTickSeconds);
  const uint64_t passes = window.passes(), drawn = window.drawn_passes();
  const auto began = Clock::now();
  f.editor->tick();
  if (window.drawn_passes() != drawn) {
    std::this_thread::sleep_for((Clock::now() - began) / kDrawBudgetShare);
  }
  return window.passes() != passes;
}

/// Steps until no pass ran for `quiet` seconds of the clock (true), or until `give_up` seconds of it.
bool falls_quiet(SoundFixture& f, double quiet = 0.6, double give_up = 10) {
  double still = 0;
  for (double t = 0; t < give_up; t += kTickSeconds) {
    still = step(f) || !f.editor->window()->settled() ? 0 : still + kTickSeconds;
    if (still >= quiet) return true;
  }
  return false;
}

/// Whether the editor, left alone, keeps drawing: once it has taken its input, `n` passes in a row with
/// none more than `gap` seconds of the clock after the one before (`give_up` seconds of it at most). An
/// animation asks for its next pass within a fraction of a second; a renderer that is down wakes the
/// idle editor seconds apart.
bool keeps_drawing(SoundFixture& f, int n = 4, double gap = 1.5, double give_up = 10) {
  double t = 0, since_pass = 0;
  for (; !f.editor->window()->settled() && t < give_up; t += kTickSeconds) step(f);
  for (int in_a_row = 0; t < give_up; t += kTickSeconds) {
    since_pass += kTickSeconds;
    if (!step(f)) continue;
    in_a_row = since_pass > gap ? 1 : in_a_row + 1;
    since_pass = 0;
    if (in_a_row >= n) return true;
  }
  return false;
}

/// The times the editor woke up over `seconds` of the clock: runs of passes with more than `gap`
/// seconds of it between them; the passes are counted into `passes`.
int wakes_over(SoundFixture& f, double seconds, uint64_t& passes, double gap = 1.5) {
  int wakes = 0;
  passes = 0;
  std::optional<double> last_pass;
  for (double t = 0; t < seconds; t += kTickSeconds) {
    if (!step(f)) continue;
    ++passes;
    if (!last_pass || t - *last_pass > gap) ++wakes;
    last_pass = t;
  }
  return wakes;
}

TEST(ChromeIdle, DrawsNothingUntilAnOscillatorIsOnAndAgainOnceItsHaloHasFaded) {
  SoundFixture f([](QuilloraState& s) {
    for (OscConfig& o : s.quick) o.enabled = false;
  });
  QLR_REQUIRE_X_DISPLAY();
  ASSERT_TRUE(open_held(f));
  ASSERT_TRUE(f.has("osc_power"));
  const Rect power = f.at("osc_power");
  // The pointer rests away from every control.
  f.input->move(700, 700);
  ASSERT_TRUE(falls_quiet(f)) << "the idle editor kept drawing";
  // Without a GPU here the canvas's renderer is down: it is tried again after its backoff (2, 4, 8,
  // then 15 s), so the editor wakes at most once in three seconds, and never in between.
  uint64_t passes = 0;
  EXPECT_LE(wakes_over(f, 3.0, passes), 1);
  EXPECT_LE(passes, 2u);

  f.click(power.cx(), power.cy());
  EXPECT_TRUE(f.state->working_osc[0].enabled);
  f.input->move(700, 700);
  EXPECT_TRUE(keeps_drawing(f)) << "the halo pulses";

  f.click(power.cx(), power.cy());
  EXPECT_FALSE(f.state->working_osc[0].enabled);
  f.input->move(700, 700);
  EXPECT_TRUE(falls_quiet(f)) << "the faded halo asks for no more frames";
}

TEST(ChromeIdle, ALitHaloRepaintsAFewTimesASecond) {
  SoundFixture f;  // the default sound: OSC 1 on and selected
  QLR_REQUIRE_X_DISPLAY();
  ASSERT_TRUE(open_held(f));
  ASSERT_TRUE(f.state->working_osc[0].enabled);
  f.input->move(700, 700);
  ASSERT_TRUE(keeps_drawing(f)) << "the halo pulses";
  // Three seconds of the halo alone: about three frames a second, and one or two more for the
  // renderer's retry; a frame at every tick would be 180.
  uint64_t passes = 0;
  wakes_over(f, 3.0, passes);
  EXPECT_GE(passes, 7u);
  EXPECT_LE(passes, 14u);
}

TEST(ChromeIdle, ARunningTourRepaintsAFewTimesASecond) {
  SoundFixture f([](QuilloraState& s) {
    for (OscConfig& o : s.quick) o.enabled = false;  // no halo: the tour alone asks for frames
  });
  QLR_REQUIRE_X_DISPLAY();
  ASSERT_TRUE(open_held(f));
  f.input->move(700, 700);
  ASSERT_TRUE(falls_quiet(f)) << "the idle editor kept drawing";
  // The picture's step, which moves on by itself after its 12 s: its bar moves all the while. The tour
  // starts as REPLAY starts it, its clock from now.
  f.state->tour_state = TOUR_RUNNING;
  f.state->tour_step = 1;
  f.state->tour_elapsed = 0.0;
  f.state->tour_last_time = f.editor->window()->gui().time();
  ASSERT_TRUE(keeps_drawing(f)) << "the tour's bar moves";
  ASSERT_EQ(f.state->tour_step, 1);
  // Three seconds of the step: four frames a second, and one or two more for the renderer's retry; a
  // frame at every tick would be 180.
  uint64_t passes = 0;
  wakes_over(f, 3.0, passes);
  EXPECT_GE(passes, 10u);
  EXPECT_LE(passes, 16u);
  EXPECT_EQ(f.state->tour_step, 1) << "still the same step";
}

/// A second connection to the display, as a window manager or another program has.
struct OtherClient {
  Display* d = XOpenDisplay(nullptr);
  ~OtherClient() {
    if (d) XCloseDisplay(d);
  }
};

TEST(ChromeIdle, AWindowNobodyCanSeeDrawsNoPassAndDrawsAtOnceWhenItShowsAgain) {
  SoundFixture f;  // the halo asks for frames all the time
  QLR_REQUIRE_X_DISPLAY();
  ASSERT_TRUE(open_held(f));
  OtherClient other;
  ASSERT_TRUE(other.d);
  Display* d = other.d;
  const auto window = static_cast<Window>(f.editor->window()->native().native_id());
  const Atom net_wm_state = XInternAtom(d, "_NET_WM_STATE", False);
  const Atom hidden = XInternAtom(d, "_NET_WM_STATE_HIDDEN", False);
  Window cover = 0;
  const struct {
    const char* what;
    std::function<void()> hide, show;
  } cases[] = {
      {"unmapped, as a window manager minimises it", [&] { XUnmapWindow(d, window); },
       [&] { XMapWindow(d, window); }},
      {"covered whole by another window",
       [&] {
         cover = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 4000, 3000, 0, 0, 0);
         XMapRaised(d, cover);
       },
       [&] { XDestroyWindow(d, cover); }},
      {"hidden by the window manager's word",
       [&] {
         XChangeProperty(d, window, net_wm_state, XA_ATOM, 32, PropModeReplace,
                         reinterpret_cast<const unsigned char*>(&hidden), 1);
       },
       [&] { XDeleteProperty(d, window, net_wm_state); }},
  };
  for (const auto& c : cases) {
    f.input->move(700, 700);
    ASSERT_TRUE(keeps_drawing(f)) << c.what;
    c.hide();
    XSync(d, False);
    ASSERT_TRUE(f.until([&] { return !f.editor->window()->native().shown(); })) << c.what;
    const uint64_t drawn = f.editor->window()->drawn_passes();
    f.brief(2.0);
    EXPECT_EQ(f.editor->window()->drawn_passes(), drawn) << c.what;
    c.show();
    XSync(d, False);
    EXPECT_TRUE(f.until([&] { return f.editor->window()->drawn_passes() > drawn; })) << c.what;
  }
}

// A preset that a worker loads while nobody can see the editor reaches the engine then, not when the
// window shows again; nothing is drawn meanwhile.
TEST(ChromeIdle, OutOfSightTheEditorStillHandsAWorkersSoundToTheEngine) {
  SoundFixture f;
  QLR_REQUIRE_X_DISPLAY();
  ASSERT_TRUE(f.open());
  OtherClient other;
  ASSERT_TRUE(other.d);
  const auto window = static_cast<Window>(f.editor->window()->native().native_id());
  testing::TempDir dir;
  const struct {
    const char* what;
    std::function<void()> hide, show;
  } cases[] = {
      {"unmapped", [&] { XUnmapWindow(other.d, window); }, [&] { XMapWindow(other.d, window); }},
      {"hidden by the host", [&] { f.editor->set_paused(true); }, [&] { f.editor->set_paused(false); }},
  };
  uint8_t base_note = 40;
  for (const auto& c : cases) {
    c.hide();
    XSync(other.d, False);
    f.run(0.5);  // the window hears of it
    std::vector<engine::EngineMessage> taken;
    testing::drain_messages<engine::msg::ReloadFullState>(f.engine(), taken, [](const auto&) {});
    QuilloraState sound = quillora_state_default();
    sound.base_note = ++base_note;
    const auto path = dir / (std::string(c.what) + ".qlr2");
    ASSERT_TRUE(save_preset_file(sound, std::nullopt, std::nullopt, path, PresetMeta{}, {}).ok());
    const uint64_t drawn = f.editor->window()->drawn_passes();
    load_preset_file(f.params(), path);
    bool arrived = false;
    f.until(
        [&] {
          testing::drain_messages<engine::msg::ReloadFullState>(
              f.engine(), taken, [&](const auto& m) { arrived |= m.state->base_note == base_note; });
          return arrived;
        },
        10.0);
    EXPECT_TRUE(arrived) << c.what;
    EXPECT_EQ(f.editor->window()->drawn_passes(), drawn) << c.what;
    c.show();
    XSync(other.d, False);
  }
}

TEST(ChromeIdle, AnEditorInAHostWindowDrawsNoPassWhileTheHostWindowIsMinimised) {
  QLR_REQUIRE_X_DISPLAY();
  OtherClient other;
  ASSERT_TRUE(other.d);
  Display* d = other.d;
  const Window host_window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1180, 760, 0, 0, 0);
  XMapWindow(d, host_window);
  XSync(d, False);
  SoundFixture f;
  ASSERT_TRUE(open_held(f, std::nullopt, host_window));
  f.input->move(700, 700);
  ASSERT_TRUE(keeps_drawing(f));
  // The host's window goes: the editor's own stays mapped and hears nothing of it.
  XUnmapWindow(d, host_window);
  XSync(d, False);
  ASSERT_TRUE(f.until([&] { return !f.editor->window()->native().shown(); }));
  const uint64_t drawn = f.editor->window()->drawn_passes();
  f.brief(2.0);
  EXPECT_EQ(f.editor->window()->drawn_passes(), drawn);
  XMapWindow(d, host_window);
  XSync(d, False);
  EXPECT_TRUE(f.until([&] { return f.editor->window()->drawn_passes() > drawn; }));
  f.editor->close();
  XDestroyWindow(d, host_window);
  XSync(d, False);
}

}  // namespace
}  // namespace qlr::test
