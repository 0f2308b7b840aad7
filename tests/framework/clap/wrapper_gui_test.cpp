// The wrapper's editor embedding with an editor of the test's own: what a host sees when a pass of the
// editor fails or finds no memory, and how the editor draws when the host wakes it for input between timer
// ticks.

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fail_calls/fail_calls.hpp"
#include "framework/clap/wrapper.hpp"
#include "framework/editor/editor.hpp"
#include "framework/log/log.hpp"
#include "platform/x11/x_display.hpp"
// Last: the X headers define macros (None, Bool) that our headers use as names.
// clang-format off
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
// clang-format on

namespace qlr::fw::clap {
namespace {

// A plug-in with one parameter-less editor whose frame step throws while `fail` is set and then runs
// `on_frame`, if given; its audio blocks are counted.
struct EditorHooks : PluginHooks {
  bool* fail;
  std::function<void(GuiContext&)> on_frame;
  int blocks = 0;
  framework::DirectParamGestures gestures;
  explicit EditorHooks(bool* f, std::function<void(GuiContext&)> frame = {})
      : fail(f), on_frame(std::move(frame)) {}
  uint32_t param_count() const override { return 0; }
  bool param_info(uint32_t, HostParamInfo&) const override { return false; }
  bool param_value(uint32_t, double&) const override { return false; }
  bool param_value_to_text(uint32_t, double, std::string&) const override { return false; }
  bool param_text_to_value(uint32_t, std::string_view, double&) const override { return false; }
  void param_set_from_host(uint32_t, double) noexcept override {}
  void param_modulate_from_host(uint32_t, double) noexcept override {}
  uint32_t activate(double, uint32_t, uint32_t, bool) override { return 0; }
  void reset() noexcept override {}
  void process(const SubBlock&) noexcept override { ++blocks; }
  bool save_state(framework::ByteSink&) override { return true; }
  bool load_state(framework::ByteSource&) override { return true; }
  std::unique_ptr<Editor> make_editor() override {
    auto size = std::make_shared<framework::EditorWindowState>(framework::WindowSize{160, 100});
    bool* f = fail;
    return qlr::make_editor<int>(
        size, 0, [](GuiContext&, int&) {},
        [f, frame = on_frame](GuiContext& gui, framework::ParamGestures&, int&) {
          if (*f) throw std::runtime_error("the meter lost its buffer");
          if (frame) frame(gui);
        });
  }
  framework::ParamGestures* editor_gestures() override { return &gestures; }
};

struct Host {
  std::map<clap_id, uint32_t> timers;
  std::vector<int> fds;
  int closed_destroyed = 0;
  clap_host_gui_t gui{
      [](const clap_host_t*) {}, [](const clap_host_t*, uint32_t, uint32_t) { return false; },
      [](const clap_host_t*) { return false; }, [](const clap_host_t*) { return false; },
      [](const clap_host_t* h, bool destroyed) { of(h).closed_destroyed += destroyed ? 1 : 0; }};
  clap_host_timer_support_t timer{
      [](const clap_host_t* h, uint32_t period, clap_id* id) {
        *id = static_cast<clap_id>(of(h).timers.size() + 1);
        of(h).timers[*id] = period;
        return true;
      },
      [](const clap_host_t* h, clap_id id) { return of(h).timers.erase(id) == 1; }};
  clap_host_posix_fd_support_t fd{
      [](const clap_host_t* h, int fd, clap_posix_fd_flags_t) {
        of(h).fds.push_back(fd);
        return true;
      },
      [](const clap_host_t*, int, clap_posix_fd_flags_t) { return true; },
      [](const clap_host_t* h, int fd) { return std::erase(of(h).fds, fd) == 1; }};
  clap_host_t host{CLAP_VERSION, this, "test", "test", "", "1", get_ext, nullptr, nullptr, nullptr};
  static Host& of(const clap_host_t* h) { return *static_cast<Host*>(h->host_data); }
  static const void* get_ext(const clap_host_t* h, const char* id) {
    if (std::strcmp(id, CLAP_EXT_GUI) == 0) return &of(h).gui;
    if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) return &of(h).timer;
    if (std::strcmp(id, CLAP_EXT_POSIX_FD_SUPPORT) == 0) return &of(h).fd;
    return nullptr;
  }
};

// An instance of the test plug-in, and the host's own mapped window that its editor opens in.
struct EmbeddedEditor {
  Host h;
  PluginIdentity identity{"com.example.test", "Test", "Maker", "", "1.0", "", "", "d", {"instrument"}};
  Descriptor desc{identity};
  const clap_plugin_t* p;
  const clap_plugin_gui_t* gui = nullptr;
  const clap_plugin_timer_support_t* timer = nullptr;
  const clap_plugin_posix_fd_support_t* fd = nullptr;
  Display* d = XOpenDisplay(nullptr);
  Window parent = 0;

  explicit EmbeddedEditor(std::unique_ptr<EditorHooks> hooks)
      : p(create_instance(&h.host, desc.get(), std::move(hooks))) {
    if (!p->init(p)) return;
    gui = static_cast<const clap_plugin_gui_t*>(p->get_extension(p, CLAP_EXT_GUI));
    timer = static_cast<const clap_plugin_timer_support_t*>(p->get_extension(p, CLAP_EXT_TIMER_SUPPORT));
    fd = static_cast<const clap_plugin_posix_fd_support_t*>(p->get_extension(p, CLAP_EXT_POSIX_FD_SUPPORT));
    if (!d) return;
    parent = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 200, 140, 0, 0, 0);
    XMapWindow(d, parent);
    XSync(d, False);
  }
  ~EmbeddedEditor() {
    if (gui) gui->destroy(p);
    p->destroy(p);
    if (!d) return;
    XDestroyWindow(d, parent);
    XCloseDisplay(d);
  }
  bool ready() const { return gui && timer && fd && d; }
  /// Creates and shows the editor in the host's window, at `scale` pixels per point; whether every
  /// step was taken.
  bool open(double scale = 1.0) {
    clap_window_t window{};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = parent;
    return gui->create(p, CLAP_WINDOW_API_X11, false) && (scale == 1.0 || gui->set_scale(p, scale)) &&
           gui->set_parent(p, &window) && gui->show(p) && h.timers.size() == 1;
  }
  /// One audio block of 64 frames.
  clap_process_status play() {
    float left[64] = {}, right[64] = {};
    float* channels[2] = {left, right};
    clap_audio_buffer_t out{channels, nullptr, 2, 0, 0};
    clap_process_t proc{};
    proc.frames_count = 64;
    proc.audio_outputs = &out;
    proc.audio_outputs_count = 1;
    return p->process(p, &proc);
  }
  clap_id timer_id() const { return h.timers.begin()->first; }
};

TEST(WrapperGui, AFailingEditorPassIsReportedAndTheWindowCloses) {
  QLR_REQUIRE_X_DISPLAY();
  std::vector<log::PanicInfo> panics;
  log::reset_for_tests();
  ASSERT_TRUE(log::init_logger([&](const log::PanicInfo& info) { panics.push_back(info); }));
  bool fail = false;
  {
    EmbeddedEditor e(std::make_unique<EditorHooks>(&fail));
    ASSERT_TRUE(e.ready());
    ASSERT_TRUE(e.open());
    const clap_id id = e.timer_id();
    e.timer->on_timer(e.p, id);  // a pass that works
    EXPECT_TRUE(panics.empty());

    fail = true;
    e.timer->on_timer(e.p, id);
    ASSERT_EQ(panics.size(), 1u) << "the failure reaches the panic hook";
    EXPECT_NE(panics[0].message.find("the meter lost its buffer"), std::string::npos) << panics[0].message;
    EXPECT_TRUE(e.h.timers.empty()) << "the window is gone with its timer";
    EXPECT_EQ(e.h.closed_destroyed, 1) << "the host is told the window was destroyed";
    e.timer->on_timer(e.p, id);
    EXPECT_EQ(panics.size(), 1u) << "nothing runs after the window closed";

    // The host's own destroy after that is harmless, and a new window opens and runs.
    e.gui->destroy(e.p);
    fail = false;
    ASSERT_TRUE(e.open());
    e.timer->on_timer(e.p, e.timer_id());
    EXPECT_EQ(panics.size(), 1u);
  }
  log::reset_for_tests();
}

// At three pixels per point the font atlas is megabytes of pixels: when they cannot be had, the first
// pass ends the window with a word, the instance plays on, and a later window opens.
TEST(WrapperGui, AnEditorWithoutMemoryForItsFontsClosesWithAWordAndTheInstancePlaysOn) {
  QLR_REQUIRE_X_DISPLAY();
  std::vector<log::PanicInfo> panics;
  log::reset_for_tests();
  ASSERT_TRUE(log::init_logger([&](const log::PanicInfo& info) { panics.push_back(info); }));
  bool fail = false;
  {
    auto owned = std::make_unique<EditorHooks>(&fail);
    const EditorHooks& hooks = *owned;
    EmbeddedEditor e(std::move(owned));
    ASSERT_TRUE(e.ready());
    ASSERT_TRUE(e.p->activate(e.p, 48000, 1, 64) && e.p->start_processing(e.p));
    ASSERT_TRUE(e.open(3.0));

    test::fail_next(test::FailingCall::kLargeAllocation);
    e.timer->on_timer(e.p, e.timer_id());
    EXPECT_TRUE(test::failed());
    test::fail_next(test::FailingCall::kNone);
    ASSERT_EQ(panics.size(), 1u);
    EXPECT_NE(panics[0].message.find("not enough memory for its fonts"), std::string::npos)
        << panics[0].message;
    EXPECT_TRUE(e.h.timers.empty());
    EXPECT_EQ(e.h.closed_destroyed, 1);
    EXPECT_EQ(e.play(), CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);
    EXPECT_EQ(hooks.blocks, 1);

    e.gui->destroy(e.p);
    ASSERT_TRUE(e.open(3.0));
    e.timer->on_timer(e.p, e.timer_id());
    EXPECT_EQ(panics.size(), 1u);
    EXPECT_EQ(e.h.timers.size(), 1u) << "the new window stays open";
    EXPECT_EQ(e.play(), CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);
    EXPECT_EQ(hooks.blocks, 2);
    e.p->stop_processing(e.p);
    e.p->deactivate(e.p);
  }
  log::reset_for_tests();
}

// Pointer motion over the editor wakes it through the descriptor the host watches: the editor takes all
// of it there and draws nothing; the host's next timer tick draws once what it did.
TEST(WrapperGui, AWakeForInputTakesTheEventsAndLeavesDrawingToTheTimer) {
  QLR_REQUIRE_X_DISPLAY();
  bool fail = false;
  int drawn = 0, input_only = 0;
  float pointer_x = -1;
  EmbeddedEditor e(std::make_unique<EditorHooks>(&fail, [&](GuiContext& gui) {
    (gui.input_only_pass() ? input_only : drawn)++;
    pointer_x = gui.input().pointer_x.value_or(-1);
  }));
  ASSERT_TRUE(e.ready());
  ASSERT_TRUE(e.open());
  ASSERT_EQ(e.h.fds.size(), 1u);
  const clap_id id = e.timer_id();
  const int fd = e.h.fds.front();
  const auto move_to = [&](int x) {
    XTestFakeMotionEvent(e.d, 0, x, 50, CurrentTime);
    XSync(e.d, False);
  };
  // The first pass, and on until the window's own events (mapping, exposure) are taken.
  move_to(20);
  for (int i = 0; i < 8; ++i) e.timer->on_timer(e.p, id);
  ASSERT_GT(drawn, 0);

  const int drawn_before = drawn, input_only_before = input_only;
  for (int x = 30; x <= 90; x += 10) move_to(x);
  pollfd readable{fd, POLLIN, 0};
  ASSERT_GT(poll(&readable, 1, 5000), 0);
  e.fd->on_fd(e.p, fd, CLAP_POSIX_FD_READ);
  EXPECT_EQ(drawn, drawn_before) << "a wake for input draws nothing";
  EXPECT_GT(input_only, input_only_before);
  EXPECT_FLOAT_EQ(pointer_x, 90) << "every event it brought was taken";
  e.timer->on_timer(e.p, id);
  EXPECT_EQ(drawn, drawn_before + 1) << "the next tick draws what the input did";
  EXPECT_FLOAT_EQ(pointer_x, 90);
}

}  // namespace
}  // namespace qlr::fw::clap
