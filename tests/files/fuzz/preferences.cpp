// Feeds arbitrary bytes to the preferences reader as "preferences.json". The reader never changes the
// file; it gives the repaired record the text reader reads, or the defaults for a file it rejects; and
// the record it gives is written as a text that reads back to it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "common/utf8.hpp"
#include "files/folders.hpp"
#include "files/prefs.hpp"
#include "fuzz_support/fuzz_check.hpp"

namespace fs = std::filesystem;
using qlr::fuzz::check;
namespace fl = qlr::files;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const qlr::fuzz::ScratchDir scratch("prefs");
  static const fs::path file = [] {
    ::setenv("APPDATA", scratch.path().c_str(), 1);
    const auto root = fl::app_data_root();
    check(root.has_value(), "the data folder is known");
    fs::create_directories(*root);
    return *root / fl::kPrefsFileName;
  }();
  const std::string_view bytes = qlr::fuzz::as_text(data, size);
  qlr::fuzz::write_file(file, bytes);

  const fl::Prefs loaded = fl::load_prefs();
  check(qlr::fuzz::read_file(file) == bytes, "reading the preferences leaves the file as it was");
  qlr::Result<fl::Prefs> parsed = fl::parse_prefs_text(bytes);
  if (parsed.ok() && qlr::is_valid_utf8(bytes)) {
    fl::repair_loaded_prefs(*parsed);
    check(loaded == *parsed, "the file reader gives the repaired record of the text");
  } else {
    check(loaded == fl::Prefs{}, "a rejected file gives the defaults");
  }
  check(loaded.freq_decimals >= 1 && loaded.freq_decimals <= 3, "the FREQ decimals are 1 to 3");
  const qlr::Result<fl::Prefs> again = fl::parse_prefs_text(fl::prefs_text(loaded));
  check(again.ok() && *again == loaded, "the record reads back from its written text");
  return 0;
}
