#include "workers/meta_reads.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "files/temp_env.hpp"

namespace qlr {
namespace {

namespace fs = std::filesystem;
using qlr::testing::TempDir;
using qlr::testing::write_file;

// Metadata within the cap is read on the calling thread; metadata behind a long engine state is left
// to a worker, pending until it is read; a file rewritten afterwards is read again.
TEST(ListedPresetMeta, ReadsWithinTheCapAndLeavesTheRestToAWorker) {
  TempDir data;
  const fs::path near = data / "Near.qlr2";
  const fs::path far = data / "Far.qlr2";
  const std::string filler(2'000'000, ' ');
  write_file(near, R"({"format": "quillora-preset", "meta": {"name": "Pad"}, "engine": {)" + filler + "}}");
  write_file(far,
             R"({"format": "quillora-preset", "engine": {)" + filler + R"(}, "meta": {"name": "Bell"}})");

  const ListedMeta now = listed_preset_meta(near);
  EXPECT_FALSE(now.pending);
  ASSERT_TRUE(now.meta);
  EXPECT_EQ(now.meta->name, "Pad");

  EXPECT_TRUE(listed_preset_meta(far).pending);
  ListedMeta later;
  for (int i = 0; i < 2000 && (later = listed_preset_meta(far)).pending; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(later.pending);
  ASSERT_TRUE(later.meta);
  EXPECT_EQ(later.meta->name, "Bell");

  write_file(far,
             R"({"format": "quillora-preset", "engine": {)" + filler + R"(  }, "meta": {"name": "Gong"}})");
  for (int i = 0; i < 2000 && (later = listed_preset_meta(far)).pending; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(later.meta);
  EXPECT_EQ(later.meta->name, "Gong") << "a rewritten file is read again";
}

}  // namespace
}  // namespace qlr
