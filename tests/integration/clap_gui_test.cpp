// The editor inside a host, through the built library: a host with a window loads it with dlopen,
// opens and closes the editor a hundred times with real pointer input, and finds its descriptors,
// threads and memory where they were.

#include <dlfcn.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

#include "integration/gui_host.hpp"
#include "platform/x11/x_display.hpp"

namespace {

using qlr::testing::GuiHost;

const clap_plugin_factory_t* factory() {
  static void* lib = dlopen(QLR_CLAP_PATH, RTLD_NOW | RTLD_LOCAL);
  if (!lib) return nullptr;
  static const auto* entry = [] {
    auto* e = static_cast<const clap_plugin_entry_t*>(dlsym(lib, "clap_entry"));
    if (e) e->init(QLR_CLAP_PATH);
    return e;
  }();
  return entry ? static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID)) : nullptr;
}

// The plug-in's data folders in a folder of this test, so that the editor's start reads no user's files.
void private_data_folders() {
  const std::filesystem::path root = std::filesystem::temp_directory_path() / ("qlr_gui_" + std::to_string(getpid()));
  std::filesystem::create_directories(root);
  for (const char* var : {"APPDATA", "LOCALAPPDATA", "PROGRAMDATA", "XDG_DATA_HOME", "XDG_STATE_HOME"})
    setenv(var, root.c_str(), 1);
}

TEST(ClapGuiHost, AHostWithoutADisplayFailsTheTestAndMovesNoPointer) {
  const char* display = std::getenv("DISPLAY");
  const std::string before = display ? display : "";
  setenv("DISPLAY", ":65000", 1);  // no server
  EXPECT_NONFATAL_FAILURE(
      {
        GuiHost h;
        h.pointer_to(10, 10);
        h.button(true);
      },
      "cannot connect to the X display");
  if (display) {
    setenv("DISPLAY", before.c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
}

// A host that first learns what the plug-in offers from a throw-away instance made through a host
// record without a timer, then shows the editor of a real instance whose host has one.
TEST(ClapGuiProbe, AProbeWithoutATimerDoesNotHideTheRealInstancesEditor) {
  QLR_REQUIRE_X_DISPLAY();
  private_data_folders();
  ASSERT_NE(factory(), nullptr) << dlerror();
  GuiHost probe_host;
  probe_host.offer_timer = false;
  const clap_plugin_t* probe =
      factory()->create_plugin(factory(), &probe_host.host, "com.orvendel.quillora-v2");
  ASSERT_NE(probe, nullptr);
  ASSERT_TRUE(probe->init(probe));
  probe_host.attach(probe);
  ASSERT_NE(probe_host.gui, nullptr) << "the editor is offered whatever the probe's host offers";
  EXPECT_TRUE(probe_host.gui->is_api_supported(probe, CLAP_WINDOW_API_X11, false));
  EXPECT_FALSE(probe_host.gui->create(probe, CLAP_WINDOW_API_X11, false)) << "no timer, no window";
  probe->destroy(probe);

  GuiHost h;
  const clap_plugin_t* p = factory()->create_plugin(factory(), &h.host, "com.orvendel.quillora-v2");
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->init(p));
  h.attach(p);
  ASSERT_NE(h.gui, nullptr);
  ASSERT_TRUE(h.gui->create(p, CLAP_WINDOW_API_X11, false));
  clap_gui_resize_hints_t hints{true, true, true, 7, 7};
  ASSERT_TRUE(h.gui->get_resize_hints(p, &hints)) << "a host asks for the hints at every open";
  EXPECT_FALSE(hints.can_resize_horizontally);
  EXPECT_FALSE(hints.can_resize_vertically);
  EXPECT_FALSE(hints.preserve_aspect_ratio);
  clap_window_t window{};
  window.api = CLAP_WINDOW_API_X11;
  window.x11 = h.parent;
  ASSERT_TRUE(h.gui->set_parent(p, &window));
  EXPECT_TRUE(h.gui->show(p));
  EXPECT_EQ(h.timers.size(), 1u);
  h.turns(2);
  h.gui->destroy(p);
  p->destroy(p);
}

// A new instance of the plug-in in `h`, initialised and attached; null (after a gtest failure) when the
// library, the display or the instance is missing.
const clap_plugin_t* new_instance(GuiHost& h) {
  if (!factory()) {
    ADD_FAILURE() << dlerror();
    return nullptr;
  }
  if (!h.display) {
    ADD_FAILURE() << "no display";
    return nullptr;
  }
  const clap_plugin_t* p = factory()->create_plugin(factory(), &h.host, "com.orvendel.quillora-v2");
  if (!p || !p->init(p)) {
    ADD_FAILURE() << "no instance";
    return nullptr;
  }
  h.attach(p);
  return p;
}

// The size of the editor's own window, read from the server.
std::pair<uint32_t, uint32_t> child_window_size(GuiHost& h) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  std::pair<uint32_t, uint32_t> size{0, 0};
  if (XQueryTree(h.display, h.parent, &root, &parent, &children, &count) && count > 0) {
    int x = 0, y = 0;
    unsigned w = 0, ht = 0, border = 0, depth = 0;
    if (XGetGeometry(h.display, children[count - 1], &root, &x, &y, &w, &ht, &border, &depth)) size = {w, ht};
  }
  if (children) XFree(children);
  return size;
}

// A quick drag of the resize corner past the editor's minimum in a host that sizes the editor's window
// itself, applying the editor's resizes one per turn of its loop, as an embedding toolkit does: each
// move is taken by an input wake before the host applied the size granted before it. The host grants
// every size asked; the editor ends at the last size it granted, its window too, and stays there: the
// window's reports of the sizes it went through come in late and must not take it back.
TEST(ClapGuiResize, AQuickCornerDragPastTheMinimumEndsAtTheHostsGrant) {
  QLR_REQUIRE_X_DISPLAY();
  private_data_folders();
  setenv("QLR2_GPU_BACKEND", "none", 1);
  GuiHost h;
  const clap_plugin_t* p = new_instance(h);
  ASSERT_NE(p, nullptr);
  h.redirect_child_configures();
  uint32_t w = 0, ht = 0;
  ASSERT_TRUE(qlr::testing::create_editor(h, 0, w, ht));
  ASSERT_TRUE(h.gui->show(p));
  h.turns(3);
  h.accept_resize = true;
  h.resize_requests.clear();
  // Press on the corner, then three moves up and left, the last far past the minimum.
  const int cx = static_cast<int>(w) - 6, cy = static_cast<int>(ht) - 6;
  h.pointer_to(cx, cy);
  h.turn();
  h.button(true);
  h.turn();
  for (int step = 1; step <= 3; ++step) {
    h.pointer_to(cx - 40 * step - (step == 3 ? 400 : 0), cy - 25 * step - (step == 3 ? 300 : 0));
    for (int fd : std::vector<int>(h.fds)) h.fd_ext->on_fd(p, fd, CLAP_POSIX_FD_READ);
  }
  h.button(false);
  ASSERT_GE(h.resize_requests.size(), 2u) << "each move asked the host";
  const std::pair<uint32_t, uint32_t> granted = h.resize_requests.back();
  EXPECT_EQ(granted, (std::pair<uint32_t, uint32_t>{1080, 700})) << "the last ask is the minimum";
  const auto editor_size = [&] {
    uint32_t w2 = 0, h2 = 0;
    EXPECT_TRUE(h.gui->get_size(p, &w2, &h2));
    return std::make_pair(w2, h2);
  };
  EXPECT_TRUE(h.turn_until([&] { return editor_size() == granted && child_window_size(h) == granted; }))
      << "editor " << editor_size().first << "x" << editor_size().second << ", window "
      << child_window_size(h).first << "x" << child_window_size(h).second;
  h.turns(10);
  EXPECT_EQ(editor_size(), granted);
  EXPECT_EQ(child_window_size(h), granted);
  EXPECT_EQ(h.resize_requests.back(), granted) << "nothing asked since";
  h.gui->destroy(p);
  p->destroy(p);
}

// What stays of an editor once its window is closed, in KiB: the resident memory after the allocator
// handed back what is free, so that only memory still in use counts, not where the allocator's levels
// happen to stand. Over rounds 10 to 100 it grows by a few hundred KiB (the GL driver's shader cache and
// the like); a leak of 50 KiB a round passes the bound.
long kept_kib() {
  malloc_trim(0);
  return qlr::testing::resident_kib();
}
constexpr long kGrowthBoundKib = 4 * 1024;

// With the visual canvas on the software GL driver, and without a GPU renderer at all.
class ClapGui : public ::testing::TestWithParam<bool> {};

TEST_P(ClapGui, AHundredEmbeddedEditorsLeaveNoDescriptorThreadOrMemoryBehind) {
  QLR_REQUIRE_X_DISPLAY();
  private_data_folders();
  if (!GetParam()) setenv("QLR2_GPU_BACKEND", "none", 1);
  GuiHost h;
  const clap_plugin_t* p = new_instance(h);
  ASSERT_NE(p, nullptr);
  ASSERT_NE(h.gui, nullptr) << "a host with a timer is offered the editor";
  ASSERT_NE(h.timer_ext, nullptr);
  EXPECT_TRUE(h.gui->is_api_supported(p, CLAP_WINDOW_API_X11, false));
  EXPECT_FALSE(h.gui->is_api_supported(p, CLAP_WINDOW_API_X11, true)) << "never floating";
  EXPECT_FALSE(h.gui->is_api_supported(p, CLAP_WINDOW_API_WIN32, false));
  const char* api = nullptr;
  bool floating = true;
  ASSERT_TRUE(h.gui->get_preferred_api(p, &api, &floating));
  EXPECT_STREQ(api, CLAP_WINDOW_API_X11);
  EXPECT_FALSE(floating);
  EXPECT_FALSE(h.gui->can_resize(p));
  uint32_t aw = 10, ah = 10;
  EXPECT_FALSE(h.gui->adjust_size(p, &aw, &ah));
  clap_window_t transient{};
  transient.api = CLAP_WINDOW_API_X11;
  transient.x11 = h.parent;
  EXPECT_FALSE(h.gui->set_transient(p, &transient));
  EXPECT_FALSE(h.gui->create(p, CLAP_WINDOW_API_X11, true));

  int fds = 0, threads = 0;
  long kept = 0;
  std::string figures;
  for (int round = 0; round < 100; ++round) {
    // With the canvas every pass draws the visualisation, which takes the software GL driver several
    // tenths of a second; the corner drag's moves between press and release are tried in six steps
    // without it, and in two with it, which keeps the canvas's hundred open-and-close rounds within
    // a few minutes on two cores.
    ASSERT_TRUE(qlr::testing::gui_round(h, round, [] {}, GetParam() ? 2 : 6));
    // The first rounds bring up what stays for the process (the GL driver, the fonts, the connection).
    if (round == 1) {
      fds = qlr::testing::resting(qlr::testing::open_descriptors);
      threads = qlr::testing::resting(qlr::testing::thread_count);
    }
    if (round == 9) kept = kept_kib();
    if (round > 9 && (round + 1) % 10 == 0) figures += " " + std::to_string(kept_kib() - kept);
  }
  const long growth = kept_kib() - kept;
  RecordProperty("kept_growth_kib", std::to_string(growth));
  std::printf("kept memory growth after rounds 20, 30, ... 100 (KiB):%s\n", figures.c_str());
  EXPECT_LT(growth, kGrowthBoundKib) << "memory in use grew by " << growth << " KiB over rounds 10 to 100";
  int now = 0;
  EXPECT_TRUE(qlr::testing::comes_back_to(qlr::testing::open_descriptors, fds, now))
      << now << " descriptors open, " << fds << " after the first rounds";
  EXPECT_TRUE(qlr::testing::comes_back_to(qlr::testing::thread_count, threads, now))
      << now << " threads, " << threads << " after the first rounds";

  // An instance destroyed while its window is open tears the window down first.
  ASSERT_TRUE(h.gui->create(p, CLAP_WINDOW_API_X11, false));
  clap_window_t window{};
  window.api = CLAP_WINDOW_API_X11;
  window.x11 = h.parent;
  ASSERT_TRUE(h.gui->set_parent(p, &window));
  ASSERT_TRUE(h.gui->show(p));
  h.turns(3);
  p->destroy(p);
  EXPECT_TRUE(h.timers.empty());
  EXPECT_TRUE(h.fds.empty());
  EXPECT_TRUE(qlr::testing::comes_back_to(qlr::testing::open_descriptors, fds - 1, now))
      << now << " descriptors open: the display connection goes with the last instance";
  EXPECT_TRUE(qlr::testing::comes_back_to([] { return qlr::testing::threads_named("qlr2-canvas"); }, 0, now))
      << "the canvas's own thread ends with the instance";
}

INSTANTIATE_TEST_SUITE_P(Canvas, ClapGui, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "WithGpuCanvas" : "WithoutGpuRenderer");
                         });

}  // namespace
