// Feeds arbitrary bytes to the receipts reader as a receipts file. The reader never changes the file,
// whatever it holds; receipts that read are written again as a text that reads back to them.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz_support/fuzz_check.hpp"
#include "packages/receipts.hpp"

namespace fs = std::filesystem;
using qlr::fuzz::check;
namespace pk = qlr::packages;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const qlr::fuzz::ScratchDir scratch("receipts");
  const fs::path file = scratch.path() / pk::kUserReceiptsFileName;
  const std::string_view bytes = qlr::fuzz::as_text(data, size);
  qlr::fuzz::write_file(file, bytes);

  const pk::Receipts receipts = pk::load_receipts(file);
  check(qlr::fuzz::read_file(file) == bytes, "reading receipts leaves the file as it was");
  if (receipts.empty()) return 0;

  const fs::path again = scratch.path() / pk::kSystemReceiptsFileName;
  pk::save_receipts(again, receipts);
  check(pk::load_receipts(again) == receipts, "saved receipts read back to themselves");
  return 0;
}
