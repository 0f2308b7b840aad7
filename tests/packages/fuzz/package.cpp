// Feeds arbitrary bytes to the readers of a content package. The bytes up to the first zero byte are
// the package's manifest.json; what follows, when there is a zero byte, its _signature.txt. Checks that
// the file reader and the text reader of the manifest agree, that discovery lists the package exactly
// when its manifest reads, and that only the trusted key's signature over this very package reads as
// trusted.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/ascii.hpp"
#include "fuzz_support/fuzz_check.hpp"
#include "packages/discovery.hpp"
#include "packages/package_format.hpp"
#include "packages/sync.hpp"

namespace fs = std::filesystem;
using qlr::fuzz::check;
namespace pk = qlr::packages;

namespace {

// The public half of the key the trusted seeds are signed with (a fixed test key, not a real signer).
constexpr std::string_view kTrustedKey = "197f6b23e16c8532c6abc838facd5ea789be0c76b2920334039bfa8b3d368d61";

struct Root {
  qlr::fuzz::ScratchDir scratch{"package"};
  fs::path package = scratch.path() / "p.jpkx";
  Root() {
    fs::create_directories(package / pk::kContentFolderName / "tables");
    qlr::fuzz::write_file(package / pk::kContentFolderName / "tables" / "a.json", "{\"package\":\"content\"}\n");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Root root;
  const std::string_view bytes = qlr::fuzz::as_text(data, size);
  const std::size_t zero = bytes.find('\0');
  const std::string_view manifest_text = bytes.substr(0, zero);
  qlr::fuzz::write_file(root.package / pk::kManifestFileName, manifest_text);
  const fs::path signature = root.package / pk::kSignatureFileName;
  std::error_code ec;
  if (zero == std::string_view::npos) {
    fs::remove(signature, ec);
  } else {
    qlr::fuzz::write_file(signature, bytes.substr(zero + 1));
  }

  const auto parsed = pk::parse_pack_manifest(manifest_text);
  const auto read = pk::read_pack_manifest(root.package);
  check(read.ok() == parsed.ok(), "the file and text readers of a manifest agree");
  const std::vector<pk::PackEntry> listed = pk::read_packs_in_root(root.scratch.path());
  check(listed.size() == (parsed.ok() ? 1u : 0u), "discovery lists a package whose manifest reads");
  if (parsed.ok()) {
    check(read->id == parsed->id && read->targets == parsed->targets, "both readers read the same manifest");
    (void)pk::targets_match(*parsed, pk::PACK_PRODUCT_KEY, pk::kBuildVersion);
    (void)pk::required_pack_version(*parsed, pk::PACK_PRODUCT_KEY, pk::kBuildVersion);
  }

  const std::string_view trusted[] = {kTrustedKey};
  const pk::SignatureStatus status = pk::verify_pack_signature(root.package, trusted);
  if (zero == std::string_view::npos) check(status == pk::SignatureStatus::Unsigned, "no signature file: unsigned");
  if (status == pk::SignatureStatus::Trusted) {
    check(qlr::ascii_lower(bytes.substr(zero + 1)).find(kTrustedKey) != std::string::npos, "trusted means the trusted key");
  }
  return 0;
}
