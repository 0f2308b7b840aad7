#pragma once
// Test packages made on the spot: folders with a manifest and content, signed with a key pair that
// each test run generates for itself.

#include <sodium.h>

#include <array>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "files/temp_env.hpp"
#include "packages/package_format.hpp"

namespace qlr::packages::testing {

namespace fs = std::filesystem;
using qlr::testing::read_file;
using qlr::testing::ScopedEnv;
using qlr::testing::TempDir;
using qlr::testing::write_file;

inline std::string to_hex(const unsigned char* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

/// A fresh Ed25519 key pair.
struct SigningKey {
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key{};

  SigningKey() {
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(public_key.data(), secret_key.data());
  }
  std::string public_hex() const { return to_hex(public_key.data(), public_key.size()); }

  /// The signature of the package's digest, as hexadecimal text.
  std::string sign_hex(const fs::path& package) const {
    const auto digest = pack_digest(package);
    if (!digest) return "no-digest";
    std::array<unsigned char, crypto_sign_BYTES> sig{};
    crypto_sign_detached(sig.data(), nullptr, digest->data(), digest->size(), secret_key.data());
    return to_hex(sig.data(), sig.size());
  }

  /// Writes "_signature.txt" for the package as it is now.
  void sign(const fs::path& package) const {
    write_file(package / "_signature.txt", "key=" + public_hex() + "\nsig=" + sign_hex(package) + "\n");
  }
};

/// The text of a manifest with the given fields; `extra` is spliced in before the closing brace.
inline std::string manifest_json(const std::string& id, const std::string& kind, const std::string& title,
                                 const std::string& version = "1.0.0",
                                 const std::string& targets = R"(["quillora-v2"])",
                                 const std::string& extra = "") {
  return R"({"jpkx": 1, "id": ")" + id + R"(", "kind": ")" + kind + R"(", "title": ")" + title +
         R"(", "version": ")" + version + R"(", "targets": )" + targets + extra + "}";
}

/// Makes "<root>/<folder>" with a manifest and the given content files (paths below "content").
inline fs::path make_package(const fs::path& root, const std::string& folder, const std::string& manifest,
                             const std::vector<std::pair<std::string, std::string>>& content = {}) {
  const fs::path package = root / folder;
  write_file(package / "manifest.json", manifest);
  for (const auto& [path, bytes] : content) write_file(package / "content" / path, bytes);
  return package;
}

}  // namespace qlr::packages::testing
