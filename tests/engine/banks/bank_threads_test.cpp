// The helper threads of a bank build take no memory of their own: a thread's first allocation gives
// it an allocator arena, address space that a process under a limit on it does not have to spare.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/wavetable.hpp"
#include "fail_calls/fail_calls.hpp"

namespace qlr::engine {
namespace {

TEST(BankThreads, HelpersAllocateNothingAndTheBanksAreWhole) {
  // Four tables of the most frames a bank holds: the build starts all its helpers.
  std::vector<std::vector<float>> tables(4, std::vector<float>(MAX_BANK_FRAMES * CYCLE_LEN));
  for (std::size_t t = 0; t < tables.size(); ++t)
    for (std::size_t i = 0; i < tables[t].size(); ++i)
      tables[t][i] = static_cast<float>(std::sin(2.0 * M_PI * static_cast<double>((t + 1) * i) / CYCLE_LEN));
  std::vector<std::unique_ptr<WavetableBank>> banks(tables.size());
  std::vector<BankBuild> builds;
  for (std::size_t t = 0; t < tables.size(); ++t) builds.push_back({tables[t], &banks[t]});

  const int threads_before = test::threads_started();
  test::count_new_threads_allocations(true);
  build_wavetable_banks(builds);
  test::count_new_threads_allocations(false);
  EXPECT_GT(test::threads_started(), threads_before) << "the build ran helpers";
  EXPECT_EQ(test::new_threads_allocations(), 0);
  for (const auto& bank : banks) {
    ASSERT_TRUE(bank);
    EXPECT_EQ(bank->frames.size(), MAX_BANK_FRAMES);
    EXPECT_EQ(bank->profiles.size(), MAX_BANK_FRAMES);
  }
  EXPECT_NEAR(banks[0]->frames[0].levels[0][512], 1.0f, 1e-3f) << "a quarter into a sine cycle";
}

}  // namespace
}  // namespace qlr::engine
