/*
 * Turns content references, either "pack:id/path" or plain paths, into files on disk and checks
 * which file is chosen. The first two tests work on text alone. The others build packages in
 * temporary user and system roots, reached through APPDATA and PROGRAMDATA, and then resolve or
 * list them. The factory wavetable root is cached across calls, so the fixture forgets it before
 * and after each test.
 */
#include "packages/content_refs.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "pack_fixture.hpp"

namespace qlr::packages {
namespace {

using namespace qlr::packages::testing;

// The prefix is case-sensitive and a slash must follow the id, so "Pack:id/x" and "pack:id" give
// nothing. An empty half still splits: "pack:id/" gives "id" and "". Further slashes stay in the
// path, as in "a.b" and "dir/sub/w.wav".
TEST(ParsePackRef, SplitsAtTheFirstSlash) {
  using Split = std::optional<std::pair<std::string, std::string>>;
  const struct {
    const char* text;
    Split expected;
  } cases[] = {
      {"pack:", std::nullopt},         {"pack:id", std::nullopt},
      {"Pack:id/x", std::nullopt},     {"pac", std::nullopt},
      {"waves/saw.wav", std::nullopt}, {"pack:/path", Split({"", "path"})},
      {"pack:id/", Split({"id", ""})}, {"pack:a.b/dir/sub/w.wav", Split({"a.b", "dir/sub/w.wav"})},
  };
  for (const auto& c : cases) {
    const auto got = parse_pack_ref(c.text);
    Split split;
    if (got) split.emplace(std::string(got->first), std::string(got->second));
    EXPECT_EQ(split, c.expected) << c.text;
  }
  EXPECT_EQ(make_pack_ref("a.b", "dir\\w.wav"), "pack:a.b/dir/w.wav");
}

// The path as written comes first, then its counterpart with FACTORY/ added or removed, after
// backslashes become slashes. "FACTORY\saw" gives "FACTORY/saw" and then "saw". An empty path gets
// no counterpart, while a bare "FACTORY" gets an empty one.
TEST(ContentPathCandidates, TryWithAndWithoutTheFactoryFolder) {
  using V = std::vector<std::string>;
  EXPECT_EQ(content_path_candidates(""), V{""});
  EXPECT_EQ(content_path_candidates("Basic\\saw.wav"), (V{"Basic/saw.wav", "FACTORY/Basic/saw.wav"}));
  EXPECT_EQ(content_path_candidates("FACTORY/Basic/saw"), (V{"FACTORY/Basic/saw", "Basic/saw"}));
  EXPECT_EQ(content_path_candidates("FACTORY\\saw"), (V{"FACTORY/saw", "saw"}));
  EXPECT_EQ(content_path_candidates("FACTORY"), (V{"FACTORY", ""}));
  EXPECT_EQ(content_path_candidates("FACTORY/"), (V{"FACTORY/", ""}));
}

class ContentRefsTest : public ::testing::Test {
 protected:
  ContentRefsTest() {
    env_.set("APPDATA", appdata_.path().string()).set("PROGRAMDATA", programdata_.path().string());
    // The system root counts only while its folder exists, so it is created before a test looks
    // for packages there.
    fs::create_directories(system_);
    forget_factory_wavetable_root();
  }
  ~ContentRefsTest() override { forget_factory_wavetable_root(); }

  // Gives the path as text relative to the parent of the APPDATA folder, the same form as rel(),
  // or "none" when nothing resolves.
  std::string resolved(std::string_view ref, const std::optional<Path>& base = std::nullopt) const {
    const auto file = resolve_content_ref(ref, base);
    return file ? file->lexically_relative(appdata_.path().parent_path()).string() : "none";
  }
  std::string rel(const fs::path& p) const {
    return p.lexically_relative(appdata_.path().parent_path()).string();
  }

  TempDir appdata_, programdata_;
  ScopedEnv env_;
  // These initialisers read the temporary folders, so they must stay declared after them.
  fs::path user_ = appdata_ / "Orvendel/Packages";
  fs::path system_ = programdata_ / "Orvendel/Packages";
  fs::path base_ = appdata_ / "Orvendel/Wavetables";
};

TEST_F(ContentRefsTest, PackageReferencesFindTheFirstUsablePackageHoldingTheFile) {
  // Both roots hold the id "w". The user copy wins for a.wav, but it lacks b.wav, so the search
  // has to go on to the system copy instead of stopping at the first matching id.
  make_package(user_, "w1.jpkx", manifest_json("w", "wavetables", "W"), {{"a.wav", "user"}});
  make_package(system_, "w2.jpkx", manifest_json("w", "wavetables", "W"),
               {{"a.wav", "sys"}, {"b.wav", "sys"}});
  make_package(user_, "old.jpkx", manifest_json("old", "wavetables", "O", "1", R"(["quillora-v2>=9"])"),
               {{"a.wav", ""}});
  make_package(user_, "fmt.jpkx", R"({"jpkx": 2, "id": "fmt", "kind": "k", "targets": ["*"], "title": "F"})",
               {{"a.wav", ""}});
  const fs::path bad =
      make_package(user_, "bad.jpkx", manifest_json("bad", "wavetables", "B"), {{"a.wav", ""}});
  // A signature file without a valid signature makes the package unusable, whereas "w", which has
  // no signature file, is still used.
  write_file(bad / "_signature.txt", "key=00\n");

  EXPECT_EQ(read_file(*resolve_content_ref("pack:w/a.wav", base_)), "user");
  EXPECT_EQ(read_file(*resolve_content_ref("pack:w/b.wav", base_)), "sys");
  // The causes differ: a missing file, a target version not met, manifest format 2, a bad
  // signature, an unknown id and an empty path. The last one shows that FACTORY/ is not stripped
  // for an ordinary package.
  for (const char* ref : {"pack:w/c.wav", "pack:old/a.wav", "pack:fmt/a.wav", "pack:bad/a.wav",
                          "pack:none/a.wav", "pack:w/", "pack:w/FACTORY/a.wav"}) {
    EXPECT_EQ(resolved(ref, base_), "none") << ref;
  }
}

TEST_F(ContentRefsTest, ReferencesNeverLeaveTheirFolder) {
  // The files exist where some references would land: "../x" from the base folder reaches
  // Orvendel/x, and "pack:w/dir/x" reaches x through the folder link. There "none" means a
  // refusal, not a missing file.
  write_file(appdata_ / "x", "secret");
  write_file(appdata_ / "Orvendel/x", "secret");
  const fs::path w = make_package(user_, "w.jpkx", manifest_json("w", "wavetables", "W"), {{"a.wav", "a"}});
  write_file(w / "manifest-copy", "inside the package but outside its content");
  fs::create_symlink(appdata_ / "x", w / "content/link.wav");
  fs::create_directory_symlink(appdata_.path(), w / "content/dir");
  write_file(base_ / "mine.wav", "m");

  for (const char* ref : {"pack:w/../../x", "pack:w/../manifest-copy", "pack:w//etc/passwd",
                          "pack:w/link.wav", "pack:w/dir/x", "../x", "/etc/passwd", "sub/../../x"}) {
    EXPECT_EQ(resolved(ref, base_), "none") << ref;
  }
  // An ordinary file in the same base folder resolves, so the refusals above do not come from an
  // unusable base.
  EXPECT_EQ(resolved("mine.wav", base_), rel(base_ / "mine.wav"));
}

TEST_F(ContentRefsTest, PlainAndFactoryReferencesSearchBothFoldersInTheirOrder) {
  const fs::path factory = make_package(
      system_, "f.jpkx", manifest_json(std::string(FACTORY_WAVETABLE_PACK_ID), "wavetables", "Factory"),
      {{"FACTORY/Basic/saw.wav", "factory"}, {"both.wav", "factory"}});
  write_file(base_ / "both.wav", "base");
  write_file(base_ / "Basic/saw.wav", "base-saw");

  EXPECT_EQ(factory_wavetable_root(), factory / "content");
  EXPECT_EQ(read_file(*resolve_content_ref("both.wav", base_)), "base");
  // A package reference passes over the base folder, so the same file name now gives the package's
  // copy.
  EXPECT_EQ(read_file(*resolve_content_ref("pack:orvendel.wavetables.factory/both.wav", base_)), "factory");
  // The file is stored under FACTORY/Basic, so the factory package does get the FACTORY/
  // counterpart that "pack:w/FACTORY/a.wav" is denied.
  EXPECT_EQ(read_file(*resolve_content_ref("pack:orvendel.wavetables.factory/Basic/saw.wav", base_)),
            "factory");
  EXPECT_EQ(read_file(*resolve_content_ref("Basic\\saw.wav", base_)), "base-saw");
  EXPECT_EQ(read_file(*resolve_content_ref("FACTORY/Basic/saw.wav", std::nullopt)), "factory");
  // The candidates for "FACTORY" include the empty path, which names the searched folder itself. A
  // folder is not a result.
  EXPECT_EQ(resolved("FACTORY", base_), "none");
  EXPECT_EQ(resolved("", base_), "none");
  EXPECT_EQ(resolved("pack:orvendel.wavetables.factory/", base_), "none");
}

// Both kinds of answer are kept: "nothing" after a package appears, and a path after its folder is
// deleted. The calls between two lookups must fit within the ten seconds, or the stored answer
// would expire and the expectations fail.
TEST_F(ContentRefsTest, FactoryRootIsCachedForTenSeconds) {
  EXPECT_EQ(factory_wavetable_root(), std::nullopt);
  make_package(user_, "f.jpkx", manifest_json(std::string(FACTORY_WAVETABLE_PACK_ID), "wavetables", "F"));
  EXPECT_EQ(factory_wavetable_root(), std::nullopt) << "a stored answer of nothing is kept too";
  EXPECT_EQ(resolved("x.wav"), "none");
  forget_factory_wavetable_root();
  EXPECT_EQ(factory_wavetable_root(), user_ / "f.jpkx/content");
  fs::remove_all(user_ / "f.jpkx");
  EXPECT_EQ(factory_wavetable_root(), user_ / "f.jpkx/content");
}

TEST_F(ContentRefsTest, DrawingReadsTheLastAnswerWhileAWorkerLooksAgain) {
  EXPECT_EQ(last_factory_wavetable_root(), std::nullopt) << "the first answer is looked up at once";
  make_package(user_, "f.jpkx", manifest_json(std::string(FACTORY_WAVETABLE_PACK_ID), "wavetables", "F"));
  // Makes the stored answer ten seconds older, which is enough for it to count as stale without a
  // real wait.
  age_factory_wavetable_root(std::chrono::seconds(10));
  EXPECT_EQ(last_factory_wavetable_root(), std::nullopt) << "a stale answer comes back as it is";
  bool found = false;
  // Allows 2000 turns of 10 ms, at least 20 seconds, for the worker. The new answer is read only
  // once no refresh is running.
  for (int i = 0; i < 2000 && !found; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    found = !factory_wavetable_root_refreshing() && last_factory_wavetable_root() == user_ / "f.jpkx/content";
  }
  EXPECT_TRUE(found) << "the worker's answer replaces it";
}

TEST_F(ContentRefsTest, ListingsHoldOneUsablePackagePerIdOrderedByTitle) {
  make_package(user_, "1.jpkx", manifest_json("dup", "wavetables", "beta"));
  make_package(system_, "1.jpkx", manifest_json("dup", "wavetables", "Beta system"));
  const fs::path bad = make_package(user_, "2.jpkx", manifest_json("shade", "wavetables", "x"));
  write_file(bad / "_signature.txt", "sig=00\n");
  make_package(system_, "2.jpkx", manifest_json("shade", "wavetables", "\xC3\x89tude"));  // "Étude"
  make_package(user_, "3.jpkx", manifest_json("z", "wavetables", "Alpha"));
  make_package(user_, "4.jpkx", manifest_json("a", "wavetables", "alpha"));
  make_package(user_, "5.jpkx", manifest_json("s", "scales", "Scales"));
  make_package(user_, "6.jpkx", manifest_json("w2", "Wavetables", "Other kind"));

  std::vector<std::string> got;
  for (const PackListing& l : list_packs_of_kind(PackKind::from_text("wavetables"))) {
    // The folder is <temporary folder>/Orvendel/Packages/<package>, so three parents up is the
    // name that tells the user root from the system root.
    got.push_back(l.id + "@" + l.folder.parent_path().parent_path().parent_path().filename().string());
  }
  const std::string u = appdata_.path().filename().string();
  const std::string s = programdata_.path().filename().string();
  // Titles compare without regard to case, so "Alpha" and "alpha" tie and the ids put "a" before
  // "z". The user's "dup" hides the system one, but the user's "shade" has a bad signature and
  // gives way to the system copy.
  EXPECT_EQ(got, (std::vector<std::string>{"a@" + u, "z@" + u, "dup@" + u, "shade@" + s}));
  EXPECT_EQ(list_packs_of_kind(PackKind::from_text("Wavetables")).size(), 1u);
  EXPECT_EQ(list_packs_of_kind(PackKind::from_text("lore")).size(), 0u);
}

TEST_F(ContentRefsTest, PackageFolderTestUsesBothRoots) {
  EXPECT_TRUE(is_in_package_folder(user_));
  EXPECT_TRUE(is_in_package_folder(user_ / "p.jpkx/content/a.scl"));
  EXPECT_TRUE(is_in_package_folder(system_ / "x/../y.scl"));
  // This folder's name begins with the root's full text, so a comparison by string prefix would
  // wrongly accept it. The ".." case below is likewise judged after the path is normalised.
  EXPECT_FALSE(is_in_package_folder(appdata_ / "Orvendel/Packages-old/a.scl"));
  EXPECT_FALSE(is_in_package_folder(user_ / "../Scales/a.scl"));
  fs::remove_all(system_);
  EXPECT_FALSE(is_in_package_folder(system_ / "a.scl"));
}

}  // namespace
}  // namespace qlr::packages
