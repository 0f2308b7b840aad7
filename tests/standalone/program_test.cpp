// The standalone program as a user starts it.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <utility>

#include "standalone/program_run.hpp"

namespace qlr::testing {
namespace {

// Checks what the standalone program prints and returns when it has no display to open. The first
// two tests go through run_program, which collects standard error; the last goes through
// program_output, which runs a shell command and keeps standard output instead. The expected
// status is 1 for the missing display, 2 for a bad command line and 0 for help and version.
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
    // The bare "DISPLAY" entry removes the variable, so status 2 instead of 1 shows that the
    // arguments are judged before a display is needed.
    const auto r = run_program(c.args, {"QLR2_LOG_FILE=/dev/null", "DISPLAY"});
    EXPECT_EQ(r.status, 2) << c.args[0];
    EXPECT_EQ(r.err, c.err);
  }
}

/// What the program, started without a display, writes on standard output for `args`, and its exit
/// status.
std::pair<std::string, int> program_output(const std::string& args) {
  const std::string command =
      "env -u DISPLAY " + std::string(QLR_STANDALONE_PROGRAM) + " " + args + " 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {"", -1};
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  // The loop above has read to end of file, so the program cannot block on a full pipe. pclose
  // gives a wait status, which has to be unpacked before it can be compared.
  const int status = ::pclose(pipe);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(Program, HelpPrintsTheOptionsAndVersionTheVersionWithoutADisplay) {
  for (const char* ask : {"--help", "-h", "--backend silent --help"}) {
    const auto [out, status] = program_output(ask);
    EXPECT_EQ(status, 0) << ask;
    for (const char* option :
         {"--backend auto|jack|alsa|silent", "--sample-rate N", "--output-device NAME",
          "--connect-jack-midi-input[=PORT]", "--dpi-scale X", "--midi-input NAME", "--version"}) {
      EXPECT_NE(out.find(option), std::string::npos) << ask << ": " << option;
    }
  }
  const auto [out, status] = program_output("--version");
  EXPECT_EQ(status, 0);
  // The first newline being the last character means exactly one line was printed.
  EXPECT_TRUE(out.starts_with("Quillora V2 ") && out.find_first_of("0123456789") != std::string::npos &&
              out.find('\n') == out.size() - 1)
      << out;
  EXPECT_EQ(program_output("--helpme").second, 2) << "unknown options are still errors";
}

}  // namespace
}  // namespace qlr::testing
