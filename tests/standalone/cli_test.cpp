/*
 * Tests how the standalone's command line is taken apart before the runner gets it.
 * prepare_standalone_args receives the arguments, program path first, and a CliSources whose
 * callbacks supply saved settings and a display scale; it returns the runner's arguments or an
 * error. The MIDI input name does not come back in that result but goes to a process-wide store,
 * so CliTest clears the store around each test. The CliInfo and DpiScale tests call plain
 * functions and need no fixture.
 */
#include <gtest/gtest.h>

#include "core/standalone_mode.hpp"
#include "core_standalone/standalone_cli.hpp"

namespace qlr::core {
namespace {

using Args = std::vector<std::string>;
constexpr char PROGRAM[] = "/opt/q/quillora_v2_standalone";

struct CliCase {
  const char* what;
  Args args;    // after the program path
  Args runner;  // what the runner receives after the program path; empty with an error
  std::optional<std::string> stored;
  // Null when the row must succeed; otherwise the expected error, and then runner and stored are
  // not looked at.
  const char* error;
};

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_cli_midi_input_for_tests(); }
  void TearDown() override { reset_cli_midi_input_for_tests(); }

  files::Prefs prefs;
  std::optional<float> scale = 1.25f;
  int prefs_loads = 0;
  // The callbacks capture this, not copies, so a test can change prefs or scale between calls and
  // the next call sees the new values.
  CliSources sources{[this] {
                       ++prefs_loads;
                       return prefs;
                     },
                     [this] { return scale; },
                     nullptr};
};

TEST_F(CliTest, CommandLineTable) {
  prefs.audio_sample_rate = 44100;  // never used: every case has arguments
  // Rows that expect nullopt would show this name if the preference leaked into the command-line
  // name.
  prefs.midi_input = "Saved Keys";
  // The MIDI option is cut out with its name in both spellings and the rest keeps its order:
  // "--midi-input=USB Keys --period-size 256" becomes "--period-size 256 --dpi-scale 1.25". After
  // "--" it is passed on as it stands. The scale goes last, unless either spelling of --dpi-scale
  // is already there.
  const CliCase cases[] = {
      {"name", {"--midi-input", "USB Keys"}, {"--dpi-scale", "1.25"}, "USB Keys", nullptr},
      {"equals form",
       {"--midi-input=USB Keys", "--period-size", "256"},
       {"--period-size", "256", "--dpi-scale", "1.25"},
       "USB Keys",
       nullptr},
      {"empty after equals", {"--midi-input="}, {"--dpi-scale", "1.25"}, "", nullptr},
      {"dashes after equals", {"--midi-input=--x"}, {"--dpi-scale", "1.25"}, "--x", nullptr},
      {"option as value",
       {"--midi-input", "--sample-rate", "48000"},
       {},
       std::nullopt,
       MIDI_INPUT_NEEDS_NAME},
      {"no value", {"--midi-input"}, {}, std::nullopt, MIDI_INPUT_NEEDS_NAME},
      {"twice", {"--midi-input", "A", "--midi-input=B"}, {}, std::nullopt, MIDI_INPUT_TWICE},
      {"twice, equals first", {"--midi-input=A", "--midi-input", "B"}, {}, std::nullopt, MIDI_INPUT_TWICE},
      {"case matters",
       {"--MIDI-input", "A"},
       {"--MIDI-input", "A", "--dpi-scale", "1.25"},
       std::nullopt,
       nullptr},
      {"jack midi",
       {"--connect-jack-midi-input"},
       {"--connect-jack-midi-input", "--dpi-scale", "1.25"},
       "",
       nullptr},
      {"jack midi with name",
       {"--connect-jack-midi-input=x", "--midi-input", "A"},
       {"--connect-jack-midi-input=x", "--dpi-scale", "1.25"},
       "A",
       nullptr},
      {"after --",
       {"--", "--midi-input", "A"},
       {"--", "--midi-input", "A", "--dpi-scale", "1.25"},
       std::nullopt,
       nullptr},
      {"jack after --",
       {"--", "--connect-jack-midi-input"},
       {"--", "--connect-jack-midi-input", "--dpi-scale", "1.25"},
       "",
       nullptr},
      {"scale given", {"--dpi-scale", "2"}, {"--dpi-scale", "2"}, std::nullopt, nullptr},
      {"scale given with equals", {"--dpi-scale=2"}, {"--dpi-scale=2"}, std::nullopt, nullptr},
  };
  for (const CliCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this, the "USB Keys" stored by the first row would still be there when a later row
    // expects another name or none.
    reset_cli_midi_input_for_tests();
    Args args = c.args;
    args.insert(args.begin(), PROGRAM);
    const auto prepared = prepare_standalone_args(args, sources);
    if (c.error) {
      ASSERT_FALSE(prepared);
      EXPECT_EQ(prepared.error(), c.error);
      continue;
    }
    ASSERT_TRUE(prepared) << prepared.error();
    Args want = c.runner;
    want.insert(want.begin(), PROGRAM);
    EXPECT_EQ(*prepared, want);
    EXPECT_EQ(cli_midi_input(), c.stored);
  }
  EXPECT_EQ(prefs_loads, 0);
}

TEST_F(CliTest, SavedAudioSettingsFillOnlyABareCommandLine) {
  prefs.audio_sample_rate = 48000;
  prefs.audio_output = "Speakers";
  auto prepared = prepare_standalone_args({PROGRAM}, sources);
  ASSERT_TRUE(prepared);
  EXPECT_EQ(*prepared,
            (Args{PROGRAM, "--sample-rate", "48000", "--output-device", "Speakers", "--dpi-scale", "1.25"}));

  prefs.audio_period = 128;
  prefs.audio_input = "Mic";
  scale.reset();  // no display: no scale
  prepared = prepare_standalone_args({PROGRAM}, sources);
  ASSERT_TRUE(prepared);
  EXPECT_EQ(*prepared, (Args{PROGRAM, "--sample-rate", "48000", "--period-size", "128", "--output-device",
                             "Speakers", "--input-device", "Mic"}));

  // A command line holding only the MIDI port gets no saved settings.
  prepared = prepare_standalone_args({PROGRAM, "--midi-input", "Keys"}, sources);
  ASSERT_TRUE(prepared);
  // The MIDI option is taken out and scale has been empty since the reset above, so only the path
  // is left, although prefs holds four settings.
  EXPECT_EQ(*prepared, (Args{PROGRAM}));
  EXPECT_EQ(prefs_loads, 2);
}

TEST_F(CliTest, ASavedSettingTheRunnerRefusesIsLeftOutAndTheRestIsKept) {
  std::vector<std::string> asked;
  // A returned text refuses the pair, nullopt accepts it. The callback refers to a local list, so
  // it must not be called after this test body.
  sources.runner_refuses = [&](const std::string& option, const std::string& value) -> std::optional<std::string> {
    asked.push_back(option + " " + value);
    if (value == "500000" || value == "4") return "out of range";
    return std::nullopt;
  };
  prefs.audio_sample_rate = 500000;
  prefs.audio_period = 256;
  prefs.audio_output = "Speakers";
  auto prepared = prepare_standalone_args({PROGRAM}, sources);
  ASSERT_TRUE(prepared) << prepared.error();
  EXPECT_EQ(*prepared, (Args{PROGRAM, "--period-size", "256", "--output-device", "Speakers", "--dpi-scale", "1.25"}));
  // Each saved setting is put to the callback once, in output order; the scale is not.
  EXPECT_EQ(asked, (Args{"--sample-rate 500000", "--period-size 256", "--output-device Speakers"}));

  prefs = {};
  prefs.audio_period = 4;
  prepared = prepare_standalone_args({PROGRAM}, sources);
  ASSERT_TRUE(prepared) << prepared.error();
  EXPECT_EQ(*prepared, (Args{PROGRAM, "--dpi-scale", "1.25"}));
}

TEST_F(CliTest, TheFirstStoredNameStaysAndThePreferenceIsTheFallback) {
  files::Prefs saved;
  saved.midi_input = "Saved Keys";
  EXPECT_EQ(initial_midi_input_name(saved), "Saved Keys");
  // Switched off first, so the check below proves that set_cli_midi_input turns the mode on.
  set_standalone_mode(false);
  set_cli_midi_input(std::nullopt);
  EXPECT_EQ(cli_midi_input(), std::nullopt);
  EXPECT_TRUE(standalone_mode());  // even without a name
  // The nullopt stored before does not count as the first name, so this one is still taken.
  set_cli_midi_input("First");
  set_cli_midi_input("Second");
  EXPECT_EQ(cli_midi_input(), "First");
  EXPECT_EQ(initial_midi_input_name(saved), "First");
}

// Only exact spellings count, so --help=1 and --HELP ask for nothing. With --version in front of
// --help the answer is Version.
TEST(CliInfo, HelpAndVersionAreAskedBeforeTheDoubleDash) {
  const struct {
    Args args;
    InfoRequest want;
  } cases[] = {
      {{"--help"}, InfoRequest::Usage},
      {{"--backend", "silent", "-h"}, InfoRequest::Usage},
      {{"--version", "--help"}, InfoRequest::Version},
      {{"--", "--help"}, InfoRequest::None},
      {{"--help=1", "-help", "--HELP", "--midi-input=--help"}, InfoRequest::None},
      {{}, InfoRequest::None},
  };
  for (const auto& c : cases) {
    Args args{PROGRAM};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(info_request(args), c.want) << (c.args.empty() ? "" : c.args.front());
  }
  EXPECT_EQ(info_request({"--help"}), InfoRequest::None) << "the program path is not an option";
}

// The first two rows agree with the smallest of three ratios: the third number over 96, and width
// and height, less the last two numbers, over the 1180 by 760 editor. For 1024x728 these are 1.0,
// 1008/1180 = 0.854 and 689/760 = 0.907, giving 0.85.
TEST(DpiScale, FitsTheDefaultEditorIntoTheWorkArea) {
  const struct {
    ScreenMetrics metrics;
    std::optional<float> scale;
    const char* text;
  } cases[] = {
      {{2560, 1400, 144.0f, 16, 39}, 1.5f, "1.50"},  {{1024, 728, 96.0f, 16, 39}, 0.85f, "0.85"},
      {{7680, 4320, 480.0f, 0, 0}, 4.0f, "4.00"},    // clamped high
      {{640, 400, 96.0f, 0, 0}, 0.5f, "0.50"},       // clamped low
      {{1180, 760, 120.0f, 0, 0}, 1.0f, "1.00"},     // exactly the editor
      {{16, 800, 96.0f, 16, 39}, std::nullopt, ""},  // no room
      {{2000, 39, 96.0f, 16, 39}, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const auto scale = dpi_scale_for(c.metrics);
    // Exact float equality: the value itself must come out as 0.85, not just its text.
    EXPECT_EQ(scale, c.scale) << c.metrics.work_width << "x" << c.metrics.work_height;
    if (scale) {
      EXPECT_EQ(dpi_scale_text(*scale), c.text);
    }
  }
  EXPECT_EQ(dpi_scale_text(1.25f), "1.25");
}

}  // namespace
}  // namespace qlr::core
