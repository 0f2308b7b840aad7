/*
 * Exercises the folder helpers on real temporary folders, steering them only through environment
 * variables such as APPDATA and PROGRAMDATA. Most tests use a fixture that sets both variables,
 * call a helper, and then compare the returned path and what is on disk. The later tests plant
 * files in the old product-level Wavetables folder and follow their move to the shared one, with
 * name clashes and repeated calls. The rest check the reasons given when nothing can be saved and
 * the text form of package references.
 */
#include "files/folders.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "files/temp_env.hpp"

namespace qlr::files {
namespace {

namespace fs = std::filesystem;
using qlr::testing::read_file;
using qlr::testing::ScopedEnv;
using qlr::testing::TempDir;
using qlr::testing::write_file;

// GoogleTest builds a new fixture object for each test, so each starts with its own folders. env_
// is declared last and therefore destroyed first, before the folders its variables name.
class FoldersTest : public ::testing::Test {
 protected:
  FoldersTest() {
    env_.set("APPDATA", appdata_.path().string()).set("PROGRAMDATA", programdata_.path().string());
  }

  // Scales, packages and wavetables are expected directly under this folder; presets and takes go
  // one level deeper, under product().
  fs::path maker() const { return appdata_ / "Orvendel"; }
  fs::path product() const { return maker() / "Quillora V2"; }

  TempDir appdata_;
  TempDir programdata_;
  ScopedEnv env_;
};

TEST_F(FoldersTest, RootIsBuiltButNeverCreated) {
  EXPECT_EQ(app_data_root(), product());
  EXPECT_FALSE(fs::exists(maker()));
}

TEST_F(FoldersTest, CreatingHelpersCreateTheirFolderWithParents) {
  struct Case {
    const char* what;
    // A plain function pointer is enough: a lambda without captures converts to it, which lets
    // app_data_subdir("Presets") stand beside the helpers that take no argument.
    std::optional<Path> (*helper)();
    fs::path expected;
  };
  const Case cases[] = {
      {"presets", [] { return app_data_subdir("Presets"); }, product() / "Presets"},
      {"takes", takes_dir, product() / "Snapshots" / "Takes"},
      {"scales", scales_dir, maker() / "Scales"},
      {"packages", packages_dir, maker() / "Packages"},
      {"wavetables", wavetables_dir, maker() / "Wavetables"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.helper(), c.expected);
    EXPECT_TRUE(fs::is_directory(c.expected));
    EXPECT_EQ(c.helper(), c.expected) << "an existing folder is no failure";
  }
}

TEST_F(FoldersTest, SystemPackagesIsNeitherCreatedNorTested) {
  EXPECT_EQ(system_packages_dir(), programdata_ / "Orvendel" / "Packages");
  EXPECT_FALSE(fs::exists(programdata_ / "Orvendel"));
}

TEST_F(FoldersTest, FileInTheWayGivesNothing) {
  // No folder can be made beneath a regular file, so this one blocks both Presets and
  // Snapshots/Takes. Scales lies beside it under maker(), and needs a blocker of its own below.
  write_file(product(), "not a folder");
  EXPECT_EQ(app_data_subdir("Presets"), std::nullopt);
  EXPECT_EQ(takes_dir(), std::nullopt);
  write_file(maker() / "Scales", "x");
  EXPECT_EQ(scales_dir(), std::nullopt);
  // A missing path passes straight through as a missing result.
  EXPECT_EQ(ensure_dir(std::nullopt), std::nullopt);
}

TEST(FoldersWithoutEnvironment, AnswerNothingAndCreateNothing) {
  ScopedEnv env;
  // With PROGRAMDATA gone too, system_packages_dir() has to answer its fixed path, while the other
  // helpers have no such fallback.
  qlr::testing::without_app_data(env).unset("PROGRAMDATA");
  EXPECT_EQ(app_data_root(), std::nullopt);
  EXPECT_EQ(app_data_subdir("Presets"), std::nullopt);
  EXPECT_EQ(takes_dir(), std::nullopt);
  EXPECT_EQ(scales_dir(), std::nullopt);
  EXPECT_EQ(packages_dir(), std::nullopt);
  EXPECT_EQ(wavetables_dir(), std::nullopt);
  EXPECT_EQ(system_packages_dir(), fs::path("/usr/local/share/Orvendel/Packages"));

  // An empty variable counts as unset rather than making paths relative to the working folder.
  env.set("APPDATA", "");
  EXPECT_EQ(app_data_root(), std::nullopt);
}

TEST_F(FoldersTest, LegacyWavetablesMoveIntoTheSharedFolder) {
  const fs::path legacy = product() / "Wavetables";
  write_file(legacy / "a.wav", "A");
  write_file(legacy / "sub" / "b.wav", "B");

  // Asking for the folder is what triggers the move; no separate migration call is made here.
  const auto shared = wavetables_dir();
  ASSERT_TRUE(shared);
  EXPECT_EQ(read_file(*shared / "a.wav"), "A");
  EXPECT_EQ(read_file(*shared / "sub" / "b.wav"), "B");
  EXPECT_FALSE(fs::exists(legacy));
}

TEST_F(FoldersTest, LegacyFileNeverReplacesANewOne) {
  const fs::path legacy = product() / "Wavetables";
  const fs::path shared = maker() / "Wavetables";
  write_file(legacy / "same.wav", "old");
  write_file(legacy / "sub" / "same.wav", "old sub");
  write_file(legacy / "free.wav", "free");
  write_file(shared / "same.wav", "new");
  write_file(shared / "sub" / "same.wav", "new sub");

  // The first call moves free.wav and leaves the two clashing files behind. The second meets that
  // leftover legacy folder and must still return the shared path and change nothing.
  for (int call = 0; call < 2; ++call) {
    SCOPED_TRACE(call);
    ASSERT_EQ(wavetables_dir(), shared);
    EXPECT_EQ(read_file(shared / "same.wav"), "new");
    EXPECT_EQ(read_file(shared / "sub" / "same.wav"), "new sub");
    EXPECT_EQ(read_file(shared / "free.wav"), "free");
    EXPECT_EQ(read_file(legacy / "same.wav"), "old");
    EXPECT_EQ(read_file(legacy / "sub" / "same.wav"), "old sub");
    EXPECT_FALSE(fs::exists(legacy / "free.wav"));
  }
}

TEST_F(FoldersTest, MigrationReportsListingAndRemovalErrors) {
  EXPECT_FALSE(migrate_legacy_folder(appdata_ / "missing", appdata_ / "target").ok());
  EXPECT_FALSE(fs::exists(appdata_ / "target"));

  write_file(appdata_ / "src" / "keep.wav", "k");
  write_file(appdata_ / "target" / "keep.wav", "t");
  // keep.wav exists on both sides, so it stays in src and the call reports an error. Once the
  // target's copy is removed, the same call succeeds and "k" arrives.
  EXPECT_FALSE(migrate_legacy_folder(appdata_ / "src", appdata_ / "target").ok()) << "source not empty";
  fs::remove(appdata_ / "target" / "keep.wav");
  EXPECT_TRUE(migrate_legacy_folder(appdata_ / "src", appdata_ / "target").ok());
  EXPECT_EQ(read_file(appdata_ / "target" / "keep.wav"), "k");
}

// Whether settings and presets can be saved at all: the folder is made when it can be, and each way it
// cannot says why.
TEST_F(FoldersTest, DataFolderProblemSaysWhyNothingCanBeSaved) {
  EXPECT_EQ(data_folder_problem(), std::nullopt);
  EXPECT_TRUE(fs::is_directory(product())) << "a missing folder is made";

  struct Case {
    const char* what;
    std::function<void(ScopedEnv&, const fs::path& base)> arrange;
    const char* reason;
  };
  const Case cases[] = {
      {"no base folder",
       [](ScopedEnv& e, const fs::path&) { e.unset("APPDATA").unset("XDG_DATA_HOME").unset("HOME"); },
       "no base folder"},
      {"relative base folder",
       [](ScopedEnv& e, const fs::path&) {
         // Both values are relative and XDG_DATA_HOME is unset, so no variable offers an absolute
         // base.
         e.set("APPDATA", "rel/appdata").unset("XDG_DATA_HOME").set("HOME", ".");
       },
       "no base folder"},
      {"a file where the maker's folder goes",
       [](ScopedEnv& e, const fs::path& base) {
         write_file(base / "Orvendel", "in the way");
         e.set("APPDATA", base.string());
       },
       "cannot create"},
      {"a folder without rights",
       [](ScopedEnv& e, const fs::path& base) {
         fs::create_directories(base / "Orvendel" / "Quillora V2");
         // Read and execute let the owner list and enter the folder but not add files, so the
         // folder exists and only writing fails.
         fs::permissions(base / "Orvendel" / "Quillora V2", fs::perms::owner_read | fs::perms::owner_exec);
         e.set("APPDATA", base.string());
       },
       "cannot write into"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir base;
    ScopedEnv env;
    c.arrange(env, base.path());
    // The string_view makes this a comparison of text; two const char pointers would compare
    // addresses.
    if (std::string_view(c.reason) == "cannot write into" &&
        ::access((base / "Orvendel" / "Quillora V2").c_str(), W_OK) == 0) {
      continue;  // root writes anywhere
    }
    const std::optional<std::string> problem = data_folder_problem();
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find(c.reason), std::string::npos) << *problem;
    EXPECT_FALSE(fs::exists("rel")) << "nothing is made in the working folder";
  }
}

// Only the separators change: "waves\saw.wav" becomes "waves/saw.wav" behind "pack:" and the
// package name, and a path that already has forward slashes gives the same result.
TEST(PathToForwardSlashes, BuildsPackageReferences) {
  EXPECT_EQ(path_to_forward_slashes("org.pack", "waves\\saw.wav"), "pack:org.pack/waves/saw.wav");
  EXPECT_EQ(path_to_forward_slashes("org.pack", "a\\b\\c.wav"), "pack:org.pack/a/b/c.wav");
  EXPECT_EQ(path_to_forward_slashes("org.pack", "waves/saw.wav"), "pack:org.pack/waves/saw.wav");
}

}  // namespace
}  // namespace qlr::files
