// The built plug-in library's output and host traffic around a restore, the way a DAW meets them: an
// audio thread renders blocks at the device's pace while the main thread restores another sound, and a
// host that marks its project edited at any value report from the plug-in opens and restores a project.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "integration/host_streams.hpp"
#include "integration/library_host.hpp"

namespace {

using qlr::test::crossing_frequency;
using qlr::test::Events;
using qlr::test::kBlock;
using qlr::test::note;
using qlr::test::PacedAudio;
using qlr::test::Plugin;

// A saved state whose sound differs from the default: OSC 1 an octave up.
std::string octave_up_state() {
  Plugin maker;
  maker.set("osc-octave_1", 1.0);
  return maker.save();
}

// The longest run of samples that are exactly 0 in [from, to).
std::size_t longest_zero_run(const std::vector<float>& v, std::size_t from, std::size_t to) {
  std::size_t longest = 0, run = 0;
  for (std::size_t i = from; i < to && i < v.size(); ++i) {
    run = v[i] == 0.0f ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

// A held A4 while the main thread restores the octave-up sound, eight times, with the audio thread at
// the device's pace: the crossfade dips along its ramp and comes back an octave up, and the output never
// holds silence (the frame at the bottom of the dip is the one exact zero a crossfade has).
TEST(ClapOutput, ARestoreWhilePlayingNeverDropsOut) {
  const std::string octave_up = octave_up_state();
  constexpr uint32_t kBlocks = 160;  // 0.85 s: the restore after 0.16 s, its 100 ms crossfade, the new sound
  for (int run = 0; run < 8; ++run) {
    Plugin playing;
    std::vector<float> output(kBlocks * kBlock, 0.0f);
    Events a4;
    a4.add(note(CLAP_EVENT_NOTE_ON, 69));
    PacedAudio audio(kBlocks, [&, right = std::vector<float>(kBlock)](uint32_t b) mutable {
      playing.process(output.data() + b * kBlock, right.data(), b == 0 ? &a4 : nullptr);
    });
    audio.wait_for(30);
    const uint32_t restored_at = audio.done();
    ASSERT_TRUE(playing.load(octave_up)) << "run " << run;
    audio.finish(playing);

    for (float s : output) ASSERT_TRUE(std::isfinite(s)) << "run " << run;
    // The note has sounded for a while by the restore; from then to the end nothing falls silent.
    const std::size_t from = (restored_at - 4) * kBlock;
    EXPECT_LE(longest_zero_run(output, from, output.size()), 2u)
        << "run " << run << ", restored at block " << restored_at;
    EXPECT_NEAR(crossing_frequency(output, output.size() - 40 * kBlock, output.size()), 864.0, 1.0)
        << "run " << run << ": the restored sound plays after the crossfade";
  }
}

// A project with a sound other than the default opened (restored before activation, and while active
// as a host does at a project's load), and a preset restored while a key plays: the plug-in tells the
// host nothing a host reads as the user's edit (no values rescan, no value or gesture event, no latency
// change, no restart), and the host reads the restored values itself.
TEST(ClapOutput, ARestoreTellsTheHostNothingItTakesForAnEdit) {
  const std::string octave_up = octave_up_state();
  enum class When { BeforeActivation, Active, WhilePlaying };
  const struct {
    const char* name;
    When when;
  } cases[] = {{"restored before activation", When::BeforeActivation},
               {"restored while active", When::Active},
               {"restored while a key plays", When::WhilePlaying}};
  for (const auto& c : cases) {
    Plugin in(c.when != When::BeforeActivation);
    std::vector<float> left(kBlock), right(kBlock);
    Events a4;
    a4.add(note(CLAP_EVENT_NOTE_ON, 69));
    if (c.when == When::WhilePlaying) {
      for (int b = 0; b < 20; ++b) in.process(left.data(), right.data(), b == 0 ? &a4 : nullptr);
    }
    const int out_before = in.out.events.load();
    ASSERT_TRUE(in.load(octave_up)) << c.name;
    if (c.when == When::BeforeActivation) in.activate();
    for (int b = 0; b < 60; ++b) {
      in.process(left.data(), right.data());
      in.flush();
      in.main_thread_callbacks();
    }
    EXPECT_EQ(in.value("osc-octave_1"), 1.0) << c.name;
    EXPECT_EQ(in.host.rescans, 0) << c.name;
    EXPECT_EQ(in.out.events.load() - out_before, 0) << c.name;
    EXPECT_EQ(in.host.latency_changes, 0) << c.name;
    EXPECT_EQ(in.host.restarts, 0) << c.name;
    EXPECT_EQ(in.host.flush_requests, 0) << c.name;
  }
}

}  // namespace
