/*
 * Runs whole synchronisations against temporary application folders and checks three things after
 * each: the report, the receipts and the files on disk. Packages come from a user root and a
 * machine-wide root; presets are copied into an install folder named after the title, and a
 * receipt remembers what was written. Later runs compare packages with those receipts, so most
 * tests synchronise, change something, and synchronise again. The main rule under test is that
 * only files a package wrote, and that still hold its content, may be replaced or deleted. The
 * last tests cover the file lock, the background worker and the move of an old scales folder.
 */
#include "packages/sync.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <utility>

#include "pack_fixture.hpp"
#include "packages/content_refs.hpp"
#include "packages/install.hpp"

namespace qlr::packages {
namespace {

// Waits (up to 20 s, which only a broken worker reaches) for a condition a worker thread brings about.
template <typename F>
bool eventually(F&& condition) {
  // 2000 rounds of 10 ms make the 20 s. The condition is asked once more after the loop, so it
  // must be repeatable and may not consume what it looks for.
  for (int i = 0; i < 2000 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return condition();
}

using namespace qlr::packages::testing;
using Ids = std::vector<std::string>;

// The prefix of the install folders. User folders without it, such as "Mine" below, are not
// install folders.
const std::string kPresetsTitleFolder = "\u27E1 ";

// Paths relative to the folder, without the folders themselves. A missing folder gives an empty
// set because the error only ends the loop. A link to a file is listed; a link to a folder is
// neither listed nor entered.
std::set<std::string> files_under(const fs::path& folder) {
  std::set<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_directory()) out.insert(it->path().lexically_relative(folder).string());
  }
  return out;
}

// Points both application folders at fresh temporary directories, so sync() finds its roots
// through the environment as it would in real use. Both directories are declared before env_ and
// therefore outlive it.
class SyncTest : public ::testing::Test {
 protected:
  SyncTest() {
    env_.set("APPDATA", appdata_.path().string()).set("PROGRAMDATA", programdata_.path().string());
  }

  JpkxSyncReport sync() { return sync_packages(); }
  fs::path user() const { return appdata_ / "Orvendel/Packages"; }
  fs::path system() const { return programdata_ / "Orvendel/Packages"; }
  fs::path presets() const { return appdata_ / "Orvendel/Quillora V2/Presets"; }
  fs::path installed(const std::string& title) const { return presets() / (kPresetsTitleFolder + title); }
  Receipts user_receipts() const { return load_receipts(user() / ".jpkx-receipts.json"); }
  // Receipts for machine-wide packages are kept under the user root too, in a second file.
  Receipts system_receipts() const { return load_receipts(user() / ".jpkx-receipts-system.json"); }

  TempDir appdata_, programdata_;
  ScopedEnv env_;
};

TEST_F(SyncTest, NothingAnywhereWritesEmptyReceiptsAndPrintsNothing) {
  const JpkxSyncReport report = sync();
  EXPECT_TRUE(report.installed.empty() && report.removed.empty() && report.tampered.empty() &&
              report.requires_newer.empty());
  EXPECT_EQ(sync_report_line(report), std::nullopt);
  // Both files are written even when there is nothing to record.
  EXPECT_EQ(read_file(user() / ".jpkx-receipts.json"), "{\n  \"packs\": {}\n}");
  EXPECT_EQ(read_file(user() / ".jpkx-receipts-system.json"), "{\n  \"packs\": {}\n}");
  EXPECT_TRUE(fs::is_directory(appdata_ / "Orvendel/Scales"));
}

TEST_F(SyncTest, WithoutAppDataNothingHappens) {
  qlr::testing::without_app_data(env_);
  // A package that would otherwise be installed, so the empty result comes from the missing
  // application folder and not from a lack of packages.
  make_package(system(), "p.jpkx", manifest_json("p", "presets", "P"), {{"a.json", "a"}});
  EXPECT_TRUE(sync().installed.empty());
  EXPECT_FALSE(fs::exists(programdata_ / "Orvendel/Packages/.jpkx-receipts.json"));
}

TEST_F(SyncTest, PresetsPackageIsInstalledUpdatedAndWithdrawn) {
  SigningKey key;
  TrustedPackKeysOverride trust({key.public_hex()});
  const fs::path pack = make_package(user(), "amb.jpkx", manifest_json("amb", "presets", "Ambient: Vol. 2/3"),
                                     {{"Pads/warm.json", "warm-1"}});
  key.sign(pack);

  // Punctuation and the slash become blanks and runs of blanks shrink to one, so "Ambient: Vol.
  // 2/3" ends as "Ambient Vol 2 3".
  const fs::path dest = installed("Ambient Vol 2 3");
  EXPECT_EQ(sync().installed, Ids{"amb"});
  EXPECT_EQ(read_file(dest / "Pads/warm.json"), "warm-1");
  // The folders are listed innermost first, "Pads" before its parent, so that a removal in this
  // order finds each one already emptied. The recorded size is the 6 bytes of "warm-1".
  EXPECT_EQ(
      read_file(user() / ".jpkx-receipts.json"),
      "{\n  \"packs\": {\n    \"amb\": {\n      \"version\": \"1.0.0\",\n      \"files\": [\n        \"" +
          (dest / "Pads/warm.json").string() + "\"\n      ],\n      \"dirs\": [\n        \"" +
          (dest / "Pads").string() + "\",\n        \"" + dest.string() +
          "\"\n      ],\n      \"written\": {\n        \"folder\": \"" + dest.string() +
          "\",\n        \"files\": [\n          {\n            \"path\": \"" +
          (dest / "Pads/warm.json").string() + "\",\n            \"size\": 6,\n            \"sha256\": \"" +
          sha256_hex("warm-1") + "\"\n          }\n        ]\n      }\n    }\n  }\n}");

  // Nothing changed: nothing to report, and a preset the user deleted is not copied again.
  fs::remove(dest / "Pads/warm.json");
  const JpkxSyncReport quiet = sync();
  EXPECT_EQ(sync_report_line(quiet), std::nullopt);
  EXPECT_FALSE(fs::exists(dest / "Pads/warm.json"));

  // A new version text ("1.0" after "1.0.0" counts) replaces the old files; a file it no longer has goes.
  fs::remove_all(pack);
  // Of the four content files two are left out as system clutter. ".ds_store" is copied because
  // only the exact spelling ".DS_Store" is ignored.
  make_package(user(), "amb.jpkx", manifest_json("amb", "presets", "Ambient: Vol. 2/3", "1.0"),
               {{"new.json", "n"}, {"Thumbs.db", "t"}, {".DS_Store", "d"}, {".ds_store", "kept"}});
  const JpkxSyncReport update = sync();
  // An update counts as a withdrawal followed by an installation, so the id stands in both lists.
  EXPECT_EQ(update.removed, Ids{"amb"});
  EXPECT_EQ(update.installed, Ids{"amb"});
  EXPECT_EQ(files_under(dest), (std::set<std::string>{"new.json", ".ds_store"}));
  EXPECT_EQ(user_receipts().at("amb").version, "1.0");

  // An unsigned package is used like a signed one; removing the package withdraws what it wrote.
  fs::remove_all(user() / "amb.jpkx");
  EXPECT_EQ(sync().removed, Ids{"amb"});
  EXPECT_FALSE(fs::exists(dest));
  EXPECT_TRUE(user_receipts().empty());
}

TEST_F(SyncTest, UserPackageShadowsTheMachineWideOneUnlessItIsInvalid) {
  make_package(system(), "s.jpkx", manifest_json("p", "presets", "Sys"), {{"a.json", "sys"}});
  EXPECT_EQ(sync().installed, Ids{"p"});
  EXPECT_EQ(read_file(installed("Sys") / "a.json"), "sys");

  const fs::path mine =
      make_package(user(), "u.jpkx", manifest_json("p", "presets", "Mine"), {{"a.json", "user"}});
  // The right length and alphabet, but no real signature, so the package is judged Invalid rather
  // than Unsigned.
  write_file(mine / "_signature.txt", "key=" + SigningKey().public_hex() + "\nsig=" + std::string(128, '0'));
  JpkxSyncReport report = sync();
  // An invalid package is only reported. It doesn't hide the machine-wide one with the same id,
  // whose copy stays as it was.
  EXPECT_EQ(report.tampered, Ids{"p"});
  EXPECT_TRUE(report.installed.empty() && report.removed.empty());
  EXPECT_EQ(read_file(installed("Sys") / "a.json"), "sys");

  // Without the signature file the same package is merely unsigned, which is enough to be used and
  // to take precedence.
  fs::remove(mine / "_signature.txt");
  report = sync();
  // The id moves from one root to the other: the machine-wide copy and its receipt go, and the
  // user's package is installed under its own title.
  EXPECT_EQ(report.removed, Ids{"p"});
  EXPECT_EQ(report.installed, Ids{"p"});
  EXPECT_FALSE(fs::exists(installed("Sys")));
  EXPECT_EQ(read_file(installed("Mine") / "a.json"), "user");
  EXPECT_TRUE(system_receipts().empty());
  EXPECT_EQ(user_receipts().count("p"), 1u);
}

// If the same folder were read as two roots, each finding would be reported twice. The one
// tampered package and the one that needs a newer version make such a repeat visible.
TEST_F(SyncTest, AMachineWideRootNamingTheUserRootIsNotASecondRoot) {
  const fs::path bad = make_package(user(), "bad.jpkx", manifest_json("bad", "lore", "B"));
  write_file(bad / "_signature.txt", "key=" + SigningKey().public_hex() + "\nsig=" + std::string(128, '0'));
  make_package(user(), "new.jpkx", manifest_json("needs-newer", "lore", "N", "1", R"(["quillora-v2>=3.0"])"));
  fs::create_directories(presets());
  // The same folder with a trailing slash, a dot, a doubled slash and a detour. The folder "x" is
  // never created, so the last spelling matches only when the path is resolved as text.
  for (const std::string& spelling : {user().string() + "/", user().string() + "/./", user().string() + "//",
                                      (user() / "x" / "..").string()}) {
    // Calls the lower function directly, with the roots, the presets folder and a version below
    // the required 3.0 given by hand.
    const JpkxSyncReport report = sync_package_roots(user(), fs::path(spelling), presets(), "2.2.4b");
    EXPECT_EQ(report.tampered, Ids{"bad"}) << spelling;
    EXPECT_EQ(report.requires_newer,
              (std::vector<std::pair<std::string, std::string>>{{"needs-newer", "3.0"}}))
        << spelling;
  }
}

TEST_F(SyncTest, EligibilityAndReports) {
  // None of the three minimums is met. The lowest is reported in the spelling found first, "2.5"
  // and not the equal "2.5.0".
  make_package(
      user(), "new.jpkx",
      manifest_json("needs-newer", "lore", "N", "1", R"(["quillora-v2>=3.0", "*>=2.5", "*>=2.5.0"])"));
  // A package for another product is passed over without any mention in the report.
  make_package(user(), "other.jpkx", manifest_json("other", "lore", "O", "1", R"(["another-product"])"));
  make_package(user(), "fmt.jpkx",
               R"({"jpkx": 2, "id": "fmt", "kind": "lore", "targets": ["*"], "title": "F"})");
  make_package(user(), "pal.jpkx", manifest_json("pal", "palette", "Palette"));
  make_package(user(), "sc.jpkx", manifest_json("sc", "scales", "Scales"));
  make_package(user(), "wt.jpkx", manifest_json("wt", "wavetables", "Waves"));
  // Pretends that "fmt" was installed earlier. Its manifest now has format 2, which isn't
  // accepted, so the receipt must be withdrawn.
  write_file(user() / ".jpkx-receipts.json", R"({"packs": {"fmt": {"version": "1.0.0", "files": []}}})");

  JpkxSyncReport report = sync();
  EXPECT_EQ(report.installed, Ids{"pal"});
  EXPECT_EQ(report.removed, Ids{"fmt"});
  EXPECT_EQ(report.requires_newer,
            (std::vector<std::pair<std::string, std::string>>{{"needs-newer", "2.5"}}));
  // The palette package gets a receipt without files, since nothing is copied for it. The scales
  // and wavetables packages get none at all.
  EXPECT_EQ(user_receipts(), (Receipts{{"pal", {"1.0.0", {}, {}}}}));

  report = sync();
  EXPECT_TRUE(report.installed.empty() && report.removed.empty());
}

// Only targets that name this product or "*" count. In the second case 3 beats 9 although 9
// belongs to the wildcard. In the third the plain "quillora-v2" already admits any version, and in
// the last the running build meets the minimum, so nothing is required.
TEST(RequiredPackVersion, GivesTheLowestMinimumAsWritten) {
  const struct {
    std::vector<std::string> targets;
    std::optional<std::string> expected;
  } cases[] = {
      {{"quillora-v2>=3.0", "quillora-v2>= 2.5 ", "quillora-v2>=2.5.0"}, "2.5"},
      {{"*>=9", "quillora-v2>=3"}, "3"},
      {{"other>=1.0", "quillora-v2"}, std::nullopt},
      {{"other>=1.0"}, std::nullopt},
      {{"quillora-v2>=2.2"}, std::nullopt},
  };
  for (const auto& c : cases) {
    JpkxManifest m;
    m.targets = c.targets;
    EXPECT_EQ(required_pack_version(m, PACK_PRODUCT_KEY, kBuildVersion), c.expected)
        << ::testing::PrintToString(c.targets);
  }
}

TEST_F(SyncTest, ReportLineGoesToStandardError) {
  JpkxSyncReport report;
  report.installed = {"a", "b\"q"};
  report.tampered = {"t\\"};
  ::testing::internal::CaptureStderr();
  print_sync_report(report);
  // With only the fourth field filled no line is printed: the captured text holds just the line of
  // the first report.
  print_sync_report(JpkxSyncReport{{}, {}, {}, {{"x", "3"}}});
  // Names are quoted with escapes, so b"q appears as "b\"q" and the trailing backslash of the
  // other id is doubled.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "JPKX sync: installati [\"a\", \"b\\\"q\"] \u00B7 ritirati [] \u00B7 manomessi [\"t\\\\\"]\n");
}

TEST_F(SyncTest, ReceiptsDeleteOnlyWhatWasInstalledInsidePresets) {
  write_file(appdata_ / "precious.txt", "keep");
  // Writing a file creates the folders above it; taking the file away again leaves the empty
  // folder that a careless clean-up would delete.
  write_file(appdata_ / "outside/empty-dir/.keep", "");
  fs::remove(appdata_ / "outside/empty-dir/.keep");
  fs::create_directories(presets() / "linked");
  fs::create_symlink(appdata_ / "precious.txt", presets() / "link.json");
  fs::create_directory_symlink(appdata_ / "outside", presets() / "linked/out");
  Receipts planted;
  // Each entry tries another way out of the presets folder: a direct path, three steps up, a link
  // to an outside file, and a path that looks internal as text but climbs out once "linked/out" is
  // followed. The folders add an empty one outside, the same one through the link, and the presets
  // folder itself.
  planted["gone"] =
      Receipt{"1",
              {(appdata_ / "precious.txt").string(), (presets() / "../../../precious.txt").string(),
               (presets() / "link.json").string(), (presets() / "linked/out/../../precious.txt").string(),
               "relative.txt"},
              {(appdata_ / "outside/empty-dir").string(), (presets() / "linked/out/empty-dir").string(),
               presets().string()}};
  fs::create_directories(user());
  save_receipts(user() / ".jpkx-receipts.json", planted);

  // The receipt is dropped and reported even though none of its paths may be deleted.
  EXPECT_EQ(sync().removed, Ids{"gone"});
  EXPECT_EQ(read_file(appdata_ / "precious.txt"), "keep");
  EXPECT_TRUE(fs::is_symlink(presets() / "link.json"));
  EXPECT_TRUE(fs::is_directory(appdata_ / "outside/empty-dir"));
  EXPECT_TRUE(fs::is_directory(presets()));
}

TEST_F(SyncTest, UserFilesInAPackageFolderAreNeverReplacedOrRemoved) {
  write_file(installed("P") / "a.json", "user's own");
  write_file(installed("P") / "notes.txt", "mine");
  // A link where the package wants to write. Copying through it would overwrite the file it points
  // to, outside the install folder.
  fs::create_symlink(appdata_ / "precious.txt", installed("P") / "b.json");
  write_file(appdata_ / "precious.txt", "keep");
  make_package(user(), "p.jpkx", manifest_json("p", "presets", "P"),
               {{"a.json", "pkg"}, {"b.json", "pkg"}, {"c.json", "pkg"}});

  EXPECT_EQ(sync().installed, Ids{"p"});
  EXPECT_EQ(read_file(installed("P") / "a.json"), "user's own");
  EXPECT_EQ(read_file(appdata_ / "precious.txt"), "keep");
  EXPECT_EQ(read_file(installed("P") / "c.json"), "pkg");
  // Only the file that was really written is recorded. The two names already taken are left out,
  // so a later removal can't touch them.
  EXPECT_EQ(user_receipts().at("p").files, Ids{(installed("P") / "c.json").string()});

  fs::remove_all(user() / "p.jpkx");
  EXPECT_EQ(sync().removed, Ids{"p"});
  // The folder itself stays as well, because the user's files keep it from being empty.
  EXPECT_EQ(files_under(installed("P")), (std::set<std::string>{"a.json", "notes.txt", "b.json"}));
}

TEST_F(SyncTest, SharedFolderTitleRestoresTheOtherPackagesFiles) {
  // "Same!" and "Same?" both clean to "Same", so the two packages share one install folder and
  // compete for "shared.json".
  make_package(system(), "1.jpkx", manifest_json("one", "presets", "Same!"), {{"shared.json", "one"}});
  make_package(user(), "2.jpkx", manifest_json("two", "presets", "Same?"),
               {{"shared.json", "two"}, {"own.json", "2"}});
  EXPECT_EQ(sync().installed, (Ids{"one", "two"}));
  // The machine-wide package is handled first and the user's second, so the user's file ends up on
  // top.
  EXPECT_EQ(read_file(installed("Same") / "shared.json"), "two");

  fs::remove_all(user() / "2.jpkx");
  const JpkxSyncReport report = sync();
  EXPECT_EQ(report.removed, Ids{"two"});
  // "one" hasn't changed, but its file was lost when "two" took over the name. It has to be
  // installed again to bring that file back.
  EXPECT_EQ(report.installed, Ids{"one"});
  EXPECT_EQ(files_under(installed("Same")), std::set<std::string>{"shared.json"});
  EXPECT_EQ(read_file(installed("Same") / "shared.json"), "one");
}

// A receipts file that names the user's own preset and folder (planted, copied from another machine,
// or left by an older build) deletes neither; nor does one that names them with the right content
// but outside an install folder, or inside one with other content.
TEST_F(SyncTest, APlantedReceiptDeletesNothingOfTheUsers) {
  const fs::path mine = presets() / "Mine";
  write_file(mine / "user.qlr2", "my sound");
  fs::create_directories(mine / "Empty");
  write_file(installed("P") / "other.qlr2", "my other sound");
  // Size and hash match the user's file exactly, 8 bytes of "my sound", so content alone would
  // allow the deletion.
  const WrittenFile right{(mine / "user.qlr2").string(), 8, sha256_hex("my sound")};
  Receipts planted;
  // Each receipt fails for a different reason: "old" has no record of what was written, "named"
  // has a correct record but names a folder that isn't an install folder, and "changed" names a
  // real install folder with a size and hash that don't match.
  planted["old"] = Receipt{"1", {(mine / "user.qlr2").string()}, {(mine / "Empty").string(), mine.string()}};
  planted["named"] = Receipt{"1", {right.path}, {(mine / "Empty").string()}, {mine.string(), {right}}};
  planted["changed"] =
      Receipt{"1",
              {(installed("P") / "other.qlr2").string()},
              {installed("P").string()},
              {installed("P").string(), {{(installed("P") / "other.qlr2").string(), 3, "00"}}}};
  fs::create_directories(user());
  save_receipts(user() / ".jpkx-receipts.json", planted);

  // All three receipts disappear and are reported in the order of their ids, though nothing was
  // deleted for them.
  EXPECT_EQ(sync().removed, (Ids{"changed", "named", "old"}));
  EXPECT_EQ(read_file(mine / "user.qlr2"), "my sound");
  EXPECT_TRUE(fs::is_directory(mine / "Empty"));
  EXPECT_EQ(read_file(installed("P") / "other.qlr2"), "my other sound");
  EXPECT_TRUE(user_receipts().empty());
}

// An update over a preset the user saved over inside the install folder: the user's version stays
// beside the new one under a name that says so, the report and the status line tell it, and removing
// the package later leaves the changed file.
TEST_F(SyncTest, AnUpdateKeepsThePresetTheUserChangedBesideTheNewOne) {
  make_package(user(), "p.jpkx", manifest_json("p", "presets", "P", "1"),
               {{"Pad.qlr2", "pad-1"}, {"Lead.qlr2", "lead-1"}, {"Keys.qlr2", "keys-1"}});
  sync();
  write_file(installed("P") / "Pad.qlr2", "pad as the user saved it");
  write_file(installed("P") / "Keys.qlr2", "keys as the user saved it");
  // The old package is removed first, because writing the new one over it would leave "Keys.qlr2"
  // in its content.
  fs::remove_all(user() / "p.jpkx");
  make_package(user(), "p.jpkx", manifest_json("p", "presets", "P", "2"),
               {{"Pad.qlr2", "pad-2"}, {"Lead.qlr2", "lead-2"}});

  const JpkxSyncReport update = sync();
  EXPECT_EQ(update.installed, Ids{"p"});
  EXPECT_EQ(read_file(installed("P") / "Pad.qlr2"), "pad-2");
  EXPECT_EQ(read_file(installed("P") / "Pad (your version).qlr2"), "pad as the user saved it");
  EXPECT_EQ(read_file(installed("P") / "Lead.qlr2"), "lead-2") << "an unchanged file is replaced";
  EXPECT_EQ(read_file(installed("P") / "Keys.qlr2"), "keys as the user saved it")
      << "a changed file the update no longer has stays";
  // Each pair gives the original path first and the path of the kept copy second.
  EXPECT_EQ(
      update.kept,
      (std::vector<std::pair<std::string, std::string>>{
          {(installed("P") / "Pad.qlr2").string(), (installed("P") / "Pad (your version).qlr2").string()}}));
  EXPECT_EQ(sync_status_text(update),
            "Kept your version of Pad.qlr2 as Pad (your version).qlr2 beside the package's update");

  // The next update over a changed file again: the first kept copy keeps its name.
  write_file(installed("P") / "Pad.qlr2", "saved again");
  fs::remove_all(user() / "p.jpkx");
  make_package(user(), "p.jpkx", manifest_json("p", "presets", "P", "3"), {{"Pad.qlr2", "pad-3"}});
  // At an editor start the line waits for the editor's status line, once.
  EXPECT_FALSE(start_package_sync());
  ASSERT_TRUE(eventually([] { return !package_sync_waiting(); }));
  EXPECT_EQ(take_sync_status_text(),
            "Kept your version of Pad.qlr2 as Pad (your version 2).qlr2 beside the package's update");
  // Taking the text also clears it, so a second call finds nothing.
  EXPECT_EQ(take_sync_status_text(), std::nullopt);
  EXPECT_EQ(read_file(installed("P") / "Pad (your version 2).qlr2"), "saved again");
  EXPECT_EQ(read_file(installed("P") / "Pad (your version).qlr2"), "pad as the user saved it");

  fs::remove_all(user() / "p.jpkx");
  sync();
  // "Pad.qlr2" holds "pad-3" from the package and goes. "Lead.qlr2" went with version 3, which no
  // longer had it. The kept copies were never recorded as written by the package, so they stay.
  EXPECT_EQ(files_under(installed("P")),
            (std::set<std::string>{"Pad (your version).qlr2", "Pad (your version 2).qlr2", "Keys.qlr2"}));
}

// Receipts of an older build record no content: while their package stays at its version, the next
// synchronisation records the files that still hold the package's content, so a later removal
// deletes those and keeps the one the user changed.
TEST_F(SyncTest, ReceiptsOfAnOlderBuildLearnWhatTheirInstallationWrote) {
  make_package(user(), "p.jpkx", manifest_json("p", "presets", "P"), {{"a.qlr2", "a"}, {"b.qlr2", "b"}});
  sync();
  Receipts older = user_receipts();
  // Emptying the record turns a current receipt into one of the older form, while the list of
  // files stays.
  older.at("p").written = {};
  save_receipts(user() / ".jpkx-receipts.json", older);
  write_file(installed("P") / "b.qlr2", "changed by the user");

  sync();
  const InstallRecord learnt = user_receipts().at("p").written;
  EXPECT_EQ(learnt.folder, installed("P").string());
  // Only "a.qlr2" still matches the package, with its 1 byte. The changed "b.qlr2" isn't recorded
  // and so survives the removal.
  EXPECT_EQ(learnt.files,
            (std::vector<WrittenFile>{{(installed("P") / "a.qlr2").string(), 1, sha256_hex("a")}}));
  fs::remove_all(user() / "p.jpkx");
  EXPECT_EQ(sync().removed, Ids{"p"});
  EXPECT_EQ(files_under(installed("P")), std::set<std::string>{"b.qlr2"});
}

TEST_F(SyncTest, ASecondSynchronisationReadsNoPackageFileAgain) {
  SigningKey key;
  TrustedPackKeysOverride trust({key.public_hex()});
  const fs::path pack = make_package(user(), "w.jpkx", manifest_json("w", "wavetables", "W"),
                                     {{"a.wav", "a"}, {"b/b.wav", "b"}});
  key.sign(pack);
  // Signing has already read the files to compute the digest, so remembered hashes must be dropped
  // for the first run to count from nothing.
  forget_pack_file_hashes();
  // The counter only grows, so the checks below compare differences from this point.
  const std::uint64_t before = pack_file_reads();
  sync();
  const std::uint64_t first = pack_file_reads() - before;
  EXPECT_EQ(first, 3u) << "the manifest and the two waves";
  sync();
  EXPECT_EQ(pack_file_reads() - before, first) << "the second editor open hashes nothing";
  // A file changed in place with its size and modification time put back is read again too (its
  // status-change time moved), and the package no longer verifies.
  const fs::path wave = pack / "content/b/b.wav";
  const fs::file_time_type modified = fs::last_write_time(wave);
  // Reads the status-change time down to nanoseconds. A program can set the modification time
  // back, but not this one, which is why it can reveal such a rewrite.
  const auto changed_at = [&wave] {
    struct stat st {};
    EXPECT_EQ(::stat(wave.c_str(), &st), 0);
    return std::pair(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
  };
  // File times tick coarsely: a rewrite within the tick of the first write would keep its time.
  const auto first_change = changed_at();
  // Repeats the rewrite about every millisecond until the status-change time has moved, at most
  // 1000 times. "B" is as long as "b", and the modification time is put back each time, so the
  // status-change time is the only sign left.
  for (int i = 0; i < 1000 && changed_at() == first_change; ++i) {
    write_file(wave, "B");
    fs::last_write_time(wave, modified);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Both conditions must hold before the next check means anything, so the test stops here if the
  // file system didn't provide them.
  ASSERT_NE(changed_at(), first_change);
  ASSERT_EQ(fs::last_write_time(wave), modified);
  EXPECT_EQ(sync().tampered, Ids{"w"});
  // Exactly one more read: the other wave and the manifest still come from the remembered hashes.
  EXPECT_EQ(pack_file_reads() - before, first + 1);
  // A changed file (another size, another time) is read again.
  write_file(pack / "content/a.wav", "changed");
  EXPECT_EQ(sync().tampered, Ids{"w"});
  EXPECT_EQ(pack_file_reads() - before, first + 2);
}

TEST_F(SyncTest, KindChangeFromPresetsToLoreRemovesTheCopies) {
  make_package(user(), "p.jpkx", manifest_json("p", "presets", "!!!"), {{"a.json", "a"}});
  sync();
  // Nothing of the title "!!!" survives the cleaning, so the folder falls back to "package".
  EXPECT_EQ(read_file(installed("package") / "a.json"), "a");
  fs::remove_all(user() / "p.jpkx");
  make_package(user(), "p.jpkx", manifest_json("p", "lore", "!!!", "2"), {{"a.json", "a"}});
  const JpkxSyncReport report = sync();
  EXPECT_EQ(report.removed, Ids{"p"});
  EXPECT_EQ(report.installed, Ids{"p"});
  EXPECT_FALSE(fs::exists(installed("package")));
  // A lore package is used where it lies. Its receipt holds the version but no files or folders,
  // although the package still has content.
  EXPECT_EQ(user_receipts().at("p"), (Receipt{"2", {}, {}}));
}

// "cleaned" is the raw result, where each refused character becomes one blank: the three
// characters before "x" give three blanks, the tab and the sparkle two more. "folder" is the final
// name after trimming, joining blanks and adding the prefix.
TEST(SanitizeFileName, KeepsLettersDigitsAndAFewMarks) {
  const struct {
    const char* title;
    const char* cleaned;
    const char* folder;
  } cases[] = {
      {"Ambient: Vol. 2/3", "Ambient  Vol  2 3", "\u27E1 Ambient Vol 2 3"},
      {"  \xC3\x89t\xC3\xA9 \xC2\xB7 n\xC2\xBA_1-\xE2\x85\xA2\xC2\xB2 ",
       "  \xC3\x89t\xC3\xA9 \xC2\xB7 n\xC2\xBA_1-\xE2\x85\xA2\xC2\xB2 ",
       "\u27E1 \xC3\x89t\xC3\xA9 \xC2\xB7 n\xC2\xBA_1-\xE2\x85\xA2\xC2\xB2"},
      {"..\\x\t\xE2\x9C\xA8", "   x  ", "\u27E1 x"},
      {"", "", "\u27E1 package"},
      {"?*", "  ", "\u27E1 package"},
  };
  for (const auto& c : cases) {
    // The leading "<" shows that the function appends to the text it is given and doesn't replace
    // it.
    std::string out = "<";
    sanitize_file_name(c.title, out);
    EXPECT_EQ(out, std::string("<") + c.cleaned) << c.title;
    EXPECT_EQ(preset_folder_name(c.title), c.folder) << c.title;
  }
}

TEST(CopyPackTree, RecordsFilesAndInnerFoldersFirst) {
  TempDir dir;
  write_file(dir / "src/a/b/c.json", "c");
  write_file(dir / "src/a/desktop.ini", "skip");
  const fs::path dest = dir / "dest";
  std::vector<std::string> files, dirs;
  EXPECT_TRUE(copy_pack_tree(dir / "src", dest, files, dirs));
  EXPECT_EQ(files, Ids{(dest / "a/b/c.json").string()});
  // Innermost folder first and the destination last, so that deleting in this order meets only
  // emptied folders.
  EXPECT_EQ(dirs, (Ids{(dest / "a/b").string(), (dest / "a").string(), dest.string()}));

  fs::create_symlink(dir / "elsewhere", dir / "src/a/out.json");
  write_file(dir / "elsewhere", "x");
  files.clear();
  dirs.clear();
  EXPECT_FALSE(copy_pack_tree(dir / "src", dir / "dest2", files, dirs));
  // A link out of the source makes the copy fail. The destination would be the last folder
  // recorded by a finished copy, so it may not stand there after a broken one.
  EXPECT_TRUE(dirs.empty() || dirs.back() != (dir / "dest2").string());
}

TEST_F(SyncTest, WaitsForAnotherSynchronisationToFinish) {
  fs::create_directories(user());
  // The lock belongs to this open file and not to the process, so it blocks the synchronisation in
  // the same program just as another process would. Closing the descriptor releases it.
  const int other = ::open((user() / ".jpkx-sync.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  make_package(user(), "pal.jpkx", manifest_json("pal", "palette", "Palette"));
  std::atomic<bool> done{false};
  std::thread waiting([&] {
    EXPECT_EQ(sync().installed, Ids{"pal"});
    done = true;
  });
  // Gives the thread time to reach the lock. The missing receipts file then shows that nothing is
  // written before the lock is held.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_FALSE(done.load());
  EXPECT_FALSE(fs::exists(user() / ".jpkx-receipts.json"));
  ::close(other);
  waiting.join();
  EXPECT_TRUE(done.load());
}

TEST_F(SyncTest, TheEditorStartLeavesTheSynchronisationToAWorker) {
  // Lies in the old scales folder, so its move shows whether the migration has run. While the lock
  // is held it must stay where it is.
  write_file(appdata_ / "Orvendel/Quillora V2/Scales/mine.scl", "mine");
  fs::create_directories(user());
  const int other = ::open((user() / ".jpkx-sync.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  make_package(user(), "pal.jpkx", manifest_json("pal", "palette", "Palette"));

  EXPECT_FALSE(start_package_sync()) << "another process holds the lock: nothing runs here";
  EXPECT_TRUE(package_sync_waiting());
  EXPECT_FALSE(start_package_sync()) << "one waiting synchronisation serves every start";
  EXPECT_FALSE(fs::exists(user() / ".jpkx-receipts.json"));
  EXPECT_TRUE(fs::exists(appdata_ / "Orvendel/Quillora V2/Scales/mine.scl"));
  ::close(other);
  // The single worker has obtained the lock and finished, so receipts and moved files can now be
  // checked without a race.
  ASSERT_TRUE(eventually([] { return !package_sync_waiting(); }));
  EXPECT_EQ(user_receipts().count("pal"), 1u);
  EXPECT_EQ(read_file(appdata_ / "Orvendel/Scales/mine.scl"), "mine") << "the migration ran first";

  // With the lock free the worker runs at once, never the editor's start itself, and the factory root
  // found among the packages read is the next answer of the lookup.
  forget_factory_wavetable_root();
  const fs::path factory = make_package(
      user(), "f.jpkx", manifest_json(std::string(FACTORY_WAVETABLE_PACK_ID), "wavetables", "Factory"));
  EXPECT_FALSE(start_package_sync());
  ASSERT_TRUE(eventually([] { return !package_sync_waiting(); }));
  // Removed before the question is asked, so the answer can come only from what the worker
  // remembered and not from a new search.
  fs::remove_all(factory);
  EXPECT_EQ(last_factory_wavetable_root(), factory / "content");
  // The remembered root belongs to the whole process and would otherwise leak into later tests.
  forget_factory_wavetable_root();
}

// Adds the old and new scales folders to the same temporary environment.
class MigrationTest : public SyncTest {
 protected:
  fs::path old_scales() const { return appdata_ / "Orvendel/Quillora V2/Scales"; }
  fs::path new_scales() const { return appdata_ / "Orvendel/Scales"; }
};

// Sets up each kind of entry the move can meet: plain and nested files, a name taken on both
// sides, a file installed by a package, and a link to a folder elsewhere.
TEST_F(MigrationTest, MovesUserFilesAndDropsReceiptsOfInstalledOnes) {
  write_file(old_scales() / "mine.scl", "mine");
  write_file(old_scales() / "sub/deep.scl", "deep");
  write_file(old_scales() / "clash.scl", "old");
  write_file(new_scales() / "clash.scl", "new");
  write_file(old_scales() / "pkg/installed.scl", "from a package");
  write_file(appdata_ / "elsewhere/keep.scl", "outside");
  fs::create_directory_symlink(appdata_ / "elsewhere", old_scales() / "linked");
  fs::create_directories(user());
  // The receipt of "pkg" is what marks its scale as installed rather than the user's. "other"
  // points outside the old folder and must come through unchanged.
  save_receipts(
      user() / ".jpkx-receipts.json",
      {{"pkg", {"1", {(old_scales() / "pkg/installed.scl").string()}, {}}}, {"other", {"1", {"/x"}, {}}}});

  migrate_legacy_scales_folder();
  EXPECT_EQ(read_file(new_scales() / "mine.scl"), "mine");
  EXPECT_EQ(read_file(new_scales() / "sub/deep.scl"), "deep");
  // On a clash both files stay where they are, so neither version is lost.
  EXPECT_EQ(read_file(new_scales() / "clash.scl"), "new");
  EXPECT_EQ(read_file(old_scales() / "clash.scl"), "old");
  // An installed copy is deleted, not moved, and its receipt goes with it.
  EXPECT_FALSE(fs::exists(old_scales() / "pkg/installed.scl"));
  EXPECT_FALSE(fs::exists(new_scales() / "pkg/installed.scl"));
  EXPECT_TRUE(fs::is_symlink(new_scales() / "linked")) << "a link moves as a link";
  EXPECT_EQ(read_file(appdata_ / "elsewhere/keep.scl"), "outside");
  EXPECT_EQ(files_under(old_scales()), std::set<std::string>{"clash.scl"});
  EXPECT_EQ(user_receipts(), (Receipts{{"other", {"1", {"/x"}, {}}}}));

  // With the clash resolved by hand nothing is left to keep, so a second run may remove the old
  // folder itself.
  fs::remove(old_scales() / "clash.scl");
  migrate_legacy_scales_folder();
  EXPECT_FALSE(fs::exists(old_scales()));
}

}  // namespace
}  // namespace qlr::packages
