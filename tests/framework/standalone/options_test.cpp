/*
 * Checks how parse_runner_options turns a command line into a RunnerOptions value or an error
 * text. Every argument list goes through with_program first, so the parser meets a program name in
 * front as it would in main. Accepted lines are compared as whole values or by field. Refused ones
 * must give the exact message, so a new wording or range in the parser has to be matched here.
 */
#include "framework/standalone/options.hpp"

#include <gtest/gtest.h>

namespace qlr::fw::standalone {
namespace {

std::vector<std::string> with_program(std::vector<std::string> args) {
  args.insert(args.begin(), "/usr/bin/quillora_v2_standalone");
  return args;
}

TEST(RunnerOptions, ReadsEveryOptionInBothForms) {
  // The bare --connect-jack-midi-input stands right before --dpi-scale, which shows that the flag
  // does not swallow the next argument as its value.
  const auto parsed = parse_runner_options(
      with_program({"--backend", "alsa", "--sample-rate=44100", "--period-size", "256", "--output-device",
                    "hw:1,0", "--input-device=hw:2", "--connect-jack-midi-input", "--dpi-scale", "1.25"}));
  ASSERT_TRUE(parsed) << parsed.error();
  RunnerOptions want;
  want.backend = BackendChoice::Alsa;
  want.sample_rate = 44100;
  want.period_size = 256;
  want.output_device = "hw:1,0";
  want.input_device = "hw:2";
  want.connect_jack_midi_input = true;
  want.dpi_scale = 1.25;
  EXPECT_EQ(*parsed, want);
}

TEST(RunnerOptions, DefaultsAndWhatFollowsTheEndOfOptions) {
  const auto parsed = parse_runner_options(with_program({"--", "--midi-input", "Keys", "--bogus"}));
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(*parsed, RunnerOptions{});
  // Written out because the comparison with RunnerOptions{} would follow a changed default without
  // failing.
  EXPECT_EQ(parsed->sample_rate, 48000u);

  const auto named = parse_runner_options(with_program({"--connect-jack-midi-input=system:midi_capture_1"}));
  ASSERT_TRUE(named);
  EXPECT_TRUE(named->connect_jack_midi_input);
  EXPECT_EQ(named->jack_midi_source, "system:midi_capture_1");
}

TEST(RunnerOptions, RefusesWhatItCannotUse) {
  // 8193 is one past the upper limit. "nan" compares false with both ends of a range, so a test
  // for "below or above" alone would let it through.
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--bogus=1"}, "unknown option '--bogus'"},
      {{"stray"}, "unexpected argument 'stray'"},
      {{"--sample-rate"}, "--sample-rate requires a value"},
      {{"--backend", "pulse"}, "invalid value 'pulse' for --backend: expected auto, jack, alsa or silent"},
      {{"--sample-rate", "48k"},
       "invalid value '48k' for --sample-rate: expected a rate from 8000 to 384000"},
      {{"--sample-rate=0"}, "invalid value '0' for --sample-rate: expected a rate from 8000 to 384000"},
      {{"--period-size", "8193"},
       "invalid value '8193' for --period-size: expected a period from 16 to 8192 frames"},
      {{"--output-device="}, "invalid value '' for --output-device: expected a device name"},
      {{"--dpi-scale", "nan"}, "invalid value 'nan' for --dpi-scale: expected a scale from 0.25 to 8"},
      {{"--dpi-scale", "1,5"}, "invalid value '1,5' for --dpi-scale: expected a scale from 0.25 to 8"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_runner_options(with_program(c.args));
    ASSERT_FALSE(parsed) << c.args[0];
    EXPECT_EQ(parsed.error(), c.error);
  }
}

}  // namespace
}  // namespace qlr::fw::standalone
