// The editor inside a host, through the built library: a host with a window loads it with dlopen,
// opens and closes the editor a hundred times with real pointer input, and finds its descriptors,
// threads and memory where they were.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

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

// Measured 20 to 25 MiB over 90 rounds with the sand canvas on the software rasteriser (and 37 MiB
// without a GPU), from the allocator and the driver; the bound leaves room for that growth.
constexpr long kRssGrowthBoundKib = 48 * 1024;

TEST(ClapGui, AHundredEmbeddedEditorsLeaveNoDescriptorThreadOrMemoryBehind) {
  QLR_REQUIRE_X_DISPLAY();
  private_data_folders();
  ASSERT_NE(factory(), nullptr) << dlerror();
  GuiHost h;
  ASSERT_NE(h.display, nullptr);
  const clap_plugin_t* p = factory()->create_plugin(factory(), &h.host, "com.orvendel.quillora-v2");
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->init(p));
  h.attach(p);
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
  long rss = 0;
  for (int round = 0; round < 100; ++round) {
    ASSERT_TRUE(qlr::testing::gui_round(h, round, [] {}));
    // The first rounds bring up what stays for the process (the GL driver, the font cache).
    if (round == 1) {
      fds = qlr::testing::open_descriptors();
      threads = qlr::testing::thread_count();
    }
    if (round == 9) rss = qlr::testing::resident_kib();
  }
  EXPECT_EQ(qlr::testing::open_descriptors(), fds);
  EXPECT_EQ(qlr::testing::thread_count(), threads);
  const long growth = qlr::testing::resident_kib() - rss;
  RecordProperty("rss_growth_kib", std::to_string(growth));
  EXPECT_LT(growth, kRssGrowthBoundKib) << "resident memory grew by " << growth << " KiB over 90 rounds";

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
  EXPECT_EQ(qlr::testing::open_descriptors(), fds);
}

}  // namespace
