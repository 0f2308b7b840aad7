#pragma once
// Finding packages: the two package roots (the per-user Packages folder first, the machine-wide one
// second), every package folder of a root with its manifest and signature status, and whether a
// package's targets address this product and build. Nothing is cached: every call reads the folders
// again (only the content hashes of package files are remembered, see package_format.hpp). All
// functions are [thread-safe].

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "packages/package_format.hpp"

namespace qlr::packages {

/// The name by which package targets address this product.
inline constexpr std::string_view PACK_PRODUCT_KEY = "quillora-v2";
/// The program's version text, as reported to hosts.
inline constexpr std::string_view kBuildVersion = "2.2.4b";

/// One package found in a root.
struct PackEntry {
  Path folder;
  JpkxManifest manifest;
  SignatureStatus status = SignatureStatus::Unsigned;
  /// Why the package cannot be used whatever its signature says, from the shape of its tree (a link
  /// out of the package, a folder link back into its own folder, a tree too big to walk); empty for a
  /// package that keeps to the rules.
  std::string refused;
};

/// (major, minor, patch), compared in that order.
using VersionTriple = std::array<std::uint32_t, 3>;

/// The package roots in search order: the per-user folder (created when missing), then the
/// machine-wide one when it exists.
std::vector<Path> package_roots();

/// True for a folder name "<something>.jpkx", extension in any ASCII letter case.
bool is_package_folder_name(std::string_view name);

/// Every package folder of a root with a readable manifest, ordered by id (stable), each with its
/// signature status and, signed or not, the check of its tree (pack_containment_problem).
std::vector<PackEntry> read_packs_in_root(const Path& root);

/// True when one of the manifest's targets addresses `product_key` and its minimum, if any, is met by
/// `build_version`.
bool targets_match(const JpkxManifest& manifest, std::string_view product_key,
                   std::string_view build_version);

/// The version triple of a version text ("2.2.4b" reads as 2.2.4).
VersionTriple parse_pack_version(std::string_view text);

/// Format 1, not `Invalid`, not refused for its tree, and targets this product and build.
bool is_usable(const PackEntry& entry);

/// A target text split into its name and its optional minimum version, both trimmed.
struct PackTarget {
  std::string_view name;
  std::optional<std::string_view> minimum;
};
PackTarget split_pack_target(std::string_view target);

}  // namespace qlr::packages
