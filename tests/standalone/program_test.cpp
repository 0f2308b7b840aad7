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

TEST(Program, ARunnerOptionItCannotUseEndsWithStatusTwo) {
  const auto r = run_program({"--sample-rate", "fast"}, {"QLR2_LOG_FILE="});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "Quillora V2: invalid value 'fast' for --sample-rate: expected a rate from 8000 to 384000\n");
}

}  // namespace
}  // namespace qlr::testing
