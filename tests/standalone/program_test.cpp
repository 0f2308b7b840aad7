// The standalone program as a user starts it.

#include <gtest/gtest.h>

#include "standalone/program_run.hpp"

namespace qlr::testing {
namespace {

TEST(Program, WithoutADisplayItSaysSoAndFails) {
  const auto r =
      run_program({"--backend", "silent"}, {"DISPLAY", "QLR2_LOG_FILE=", "LOCALAPPDATA=/nonexistent"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Quillora V2: no X11 display"), std::string::npos) << r.err;
}

TEST(Program, CommandLineErrorsEndWithStatusTwoAndTheirText) {
  const struct {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"--midi-input"}, "Quillora V2: --midi-input requires a device name\n"},
      {{"--midi-input", "--sample-rate", "44100"}, "Quillora V2: --midi-input requires a device name\n"},
      {{"--midi-input=A", "--midi-input", "B"}, "Quillora V2: --midi-input may only be specified once\n"},
      {{"--sample-rate", "fast"},
       "Quillora V2: invalid value 'fast' for --sample-rate: expected a rate from 8000 to 384000\n"},
  };
  for (const auto& c : cases) {
    const auto r = run_program(c.args, {"QLR2_LOG_FILE=/dev/null", "DISPLAY"});
    EXPECT_EQ(r.status, 2) << c.args[0];
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace
}  // namespace qlr::testing
