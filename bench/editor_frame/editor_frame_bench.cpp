// The whole editor in a real window (on a private Xvfb when no display answers), over a plug-in object
// whose audio runs silent between the frames, as a host's does with its transport stopped.
//
// BM_PanelsWithSlowCanvas: one drawn frame of the editor, a GUI pass as a timer tick runs it, while
// every canvas frame takes 400 ms (and there is no GPU, so the canvas wants a frame every time): the
// panels' pace when the canvas cannot keep it.
// BM_IdleEditor300Ticks: the editor open on the OpenGL renderer, the pointer away, no note; the
// process's CPU time over 300 timer ticks of 1/60 s, with the passes drawn and the canvas frames
// rendered. The default sound's switched-on oscillator (OSC 1, selected) keeps its power button's halo
// pulsing; the canvas, which nothing moves, is not rendered again for it. The argument says where the
// window is: 0 on screen, 1 unmapped (as a window manager leaves a minimised window), 2 covered whole
// by another window, 3 on screen with the pointer resting on one button of the top bar after another
// for 50 ticks each (they light up and show their tooltips). Counters: the process's CPU time over the 300
// ticks, the part of it the silent audio took (a host spends it whether or not the editor is open), and the
// editor's share of a core (the rest over the wall time the ticks took), and the window pixels drawn per
// second (the painter draws again only what changed).

#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

#include "core/synth_plugin.hpp"
#include "files/temp_env.hpp"
#include "framework/params/param_set.hpp"
#include "gui/canvas/canvas_pace.hpp"
#include "gui/shell/chrome_panels.hpp"
#include "gui/shell/editor_hook.hpp"
#include "gui/state/gui_state.hpp"
#include "platform/x11/x_display.hpp"

namespace {

double cpu_seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
double process_cpu_seconds() { return cpu_seconds(CLOCK_PROCESS_CPUTIME_ID); }

/// A plug-in object with its editor's window open.
struct OpenEditor {
  qlr::testing::TempDir appdata;
  qlr::testing::ScopedEnv env;
  std::unique_ptr<qlr::core::SynthPlugin> plugin;
  std::unique_ptr<qlr::Editor> editor;
  qlr::framework::DirectParamGestures gestures;
  std::vector<float> left = std::vector<float>(512), right = std::vector<float>(512);
  /// The CPU time the audio between the frames took (what a host spends whether or not the editor is open).
  double audio_cpu = 0;

  explicit OpenEditor(bool gpu) {
    env.set("APPDATA", appdata.path().string());
    if (!gpu) env.set("QLR2_GPU_BACKEND", "none");
    plugin = qlr::core::plugin_default();
    qlr::files::Prefs prefs;
    prefs.first_run_done = prefs.update_notice_shown = true;
    prefs.update_check = false;
    editor =
        qlr::plugin_editor(*plugin, qlr::chrome_shell_panels(), qlr::gui_state_from(qlr::process_env, prefs));
    qlr::core::InitContext ctx;
    plugin->plugin_initialize(qlr::core::AudioLayout{}, qlr::core::BufferConfig{48000.0f, true}, ctx);
  }
  bool open() { return editor->open(0, gestures).ok(); }
  /// About a tick's worth of silent audio.
  void audio() {
    float* ch[2] = {left.data(), right.data()};
    plugin->plugin_process(qlr::core::ProcessBuffer{ch, 512}, qlr::core::ProcessContext{{}, std::nullopt});
  }
  /// `n` timer ticks, each after `before_tick(i)`.
  template <class BeforeTick>
  void ticks(int n, BeforeTick before_tick) {
    for (int i = 0; i < n; ++i) {
      before_tick(i);
      const double cpu0 = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
      audio();
      audio_cpu += cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - cpu0;
      editor->tick();
      std::this_thread::sleep_for(std::chrono::microseconds(16'667));
    }
  }
  void ticks(int n) {
    ticks(n, [](int) {});
  }
};

// The top bar's buttons on the right, in window pixels at scale 1: Load, the dice, Save as, Save,
// Reset and the options wheel.
constexpr int kTopBarButtons[][2] = {{813, 20}, {847, 20}, {884, 20}, {920, 20}, {1000, 20}, {1035, 20}};
constexpr int kTicksOnAButton = 50;

void BM_PanelsWithSlowCanvas(benchmark::State& bench) {
  if (!qlr::testing::XDisplay::get().usable()) return bench.SkipWithError("no X display and no Xvfb");
  qlr::canvas::set_canvas_frame_delay(std::chrono::milliseconds(400));
  {
    OpenEditor e(false);
    if (!e.open()) return bench.SkipWithError("the editor window did not open");
    e.ticks(90);
    qlr::EditorWindow& window = *e.editor->window();
    const uint64_t first = qlr::canvas::canvas_frames_rendered();
    for (auto _ : bench) {
      e.audio();
      window.run_pass();
    }
    bench.counters["canvas_frames"] = static_cast<double>(qlr::canvas::canvas_frames_rendered() - first);
  }
  qlr::canvas::set_canvas_frame_delay(std::chrono::milliseconds(0));
}
BENCHMARK(BM_PanelsWithSlowCanvas)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_IdleEditor300Ticks(benchmark::State& bench) {
  if (!qlr::testing::XDisplay::get().usable()) return bench.SkipWithError("no X display and no Xvfb");
  OpenEditor e(true);
  if (!e.open()) return bench.SkipWithError("the editor window did not open");
  // The window settles: first frames, shaders built, sand scattered.
  e.ticks(180);
  qlr::EditorWindow& window = *e.editor->window();
  Display* display = XOpenDisplay(nullptr);
  if (!display) return bench.SkipWithError("no second connection to the display");
  const auto editor_window = static_cast<Window>(window.native().native_id());
  Window cover = 0;
  if (bench.range(0) == 1) XUnmapWindow(display, editor_window);
  if (bench.range(0) == 2) {
    const int screen = DefaultScreen(display);
    cover = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 4000, 3000, 0, 0, 0);
    XMapRaised(display, cover);
  }
  XSync(display, False);
  e.ticks(30);
  const auto hover = [&](int tick) {
    if (bench.range(0) != 3 || tick % kTicksOnAButton != 0) return;
    const auto& at = kTopBarButtons[(tick / kTicksOnAButton) % std::size(kTopBarButtons)];
    XWarpPointer(display, 0, editor_window, 0, 0, 0, 0, at[0], at[1]);
    XFlush(display);
  };
  double cpu = 0, audio = 0, seconds = 0;
  uint64_t drawn = 0, canvas = 0, pixels = 0;
  for (auto _ : bench) {
    const uint64_t pixels0 = window.painter().drawn_pixels();
    const double cpu0 = process_cpu_seconds(), audio0 = e.audio_cpu;
    const auto began = std::chrono::steady_clock::now();
    const uint64_t drawn0 = window.drawn_passes(), canvas0 = qlr::canvas::canvas_frames_rendered();
    e.ticks(300, hover);
    cpu = process_cpu_seconds() - cpu0;
    audio = e.audio_cpu - audio0;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    drawn = window.drawn_passes() - drawn0;
    canvas = qlr::canvas::canvas_frames_rendered() - canvas0;
    pixels = window.painter().drawn_pixels() - pixels0;
  }
  bench.counters["cpu_s_per_300_ticks"] = cpu;
  bench.counters["audio_cpu_s"] = audio;
  // The editor's share of a core: the process's CPU time less the audio's, over the wall time.
  bench.counters["editor_core_percent"] = 100.0 * (cpu - audio) / seconds;
  bench.counters["drawn_frames"] = static_cast<double>(drawn);
  bench.counters["canvas_frames"] = static_cast<double>(canvas);
  bench.counters["pixels_drawn_per_s"] = static_cast<double>(pixels) / seconds;
  if (cover) XDestroyWindow(display, cover);
  XCloseDisplay(display);
}
BENCHMARK(BM_IdleEditor300Ticks)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3);

}  // namespace
