// The captions with an info dot in the real editor: the oscillator drawer's VISUAL FEED row and the
// Razov pages' headings. The dot sits at the right end of its caption's row, shows the help pointer
// under the pointer, and a click opens exactly its explanation; a second click closes it.

#include <string>

#include "gui/sound/sound_fixture.hpp"

namespace qlr::test {
namespace {

TEST(InfoRows, EachCaptionsDotOpensItsOwnExplanation) {
  SoundFixture f({}, [](GuiState& s) {
    s.prefs.drawers_open = 64;  // CYMATICS · FOLLOW only
    s.codex_tab = 0;            // Razov
  });
  QLR_REQUIRE_X_DISPLAY();
  ASSERT_TRUE(f.open(framework::WindowSize{1180, 1500}));
  f.pass(0.3);

  struct Case {
    std::string caption, explanation;
  };
  const Case cases[] = {
      {"VISUAL FEED",
       "Where this oscillator goes in the ZUREZEZE. XY, X, Y and Z choose which axis of the LISSAJOUS it "
       "draws on "
       "\u2014 and all four shake the cymatic plate the same way, because the sand and the liquid are "
       "excited by the "
       "voice itself, not by the axes. OFF is the only setting that changes that: it unplugs the oscillator "
       "from "
       "BOTH \u2014 no trace on the scope, no grain moved on the plate. The oscillator keeps sounding either "
       "way."},
      {"FREQUENCY FOLLOW",
       "Drag a golden thread between oscillators: the one you grab follows the one you reach. Click a linked "
       "oscillator (the pulsing ring) to shape its bond \u2014 a ratio, an arithmetic operation, or a "
       "binaural "
       "split."},
      {"BINAURAL \u00b7 BWE",
       "An oscillator plays the same frequency in both ears. The binaural split (BWE) turns it into an L/R "
       "pair a "
       "few Hz apart \u2014 heard as a slow, hypnotic beat. Needs headphones."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    ASSERT_TRUE(f.has(c.caption)) << "the caption row is drawn with its dot";
    const Rect dot = f.at(c.caption);
    EXPECT_NEAR(dot.w, 18.0f, 0.5f);
    EXPECT_FALSE(f.has(c.explanation));

    f.input->move(dot.cx(), dot.cy());
    f.run(0.1);
    f.pass();
    EXPECT_EQ(f.editor->window()->gui().pointer_request(), std::optional(platform::PointerShape::Help));
    EXPECT_FALSE(f.has(c.explanation)) << "hovering alone opens nothing";

    f.click(dot.cx(), dot.cy());
    ASSERT_TRUE(f.has(c.explanation)) << "the click opens the explanation";
    const Rect popup = f.at(c.explanation);
    EXPECT_LE(popup.w, 250.0f + 2 * 12.0f) << "wrapped to at most 250 points";
    qlr::testing::save_if_asked(f.editor->window()->run_pass_and_capture(),
                                "info_row_" + std::to_string(&c - cases));

    f.click(dot.cx(), dot.cy());
    f.rects.erase(c.explanation);
    f.pass();
    EXPECT_FALSE(f.has(c.explanation)) << "a second click closes it";
  }
}

}  // namespace
}  // namespace qlr::test
