// The built plug-in library in a host that restores projects and presets while it plays, the way a
// DAW does: an audio thread renders blocks at the device's pace while the main thread restores, and
// the host's own controls read and set the parameters with no editor open.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "integration/host_streams.hpp"
#include "integration/library_host.hpp"

namespace {

using qlr::test::crossing_frequency;
using qlr::test::Events;
using qlr::test::host_id;
using qlr::test::kBlock;
using qlr::test::kRate;
using qlr::test::note;
using qlr::test::PacedAudio;
using qlr::test::Plugin;

// A value no limited output can take: a sample still holding it was never written.
constexpr float kSentinel = 7.0f;

float peak(const std::vector<float>& v, std::size_t from = 0, std::size_t to = SIZE_MAX) {
  float m = 0.0f;
  for (std::size_t i = from; i < v.size() && i < to; ++i) m = std::max(m, std::fabs(v[i]));
  return m;
}

// The saved state with each (from, to) replaced once, and its length prefix written again.
std::string edited_state(const std::string& saved,
                         const std::vector<std::pair<std::string, std::string>>& edits) {
  std::string text = saved.substr(8);
  for (const auto& [from, to] : edits) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
  }
  std::string out(8, '\0');
  for (std::size_t i = 0; i < 8; ++i) out[i] = static_cast<char>((text.size() >> (8 * i)) & 0xFF);
  return out + text;
}

// A custom wavetable of `frames` frames as the sound's JSON writes it: `sample(i, j)` at sample j of frame i.
std::string table_text(std::size_t frames, const std::function<double(std::size_t, std::size_t)>& sample) {
  std::string text = "[";
  char number[32];
  for (std::size_t i = 0; i < frames; ++i) {
    for (std::size_t j = 0; j < 2048; ++j) {
      std::snprintf(number, sizeof(number), "%.9g", sample(i, j));
      if (text.size() > 1) text += ',';
      text += number;
    }
  }
  return text + "]";
}

// The sound's text inside the saved state, where its quotes are escaped.
const std::string kOsc1Wave = "\\\"wavetable_idx\\\":0";
const std::string kCustomTables = "\\\"custom_wavetables\\\":[null,null,null,null]";

// A sound whose OSC 1 plays custom slot 4 holding `table`.
std::string custom_wave_sound(const std::string& table) {
  return edited_state(Plugin(false).save(),
                      {{kOsc1Wave, "\\\"wavetable_idx\\\":4"},
                       {kCustomTables, "\\\"custom_wavetables\\\":[" + table + ",null,null,null]"}});
}

// Magnitude of frequency `hz` in `v` from `from` on (one bin of a discrete transform).
double magnitude(const std::vector<float>& v, std::size_t from, double hz) {
  double re = 0.0, im = 0.0;
  for (std::size_t i = from; i < v.size(); ++i) {
    const double a = 2.0 * M_PI * hz * static_cast<double>(i) / kRate;
    re += v[i] * std::cos(a);
    im -= v[i] * std::sin(a);
  }
  return std::hypot(re, im) / static_cast<double>(v.size() - from);
}

// A sound whose OSC 1 plays a custom square, restored with no editor before activation, while active,
// and while active over an earlier custom wave, sounds like the built-in square: the same level within
// a fifth, and a square's spectrum (odd harmonics falling as 1/n, no even ones).
TEST(ClapRestore, ACustomWaveRestoredWithNoEditorPlaysAsTheBuiltInOne) {
  const std::string square = table_text(1, [](std::size_t, std::size_t j) { return j < 1024 ? 1.0 : -1.0; });
  const std::string saw = table_text(1, [](std::size_t, std::size_t j) { return 1.0 - j / 1024.0; });
  const std::string custom = custom_wave_sound(square);
  const std::string builtin = edited_state(Plugin(false).save(), {{kOsc1Wave, "\\\"wavetable_idx\\\":2"}});
  const std::string earlier = custom_wave_sound(saw);
  struct Case {
    const char* name;
    const std::string* state;
    bool active_before;
    const std::string* before = nullptr;
  };
  const Case cases[] = {{"built-in square", &builtin, true},
                        {"custom, restored before activation", &custom, false},
                        {"custom, restored while active", &custom, true},
                        {"custom, restored while active over another custom wave", &custom, true, &earlier}};
  float builtin_peak = 0.0f;
  for (const Case& c : cases) {
    Plugin in(c.active_before);
    if (c.before) {
      ASSERT_TRUE(in.load(*c.before)) << c.name;
      in.render(4);
      in.main_thread_callbacks();
    }
    ASSERT_TRUE(in.load(*c.state)) << c.name;
    if (!c.active_before) in.activate();
    Events a4;
    a4.add(note(CLAP_EVENT_NOTE_ON, 69));
    const std::vector<float> out = in.render(100, &a4);
    const std::size_t from = 40 * kBlock;
    const float level = peak(out, from);
    if (c.state == &builtin) builtin_peak = level;
    EXPECT_NEAR(level, builtin_peak, 0.2f * builtin_peak) << c.name;
    const double f = 432.0;
    const double h1 = magnitude(out, from, f);
    ASSERT_GT(h1, 0.01) << c.name;
    EXPECT_NEAR(magnitude(out, from, 3 * f) / h1, 1.0 / 3.0, 0.06) << c.name;
    EXPECT_NEAR(magnitude(out, from, 5 * f) / h1, 1.0 / 5.0, 0.06) << c.name;
    EXPECT_LT(magnitude(out, from, 2 * f) / h1, 0.05) << c.name;
    EXPECT_LT(magnitude(out, from, 4 * f) / h1, 0.05) << c.name;
    in.main_thread_callbacks();
  }
}

// Rendered offline, the first block after a restore plays the restored custom waves, though the sound
// is read and its banks built off the host's main thread: the block waits for them. It is the block a
// real-time render plays once the sound is in place: until then its blocks are silent and keep the note
// (restored before activation, and while active). The host's own restores leave its project unmarked.
TEST(ClapRestore, AnOfflineRenderRightAfterARestorePlaysTheCustomWavesInItsFirstBlock) {
  // Three tables of 48 frames, so that the banks take a while to build.
  const std::string square =
      table_text(48, [](std::size_t i, std::size_t j) { return j < 1024 ? 1.0 - 0.01 * i : -1.0; });
  const std::string custom =
      edited_state(custom_wave_sound(square),
                   {{"\\\"custom_wavetables\\\":[" + square + ",null,null,null]",
                     "\\\"custom_wavetables\\\":[" + square + "," + square + "," + square + ",null]"}});
  const auto first_block = [&custom](bool offline, bool while_active) {
    Plugin in(false, offline);
    if (!while_active) {
      EXPECT_TRUE(in.load(custom));
    }
    in.activate();
    if (while_active) {
      EXPECT_TRUE(in.load(custom));
    }
    Events a4;
    a4.add(note(CLAP_EVENT_NOTE_ON, 69));
    std::vector<float> out = in.render(1, &a4);
    for (int b = 0; !offline && peak(out) == 0.0f && b < 2000; ++b) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      out = in.render(1);
    }
    in.main_thread_callbacks();
    EXPECT_EQ(in.host.dirty_marks, 0);
    return out;
  };
  const std::vector<float> expected = first_block(false, false);
  ASSERT_GT(peak(expected), 0.01f);
  for (const bool while_active : {false, true}) {
    SCOPED_TRACE(while_active ? "restored while active" : "restored before activation");
    const std::vector<float> out = first_block(true, while_active);
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], expected[i], 1e-6f) << i;
  }
}

// Where a restored sound first changed what the old one played: scanning from the first sample that
// differs from the run without the restore, the output must be that run under one falling gain (the
// fade-out) until it is heard no more. Returns the sample where it stopped being so and the lowest gain
// reached by then. Exact zeros and samples where the run without the restore is near silence are not
// read.
std::pair<std::size_t, float> first_change_of_the_old_sound(const std::vector<float>& out,
                                                            const std::vector<float>& expected,
                                                            std::size_t from) {
  const float loud = 0.2f * peak(expected, from);
  float lowest = 1.0f;
  for (std::size_t i = from; i < out.size(); ++i) {
    if (out[i] == 0.0f || std::fabs(expected[i]) < loud) continue;
    const float gain = out[i] / expected[i];
    if (gain < -0.02f || gain > lowest + 0.02f) return {i, lowest};
    lowest = std::min(lowest, gain);
  }
  return {out.size(), lowest};
}

// A restore while an audio thread plays at the device's pace, of a different sound (OSC 1 an octave up,
// a low-pass filter, three custom wavetables of 48 frames that make the state 3.7 MB), eight times:
// every block is written, every block before the restore is the run without it, and what follows is
// that run fading out until it is silent: nothing of the new sound (its pitch, its filter) before the
// crossfade's dip. Then the new sound plays, once it has been read and given its banks off the main
// thread.
TEST(ClapRestore, RestoresWhilePlayingLoseNoBlockAndChangeNothingBeforeTheCrossfade) {
  // Enough for the slowest restore on a busy machine; a run ends 60 blocks after the restored sound was
  // put in place (the audio thread then asks for a main-thread callback).
  constexpr uint32_t kMaxBlocks = 2000;
  std::vector<std::pair<std::string, std::string>> edits = {
      {"\"filter-cutoff\":{\"f32\":2000.0}", "\"filter-cutoff\":{\"f32\":600.0}"},
      {"\"filter-on\":{\"bool\":false}", "\"filter-on\":{\"bool\":true}"},
      {"\"osc-octave_1\":{\"i32\":0}", "\"osc-octave_1\":{\"i32\":1}"}};
  std::string tables;
  for (int k = 0; k < 3; ++k) {
    tables += table_text(48,
                         [k](std::size_t i, std::size_t j) {
                           return std::sin(2 * M_PI * j / 2048.0) +
                                  i / 48.0 * std::sin(2 * M_PI * (k + 2) * j / 2048.0) / 2;
                         }) +
              ",";
  }
  edits.emplace_back(kCustomTables, "\\\"custom_wavetables\\\":[" + tables + "null]");
  const std::string other = edited_state(Plugin(false).save(), edits);
  std::printf("restored state: %.2f MB\n", other.size() / 1e6);

  Events chord;
  chord.add(note(CLAP_EVENT_NOTE_ON, 69));
  const std::vector<float> expected = Plugin().render(kMaxBlocks, &chord);

  for (int run = 0; run < 8; ++run) {
    Plugin playing;
    std::vector<float> output(kMaxBlocks * kBlock, 0.0f);
    int untouched = 0;
    PacedAudio audio(kMaxBlocks, [&, right = std::vector<float>(kBlock)](uint32_t b) mutable {
      float* left = output.data() + b * kBlock;
      std::fill(left, left + kBlock, kSentinel);
      std::fill(right.begin(), right.end(), kSentinel);
      playing.process(left, right.data(), b == 0 ? &chord : nullptr);
      bool written = true;
      for (uint32_t i = 0; i < kBlock; ++i)
        written = written && left[i] != kSentinel && right[i] != kSentinel;
      if (!written) ++untouched;
    });
    audio.wait_for(8u + run);
    const uint32_t before = audio.done();
    const auto t0 = std::chrono::steady_clock::now();
    playing.host.callbacks = 0;
    const bool loaded = playing.load(other);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    while (playing.host.callbacks.load() == 0 && audio.done() + 60 < kMaxBlocks)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    audio.stop_after(std::min(kMaxBlocks, audio.done() + 60));
    audio.finish(playing);
    ASSERT_TRUE(loaded) << "run " << run;
    output.resize(audio.blocks() * kBlock);

    EXPECT_EQ(untouched, 0) << "run " << run;
    EXPECT_EQ(playing.host.rescans, 0) << "run " << run << ": the host reads restored values itself";
    for (uint32_t b = 0; b < before; ++b) {
      ASSERT_EQ(0,
                std::memcmp(output.data() + b * kBlock, expected.data() + b * kBlock, kBlock * sizeof(float)))
          << "run " << run << ": block " << b << " of the " << before << " before the restore";
    }
    std::size_t first = before * kBlock;
    while (first < output.size() && output[first] == expected[first]) ++first;
    ASSERT_LT(first, output.size()) << "run " << run << ": the restore was never heard";
    const auto [changed, lowest] = first_change_of_the_old_sound(output, expected, first);
    EXPECT_LT(lowest, 0.05f) << "run " << run << ": the old sound changed at block " << changed / kBlock
                             << " while it still played at a gain of " << lowest
                             << " (it first differs at block " << first / kBlock << ")";
    EXPECT_NEAR(crossing_frequency(output, (audio.blocks() - 30) * kBlock), 864.0, 1.0) << "run " << run;
    std::printf(
        "run %d: restore %.1f ms on the main thread, old sound first differs at block %zu, changes at %zu\n",
        run, ms, first / kBlock, changed / kBlock);
  }
}

// A key held through a restore, a stop and start of processing, or a host reset is still released by
// the host's all-notes-off, a note-off with key and channel -1.
TEST(ClapRestore, WildcardNoteOffAfterRestoreRestartOrResetEndsTheNote) {
  struct Case {
    const char* name;
    std::function<void(Plugin&, const std::string&)> step;
  };
  const Case cases[] = {
      {"nothing", [](Plugin&, const std::string&) {}},
      {"restore", [](Plugin& in, const std::string& saved) { ASSERT_TRUE(in.load(saved)); }},
      {"stop and start",
       [](Plugin& in, const std::string&) {
         in.p->stop_processing(in.p);
         ASSERT_TRUE(in.p->start_processing(in.p));
       }},
      {"reset", [](Plugin& in, const std::string&) { in.p->reset(in.p); }},
  };
  for (const Case& c : cases) {
    Plugin in;
    const std::string saved = in.save();
    Events on;
    on.add(note(CLAP_EVENT_NOTE_ON, 60));
    in.render(20, &on);
    c.step(in, saved);
    EXPECT_GT(peak(in.render(40)), 0.05f) << c.name;  // still sounding, past any crossfade
    Events off;
    off.add(note(CLAP_EVENT_NOTE_OFF, -1, -1));
    // The amplitude envelope releases in 80 ms and its smoothed amplitude settles to silence some 20 ms
    // later; the limiter delays by 2 ms.
    const std::vector<float> after = in.render(60, &off);
    const std::size_t release_end = static_cast<std::size_t>(0.12 * kRate);
    EXPECT_LT(peak(after, release_end), 1e-6f) << c.name << ": " << peak(after, release_end);
    in.main_thread_callbacks();
  }
}

// OSC 1 Octave set to +1 through the host's parameters with no editor: the saved state carries it in
// its sound too, and a new instance restored from it plays an octave up and shows +1.
TEST(ClapRestore, OctaveSetByTheHostWithNoEditorIsHeardAndShownAfterRestore) {
  Plugin first;
  first.set("osc-octave_1", 1.0);
  EXPECT_EQ(first.value("osc-octave_1"), 1.0);
  const std::string saved = first.save();

  // A state written before the sound followed the host's values: "params" says +1, the sound says 0.
  std::string stale = Plugin().save();
  const std::string zero = "\"osc-octave_1\":{\"i32\":0}";
  const std::size_t at = stale.find(zero);
  ASSERT_NE(at, std::string::npos);
  stale.replace(at, zero.size(), "\"osc-octave_1\":{\"i32\":1}");

  struct Case {
    const char* name;
    const std::string* state;
    bool active_before;
  };
  const Case cases[] = {{"saved, active", &saved, true},
                        {"saved, restored before activation", &saved, false},
                        {"stale sound, active", &stale, true}};
  for (const Case& c : cases) {
    Plugin in(c.active_before);
    ASSERT_TRUE(in.load(*c.state)) << c.name;
    if (!c.active_before) in.activate();
    EXPECT_EQ(in.host.rescans, 0) << c.name;
    EXPECT_EQ(in.value("osc-octave_1"), 1.0) << c.name;
    Events a4;
    a4.add(note(CLAP_EVENT_NOTE_ON, 69));
    const std::vector<float> out = in.render(100, &a4);
    EXPECT_NEAR(crossing_frequency(out, 40 * kBlock), 864.0, 0.5) << c.name;
    // Saved again, the state is the same sound with the same values.
    Plugin again;
    ASSERT_TRUE(again.load(in.save()));
    EXPECT_EQ(again.value("osc-octave_1"), 1.0) << c.name;
    in.main_thread_callbacks();
  }
  Plugin plain;
  Events a4;
  a4.add(note(CLAP_EVENT_NOTE_ON, 69));
  EXPECT_NEAR(crossing_frequency(plain.render(100, &a4), 40 * kBlock), 432.0, 0.5);
}

// A host that activates the plug-in, or restores a project with processing stopped, and then sets the
// values at its playhead through the parameter flush before processing starts: the sound the engine
// gets with the next block plays the values set after it was made, with or without a key held across.
TEST(ClapRestore, ValuesSetBeforeTheNextBlockReachTheSoundItPlays) {
  enum class Step { Activate, Restore, RestoreHeld };
  const struct {
    const char* name;
    Step step;
  } cases[] = {{"activated", Step::Activate},
               {"restored, no key held", Step::Restore},
               {"restored, a key held across", Step::RestoreHeld}};
  for (const auto& c : cases) {
    Plugin in(c.step != Step::Activate);
    const std::string saved = in.save();
    Events a4;
    a4.add(note(CLAP_EVENT_NOTE_ON, 69));
    if (c.step == Step::Activate) {
      ASSERT_TRUE(in.p->activate(in.p, kRate, 1, 4096)) << c.name;
      in.active = true;
    } else {
      if (c.step == Step::RestoreHeld) in.render(20, &a4);
      in.p->stop_processing(in.p);
      ASSERT_TRUE(in.load(saved)) << c.name;
    }
    in.set("osc-octave_1", 1.0);
    ASSERT_TRUE(in.p->start_processing(in.p)) << c.name;
    const std::vector<float> out = in.render(100, c.step == Step::RestoreHeld ? nullptr : &a4);
    EXPECT_EQ(in.value("osc-octave_1"), 1.0) << c.name;
    EXPECT_NEAR(crossing_frequency(out, 40 * kBlock), 864.0, 0.5) << c.name;
    in.main_thread_callbacks();
  }
}

// The integer parameters in the host's own controls: their own range and default, and a value's text is
// the number itself.
TEST(ClapRestore, IntegerParametersShowTheirOwnNumbersToTheHost) {
  Plugin in;
  auto* params = in.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
  struct Case {
    std::string id;
    double min, max, default_value;
  };
  std::vector<Case> cases;
  for (const char* n : {"1", "2", "3", "4"}) {
    cases.push_back({std::string("osc-octave_") + n, -4, 4, 0});
    cases.push_back({std::string("osc-uni-voices_") + n, 1, 7, 1});
  }
  for (const char* id : {"lfo1-num", "lfo2-num", "lfo3-num"}) cases.push_back({id, 1, 32, 1});
  for (const char* id : {"lfo1-den", "lfo2-den", "lfo3-den", "delay-den"}) cases.push_back({id, 1, 32, 4});
  ASSERT_EQ(cases.size(), 15u);

  std::map<clap_id, clap_param_info_t> by_id;
  for (uint32_t i = 0; i < params->count(in.p); ++i) {
    clap_param_info_t info{};
    ASSERT_TRUE(params->get_info(in.p, i, &info));
    by_id[info.id] = info;
  }
  for (const Case& c : cases) {
    const clap_param_info_t& info = by_id.at(host_id(c.id.c_str()));
    EXPECT_EQ(info.min_value, c.min) << c.id;
    EXPECT_EQ(info.max_value, c.max) << c.id;
    EXPECT_EQ(info.default_value, c.default_value) << c.id;
    EXPECT_TRUE(info.flags & CLAP_PARAM_IS_STEPPED) << c.id;
    EXPECT_EQ(in.value(c.id.c_str()), c.default_value) << c.id;
    for (double v = c.min; v <= c.max; v += 1.0) {
      char text[64];
      ASSERT_TRUE(params->value_to_text(in.p, info.id, v, text, sizeof(text)));
      EXPECT_EQ(std::string(text), std::to_string(static_cast<int>(v))) << c.id;
      double back = 0.0;
      ASSERT_TRUE(params->text_to_value(in.p, info.id, text, &back));
      EXPECT_EQ(back, v) << c.id;
    }
  }
  // Every other parameter starts at 0 as before: choices by index, switches off or on, floats 0 to 1.
  for (const auto& [id, info] : by_id) {
    if (info.min_value != 0.0) {
      bool listed = false;
      for (const Case& c : cases) listed = listed || host_id(c.id.c_str()) == id;
      EXPECT_TRUE(listed) << info.name;
    }
  }
}

}  // namespace
