// Feeds arbitrary bytes to the previous-version preset importer as a ".qlj" file. The file import and
// the import of the parsed tree agree; an import that succeeds holds only finite numbers (tables
// included) and writes a state that reads back to itself.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "files/folders.hpp"
#include "files/presets/v1_import.hpp"
#include "fuzz_support/fuzz_check.hpp"
#include "json/json.hpp"
#include "state/records_json.hpp"

namespace fs = std::filesystem;
using qlr::fuzz::check;

namespace {

// A private data folder whose Wavetables folder holds one good WAV file, "Saw Bright.wav".
const fs::path& work_dir() {
  static const qlr::fuzz::ScratchDir scratch("v1-import");
  static const fs::path dir = [] {
    const fs::path d = scratch.path();
    for (const char* var : {"APPDATA", "LOCALAPPDATA", "PROGRAMDATA"}) {
      fs::create_directories(d / var);
      ::setenv(var, (d / var).c_str(), 1);
    }
    const auto wavetables = qlr::files::wavetables_dir();
    check(wavetables.has_value(), "the Wavetables folder is known");
    qlr::fuzz::write_file(*wavetables / "Saw Bright.wav", qlr::fuzz::tiny_wav());
    return d;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path file = work_dir() / "input.qlj";
  const std::string_view bytes = qlr::fuzz::as_text(data, size);
  qlr::fuzz::write_file(file, bytes);

  const auto imported = qlr::files::import_v1_preset(file);
  const auto tree = qlr::json::parse_json_value_text(bytes);
  check(tree.ok() || !imported.ok(), "only JSON imports");
  if (tree.ok()) {
    check(qlr::files::import_v1_preset_value(*tree).ok() == imported.ok(), "file and tree imports agree");
  }
  if (!imported.ok()) return 0;

  const qlr::QuilloraState& state = imported->state;
  check(!qlr::first_non_finite_field(state), "an imported state holds finite numbers");
  for (const auto& table : state.custom_wavetables) {
    if (!table) continue;
    for (float s : *table) check(std::isfinite(s), "imported tables are finite");
  }
  std::string text;
  qlr::write_engine_state_compact(state, text);
  const auto back = qlr::read_engine_state_text(text);
  check(back.ok() && *back == state, "an imported state reads back from its written form");
  return 0;
}
