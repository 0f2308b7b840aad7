// The legacy Scales folder's move when its files must be copied onto a full disk.

#include <gtest/gtest.h>

#include <filesystem>

#include "fail_calls/fail_calls.hpp"
#include "files/temp_env.hpp"
#include "packages/sync.hpp"

namespace qlr::packages {
namespace {

namespace fs = std::filesystem;

// A copy that fails leaves nothing where the file was going and the file where it was; the next start
// moves it once there is room.
TEST(ScalesMove, ACopyOntoAFullDiskLeavesNothingBehindAndIsTriedAgain) {
  testing::TempDir appdata;
  testing::ScopedEnv env;
  for (const char* var : {"APPDATA", "LOCALAPPDATA", "PROGRAMDATA"}) env.set(var, appdata.path().string());
  const fs::path old_file = appdata / "Orvendel/Quillora V2/Scales/mine.scl";
  const fs::path new_file = appdata / "Orvendel/Scales/mine.scl";
  testing::write_file(old_file, "! mine.scl\n");

  test::fail_moves_to_a_full_disk(true);
  migrate_legacy_scales_folder();
  test::fail_moves_to_a_full_disk(false);
  EXPECT_FALSE(fs::exists(fs::symlink_status(new_file)));
  EXPECT_EQ(testing::read_file(old_file), "! mine.scl\n");

  migrate_legacy_scales_folder();
  EXPECT_EQ(testing::read_file(new_file), "! mine.scl\n");
  EXPECT_FALSE(fs::exists(old_file));
}

}  // namespace
}  // namespace qlr::packages
