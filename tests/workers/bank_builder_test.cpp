#include "workers/bank_builder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>

#include "engine/wavetable.hpp"

namespace qlr {
namespace {

SampleList square_frames(std::size_t frames, float level) {
  SampleList samples(frames * 2048);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = (i % 2048) < 1024 ? level : -level;
  return samples;
}

std::size_t threads_of_this_process() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

// A job replaced before it ends hands out nothing; the newer one builds a bank for each table of whole
// frames (none for a short one), keeps the banks it was given and builds none of them here.
TEST(SoundBankBuilder, OnlyTheLastJobsBanksAreHandedOutBuiltOffTheCallingThread) {
  const std::size_t built_here = engine::wavetable_banks_built_here();
  SoundBankBuilder builder;
  BankTables first;
  first.osc[0] = square_frames(48, 0.5f);
  builder.start(7, std::move(first), {});

  BankTables second;
  second.osc[1] = square_frames(2, 0.5f);
  second.osc[2] = SampleList(1000, 0.5f);
  second.lfo[0] = square_frames(1, 0.25f);
  engine::SoundBanks given;
  given.osc[3] = std::make_unique<engine::WavetableBank>();
  const engine::WavetableBank* kept = given.osc[3].get();
  builder.start(8, std::move(second), std::move(given));

  EXPECT_FALSE(builder.wait(7)) << "the replaced job's generation gets nothing";
  std::optional<engine::SoundBanks> banks = builder.take(8);
  ASSERT_TRUE(banks);
  EXPECT_FALSE(banks->osc[0]);
  ASSERT_TRUE(banks->osc[1]);
  EXPECT_EQ(banks->osc[1]->frames.size(), 2u);
  EXPECT_FALSE(banks->osc[2]) << "no whole frame, no bank";
  EXPECT_EQ(banks->osc[3].get(), kept);
  ASSERT_TRUE(banks->lfo[0]);
  EXPECT_FALSE(builder.take(8)) << "taken once";
  EXPECT_EQ(engine::wavetable_banks_built_here(), built_here);
}

// The builder's end, in the middle of a long job, waits for it: no thread is left behind.
TEST(SoundBankBuilder, ItsEndLeavesNoThreadBehind) {
  const std::size_t before = threads_of_this_process();
  {
    SoundBankBuilder builder;
    BankTables tables;
    for (auto& t : tables.osc) t = square_frames(64, 0.5f);
    builder.start(1, std::move(tables), {});
    EXPECT_GT(threads_of_this_process(), before);
  }
  EXPECT_LE(threads_of_this_process(), before);

  SoundBankBuilder cancelled;
  BankTables tables;
  tables.osc[0] = square_frames(64, 0.5f);
  cancelled.start(2, std::move(tables), {});
  cancelled.cancel();
  EXPECT_FALSE(cancelled.wait(2)) << "a cancelled job hands out nothing";
}

}  // namespace
}  // namespace qlr
