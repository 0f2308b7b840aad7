/*
 * Parses package manifests and decides what a package's signature is worth. verify_pack_signature
 * reads the key and signature texts, then has pack_digest list the covered files, hash each one
 * and fold paths and hashes into a single digest, which is what the signature signs. File hashes
 * are remembered for the whole process, so checking an unchanged package again reads none of its
 * covered files in full. That memory and the replaceable list of trusted keys are the shared
 * state, each behind its own mutex.
 */
#include "packages/package_format.hpp"

#include <openssl/evp.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <set>

#include "common/ascii.hpp"
#include "common/file_descriptor.hpp"
#include "common/utf8.hpp"
#include "json/record.hpp"
#include "packages/confined_fs.hpp"
#include "packages/tree_walk.hpp"

namespace qlr::packages {
namespace fs = std::filesystem;

// Ties each manifest key to its field; a defaulted key carries the value used when the manifest
// leaves it out, so a package without a version counts as 1.0.0. The return type is deduced, so
// this definition has to stand above the code that reads a manifest.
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

// The macro supplies keys that each end in a comma, or nothing at all. The closing empty element
// keeps the array valid in both cases, and TRUSTED_PACK_KEYS leaves it out by taking one element
// less.
constexpr std::string_view kBuiltInKeys[] = {QLR_TRUSTED_PACK_KEYS std::string_view()};

std::mutex g_override_mutex;
// While set, this list stands in for the built-in keys entirely; a set but empty list means that
// no key is trusted.
std::optional<std::vector<std::string>> g_override_keys;

// Walks the folder the walk stands in, appending its covered files; false at the first refusal.
bool walk_folder(TreeWalk& walk, const fs::path& package_folder, std::vector<PackFile>& out) {
  std::vector<WalkEntry> entries;
  if (!walk.list(entries)) return false;
  for (const WalkEntry& entry : entries) {
    if (is_os_metadata_file(entry.name)) continue;
    switch (entry.kind) {
      case EntryKind::Folder: {
        if (!walk.enter(entry)) return false;
        const bool ok = walk_folder(walk, package_folder, out);
        // Leaves before looking at the result, so that every successful enter is paired with a
        // leave even when the inner walk failed.
        walk.leave();
        if (!ok) return false;
        break;
      }
      case EntryKind::File: {
        // The path is taken relative to the package, not to the folder being walked, because this
        // text goes into the digest and must not depend on where the package lies.
        std::string relative = utf8_lossy(entry.path.lexically_relative(package_folder).generic_string());
        std::replace(relative.begin(), relative.end(), '\\', '/');
        // The signature file cannot cover itself. The whole relative path is compared, so a file
        // of that name in a subfolder is still covered.
        if (relative != kSignatureFileName) out.emplace_back(std::move(relative), entry.path);
        break;
      }
      case EntryKind::Missing:  // vanished while listing, or a dangling link
      case EntryKind::Outside:
      case EntryKind::Other:
        // One such entry refuses the whole listing; skipping it would yield a digest that silently
        // leaves something out.
        return false;
    }
  }
  return true;
}

// SHA-256 through libcrypto, which uses the processor's SHA instructions where it has them: every
// verification hashes every covered file in full, so this is where a large package spends its time.
class Sha256 {
 public:
  Sha256() : context_(EVP_MD_CTX_new()) {
    // Fetched once and shared by all later hashes, as looking up the algorithm for every file
    // would be wasted work.
    static const EVP_MD* const kSha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    // A failure here or in a later step stays in ok_, so callers may ignore it until finish
    // reports it.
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

// The content hashes of package files read in this process, by the file's identity: its path, size,
// modification time, status-change time, device and inode. A file that changes in any of them is read
// again; a write always moves the status-change time, which no one can set back (the modification
// time can be).
struct FileIdentity {
  std::string path;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // The default comparison goes member by member in the order declared, which gives std::map its
  // key order and hash_file its test for a changed file.
  friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

// Beyond this many remembered files the memory starts again from nothing.
constexpr std::size_t kMaxRememberedHashes = 100000;

// The mutex guards `hashes` alone; `reads` is atomic and is counted without it.
struct FileHashMemory {
  std::mutex mutex;
  std::map<FileIdentity, std::array<std::uint8_t, 32>> hashes;
  std::atomic<std::uint64_t> reads{0};
};

FileHashMemory& file_hash_memory() {
  static FileHashMemory memory;
  return memory;
}

// Asks the open descriptor rather than the path, so the answer describes the very file being read
// even if the path is replaced meanwhile. Times become nanoseconds: 2 s and 5 ns give 2000000005.
std::optional<FileIdentity> identity_of(int fd, const fs::path& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return FileIdentity{path.native(),
                      static_cast<std::uint64_t>(st.st_size),
                      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                      static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec,
                      static_cast<std::uint64_t>(st.st_dev),
                      static_cast<std::uint64_t>(st.st_ino)};
}

// Streams a file through SHA-256 (or takes its remembered hash), following a link only when it stays
// inside the package.
bool hash_file(const fs::path& canonical_root, const fs::path& path, std::uint8_t digest[32]) {
  fs::path resolved;
  if (confined_kind(canonical_root, path, &resolved) != EntryKind::File) return false;
  const FileDescriptor fd(open_regular_file(resolved));
  if (fd.get() < 0) return false;
  const auto before = identity_of(fd.get(), resolved);
  if (!before) return false;
  FileHashMemory& memory = file_hash_memory();
  {
    // Held for the lookup only, so that other threads can hash while this one reads a long file.
    // Two threads may then both read the same file, and insert_or_assign lets the later one store
    // its result over the first.
    std::lock_guard lock(memory.mutex);
    if (const auto it = memory.hashes.find(*before); it != memory.hashes.end()) {
      std::copy(it->second.begin(), it->second.end(), digest);
      return true;
    }
  }
  memory.reads.fetch_add(1, std::memory_order_relaxed);
  Sha256 hash;
  const bool ok = read_chunks(fd.get(), [&](std::string_view chunk) {
    hash.update(chunk.data(), chunk.size());
    return true;
  });
  if (!ok || !hash.finish(digest)) return false;
  // Remembered only when the file did not change while it was read.
  if (identity_of(fd.get(), resolved) == before) {
    std::array<std::uint8_t, 32> kept{};
    std::copy(digest, digest + 32, kept.begin());
    std::lock_guard lock(memory.mutex);
    // Tested before inserting, so the map never grows past the limit.
    if (memory.hashes.size() >= kMaxRememberedHashes) memory.hashes.clear();
    memory.hashes.insert_or_assign(*before, kept);
  }
  return true;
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
    // "a3" gives 10 * 16 + 3 = 163.
    out[i] = static_cast<unsigned char>(hi * 16 + lo);
  }
  return true;
}

}  // namespace

const std::span<const std::string_view> TRUSTED_PACK_KEYS(kBuiltInKeys, std::size(kBuiltInKeys) - 1);

// Returns a copy, so the caller can go on using the keys after the lock is released and the
// override has ended.
std::vector<std::string> trusted_pack_keys() {
  std::lock_guard lock(g_override_mutex);
  if (g_override_keys) return *g_override_keys;
  return {TRUSTED_PACK_KEYS.begin(), TRUSTED_PACK_KEYS.end()};
}

TrustedPackKeysOverride::TrustedPackKeysOverride(std::vector<std::string> keys) {
  std::lock_guard lock(g_override_mutex);
  g_override_keys = std::move(keys);
}

// Goes back to the built-in keys, not to an earlier override, so overrides do not nest.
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

// The digest leaves these names out and copy_tree in install.cpp skips them by the same test, so
// the system may add or change them without breaking a signature. The two uses must stay in step.
bool is_os_metadata_file(std::string_view name) noexcept {
  return ascii_iequals(name, "desktop.ini") || ascii_iequals(name, "thumbs.db") || name == ".DS_Store";
}

// `folder` is where the walk starts; `package_folder` is the base of the relative paths and the
// root that links may not leave. On false, `out` may hold part of the list.
bool collect_pack_files(const Path& package_folder, const Path& folder, std::vector<PackFile>& out) {
  auto canonical_root = canonical_path(package_folder);
  if (!canonical_root) return false;
  TreeWalk walk(folder, *canonical_root, kPackageWalkLimits);
  return walk_folder(walk, package_folder, out);
}

// Gives 64 lower-case digits, or an empty text when hashing failed.
std::string sha256_hex(std::string_view bytes) {
  Sha256 hash;
  hash.update(bytes.data(), bytes.size());
  std::uint8_t digest[32];
  if (!hash.finish(digest)) return std::string();
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const std::uint8_t byte : digest) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  }
  return out;
}

// The count of reads is left as it is, so a caller can compare it before and after.
void forget_pack_file_hashes() {
  FileHashMemory& memory = file_hash_memory();
  std::lock_guard lock(memory.mutex);
  memory.hashes.clear();
}

std::uint64_t pack_file_reads() { return file_hash_memory().reads.load(std::memory_order_relaxed); }

std::optional<std::array<std::uint8_t, 32>> pack_digest(const Path& package_folder) {
  std::vector<PackFile> files;
  if (!collect_pack_files(package_folder, package_folder, files)) return std::nullopt;
  // Folders are listed in no fixed order; sorting by relative path makes the digest the same on
  // every machine.
  std::sort(files.begin(), files.end(),
            [](const PackFile& a, const PackFile& b) { return a.first < b.first; });
  auto canonical_root = canonical_path(package_folder);
  if (!canonical_root) return std::nullopt;
  Sha256 outer;
  const unsigned char zero = 0;
  for (const auto& [relative, full] : files) {
    std::uint8_t file_hash[32];
    if (!hash_file(*canonical_root, full, file_hash)) return std::nullopt;
    // Each file adds its path, a zero byte, its 32 raw hash bytes and another zero byte: "a.txt"
    // adds 5 + 1 + 32 + 1 = 39 bytes. A path cannot contain a zero byte, so the first one marks
    // where it ends. Signatures depend on this layout, and any change to it makes the existing
    // ones Invalid.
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
  // sodium_init returns 1 when the library is already set up, so only a negative result is a
  // failure and repeated calls are fine.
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
  // Lines with other beginnings are passed over, and of several key or sig lines the last one
  // counts. The last line needs no newline at its end.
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
  // The key must be 64 hexadecimal digits (32 bytes) and the signature 128 (64 bytes). These cheap
  // tests come before the digest, which may have to read the whole package.
  if (!decode_hex(*key_text, key) || !decode_hex(*sig_text, signature)) return SignatureStatus::Invalid;
  if (crypto_core_ed25519_is_valid_point(key.data()) != 1) return SignatureStatus::Invalid;

  const auto digest = pack_digest(package_folder);
  if (!digest) return SignatureStatus::Invalid;
  if (crypto_sign_verify_detached(signature.data(), digest->data(), digest->size(), key.data()) != 0) {
    return SignatureStatus::Invalid;
  }
  // Trust is looked up only once the signature has proved good, so Untrusted means a correct
  // signature by a key that is not on the list.
  for (const std::string_view trusted : trusted_keys) {
    if (ascii_iequals(trusted, *key_text)) return SignatureStatus::Trusted;
  }
  return SignatureStatus::Untrusted;
}

}  // namespace qlr::packages
