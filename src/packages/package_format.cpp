#include "packages/package_format.hpp"

#include <openssl/evp.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <set>

#include "common/ascii.hpp"
#include "common/file_descriptor.hpp"
#include "common/utf8.hpp"
#include "json/record.hpp"
#include "packages/confined_fs.hpp"

namespace qlr::packages {
namespace fs = std::filesystem;

inline auto json_record(json::Tag<JpkxManifest>) {
  using json::required, json::defaulted;
  return json::record("JpkxManifest", required("jpkx", &JpkxManifest::jpkx),
                      required("id", &JpkxManifest::id), required("kind", &JpkxManifest::kind),
                      required("targets", &JpkxManifest::targets), required("title", &JpkxManifest::title),
                      defaulted("author", &JpkxManifest::author, std::string()),
                      defaulted("version", &JpkxManifest::version, std::string("1.0.0")),
                      defaulted("description", &JpkxManifest::description, std::string()),
                      defaulted("lore", &JpkxManifest::lore, false),
                      defaulted("page_url", &JpkxManifest::page_url, std::string()));
}

namespace {

constexpr std::string_view kBuiltInKeys[] = {QLR_TRUSTED_PACK_KEYS std::string_view()};

// A walk over a package visits at most this many entries; a tree of folder links that fans out
// without end fails the walk instead of running for ever.
constexpr std::size_t kMaxWalkEntries = 200000;

std::mutex g_override_mutex;
std::optional<std::vector<std::string>> g_override_keys;

struct Walk {
  fs::path root;                // the package folder as given
  fs::path canonical_root;      // the package folder with its links resolved
  std::vector<fs::path> chain;  // canonical folders from the root down to the one being listed
  std::size_t budget = kMaxWalkEntries;
};

bool walk_folder(Walk& walk, const fs::path& folder, const fs::path& real_folder,
                 std::vector<PackFile>& out) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return false;
  walk.chain.push_back(real_folder);
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) {
      walk.chain.pop_back();
      return false;
    }
    if (walk.budget-- == 0) return false;
    const fs::path entry = it->path();
    if (is_os_metadata_file(utf8_lossy(entry.filename().native()))) continue;
    fs::path resolved;
    switch (confined_kind(walk.canonical_root, entry, &resolved)) {
      case EntryKind::Folder: {
        auto real = canonical_path(resolved);
        if (!real || std::find(walk.chain.begin(), walk.chain.end(), *real) != walk.chain.end()) return false;
        if (!walk_folder(walk, entry, *real, out)) return false;
        break;
      }
      case EntryKind::File: {
        std::string relative = utf8_lossy(entry.lexically_relative(walk.root).generic_string());
        std::replace(relative.begin(), relative.end(), '\\', '/');
        if (relative != kSignatureFileName) out.emplace_back(std::move(relative), entry);
        break;
      }
      case EntryKind::Missing:  // vanished while listing, or a dangling link
      case EntryKind::Outside:
      case EntryKind::Other:
        return false;
    }
  }
  walk.chain.pop_back();
  return true;
}

// SHA-256 through libcrypto, which uses the processor's SHA instructions where it has them: every
// verification hashes every covered file in full, so this is where a large package spends its time.
class Sha256 {
 public:
  Sha256() : context_(EVP_MD_CTX_new()) {
    static const EVP_MD* const kSha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    ok_ = context_ && kSha256 && EVP_DigestInit_ex(context_, kSha256, nullptr) == 1;
  }
  ~Sha256() { EVP_MD_CTX_free(context_); }
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(const void* data, std::size_t size) {
    ok_ = ok_ && EVP_DigestUpdate(context_, data, size) == 1;
  }
  // The 32 bytes of the digest; false when libcrypto failed on the way.
  bool finish(std::uint8_t digest[32]) {
    unsigned int size = 0;
    ok_ = ok_ && EVP_DigestFinal_ex(context_, digest, &size) == 1 && size == 32;
    return ok_;
  }

 private:
  EVP_MD_CTX* context_;
  bool ok_ = false;
};

// Streams a file through SHA-256, following a link only when it stays inside the package.
bool hash_file(const fs::path& canonical_root, const fs::path& path, std::uint8_t digest[32]) {
  fs::path resolved;
  if (confined_kind(canonical_root, path, &resolved) != EntryKind::File) return false;
  const FileDescriptor fd(open_regular_file(resolved));
  if (fd.get() < 0) return false;
  Sha256 hash;
  const bool ok = read_chunks(fd.get(), [&](std::string_view chunk) {
    hash.update(chunk.data(), chunk.size());
    return true;
  });
  return ok && hash.finish(digest);
}

// Decodes exactly N bytes of lower-case hexadecimal text.
template <std::size_t N>
bool decode_hex(std::string_view text, std::array<unsigned char, N>& out) {
  if (text.size() != 2 * N) return false;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < N; ++i) {
    const int hi = digit(text[2 * i]);
    const int lo = digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = static_cast<unsigned char>(hi * 16 + lo);
  }
  return true;
}

}  // namespace

const std::span<const std::string_view> TRUSTED_PACK_KEYS(kBuiltInKeys, std::size(kBuiltInKeys) - 1);

std::vector<std::string> trusted_pack_keys() {
  std::lock_guard lock(g_override_mutex);
  if (g_override_keys) return *g_override_keys;
  return {TRUSTED_PACK_KEYS.begin(), TRUSTED_PACK_KEYS.end()};
}

TrustedPackKeysOverride::TrustedPackKeysOverride(std::vector<std::string> keys) {
  std::lock_guard lock(g_override_mutex);
  g_override_keys = std::move(keys);
}

TrustedPackKeysOverride::~TrustedPackKeysOverride() {
  std::lock_guard lock(g_override_mutex);
  g_override_keys.reset();
}

Result<JpkxManifest> parse_pack_manifest(std::string_view text) {
  if (!is_valid_utf8(text)) return fail("manifest is not UTF-8 text");
  json::TextReader reader(text);
  if (reader.peek() != json::TextReader::Next::Object) return fail("manifest is not a JSON object");
  JpkxManifest manifest;
  if (!json::Codec<JpkxManifest>::read(reader, manifest) || !reader.finish()) return fail(reader.error());
  return manifest;
}

Result<JpkxManifest> read_pack_manifest(const Path& package_folder) {
  auto text = read_regular_file(package_folder / kManifestFileName);
  if (!text) return fail("cannot read " + (package_folder / kManifestFileName).string());
  return parse_pack_manifest(*text);
}

bool is_os_metadata_file(std::string_view name) noexcept {
  return ascii_iequals(name, "desktop.ini") || ascii_iequals(name, "thumbs.db") || name == ".DS_Store";
}

bool collect_pack_files(const Path& package_folder, const Path& folder, std::vector<PackFile>& out) {
  auto canonical_root = canonical_path(package_folder);
  auto real_folder = canonical_path(folder);
  if (!canonical_root || !real_folder || !path_within(*canonical_root, *real_folder)) return false;
  Walk walk{package_folder, *canonical_root, {}, kMaxWalkEntries};
  // A walk that starts below the package folder still refuses links back into the folders above it.
  for (Path up = *real_folder; up != *canonical_root && up.has_parent_path(); up = up.parent_path()) {
    walk.chain.push_back(up.parent_path());
  }
  return walk_folder(walk, folder, *real_folder, out);
}

std::optional<std::array<std::uint8_t, 32>> pack_digest(const Path& package_folder) {
  std::vector<PackFile> files;
  if (!collect_pack_files(package_folder, package_folder, files)) return std::nullopt;
  std::sort(files.begin(), files.end(),
            [](const PackFile& a, const PackFile& b) { return a.first < b.first; });
  auto canonical_root = canonical_path(package_folder);
  if (!canonical_root) return std::nullopt;
  Sha256 outer;
  const unsigned char zero = 0;
  for (const auto& [relative, full] : files) {
    std::uint8_t file_hash[32];
    if (!hash_file(*canonical_root, full, file_hash)) return std::nullopt;
    outer.update(relative.data(), relative.size());
    outer.update(&zero, 1);
    outer.update(file_hash, sizeof file_hash);
    outer.update(&zero, 1);
  }
  std::array<std::uint8_t, 32> digest{};
  if (!outer.finish(digest.data())) return std::nullopt;
  return digest;
}

SignatureStatus verify_pack_signature(const Path& package_folder,
                                      std::span<const std::string_view> trusted_keys) {
  if (sodium_init() < 0) return SignatureStatus::Invalid;
  auto canonical_root = canonical_path(package_folder);
  if (!canonical_root) return SignatureStatus::Invalid;
  fs::path signature_path;
  if (confined_kind(*canonical_root, package_folder / kSignatureFileName, &signature_path) !=
      EntryKind::File) {
    return SignatureStatus::Unsigned;
  }
  const auto text = read_regular_file(signature_path);
  if (!text || !is_valid_utf8(*text)) return SignatureStatus::Unsigned;

  std::optional<std::string> key_text;
  std::optional<std::string> sig_text;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.starts_with("key=")) key_text = ascii_lower(trim_ascii_space(line.substr(4)));
    if (line.starts_with("sig=")) sig_text = ascii_lower(trim_ascii_space(line.substr(4)));
  }
  if (!key_text || !sig_text) return SignatureStatus::Invalid;

  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key{};
  std::array<unsigned char, crypto_sign_BYTES> signature{};
  if (!decode_hex(*key_text, key) || !decode_hex(*sig_text, signature)) return SignatureStatus::Invalid;
  if (crypto_core_ed25519_is_valid_point(key.data()) != 1) return SignatureStatus::Invalid;

  const auto digest = pack_digest(package_folder);
  if (!digest) return SignatureStatus::Invalid;
  if (crypto_sign_verify_detached(signature.data(), digest->data(), digest->size(), key.data()) != 0) {
    return SignatureStatus::Invalid;
  }
  for (const std::string_view trusted : trusted_keys) {
    if (ascii_iequals(trusted, *key_text)) return SignatureStatus::Trusted;
  }
  return SignatureStatus::Untrusted;
}

}  // namespace qlr::packages
