// The wrapper's editor embedding with an editor of the test's own: what a host sees when a pass of the
// editor fails.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/clap/wrapper.hpp"
#include "framework/editor/editor.hpp"
#include "framework/log/log.hpp"
#include "platform/x11/x_display.hpp"
// Last: the X headers define macros (None, Bool) that our headers use as names.
#include <X11/Xlib.h>

namespace qlr::fw::clap {
namespace {

// A plug-in with one parameter-less editor whose frame step throws while `fail` is set.
struct EditorHooks : PluginHooks {
  bool* fail;
  framework::DirectParamGestures gestures;
  explicit EditorHooks(bool* f) : fail(f) {}
  uint32_t param_count() const override { return 0; }
  bool param_info(uint32_t, HostParamInfo&) const override { return false; }
  bool param_value(uint32_t, double&) const override { return false; }
  bool param_value_to_text(uint32_t, double, std::string&) const override { return false; }
  bool param_text_to_value(uint32_t, std::string_view, double&) const override { return false; }
  void param_set_from_host(uint32_t, double) noexcept override {}
  void param_modulate_from_host(uint32_t, double) noexcept override {}
  uint32_t activate(double, uint32_t, uint32_t, bool) override { return 0; }
  void reset() noexcept override {}
  void process(const SubBlock&) noexcept override {}
  bool save_state(framework::ByteSink&) override { return true; }
  bool load_state(framework::ByteSource&) override { return true; }
  std::unique_ptr<Editor> make_editor() override {
    auto size = std::make_shared<framework::EditorWindowState>(framework::WindowSize{160, 100});
    bool* f = fail;
    return qlr::make_editor<int>(
        size, 0, [](GuiContext&, int&) {},
        [f](GuiContext&, framework::ParamGestures&, int&) {
          if (*f) throw std::runtime_error("the meter lost its buffer");
        });
  }
  framework::ParamGestures* editor_gestures() override { return &gestures; }
};

struct Host {
  std::map<clap_id, uint32_t> timers;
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
  clap_host_t host{CLAP_VERSION, this, "test", "test", "", "1", get_ext, nullptr, nullptr, nullptr};
  static Host& of(const clap_host_t* h) { return *static_cast<Host*>(h->host_data); }
  static const void* get_ext(const clap_host_t* h, const char* id) {
    if (std::strcmp(id, CLAP_EXT_GUI) == 0) return &of(h).gui;
    if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) return &of(h).timer;
    return nullptr;
  }
};

TEST(WrapperGui, AFailingEditorPassIsReportedAndTheWindowCloses) {
  QLR_REQUIRE_X_DISPLAY();
  std::vector<log::PanicInfo> panics;
  log::reset_for_tests();
  ASSERT_TRUE(log::init_logger([&](const log::PanicInfo& info) { panics.push_back(info); }));
  bool fail = false;
  Host h;
  PluginIdentity identity{"com.example.test", "Test", "Maker", "", "1.0", "", "", "d", {"instrument"}};
  Descriptor desc{identity};
  const clap_plugin_t* p = create_instance(&h.host, desc.get(), std::make_unique<EditorHooks>(&fail));
  ASSERT_TRUE(p->init(p));
  const auto* gui = static_cast<const clap_plugin_gui_t*>(p->get_extension(p, CLAP_EXT_GUI));
  const auto* timer =
      static_cast<const clap_plugin_timer_support_t*>(p->get_extension(p, CLAP_EXT_TIMER_SUPPORT));
  ASSERT_TRUE(gui && timer);
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  const Window parent = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 200, 140, 0, 0, 0);
  XSync(d, False);
  ASSERT_TRUE(gui->create(p, CLAP_WINDOW_API_X11, false));
  clap_window_t window{};
  window.api = CLAP_WINDOW_API_X11;
  window.x11 = parent;
  ASSERT_TRUE(gui->set_parent(p, &window));
  ASSERT_EQ(h.timers.size(), 1u);
  const clap_id id = h.timers.begin()->first;
  timer->on_timer(p, id);  // a pass that works
  EXPECT_TRUE(panics.empty());

  fail = true;
  timer->on_timer(p, id);
  ASSERT_EQ(panics.size(), 1u) << "the failure reaches the panic hook";
  EXPECT_NE(panics[0].message.find("the meter lost its buffer"), std::string::npos) << panics[0].message;
  EXPECT_TRUE(h.timers.empty()) << "the window is gone with its timer";
  EXPECT_EQ(h.closed_destroyed, 1) << "the host is told the window was destroyed";
  timer->on_timer(p, id);
  EXPECT_EQ(panics.size(), 1u) << "nothing runs after the window closed";

  // The host's own destroy after that is harmless, and a new window opens and runs.
  gui->destroy(p);
  fail = false;
  ASSERT_TRUE(gui->create(p, CLAP_WINDOW_API_X11, false));
  ASSERT_TRUE(gui->set_parent(p, &window));
  timer->on_timer(p, h.timers.begin()->first);
  EXPECT_EQ(panics.size(), 1u);
  gui->destroy(p);
  p->destroy(p);
  XDestroyWindow(d, parent);
  XCloseDisplay(d);
  log::reset_for_tests();
}

}  // namespace
}  // namespace qlr::fw::clap
