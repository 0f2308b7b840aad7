// The LFO wave list beyond its eight fixed entries: the arrows step into the user's library waves in
// browser order, load them on a worker, and find the playing wave again by its stored reference.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <variant>

#include "files/preset_fixtures.hpp"
#include "gui/modfx/mod_lfo_page.hpp"
#include "gui/sound/wave_library.hpp"
#include "gui/widgets/edit_fixture.hpp"

namespace qlr {
namespace {

namespace fs = std::filesystem;
using qlr::testing::write_file;

/// Waits until the worker has stored a wave, then returns its stored reference.
std::optional<std::string> loaded_ref(SynthParams& params, std::uint64_t generation, std::size_t lfo) {
  for (int i = 0; i < 300 && params.state_generation.load() == generation; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (params.state_generation.load() == generation) return std::nullopt;
  return params.engine_state.read()->lfo_wavetable_paths[lfo];
}

TEST(LfoWaveList, TheArrowsStepIntoTheLibraryAndFindThePlayingWaveByItsReference) {
  qlr::testing::DataFolder data;
  const fs::path wt = data.wavetables();
  for (const char* name : {"a.wav", "b.wav", "Pads/c.wav"}) write_file(wt / name, qlr::testing::wav_bytes(4096));
  qlr::testing::EditFixture f;
  GuiState& s = f.state;
  SynthParams& p = *f.params;
  const auto step = [&](int by) { lfo_wave_step(s, f.sender.get(), f.host, p, f.params, 1, by); };
  // The arrows step through the listing the wave library's worker made.
  for (int i = 0; i < 3000 && !wave_library_ready(s); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(wave_library_ready(s));

  // Back from SINE: the last library wave (position 10), loaded into LFO 2's own slot.
  std::uint64_t generation = p.state_generation.load();
  step(-1);
  EXPECT_EQ(s.pending_lfo_wavetable, std::optional<std::uint8_t>(1));
  EXPECT_EQ(loaded_ref(p, generation, 1), std::optional<std::string>("Pads/c.wav"));
  EXPECT_TRUE(f.drain().empty()) << "the mode changes only once the samples are there";
  EXPECT_EQ(p.engine_state.read()->lfo_wavetables[1]->size(), 4096u);

  // Playing it (mode 4, its reference stored): back gives b.wav, forward wraps to SINE with mode 0.
  s.patch.lfo_mode[1] = 4;
  s.patch.lfo_wavetable_paths[1] = "Pads/c.wav";
  generation = p.state_generation.load();
  step(-1);
  EXPECT_EQ(loaded_ref(p, generation, 1), std::optional<std::string>("b.wav"));
  f.host.calls.clear();
  step(1);
  EXPECT_EQ(s.patch.lfo_mode[1], 0);
  EXPECT_EQ(f.host.calls, qlr::testing::one_gesture("lfo2-shape", 0.0f));
  const auto sent = f.drain();
  ASSERT_EQ(sent.size(), 1u);
  const auto* chaos = std::get_if<engine::msg::SetLfoChaos>(&sent[0]);
  ASSERT_TRUE(chaos);
  EXPECT_EQ(chaos->lfo, 1);
  EXPECT_EQ(chaos->mode, 0);

  // From LORENZ forward: the first library wave.
  s.patch.lfo_mode[1] = 3;
  generation = p.state_generation.load();
  step(1);
  EXPECT_EQ(loaded_ref(p, generation, 1), std::optional<std::string>("a.wav"));

  // A wave from outside the library is not in the list: forward gives SINE, back the last wave.
  s.patch.lfo_mode[1] = 4;
  s.patch.lfo_wavetable_paths[1] = "Elsewhere/x.wav";
  step(1);
  EXPECT_EQ(s.patch.lfo_mode[1], 0);
  s.patch.lfo_mode[1] = 4;
  generation = p.state_generation.load();
  step(-1);
  EXPECT_EQ(loaded_ref(p, generation, 1), std::optional<std::string>("Pads/c.wav"));
}

}  // namespace
}  // namespace qlr
