// The composer without a window: the degree list's move and remove requests, SORT BY PITCH, the
// values the window derives from the draft (period, ruler ticks and pick, notice, save button), and
// SAVE / DISCARD writing into a throwaway Scales folder and reading the file back.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "files/temp_env.hpp"
#include "gui/state/gui_state.hpp"
#include "gui/tuning/degree_list.hpp"
#include "gui/tuning/scale_composer.hpp"
#include "gui/tuning/tuning_state.hpp"
#include "tuning/scala.hpp"

namespace qlr {
namespace {

namespace fs = std::filesystem;

ScaleDegree c(double cents) { return ScaleDegree::cents_of(cents); }
ScaleDegree r(std::uint64_t n, std::uint64_t d) { return ScaleDegree::ratio_of(n, d); }

TEST(DegreeRequests, MovesLandBeforeTheTargetRowAndRemovalsKeepTheSelectedDegree) {
  const std::vector<ScaleDegree> three{c(1), c(2), c(3)};
  using Sel = std::optional<std::size_t>;
  struct Case {
    const char* what;
    DegreeRequests requests;
    Sel selection_before;
    std::vector<double> order;
    Sel selection_after;
  };
  const Case cases[] = {
      {"first onto the third", {std::nullopt, std::pair{0u, 2u}}, std::nullopt, {2, 1, 3}, 1},
      {"first onto the drop zone", {std::nullopt, std::pair{0u, 3u}}, std::nullopt, {2, 3, 1}, 2},
      {"last onto the first", {std::nullopt, std::pair{2u, 0u}}, 1, {3, 1, 2}, 0},
      {"a row onto itself", {std::nullopt, std::pair{1u, 1u}}, 0, {1, 2, 3}, 1},
      {"a move from outside the list", {std::nullopt, std::pair{3u, 0u}}, 2, {1, 2, 3}, 2},
      {"the selected one removed", {1u, std::nullopt}, 1, {1, 3}, std::nullopt},
      {"one above the selection removed", {0u, std::nullopt}, 2, {2, 3}, 1},
      {"one below the selection removed", {2u, std::nullopt}, 0, {1, 2}, 0},
      {"a removal with nothing selected", {0u, std::nullopt}, std::nullopt, {2, 3}, std::nullopt},
  };
  for (const Case& k : cases) {
    std::vector<ScaleDegree> degrees = three;
    Sel selection = k.selection_before;
    apply_degree_requests(degrees, selection, k.requests);
    std::vector<double> order;
    for (const ScaleDegree& d : degrees) order.push_back(d.cents());
    EXPECT_EQ(order, k.order) << k.what;
    EXPECT_EQ(selection, k.selection_after) << k.what;
  }
}

TEST(SortByPitch, AscendsInTheTotalOrderAndKeepsEqualDegreesInTheirOrder) {
  // 701.955 cents lies just below 3/2 (701.955000865…).
  std::vector<ScaleDegree> degrees{r(3, 2), c(100.0), r(2, 1), c(701.955)};
  sort_by_pitch(degrees);
  EXPECT_EQ(degrees, (std::vector<ScaleDegree>{c(100.0), c(701.955), r(3, 2), r(2, 1)}));

  // Equal cents keep their order, either way round.
  std::vector<ScaleDegree> equal{r(2, 1), c(1200.0), c(5.0)};
  sort_by_pitch(equal);
  EXPECT_EQ(equal, (std::vector<ScaleDegree>{c(5.0), r(2, 1), c(1200.0)}));
  std::vector<ScaleDegree> swapped{c(1200.0), r(2, 1)};
  sort_by_pitch(swapped);
  EXPECT_EQ(swapped, (std::vector<ScaleDegree>{c(1200.0), r(2, 1)}));

  // The total order: negative below −0 below +0, NaN last; a zero denominator counts as 1.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<ScaleDegree> odd{c(nan), r(3, 0), c(0.0), c(-0.0), c(-5.0)};
  sort_by_pitch(odd);
  ASSERT_EQ(odd.size(), 5u);
  EXPECT_EQ(odd[0], c(-5.0));
  EXPECT_TRUE(std::signbit(std::get<ScaleDegree::Cents>(odd[1].value).value));
  EXPECT_FALSE(std::signbit(std::get<ScaleDegree::Cents>(odd[2].value).value));
  EXPECT_EQ(odd[3], r(3, 0));
  EXPECT_TRUE(std::isnan(odd[4].cents()));
}

TEST(ComposerValues, PeriodRulerNoticeAndSaveButton) {
  // The period: the last degree above 1 cent, else 1200.
  EXPECT_EQ(composer_period_cents({}), 1200.0);
  EXPECT_NEAR(composer_period_cents({c(100), r(3, 1)}), 1901.955, 1e-3);
  EXPECT_EQ(composer_period_cents({c(100), c(700)}), 700.0);
  EXPECT_EQ(composer_period_cents({c(100), c(1.0)}), 1200.0);
  EXPECT_EQ(composer_period_cents({c(100), r(1, 1)}), 1200.0);

  // Ticks by their share of the period, 10 px inside the ends; outside the period at the ends.
  EXPECT_FLOAT_EQ(ruler_tick_x(20, 320, 600, 1200), 20 + 10 + 150);
  EXPECT_FLOAT_EQ(ruler_tick_x(20, 320, 1200, 1200), 20 + 310);
  EXPECT_FLOAT_EQ(ruler_tick_x(20, 320, 1500, 1200), 20 + 310);
  EXPECT_FLOAT_EQ(ruler_tick_x(20, 320, -40, 1200), 20 + 10);

  // The pick: the nearest tick under 9 px, the first of equals.
  const std::vector<float> ticks{10, 100, 100, 200};
  EXPECT_EQ(ruler_pick(ticks, 104), 1u);
  EXPECT_EQ(ruler_pick(ticks, 108.9f), 1u);
  EXPECT_EQ(ruler_pick(ticks, 109), std::nullopt);
  EXPECT_EQ(ruler_pick(ticks, 150), std::nullopt);
  EXPECT_EQ(ruler_pick(ticks, 192), 3u);
  EXPECT_EQ(ruler_pick({}, 10), std::nullopt);

  // The notice compares the unchanged trimmed name with the target.
  EXPECT_EQ(composer_notice(std::nullopt, "x"), "A new scale, built from scratch.");
  EXPECT_EQ(composer_notice(std::string("a/b:c"), composer_trimmed_name(" a/b:c\u3000")),
            "Editing \"a/b:c\" \u2014 SAVE will overwrite its file (change the Name to keep both).");
  EXPECT_EQ(composer_notice(std::string("Just"), "Just copy"),
            "Editing a COPY of \"Just\" \u2014 the original file is untouched.");

  // A name of only (Unicode) spaces or no degrees: no save button.
  EXPECT_FALSE(composer_can_save(" \u00a0\u2003", {c(100)}));
  EXPECT_FALSE(composer_can_save("Just", {}));
  EXPECT_TRUE(composer_can_save(" Just ", {c(100)}));
  EXPECT_EQ(composer_target_path(fs::path("/s"), " a/b:c\\d "), fs::path("/s/a-b-c-d.scl"));
  EXPECT_EQ(composer_target_path(std::nullopt, "x"), std::nullopt);
}

struct ComposerDraft {
  testing::TempDir appdata;
  testing::ScopedEnv env;
  fs::path scales;
  GuiState state = gui_state_from([](std::string_view) { return std::nullopt; }, files::Prefs{});
  TuningPageState& page = tuning_page_state(state);
  ComposerDraft() {
    env.set("APPDATA", appdata.path().string());
    scales = appdata.path() / "Orvendel" / "Scales";
  }
};

TEST(ComposerSave, WritesNameStoryAndDegreesThatReadBackAndThenEditsItsOwnFile) {
  ComposerDraft f;
  // Opened with EDIT COPY of "Just".
  f.page.composer_target = "Just";
  f.page.composer_name = "  Just copy ";
  f.page.composer_story = "  ";
  f.page.composer_degrees = {c(111.7312849), r(5, 4), c(701.955), r(2, 1)};
  f.state.scale_list_cache = std::make_shared<ScaleListCache>();
  ASSERT_TRUE(save_composer_draft(f.state, 12.5));
  EXPECT_EQ(f.page.composer_target, "Just copy");
  EXPECT_EQ(composer_notice(f.page.composer_target, composer_trimmed_name(f.page.composer_name)),
            "Editing \"Just copy\" \u2014 SAVE will overwrite its file (change the Name to keep both).");
  EXPECT_EQ(f.state.scale_list_cache, nullptr);
  ASSERT_TRUE(f.state.status_line);
  EXPECT_EQ(f.state.status_line->text, "Saved  \u00b7  Scales / Just copy.scl");
  EXPECT_EQ(f.state.status_line->shown_at, 12.5);

  const Result<Scale> back = load_scl_file(f.scales / "Just copy.scl");
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->name, "Just copy");  // a blank story: the name is the description line
  ASSERT_EQ(back->degrees.size(), 4u);
  EXPECT_NEAR(back->degrees[0].cents(), 111.73128, 1e-9);  // five decimals
  EXPECT_EQ(back->degrees[1], r(5, 4));
  EXPECT_NEAR(back->degrees[2].cents(), 701.955, 1e-9);
  EXPECT_EQ(back->degrees[3], r(2, 1));
  // The draft stays as it was.
  EXPECT_EQ(f.page.composer_degrees.size(), 4u);
  EXPECT_EQ(f.page.composer_name, "  Just copy ");

  // The story becomes the description; a name that is no file name keeps its characters inside.
  f.page.composer_name = "a/b:c";
  f.page.composer_story = " a story ";
  ASSERT_TRUE(save_composer_draft(f.state, 13));
  const Result<Scale> other = load_scl_file(f.scales / "a-b-c.scl");
  ASSERT_TRUE(other) << other.error();
  EXPECT_EQ(f.page.composer_target, "a/b:c");
  EXPECT_TRUE(fs::exists(f.scales / "Just copy.scl"));
  EXPECT_EQ(composer_scale(f.page.composer_name, f.page.composer_story, {}).description, "a story");
}

TEST(ComposerSave, AFailedWriteSaysWhyAndLeavesTheTarget) {
  ComposerDraft f;
  f.page.composer_target = "Old";
  f.page.composer_name = "New";
  f.page.composer_degrees = {r(2, 1)};
  // A folder where the file should go: the write fails and the folder is left as it was.
  fs::create_directories(f.scales / "New.scl" / "inside");
  EXPECT_FALSE(save_composer_draft(f.state, 3));
  EXPECT_EQ(f.page.composer_target, "Old");
  ASSERT_TRUE(f.state.status_line);
  EXPECT_TRUE(f.state.status_line->text.starts_with("Save failed  \u00b7  ")) << f.state.status_line->text;
  EXPECT_TRUE(fs::is_directory(f.scales / "New.scl" / "inside"));

  // No Scales folder at all.
  testing::without_app_data(f.env);
  f.state.status_line.reset();
  EXPECT_FALSE(save_composer_draft(f.state, 4));
  EXPECT_EQ(f.page.composer_target, "Old");
  ASSERT_TRUE(f.state.status_line);
  EXPECT_EQ(f.state.status_line->text, "Save failed  \u00b7  no user folder available");
}

TEST(ComposerDiscard, EmptiesTheDraftAndClosesButKeepsTheSelectionAndTheAddFields) {
  ComposerDraft f;
  f.state.composer_open = true;
  f.page.composer_target = "Just";
  f.page.composer_name = "Just";
  f.page.composer_story = "s";
  f.page.composer_degrees = {c(100), r(2, 1)};
  f.page.composer_selection = 1;
  f.state.tuning_add_cents = 250.0;
  f.state.tuning_add_ratio_num = 7;
  discard_composer_draft(f.state);
  EXPECT_FALSE(f.state.composer_open);
  EXPECT_EQ(f.page.composer_target, std::nullopt);
  EXPECT_TRUE(f.page.composer_name.empty());
  EXPECT_TRUE(f.page.composer_story.empty());
  EXPECT_TRUE(f.page.composer_degrees.empty());
  EXPECT_EQ(f.page.composer_selection, 1u);
  EXPECT_EQ(f.state.tuning_add_cents, 250.0);
  EXPECT_EQ(f.state.tuning_add_ratio_num, 7u);
}

}  // namespace
}  // namespace qlr
