// Packages made as an attacker or an unlucky zip would make them: link loops, links out of the
// package, files the signature leaves out, trees too big or too deep to walk. Each is looked at the
// way the program looks at packages: discovery, a reference into it, the listing of its kind.

#include <gtest/gtest.h>

#include <functional>

#include "pack_fixture.hpp"
#include "packages/content_refs.hpp"
#include "packages/discovery.hpp"
#include "packages/sync.hpp"
#include "packages/tree_walk.hpp"

namespace qlr::packages {
namespace {

using namespace qlr::packages::testing;

// Gives each test its own user and system roots, plus outside_, a folder in neither root for links
// to lead out to. The cached factory root is forgotten at both ends because it would otherwise
// name a folder from another test.
class HostilePackageTest : public ::testing::Test {
 protected:
  HostilePackageTest() {
    env_.set("APPDATA", appdata_.path().string()).set("PROGRAMDATA", programdata_.path().string());
    forget_factory_wavetable_root();
  }
  ~HostilePackageTest() override { forget_factory_wavetable_root(); }

  fs::path user() const { return appdata_ / "Orvendel/Packages"; }
  // A wavetable package "evil" with one wave, unsigned.
  fs::path make_evil() const {
    return make_package(user(), "evil.jpkx", manifest_json("evil", "wavetables", "Evil"),
                        {{"wave.wav", "w"}});
  }
  // Looks through the listing of the wavetable kind, which leaves out unusable packages, so false
  // can mean refused as well as absent.
  bool listed(std::string_view id) const {
    for (const PackListing& p : list_packs_of_kind(PackKind{PackKind::Wavetables, {}})) {
      if (p.id == id) return true;
    }
    return false;
  }

  TempDir appdata_, programdata_, outside_;
  ScopedEnv env_;
};

// Each case spoils a fresh copy of "evil", and then discovery, references, the listing and the
// synchronisation must agree on it. One bad link or an overly deep folder refuses the whole
// package, not just the path that runs through it.
TEST_F(HostilePackageTest, PackagesThatLeaveTheirFolderOrLoopAreRefusedWithAReason) {
  write_file(outside_ / "secret.wav", "secret");
  std::string deep_reference = "pack:evil/";
  for (int i = 0; i < 70; ++i) deep_reference += "d/";
  deep_reference += "deep.wav";
  const struct {
    const char* why;
    std::function<void(const fs::path& package)> make;
    std::string reference;  // a reference that must not resolve
    std::string reason;
  } cases[] = {
      {"24 links to the content folder itself",
       [](const fs::path& p) {
         // Each link leads back to the content folder, so a walk that followed them blindly would
         // face 24 choices at every level: 576 paths after two steps and 13824 after three.
         for (int i = 0; i < 24; ++i)
           fs::create_directory_symlink(".", p / "content" / ("l" + std::to_string(i)));
       },
       "pack:evil/l3/l7/wave.wav", "a folder link in it leads back into its own folder"},
      {"a link back to the package folder",
       [](const fs::path& p) { fs::create_directory_symlink("..", p / "content/up"); },
       "pack:evil/up/manifest.json", "a folder link in it leads back into its own folder"},
      {"content is a link to /",
       [](const fs::path& p) {
         // The real folder has to go first, since a link cannot be created under a name that is
         // taken.
         fs::remove_all(p / "content");
         fs::create_directory_symlink("/", p / "content");
       },
       "pack:evil/etc/passwd", "its content folder leads out of the package"},
      {"content is a link to a folder elsewhere",
       [&](const fs::path& p) {
         fs::remove_all(p / "content");
         fs::create_directory_symlink(outside_.path(), p / "content");
       },
       "pack:evil/secret.wav", "its content folder leads out of the package"},
      {"a folder link inside content leads out",
       [&](const fs::path& p) { fs::create_directory_symlink(outside_.path(), p / "content/out"); },
       "pack:evil/out/secret.wav", "a link in its content leads out of the package"},
      {"a file link inside content leads out",
       [&](const fs::path& p) { fs::create_symlink(outside_ / "secret.wav", p / "content/secret.wav"); },
       "pack:evil/secret.wav", "a link in its content leads out of the package"},
      {"folders nested 70 deep",
       [](const fs::path& p) {
         fs::path deep = p / "content";
         for (int i = 0; i < 70; ++i) deep /= "d";
         write_file(deep / "deep.wav", "x");
       },
       deep_reference, "its folders are nested too deep"},
  };
  for (const auto& c : cases) {
    const fs::path package = make_evil();
    c.make(package);
    const std::vector<PackEntry> entries = read_packs_in_root(user());
    // A refused package stays in the list with its reason, so callers must ask is_usable() before
    // using an entry.
    ASSERT_EQ(entries.size(), 1u) << c.why;
    EXPECT_EQ(entries[0].status, SignatureStatus::Unsigned) << c.why;
    EXPECT_EQ(entries[0].refused, c.reason) << c.why;
    EXPECT_FALSE(is_usable(entries[0])) << c.why;
    EXPECT_EQ(find_pack_content(c.reference), std::nullopt) << c.why;
    // Where the case leaves content in place, wave.wav is still an ordinary file there, yet it is
    // refused along with the rest.
    EXPECT_EQ(find_pack_content("pack:evil/wave.wav"), std::nullopt) << c.why;
    EXPECT_FALSE(listed("evil")) << c.why;
    // The synchronisation names it and the reason.
    const JpkxSyncReport report = sync_packages();
    EXPECT_EQ(report.refused, (std::vector<std::pair<std::string, std::string>>{{"evil", c.reason}}))
        << c.why;
    // Clears the links so that the next case starts from a plain package. remove_all deletes a
    // link itself and does not follow it, so outside_ and "/" keep their contents.
    fs::remove_all(package);
  }
  // The same package without the hostile part is used.
  make_evil();
  // The unspoiled package is listed and resolves, so the refusals above come from the added parts
  // and not from the way it is built.
  EXPECT_TRUE(listed("evil"));
  EXPECT_TRUE(find_pack_content("pack:evil/wave.wav"));
}

TEST_F(HostilePackageTest, ALinkThatStaysInsideThePackageIsFollowed) {
  const fs::path package = make_evil();
  // The payload folder lies beside content, not in it. Links are bounded by the package folder, so
  // this one is allowed, although a link to the package folder itself is refused as a loop.
  write_file(package / "payload/inner.wav", "i");
  fs::create_directory_symlink("../payload", package / "content/linked");
  const std::vector<PackEntry> entries = read_packs_in_root(user());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].refused, "");
  EXPECT_TRUE(find_pack_content("pack:evil/linked/inner.wav"));
}

TEST_F(HostilePackageTest, ASignedPackageServesOnlyWhatItsSignatureCovers) {
  SigningKey key;
  TrustedPackKeysOverride trust({key.public_hex()});
  const fs::path package = make_evil();
  // Signing must come before the writes below, because the test is about files that the signature
  // has never seen.
  key.sign(package);
  // Added after signing: names the digest leaves out, as files and as folders, at any depth.
  write_file(package / "content/desktop.ini/any.wav", "added");
  write_file(package / "content/Sub/THUMBS.DB/any.wav", "added");
  write_file(package / "content/.DS_Store", "added");
  // A folder named desktop.ini already exists here, so this file needs a file system that tells
  // upper and lower case apart.
  write_file(package / "content/Desktop.ini", "added");
  const std::vector<PackEntry> entries = read_packs_in_root(user());
  ASSERT_EQ(entries.size(), 1u);
  // The additions do not alter the status, so the signature check alone cannot keep them out. The
  // lookups below have to refuse these names themselves, in any of the spellings used and also
  // when one is a folder on the way to the file.
  ASSERT_EQ(entries[0].status, SignatureStatus::Trusted) << "the signature does not cover these names";
  for (const char* ref : {"pack:evil/desktop.ini/any.wav", "pack:evil/Sub/THUMBS.DB/any.wav",
                          "pack:evil/.DS_Store", "pack:evil/Desktop.ini"}) {
    EXPECT_EQ(find_pack_content(ref), std::nullopt) << ref;
  }
  EXPECT_TRUE(find_pack_content("pack:evil/wave.wav"));
}

TEST(TreeWalk, EveryWalkHasABudgetOfEntriesAndADepthLimit) {
  TempDir dir;
  // A tree that fans out through links without ever looping: 8 links at each of three levels.
  for (int level = 0; level < 3; ++level) {
    fs::create_directories(dir / ("L" + std::to_string(level)));
    for (int i = 0; i < 8; ++i) {
      // The links of the last level point to L3, which does not exist until w.wav is written
      // below. A link may be made before its target.
      fs::create_directory_symlink("../L" + std::to_string(level + 1),
                                   dir / ("L" + std::to_string(level)) / std::to_string(i));
    }
  }
  write_file(dir / "L3/w.wav", "x");
  const auto count = [&](WalkLimits limits) {
    // Each count starts a new walk, so the entries and folders used up by one set of limits do not
    // carry over to the next.
    TreeWalk walk(dir / "L0", std::nullopt, limits);
    std::size_t files = 0;
    // Held in a std::function so that the lambda can call itself by name. A failed list() ends the
    // current level, and leave() is called only after an enter() that succeeded, which keeps the
    // walk's depth in step with the recursion.
    std::function<void()> visit = [&] {
      std::vector<WalkEntry> entries;
      if (!walk.list(entries)) return;
      for (const WalkEntry& e : entries) {
        if (e.kind == EntryKind::File) ++files;
        if (e.kind == EntryKind::Folder && walk.enter(e)) {
          visit();
          walk.leave();
        }
      }
    };
    visit();
    return std::pair{files, walk.fault()};
  };
  // The single file is reached by 8 * 8 * 8 = 512 paths. The full walk lists 8 + 64 + 512 + 512 =
  // 1096 entries, which fits a budget of 2000 but not one of 100.
  EXPECT_EQ(count({2000, 10}), std::pair(std::size_t{512}, WalkFault::Clean));
  EXPECT_EQ(count({100, 10}).second, WalkFault::TooManyEntries);
  // L3 lies three levels below the start, so a depth limit of 2 stops the walk before it meets the
  // file, and the count is 0.
  EXPECT_EQ(count({2000, 2}), std::pair(std::size_t{0}, WalkFault::TooDeep));
  // With the third setting false, a folder may be entered once. The first path through L1, L2 and
  // L3 finds the file, and the other links are turned away as already entered, which the fault
  // records.
  EXPECT_EQ(count({2000, 10, false}), std::pair(std::size_t{1}, WalkFault::EnteredBefore))
      << "a walk that enters each folder once";
}

}  // namespace
}  // namespace qlr::packages
