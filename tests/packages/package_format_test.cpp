/*
 * Checks how a package folder is parsed, hashed and judged. The parser cases need only text, while
 * the digest and signature cases build real folders in a temporary directory and go through the
 * file system. The digest links the two halves: its value is pinned for a known tree, and the
 * fixture's key pair signs that same digest to make signature files. The signature tests then
 * change one thing at a time, in the signature text, the content or the list of trusted keys, and
 * ask for the status again.
 */
#include "packages/package_format.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "pack_fixture.hpp"

namespace qlr::packages {
namespace {

using namespace qlr::packages::testing;

// Turns a missing digest into "none", which can't be mistaken for the 64 hexadecimal digits of a
// real one, so both outcomes can be compared as plain text.
std::string digest_hex(const fs::path& package) {
  const auto digest = pack_digest(package);
  return digest ? to_hex(digest->data(), digest->size()) : "none";
}

TEST(ParsePackManifest, ReadsFieldsAndDefaults) {
  // The keys come in an unusual order and one is unknown with a nested value, so neither order nor
  // extra keys may matter. Version is left out on purpose and must come back as "1.0.0".
  const auto m = parse_pack_manifest(
      R"({"targets": ["quillora-v2>=2.0", "*"], "title": "Ambient", "kind": "presets", "id": "a.b", "jpkx": 1,
          "page_url": "https://example.org/p", "future_key": {"nested": [1, 2]}})");
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(m->jpkx, 1u);
  EXPECT_EQ(m->id, "a.b");
  EXPECT_EQ(m->kind, "presets");
  EXPECT_EQ(m->targets, (std::vector<std::string>{"quillora-v2>=2.0", "*"}));
  EXPECT_EQ(m->title, "Ambient");
  EXPECT_EQ(m->version, "1.0.0");
  EXPECT_EQ(m->author, "");
  EXPECT_FALSE(m->lore);
  EXPECT_EQ(m->page_url, "https://example.org/p");

  // A higher format number and an empty target list still parse. Refusing format 2 is left to the
  // synchronisation, which needs the id from such a manifest to withdraw an earlier installation.
  const auto two = parse_pack_manifest(R"({"jpkx": 2, "id": "x", "kind": "k", "targets": [], "title": "t"})");
  ASSERT_TRUE(two.ok());
  EXPECT_EQ(two->jpkx, 2u);
}

TEST(ParsePackManifest, RejectsMalformedManifests) {
  // Holds the required fields except jpkx, without braces, so a case can splice in its own jpkx
  // value or a second title.
  const std::string base = R"("id": "x", "kind": "lore", "targets": ["*"], "title": "T")";
  const struct {
    const char* why;
    std::string text;
  } cases[] = {
      {"missing title", R"({"jpkx": 1, "id": "x", "kind": "lore", "targets": ["*"]})"},
      {"jpkx as a fraction", R"({"jpkx": 1.0, )" + base + "}"},
      {"jpkx with an exponent", R"({"jpkx": 1e0, )" + base + "}"},
      {"negative jpkx", R"({"jpkx": -1, )" + base + "}"},
      {"jpkx of 2^32", R"({"jpkx": 4294967296, )" + base + "}"},
      {"null author", R"({"jpkx": 1, "author": null, )" + base + "}"},
      {"targets as a string", R"({"jpkx": 1, "id": "x", "kind": "lore", "targets": "*", "title": "T"})"},
      {"non-string target", R"({"jpkx": 1, "id": "x", "kind": "lore", "targets": ["*", 3], "title": "T"})"},
      {"text after the object", R"({"jpkx": 1, )" + base + "} x"},
      {"second object", R"({"jpkx": 1, )" + base + "} {}"},
      {"leading BOM", "\xEF\xBB\xBF{\"jpkx\": 1, " + base + "}"},
      {"duplicate key", R"({"jpkx": 1, "title": "A", )" + base + "}"},
      {"array form", R"([1, "x", "lore", ["*"], "T"])"},
      {"not UTF-8", "{\"jpkx\": 1, \"id\": \"\xFF\", \"kind\": \"lore\", \"targets\": [], \"title\": \"T\"}"},
  };
  for (const auto& c : cases) EXPECT_FALSE(parse_pack_manifest(c.text).ok()) << c.why;
  // The counterpart of the refusals: the same fields with a plain jpkx and blanks around the
  // object are accepted, so the cases above fail for their stated defect and not because of the
  // shared text.
  EXPECT_TRUE(parse_pack_manifest(" {\"jpkx\": 1, " + base + "}\r\n\t ").ok());
}

TEST(OsMetadataFiles, FollowTheirNameRules) {
  // The two Windows names match in either case, the macOS name only exactly as spelt.
  for (const char* name : {"desktop.ini", "DESKTOP.INI", "Thumbs.db", "thumbs.DB", ".DS_Store"}) {
    EXPECT_TRUE(is_os_metadata_file(name)) << name;
  }
  for (const char* name : {".ds_store", ".DS_STORE", "thumbs.db.bak", "desktop.ini ", ""}) {
    EXPECT_FALSE(is_os_metadata_file(name)) << name;
  }
}

TEST(PackDigest, CoversFilesInByteOrderOfTheirPaths) {
  TempDir dir;
  const fs::path p = dir / "golden.jpkx";
  write_file(p / "manifest.json", "{}");
  write_file(p / "content/a.txt", "A");
  // Whole paths are compared: '-' is 0x2D and '/' is 0x2F, so "content-x/b.txt" precedes
  // "content/a.txt". A walk that sorted the names folder by folder would visit "content" first and
  // give another digest.
  write_file(p / "content-x/b.txt", "B");             // sorts before everything under "content/"
  write_file(p / "content/sub/_signature.txt", "S");  // covered: only the top-level one is not
  write_file(p / "content/.ds_store", "x");           // covered: the ignored name is ".DS_Store"
  write_file(p / "_signature.txt", "ignored");
  write_file(p / "content/Thumbs.db", "ignored");
  write_file(p / "content/.DS_Store", "ignored");
  write_file(p / "DESKTOP.INI/inside.txt", "a folder of that name is skipped whole");
  // SHA-256 over (path, 0, SHA-256 of the bytes, 0) for the five covered files, worked out by hand.
  EXPECT_EQ(digest_hex(p), "5b29d881c85a8ed3a6c245d4cb07e5303d0e27c8d965641ae7ae181316783101");

  std::vector<PackFile> files;
  ASSERT_TRUE(collect_pack_files(p, p, files));
  // Nine files were written. The top-level signature, Thumbs.db, .DS_Store and the file inside the
  // DESKTOP.INI folder drop out, which leaves five.
  EXPECT_EQ(files.size(), 5u);
}

TEST(PackDigest, EmptyPackageHashesZeroBytesAndUnlistableFolderHasNone) {
  TempDir dir;
  write_file(dir / "only-sig.jpkx/_signature.txt", "x");
  // With only the uncovered signature file present, no byte reaches the hash. That gives the
  // SHA-256 of empty input, a real digest, while a missing folder gives no digest at all.
  EXPECT_EQ(digest_hex(dir / "only-sig.jpkx"),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(digest_hex(dir / "missing.jpkx"), "none");
}

// One unsigned package with two content files, plus a key pair and the text of the one trusted
// key. Tests alter the package on disk or the trusted text, then call status() again.
class SignatureTest : public ::testing::Test {
 protected:
  SignatureTest() {
    package_ = make_package(dir_.path(), "p.jpkx", manifest_json("p", "presets", "P"),
                            {{"a.json", "alpha"}, {"deep/b.json", "beta"}});
  }
  SignatureStatus status() const {
    // The views point into trusted_hex_ and are rebuilt on each call, so a test may assign a new
    // key between two calls.
    const std::vector<std::string_view> trusted{trusted_hex_};
    return verify_pack_signature(package_, trusted);
  }
  void write_signature(const std::string& text) const { write_file(package_ / "_signature.txt", text); }

  TempDir dir_;
  fs::path package_;
  SigningKey key_;
  // Initialised from key_, so it must stay declared after it: members are set up in declaration
  // order.
  std::string trusted_hex_ = key_.public_hex();
};

TEST_F(SignatureTest, TrustDependsOnTheKeyList) {
  EXPECT_EQ(status(), SignatureStatus::Unsigned);
  key_.sign(package_);
  EXPECT_EQ(status(), SignatureStatus::Trusted);
  // The signature file is untouched and still matches the package; only the trusted key is now a
  // stranger's. That separates Untrusted from Invalid.
  trusted_hex_ = SigningKey().public_hex();
  EXPECT_EQ(status(), SignatureStatus::Untrusted);
  std::string upper = key_.public_hex();
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  trusted_hex_ = upper;
  EXPECT_EQ(status(), SignatureStatus::Trusted);
}

TEST_F(SignatureTest, SignatureFileLineRules) {
  const std::string key = key_.public_hex();
  // Stays valid for the whole table, because rewriting the top-level signature file doesn't change
  // the digest.
  const std::string sig = key_.sign_hex(package_);
  std::string upper_sig = sig;
  for (char& c : upper_sig) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Well formed and made over the same digest, but with another key, so it passes the format rules
  // and fails only against the key line.
  const std::string other_sig = SigningKey().sign_hex(package_);
  // The bad keys are built to hit one rule each. A key has 64 digits: 62 is too short, 63 plus "g"
  // has the right length but a wrong character, and 62 plus a two-byte letter is again 64 bytes.
  // In the last case both lines are good, yet the stray byte makes the whole file count as absent.
  const struct {
    const char* why;
    std::string text;
    SignatureStatus expected;
  } cases[] = {
      {"plain", "key=" + key + "\nsig=" + sig + "\n", SignatureStatus::Trusted},
      {"upper-case digits, blanks, CRLF", "# signed\r\nkey= " + key + " \t\r\nsig=" + upper_sig + "  \r\n",
       SignatureStatus::Trusted},
      {"no final line break", "key=" + key + "\nsig=" + sig, SignatureStatus::Trusted},
      {"last sig line counts", "key=" + key + "\nsig=" + other_sig + "\nsig=" + sig + "\n",
       SignatureStatus::Trusted},
      {"last sig line counts (bad last)", "key=" + key + "\nsig=" + sig + "\nsig=" + other_sig + "\n",
       SignatureStatus::Invalid},
      {"only a key line", "key=" + key + "\n", SignatureStatus::Invalid},
      {"upper-case prefix", "KEY=" + key + "\nsig=" + sig + "\n", SignatureStatus::Invalid},
      {"prefix after a space", " key=" + key + "\nsig=" + sig + "\n", SignatureStatus::Invalid},
      {"62-digit key", "key=" + key.substr(0, 62) + "\nsig=" + sig + "\n", SignatureStatus::Invalid},
      {"127-digit signature", "key=" + key + "\nsig=" + sig.substr(0, 127) + "\n", SignatureStatus::Invalid},
      {"non-hex character", "key=" + key.substr(0, 63) + "g\nsig=" + sig + "\n", SignatureStatus::Invalid},
      {"non-ASCII digit", "key=" + key.substr(0, 62) + "\xC3\xA9\nsig=" + sig + "\n",
       SignatureStatus::Invalid},
      {"empty signature", "key=" + key + "\nsig=\n", SignatureStatus::Invalid},
      {"not UTF-8 reads as unsigned", "key=" + key + "\nsig=" + sig + "\n\xFF", SignatureStatus::Unsigned},
  };
  for (const auto& c : cases) {
    write_signature(c.text);
    EXPECT_EQ(status(), c.expected) << c.why;
  }
}

TEST_F(SignatureTest, AnyChangeToCoveredFilesInvalidates) {
  // Signed once only. Each change below is measured against this signature, and each undo must
  // restore the exact bytes and paths it covers.
  key_.sign(package_);
  const struct {
    const char* why;
    std::function<void()> change;
    std::function<void()> undo;
    SignatureStatus expected;
  } cases[] = {
      {"tampered byte", [&] { write_file(package_ / "content/a.json", "alphA"); },
       [&] { write_file(package_ / "content/a.json", "alpha"); }, SignatureStatus::Invalid},
      {"extra file", [&] { write_file(package_ / "content/extra.json", ""); },
       [&] { fs::remove(package_ / "content/extra.json"); }, SignatureStatus::Invalid},
      {"removed file", [&] { fs::remove(package_ / "content/deep/b.json"); },
       [&] { write_file(package_ / "content/deep/b.json", "beta"); }, SignatureStatus::Invalid},
      {"renamed file", [&] { fs::rename(package_ / "content/a.json", package_ / "content/A.json"); },
       [&] { fs::rename(package_ / "content/A.json", package_ / "content/a.json"); },
       SignatureStatus::Invalid},
      {"nested signature file", [&] { write_file(package_ / "content/_signature.txt", ""); },
       [&] { fs::remove(package_ / "content/_signature.txt"); }, SignatureStatus::Invalid},
      {".ds_store in other case", [&] { write_file(package_ / "content/.ds_store", ""); },
       [&] { fs::remove(package_ / "content/.ds_store"); }, SignatureStatus::Invalid},
      {"OS metadata anywhere",
       [&] {
         // Ignored names at three levels, in mixed case, and once as a folder with a file inside.
         // None of them may alter the digest.
         write_file(package_ / "Desktop.ini", "");
         write_file(package_ / "content/deep/THUMBS.DB", "");
         write_file(package_ / "content/.DS_Store/x", "");
       },
       [&] {
         fs::remove(package_ / "Desktop.ini");
         fs::remove(package_ / "content/deep/THUMBS.DB");
         fs::remove_all(package_ / "content/.DS_Store");
       },
       SignatureStatus::Trusted},
  };
  for (const auto& c : cases) {
    c.change();
    EXPECT_EQ(status(), c.expected) << c.why;
    c.undo();
    // Stops the test at a failed undo, since the following cases would otherwise report Invalid
    // for the wrong reason.
    ASSERT_EQ(status(), SignatureStatus::Trusted) << "after undoing " << c.why;
  }
}

TEST_F(SignatureTest, LinksAndSpecialFilesStayInsideThePackage) {
  write_file(dir_ / "outside/secret.txt", "s");
  // The target is relative to the folder that holds the link, so this names "content/deep".
  fs::create_directory_symlink("deep", package_ / "content/inside-link");
  key_.sign(package_);
  EXPECT_EQ(status(), SignatureStatus::Trusted) << "a link inside the package is followed";

  // Each case puts its entry at "content/out". The link to ".." leads back to the package folder,
  // so following it would never end. The pipe has to be recognised by its type, because a plain
  // open for reading would block until a writer came.
  const struct {
    const char* why;
    std::function<void()> make;
  } cases[] = {
      {"folder link out of the package",
       [&] { fs::create_directory_symlink(dir_ / "outside", package_ / "content/out"); }},
      {"file link out of the package",
       [&] { fs::create_symlink(dir_ / "outside/secret.txt", package_ / "content/out"); }},
      {"link back to an enclosing folder",
       [&] { fs::create_directory_symlink("..", package_ / "content/out"); }},
      {"dangling link", [&] { fs::create_symlink("nowhere", package_ / "content/out"); }},
      {"named pipe", [&] { ASSERT_EQ(::mkfifo((package_ / "content/out").c_str(), 0600), 0); }},
  };
  for (const auto& c : cases) {
    c.make();
    EXPECT_EQ(status(), SignatureStatus::Invalid) << c.why;
    // Removes the link or pipe itself and never a link's target, so the next case starts from the
    // signed state.
    fs::remove(package_ / "content/out");
  }
  EXPECT_EQ(status(), SignatureStatus::Trusted);
}

TEST_F(SignatureTest, StrictVerificationRefusesSmallOrderKeysAndMalleableSignatures) {
  key_.sign(package_);
  const std::string sig = key_.sign_hex(package_);
  // The identity point: a public key of small order that "verifies" degenerate signatures.
  const std::string identity = "01" + std::string(62, '0');
  // With the identity as key and as the first half of the signature, and zero as the scalar, the
  // verification equation holds for any message. Only an explicit check of the key or point
  // refuses it.
  write_signature("key=" + identity + "\nsig=" + identity + std::string(64, '0') + "\n");
  EXPECT_EQ(status(), SignatureStatus::Invalid);

  // S + L, the same signature with a scalar that is not reduced.
  std::array<unsigned char, 32> s{};
  // A signature is 64 bytes: the point R in digits 0 to 63, then the scalar S from digit 64. Byte
  // 1 of S, for example, starts at digit 66.
  for (std::size_t i = 0; i < 32; ++i)
    s[i] = static_cast<unsigned char>(std::stoi(sig.substr(64 + 2 * i, 2), nullptr, 16));
  // The group order L with its lowest byte first, the same byte order as S.
  static constexpr unsigned char kOrder[32] = {
      0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
      0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
  unsigned carry = 0;
  // Adds byte by byte with a carry: 0x20 + 0xed = 0x10d stores 0x0d and carries 1. S is below L
  // and L is below 2^253, so the sum fits in 32 bytes and no carry is left at the end.
  for (std::size_t i = 0; i < 32; ++i) {
    const unsigned sum = s[i] + kOrder[i] + carry;
    s[i] = static_cast<unsigned char>(sum & 0xFF);
    carry = sum >> 8;
  }
  write_signature("key=" + key_.public_hex() + "\nsig=" + sig.substr(0, 64) + to_hex(s.data(), s.size()) +
                  "\n");
  // Adding L doesn't change the point that the scalar yields, so the equation still holds and the
  // refusal must come from the range check on S.
  EXPECT_EQ(status(), SignatureStatus::Invalid);
}

}  // namespace
}  // namespace qlr::packages
