// The effects, modulation and link pages under a host's comma locale: each page drawn with the
// decimal point's locale and again with a comma locale shows the same characters, and the texts made
// for them keep the point.

#include "common/comma_locale.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>
#include <regex>
#include <string>

#include "gui/drawn_text.hpp"
#include "gui/modfx/fx_summaries.hpp"
#include "gui/modfx/fx_tab_strip.hpp"
#include "gui/modfx/mod_page_body.hpp"
#include "gui/modfx/nexus_rules.hpp"
#include "gui/modfx/nexus_view.hpp"
#include "gui/painterless_panels.hpp"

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
  /// The characters one frame of the page draws and the texts it reports, at a fixed clock.
  std::string frame(const std::function<void()>& page) {
    std::string reported;
    gui.set_item_observer(
        [&reported](std::string_view name, float, float, float, float) {
          reported += name;
          reported += '\n';
        },
        true);
    gui.set_time(10.0);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(860, 40));
    ImGui::SetNextWindowSize(ImVec2(300, 700));
    ImGui::Begin("codex", nullptr, ImGuiWindowFlags_NoDecoration);
    page();
    ImGui::End();
    ImGui::Render();
    drop_messages();
    gui.set_item_observer({});
    return reported + testing::drawn_text();
  }
};

TEST(CommaLocale, EveryPageDrawsTheSameNumbersUnderACommaLocale) {
  Pages f;
  const struct {
    const char* name;
    bool decimals;  // the page's reported and drawn text holds numbers with decimals in this state
    std::function<void()> page;
  } pages[] = {
      {"Fx", false, [&] { fx_page(f.gui, f.state, *f.params, f.host, f.sender.get(), ImRect(860, 40, 1160, 740)); }},
      {"Mod", false, [&] { mod_codex_page(f.gui, f.state, f.context); }},
      {"link node view", false, [&] { follow_pages_host(f.gui, f.state, f.sender.get(), false, false); }},
      {"binaural page", false, [&] { binaural_page(f.gui, f.state, f.sender.get(), false, false); }},
  };
  const std::regex point_decimal("[0-9]\\.[0-9]");
  for (const auto& p : pages) {
    SCOPED_TRACE(p.name);
    for (int i = 0; i < 3; ++i) f.frame(p.page);  // laid out once the measures of the first frames are in
    const std::string point = f.frame(p.page);
    if (p.decimals) {
      EXPECT_TRUE(std::regex_search(point, point_decimal)) << "the page shows decimals:\n" << point;
    }
    std::string comma;
    {
      QLR_UNDER_COMMA_LOCALE(de);
      comma = f.frame(p.page);
    }
    EXPECT_EQ(comma, point);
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
