/*
 * Reads and writes AnaMark .tun text as a table of 128 key frequencies. parse_tun collects cents
 * per key and one base frequency, and turns them into Hz only after the last line, so the order of
 * those lines does not matter. load_tun_file adds the file access in front of it. write_tun goes
 * the other way, with cents relative to kTunReferenceHz and no basefreq line, which matches the
 * base parse_tun starts from.
 */
#include "tuning/anamark.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "common/lower_case.hpp"
#include "common/numeric.hpp"
#include "common/path_text.hpp"
#include "common/utf8.hpp"
#include "tuning/text.hpp"
#include "tuning/tuning_file.hpp"

#ifndef QLR_TUN_FORMAT_SPECS_URL
// Has to be a string literal, since write_tun joins it to its neighbours at compile time.
#define QLR_TUN_FORMAT_SPECS_URL ""
#endif

namespace qlr {
namespace {

constexpr std::size_t kKeys = 128;

// Frequencies below this (and zero, negative or NaN ones) are written as this.
constexpr double kLowestWrittenHz = 0.000000001;

bool starts_with(std::string_view s, char c) { return !s.empty() && s.front() == c; }

std::string_view strip_quotes(std::string_view s) {
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return s;
}

}  // namespace

Result<TuningMap> parse_tun(std::string_view text, std::string_view fallback_name) {
  // Keys the file does not name keep this equal temperament of 100 cents per key.
  std::array<double, kKeys> cents{};
  for (std::size_t k = 0; k < kKeys; ++k) cents[k] = 100.0 * static_cast<double>(k);
  double base_hz = kTunReferenceHz;
  std::string name(fallback_name);
  std::optional<std::string> section;
  bool exact_seen = false;
  bool note_found = false;

  tuning::LineReader lines(text);
  while (const std::optional<std::string_view> raw = lines.next()) {
    const std::string_view line = trim_unicode(*raw);
    if (line.empty()) continue;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      section = to_lower(trim_unicode(line.substr(1, line.size() - 2)));
      // Never cleared again: from here on entries under a plain tuning section are ignored, though
      // values already read stay until overwritten.
      if (*section == "exact tuning") exact_seen = true;
      continue;
    }
    if (starts_with(line, ';')) continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string key = to_lower(trim_unicode(line.substr(0, eq)));
    const std::string_view value = trim_unicode(line.substr(eq + 1));
    if (!section) continue;

    if ((*section == "tuning" && !exact_seen) || *section == "exact tuning") {
      if (key == "basefreq") {
        const std::optional<double> hz = tuning::parse_decimal(value);
        if (!hz) return fail("bad basefreq: " + std::string(value));
        base_hz = *hz;
      } else if (key.size() >= 4 && key.compare(0, 4, "note") == 0) {
        // The index is what follows "note", trimmed, so "note 60" and "note60" both give 60.
        const std::optional<std::uint64_t> index =
            tuning::parse_unsigned(trim_unicode(std::string_view(key).substr(4)));
        if (!index) return fail("bad note index: " + key);
        // Skipped before the cents are parsed, so a bad value for such a key neither fails the
        // file nor counts as a note.
        if (*index >= kKeys) continue;
        const std::optional<double> c = tuning::parse_decimal(value);
        if (!c) return fail("bad cents for " + key + ": " + std::string(value));
        cents[*index] = *c;
        note_found = true;
      }
    } else if (*section == "info" && key == "name") {
      name = std::string(strip_quotes(value));
    }
  }
  if (!note_found) return fail("no `note N=cents` lines found \xE2\x80\x94 not a .tun file?");

  TuningMap map{std::move(name), KeyTable{}};
  // 1200 cents double the base frequency, so key 12 without a line of its own gets twice base_hz.
  for (std::size_t k = 0; k < kKeys; ++k) map.table[k] = base_hz * std::pow(2.0, cents[k] / 1200.0);
  return map;
}

// The file's stem serves as the name unless an info section supplies one.
Result<TuningMap> load_tun_file(const std::filesystem::path& path) {
  Result<std::string> text = tuning::read_tuning_text(path);
  if (!text) return std::move(text).take_error();
  return parse_tun(*text, file_stem_text(path));
}

std::string write_tun(std::string_view name, const KeyTable& table) {
  std::string quoted_name(name);
  // The name is written between double quotes, so inner ones become single quotes.
  for (char& c : quoted_name)
    if (c == '"') c = '\'';

  std::array<double, kKeys> cents{};
  for (std::size_t k = 0; k < kKeys; ++k) {
    // An infinite frequency is written as the largest finite one, so that the map reads back.
    const double hz = nan_min(nan_max(table[k], kLowestWrittenHz), std::numeric_limits<double>::max());
    cents[k] = 1200.0 * std::log2(hz / kTunReferenceHz);
  }

  std::string out;
  out.reserve(8192);
  out += "; AnaMark tuning map\n; Written by Quillora V2 (Orvendel)\n;\n[Scale Begin]\n";
  out += "Format= \"AnaMark-TUN\"\nFormatVersion= 200\n";
  out += "FormatSpecs= \"" QLR_TUN_FORMAT_SPECS_URL "\"\n\n";
  out += "[Info]\nName= \"" + quoted_name + "\"\n\n";
  out += "[Tuning]\n";
  // Whole cents here, so 701.955 is written as 702; parse_tun replaces them with the six-decimal
  // values of the exact section.
  for (std::size_t k = 0; k < kKeys; ++k) {
    out += "note " + std::to_string(k) + "=" +
           std::to_string(saturating_cast<std::int64_t>(std::round(cents[k]))) + "\n";
  }
  out += "\n[Exact Tuning]\n";
  for (std::size_t k = 0; k < kKeys; ++k) {
    out += "note " + std::to_string(k) + "=" + tuning::format_fixed(cents[k], 6) + "\n";
  }
  out += "\n[Scale End]\n";
  return out;
}

}  // namespace qlr
