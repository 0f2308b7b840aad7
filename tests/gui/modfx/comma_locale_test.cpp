// The editor's panels under a host's comma locale: each page drawn with the decimal point's locale
// and again with a comma locale shows the same characters, its own numbers without the editor frame's
// guard and the toolkit's fields within it, and the texts made for them keep the point.

#include "common/comma_locale.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <thread>

#include "files/temp_env.hpp"
#include "gui/locale_frames.hpp"
#include "gui/modfx/fx_summaries.hpp"
#include "gui/modfx/fx_tab_strip.hpp"
#include "gui/modfx/mod_page_body.hpp"
#include "gui/modfx/nexus_rules.hpp"
#include "gui/modfx/nexus_view.hpp"
#include "gui/painterless_panels.hpp"
#include "gui/shell/central_layout.hpp"
#include "gui/shell/chrome_panels.hpp"
#include "gui/widgets/mod_vocabulary.hpp"

namespace qlr {
namespace {

struct Pages : testing::PainterlessPanels {
  PanelContext context;
  Pages() {
    context.params = params.get();
    context.gestures = &host;
    context.messages = sender.get();
    OscSet& o = state.working_osc;
    for (auto& c : o) c.enabled = true;
    o[1].follow = {.mode = FollowMode::kRatio, .target = 0, .ratio_num = 3, .ratio_den = 2};
    o[2].follow = {.mode = FollowMode::kMath, .target = 0, .math_op = MathOp::kMul, .math_constant = 2.5};
    o[3].follow = {.mode = FollowMode::kBwe, .target = 1, .bwe_delta_hz = 7.83f};
    state.nexus_editor_osc = 1;  // the link editor of OSC 2 open beside its thread
    params->chorus_rate.set_value(0.35f);
  }
  /// The text one frame of the page draws and the texts it reports, at a fixed clock.
  std::string frame(const std::function<void()>& page) {
    std::string reported;
    gui.set_item_observer(
        [&reported](std::string_view name, float, float, float, float) {
          reported += name;
          reported += '\n';
        },
        true);
    gui.set_time(10.0);
    const std::string drawn = testing::frame_text([&] {
      ImGui::SetNextWindowPos(ImVec2(860, 40));
      ImGui::SetNextWindowSize(ImVec2(300, 700));
      ImGui::Begin("codex", nullptr, ImGuiWindowFlags_NoDecoration);
      page();
      ImGui::End();
    });
    drop_messages();
    gui.set_item_observer({});
    return reported + drawn;
  }
};

TEST(CommaLocale, EveryPageDrawsTheSameNumbersUnderACommaLocale) {
  using testing::Numbers;
  Pages f;
  const auto fx = [&] {
    fx_page(f.gui, f.state, *f.params, f.host, f.sender.get(), ImRect(860, 40, 1160, 740));
  };
  const auto mod = [&] { mod_codex_page(f.gui, f.state, f.context); };
  const auto links = [&] { follow_pages_host(f.gui, f.state, f.sender.get(), false, false); };
  const struct {
    const char* name;
    Numbers numbers;
    std::vector<std::string> shown;  // numbers with decimals the page shows in this state
    std::function<void()> set_up;
    std::function<void()> page;
  } pages[] = {
      {"Fx", Numbers::kOwn, {"0.35", "0.71", "2000"}, [] {}, fx},
      {"Mod", Numbers::kOwn, {"1.00", "0.50"}, [] {}, mod},
      {"Mod with a connection",
       Numbers::kToolkitFields,
       {"0.50"},
       [&] { add_route(f.state, f.sender.get(), 1, 88); },
       mod},
      {"link node view", Numbers::kOwn, {"1.5000", "7.83", "2.50", "385.30", "\u00b13.9"}, [] {}, links},
      {"link editor of a beat",
       Numbers::kToolkitFields,
       {"7.83"},
       [&] { f.state.nexus_editor_osc = 3; },
       links},
      {"binaural page",
       Numbers::kOwn,
       {"7.83"},
       [&] { f.state.drawer_osc = 3; },
       [&] { binaural_page(f.gui, f.state, f.sender.get(), false, false); }},
  };
  for (const auto& p : pages) {
    SCOPED_TRACE(p.name);
    p.set_up();
    const std::string point =
        testing::expect_same_numbers_under_a_comma_locale([&] { return f.frame(p.page); }, p.numbers);
    for (const std::string& number : p.shown) {
      EXPECT_NE(point.find(number), std::string::npos) << number << " is not shown:\n" << point;
    }
  }
}

TEST(CommaLocale, EveryPanelOfTheEditorDrawsTheSameNumbersUnderACommaLocale) {
  using testing::Numbers;
  const testing::TempDir appdata;  // the presets, tables and takes the panels list
  testing::ScopedEnv env;
  env.set("APPDATA", appdata.path().string());
  Pages f;
  std::atomic<float> left{0.4f}, right{1.2f}, peak{1.2f};
  const PanelContext context{.params = f.params.get(),
                             .params_share = f.params,
                             .gestures = &f.host,
                             .messages = f.sender.get(),
                             .peak_left = &left,
                             .peak_right = &right,
                             .peak_max = &peak};
  ShellPanels panels = chrome_shell_panels();
  f.state.prefs.first_run_done = f.state.prefs.update_notice_shown = true;
  f.state.prefs.drawers_open = 0xFFFF;  // every drawer of the side strip open
  const auto editor = [&] {
    f.gui.set_time(10.0);
    std::string text = testing::frame_text([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
      ImGui::Begin("##editor_root_window", nullptr, ImGuiWindowFlags_NoDecoration);
      central_layout(f.gui, f.state, panels, LayoutInput{.context = context});
      ImGui::End();
    });
    f.drop_messages();
    return text;
  };
  // The side strip's knobs write their values through the toolkit's formatting: the editor's frame
  // keeps them in C numbers. The views without it show only the editor's own number text.
  const PanelContents side_strip = panels.side_strip;
  const struct {
    const char* name;
    Numbers numbers;
    std::function<void()> set_up;
  } views[] = {
      {"Razov", Numbers::kOwn, [&] { f.state.codex_tab = 0; }},
      {"Bibliotheca", Numbers::kOwn,
       [&] {
         // The listing is read on a worker: both frames compared show the finished one.
         f.state.codex_tab = 1;
         const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         while (!f.state.library.folder_index && std::chrono::steady_clock::now() < deadline) {
           editor();
           std::this_thread::sleep_for(std::chrono::milliseconds(10));
         }
         ASSERT_TRUE(f.state.library.folder_index) << "the library's listing was not read";
       }},
      {"Mod", Numbers::kOwn, [&] { f.state.codex_tab = 2; }},
      {"Fx", Numbers::kOwn, [&] { f.state.codex_tab = 3; }},
      {"Tabulae", Numbers::kOwn, [&] { f.state.codex_tab = 4; }},
      {"side strip", Numbers::kToolkitFields, [&] { panels.side_strip = side_strip; }},
      {"compact", Numbers::kOwn, [&] { f.state.compact_mode = true; }},
  };
  panels.side_strip = nullptr;
  for (const auto& v : views) {
    SCOPED_TRACE(v.name);
    v.set_up();
    const std::string point = testing::expect_same_numbers_under_a_comma_locale(editor, v.numbers);
    EXPECT_TRUE(std::regex_search(point, std::regex("[0-9]\\.[0-9]"))) << "the editor shows decimals:\n"
                                                                       << point;
  }
}

TEST(CommaLocale, TheLinkTextsKeepThePoint) {
  QLR_UNDER_COMMA_LOCALE(de);
  EXPECT_EQ(ratio_value_text(3, 2), "= 1.5000  \u00b7  perfect fifth");
  EXPECT_EQ(nexus_rule_text({.mode = FollowMode::kBwe, .target = 0, .bwe_delta_hz = 7.83f}),
            "\u0394f 7.83 Hz");
  EXPECT_EQ(fixed_text(0.355, 2), "0.35");
}

}  // namespace
}  // namespace qlr
