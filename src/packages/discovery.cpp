/*
 * Reads a package root one folder at a time: name test, manifest, tree check, signature, then a
 * list of entries sorted by id. A folder whose manifest cannot be read gives no entry, while a
 * refused or badly signed package is still listed along with that finding. is_usable judges an
 * entry by those findings and by its targets, which are split into a name and a minimum version
 * and compared as number triples.
 */
#include "packages/discovery.hpp"

#include <algorithm>

#include "common/ascii.hpp"
#include "common/utf8.hpp"
#include "files/folders.hpp"
#include "packages/confined_fs.hpp"
#include "packages/tree_walk.hpp"

namespace qlr::packages {
namespace fs = std::filesystem;

namespace {

// Anything but plain digits, or a number that does not fit 32 bits, counts as 0 instead of an
// error. Testing after every digit also keeps the 64-bit sum from overflowing.
std::uint32_t version_part(std::string_view part) {
  part = trim_ascii_space(part);
  if (part.starts_with('+')) part.remove_prefix(1);
  if (part.empty()) return 0;
  std::uint64_t value = 0;
  for (const char c : part) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFFFFFFu) return 0;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::vector<Path> package_roots() {
  std::vector<Path> roots;
  if (auto user = files::packages_dir()) roots.push_back(*user);
  if (auto system = files::system_packages_dir()) {
    std::error_code ec;
    if (fs::is_directory(*system, ec)) roots.push_back(*system);
  }
  return roots;
}

bool is_package_folder_name(std::string_view name) {
  constexpr std::string_view ext = ".jpkx";
  return name.size() > ext.size() && ascii_iequals(name.substr(name.size() - ext.size()), ext);
}

std::vector<PackEntry> read_packs_in_root(const Path& root) {
  std::vector<PackEntry> entries;
  std::error_code ec;
  fs::directory_iterator it(root, ec);
  if (ec) return entries;
  const auto keys = trusted_pack_keys();
  // These views point into `keys`, which therefore has to outlive the loop.
  const std::vector<std::string_view> key_views(keys.begin(), keys.end());
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const Path folder = it->path();
    std::error_code kind_ec;
    if (!fs::is_directory(folder, kind_ec)) continue;
    if (!is_package_folder_name(utf8_lossy(folder.filename().native()))) continue;
    auto manifest = read_pack_manifest(folder);
    if (!manifest) continue;
    std::string refused = pack_containment_problem(folder).value_or(std::string());
    const SignatureStatus status = verify_pack_signature(folder, key_views);
    entries.push_back(PackEntry{folder, std::move(manifest).value(), status, std::move(refused)});
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const PackEntry& a, const PackEntry& b) { return a.manifest.id < b.manifest.id; });
  return entries;
}

// "quillora-v2 >= 2.1" gives "quillora-v2" and "2.1". Both are views into the caller's text and
// must not outlive it.
PackTarget split_pack_target(std::string_view target) {
  target = trim_ascii_space(target);
  const std::size_t at = target.find(">=");
  if (at == std::string_view::npos) return {target, std::nullopt};
  return {trim_ascii_space(target.substr(0, at)), trim_ascii_space(target.substr(at + 2))};
}

bool targets_match(const JpkxManifest& manifest, std::string_view product_key,
                   std::string_view build_version) {
  const VersionTriple build = parse_pack_version(build_version);
  for (const std::string& text : manifest.targets) {
    const PackTarget target = split_pack_target(text);
    if (target.name != "*" && target.name != product_key) continue;
    // Compared as numbers, not text: build 2.2.4 does not meet a minimum of 2.10, since 2 is below
    // 10.
    if (!target.minimum || build >= parse_pack_version(*target.minimum)) return true;
  }
  return false;
}

// "2.2.4b" loses its letter first, because the part "4b" would count as 0. Missing parts stay 0,
// so "2.3" reads as 2.3.0.
VersionTriple parse_pack_version(std::string_view text) {
  text = text.substr(0, text.find_first_of("-+"));
  while (!text.empty() && text.back() >= 'a' && text.back() <= 'z') text.remove_suffix(1);
  VersionTriple triple{0, 0, 0};
  for (std::size_t i = 0; i < triple.size(); ++i) {
    const std::size_t dot = text.find('.');
    triple[i] = version_part(text.substr(0, dot));
    // npos + 1 wraps to 0, so without this stop "2" would read as 2.2.2.
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return triple;
}

bool is_usable(const PackEntry& entry) {
  // Unsigned and Untrusted packages pass here; only a signature found Invalid bars one.
  return entry.manifest.jpkx == 1 && entry.status != SignatureStatus::Invalid && entry.refused.empty() &&
         targets_match(entry.manifest, PACK_PRODUCT_KEY, kBuildVersion);
}

}  // namespace qlr::packages
