// The standalone's word on its audio device in the editor window: a lost server is on the status line
// and on the AUDIO & MIDI page while it lasts, and the line says when the audio plays again.

#include <string>

#include "gui/sound/sound_fixture.hpp"
#include "gui/state/status_line.hpp"

namespace qlr::test {
namespace {

TEST(AudioNotice, ALostServerStaysOnTheStatusLineAndTheAudioPageUntilItPlaysAgain) {
  std::string notice;  // what the fake back-end says of its device
  SoundFixture f({}, [&](GuiState& s) { s.audio_notice = [&notice] { return notice; }; });
  QLR_REQUIRE_X_DISPLAY();
  core::set_standalone_mode(true);
  f.env.set("QLR2_STANDALONE", "1");
  ASSERT_TRUE(f.open(framework::WindowSize{1180, 1000}));
  f.drive_clock();
  f.state->options_open = true;
  f.state->options_tab = 1;
  f.pass(0.5);
  ASSERT_TRUE(f.has("##audio_out_combo")) << "the AUDIO & MIDI page is not on show";
  EXPECT_FALSE(f.state->status_line);
  EXPECT_FALSE(f.has("audio_notice"));

  const auto line = [&] { return f.state->status_line ? f.state->status_line->text : std::string("(none)"); };
  notice = "the audio server stopped";
  f.pass();
  EXPECT_EQ(line(), notice);
  EXPECT_TRUE(f.has("notice_text"));
  EXPECT_TRUE(f.has("audio_notice"));

  // Longer than a status text lasts, and past another text that had its time.
  f.run(STATUS_LINE_SECONDS + 1.0);
  EXPECT_EQ(line(), notice) << "the notice went while the server was still gone";
  f.state->status_text = "Saved";
  f.pass();
  EXPECT_EQ(line(), "Saved");
  f.run(STATUS_LINE_SECONDS + 1.0);
  EXPECT_EQ(line(), notice) << "the notice did not come back after another text";

  notice.clear();
  f.rects.clear();
  f.pass();
  EXPECT_EQ(line(), AUDIO_PLAYS_AGAIN_TEXT);
  EXPECT_FALSE(f.has("audio_notice"));
  EXPECT_TRUE(f.has("##audio_out_combo"));
}

}  // namespace
}  // namespace qlr::test
