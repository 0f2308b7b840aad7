#pragma once
// Content packages on disk: the manifest, the digest over a package's files and its signature.
//
// A package is a folder "<name>.jpkx" holding "manifest.json", an optional "_signature.txt" and a
// "content" folder with the payload. Packages come from outside (the user drops them into a folder),
// so everything here treats them as untrusted data: text files are read with a size cap, the walk over
// a package never leaves the package folder through a symbolic link, and only regular files and
// folders count. Every problem becomes the package's absence or its `SignatureStatus`; nothing here
// reports to the user.
//
// The digest is the SHA-256 over, for each covered file in byte order of its relative path, the path,
// a zero byte, the SHA-256 of the file's bytes and another zero byte. The signature file carries the
// signer's Ed25519 public key ("key=", 64 hex digits) and the signature of the digest ("sig=", 128
// hex digits); verification uses the strict Ed25519 rules (canonical scalar, no small-order points).
//
// A file's content hash is remembered for the process by the file's path, size, modification time,
// status-change time, device and inode, so a package verified again (each editor open synchronises) reads
// none of its files unless one of them changed; the walk over its folders, which sees any file added or
// removed, runs every time. All functions are [thread-safe].

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace qlr::packages {

using Path = std::filesystem::path;

/// The fields of "manifest.json".
struct JpkxManifest {
  std::uint32_t jpkx = 0;            // package format number; only 1 is used
  std::string id;                    // compared byte for byte
  std::string kind;                  // "scales", "presets", "wavetables", "palette", "plates", "lore", ...
  std::vector<std::string> targets;  // product and minimum version texts
  std::string title;
  std::string author;
  std::string version = "1.0.0";
  std::string description;
  bool lore = false;
  std::string page_url;
};

/// A package's trust state. Only `Invalid` keeps a package from use.
enum class SignatureStatus : std::uint8_t { Trusted, Untrusted, Unsigned, Invalid };

inline constexpr std::string_view kManifestFileName = "manifest.json";
inline constexpr std::string_view kSignatureFileName = "_signature.txt";
inline constexpr std::string_view kContentFolderName = "content";

/// Reads the whole text of "manifest.json": one JSON object and nothing but white space after it.
Result<JpkxManifest> parse_pack_manifest(std::string_view text);

/// Reads and parses "manifest.json" of a package folder (size-capped, UTF-8 only).
Result<JpkxManifest> read_pack_manifest(const Path& package_folder);

/// True for names the operating systems leave in folders: "desktop.ini" and "thumbs.db" in any ASCII
/// letter case, ".DS_Store" in exactly that case.
bool is_os_metadata_file(std::string_view name) noexcept;

/// One covered file of a package: its path relative to the package folder ("/" between components)
/// and its full path.
using PackFile = std::pair<std::string, Path>;

/// Appends every covered file under `folder` (the package folder itself on the first call) to `out`.
/// False when a folder cannot be listed, or when an entry is neither a regular file nor a folder, leads
/// out of the package through a link, or leads back into one of its own enclosing folders, and when
/// the walk meets more entries or deeper folders than kPackageWalkLimits allows.
bool collect_pack_files(const Path& package_folder, const Path& folder, std::vector<PackFile>& out);

/// Forgets the content hashes remembered of package files, so that the next verification reads every
/// file again; for tests and benchmarks.
void forget_pack_file_hashes();

/// How many package files verifications have read and hashed in this process; for tests.
std::uint64_t pack_file_reads();

/// The SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

/// The package digest, or nothing when a folder cannot be listed or a covered file cannot be read.
std::optional<std::array<std::uint8_t, 32>> pack_digest(const Path& package_folder);

/// The package's signature status against the given trusted keys (hexadecimal texts).
SignatureStatus verify_pack_signature(const Path& package_folder,
                                      std::span<const std::string_view> trusted_keys);

/// The built-in list of trusted signing keys (64 lower-case hex digits each), a setting of the build.
extern const std::span<const std::string_view> TRUSTED_PACK_KEYS;

/// The keys discovery verifies against: `TRUSTED_PACK_KEYS`, or the keys of a live
/// `TrustedPackKeysOverride`.
std::vector<std::string> trusted_pack_keys();

/// Replaces the trusted keys process-wide while it lives; for tests that sign their own packages.
class TrustedPackKeysOverride {
 public:
  explicit TrustedPackKeysOverride(std::vector<std::string> keys);
  ~TrustedPackKeysOverride();
  TrustedPackKeysOverride(const TrustedPackKeysOverride&) = delete;
  TrustedPackKeysOverride& operator=(const TrustedPackKeysOverride&) = delete;
};

}  // namespace qlr::packages
