// The oscillator card's collapse-all and expand-all pair at the right end of the pitch line, clicked by
// the pointer in the real editor window: it closes or opens the drawer's sections and nothing else, a
// section held open at start-up keeps its saved bit, and a click that changes nothing writes no file.

#include "gui/sound/sound_fixture.hpp"

#include <filesystem>
#include <fstream>

#include "gui/state/gui_state.hpp"

namespace qlr::test {
namespace {

namespace fs = std::filesystem;

TEST(OscCardWindow, CollapseAndExpandAllTouchOnlyTheDrawersOwnUnheldSections) {
  // OSCILLATOR and the rack's FILTER saved open; TUNING & PITCH held open as the start-up word asks.
  SoundFixture f({}, [](GuiState& s) {
    s.prefs.drawers_open = 1 | 256;
    s.start_drawers = drawer_word_bit("tuning");
  });
  QLR_REQUIRE_X_DISPLAY();
  ASSERT_TRUE(f.open(framework::WindowSize{1180, 1200}));
  const fs::path prefs_file = f.appdata.path() / "Orvendel" / "Quillora V2" / "preferences.json";
  auto saved_open = [&]() -> std::string {
    std::ifstream in(prefs_file);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    const size_t at = text.find("\"drawers_open\": ");
    return at == std::string::npos ? "" : text.substr(at + 16, text.find_first_of(",\n}", at) - at - 16);
  };

  ASSERT_TRUE(f.has("drawer_all_collapse:127") && f.has("drawer_all_expand:127"));
  const Rect pitch = f.at("osc_pitch_line"), collapse = f.at("drawer_all_collapse:127"),
             expand = f.at("drawer_all_expand:127"), frame = f.at("osc_shape_frame");
  EXPECT_LT(std::abs(collapse.cy() - pitch.cy()), 4.0f) << "on the pitch line";
  EXPECT_GT(collapse.x, pitch.x + pitch.w) << "after the pitch text";
  EXPECT_FLOAT_EQ(expand.x, collapse.x + 16);
  EXPECT_NEAR(expand.x + expand.w, frame.x + frame.w - 6, 6.0f) << "at the line's right end, inside the frame";

  f.click("drawer_all_collapse:127");
  EXPECT_EQ(f.state->prefs.drawers_open, 256u) << "the rack's FILTER stays, the held TUNING keeps its clear bit";
  EXPECT_EQ(saved_open(), "256");
  f.pass();
  EXPECT_TRUE(f.has("Osc Fixed")) << "TUNING & PITCH is still shown open";

  f.click("drawer_all_expand:127");
  EXPECT_EQ(f.state->prefs.drawers_open, 256u | (127u & ~2u));
  EXPECT_EQ(saved_open(), "381");

  // Everything the pair may open is open: another expand writes nothing.
  fs::remove(prefs_file);
  f.click("drawer_all_expand:127");
  EXPECT_EQ(f.state->prefs.drawers_open, 381u);
  EXPECT_FALSE(fs::exists(prefs_file));
  EXPECT_EQ(f.state->start_drawers, 2u);
}

}  // namespace
}  // namespace qlr::test
