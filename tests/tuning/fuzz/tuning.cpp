// Fuzz target for the tuning readers: any bytes go to both parsers; whatever they accept must lay
// out, analyse, write and read back without failing.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support/fuzz_check.hpp"
#include "tuning/anamark.hpp"
#include "tuning/key_tables.hpp"
#include "tuning/scala.hpp"

namespace {

using qlr::fuzz::check;

// Lays the scale out from key 60 and requires the map text to read back whatever the degrees are.
// The .scl round trip comes last because it has a condition that the map check does not.
void exercise_scale(const qlr::Scale& scale) {
  const qlr::KeyTable table = qlr::scale_to_key_table(scale, 60, 261.63);
  (void)qlr::analyse_key_table(table);
  const qlr::Result<qlr::TuningMap> map = qlr::parse_tun(qlr::write_tun(scale.name, table), "");
  check(map.ok(), "the AnaMark text of a laid-out scale reads");
  // A parsed cents value may be infinite, and such a scale is not held to reading back; only cents
  // degrees are tested here.
  bool finite = true;
  for (const qlr::ScaleDegree& d : scale.degrees) {
    if (const auto* c = std::get_if<qlr::ScaleDegree::Cents>(&d.value))
      finite = finite && std::isfinite(c->value);
  }
  if (!finite) return;
  const qlr::Result<qlr::Scale> back = qlr::parse_scl(qlr::write_scl(scale), "fallback");
  // The degree count is compared only after ok(), since back holds no scale when parsing failed.
  check(back.ok() && back->degrees.size() == scale.degrees.size(), "a written scale reads back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = qlr::fuzz::as_text(data, size);
  if (const qlr::Result<qlr::Scale> scale = qlr::parse_scl(text, "fallback"); scale.ok())
    exercise_scale(*scale);
  // Independent of the scale branch: the same bytes are offered to both parsers.
  if (const qlr::Result<qlr::TuningMap> map = qlr::parse_tun(text, "fallback"); map.ok()) {
    (void)qlr::analyse_key_table(map->table);
    check(qlr::parse_tun(qlr::write_tun(map->name, map->table), "").ok(), "a written map reads back");
  }
  // libFuzzer expects 0 from a normal run.
  return 0;
}
