// Parse and write speed of the JSON layer on a preset-sized document: a few thousand numbers in
// oscillator settings, key tables, routes and wave samples, and a Base64 thumbnail text of 1 MB,
// written in the indented form. Another JSON library parses and writes the same text side by side.

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "json/record.hpp"
#include "json/records_fixture.hpp"

namespace qlr::json::bench {
namespace {

// A modulation route: the tests' record.
using testing::Route;

struct Osc {
  bool enabled = true;
  float gain = 0.0f, pan = 0.0f, phase = 0.0f, fine = 0.0f, detune = 0.0f;
  std::uint32_t wave = 0;
  std::int32_t octave = 0;
  std::optional<double> frequency;
  std::array<float, 4> amounts{};
};
// The Tag argument carries no data here; its type alone selects the overload, so each struct
// describes itself and Preset reaches Osc through Meta's sibling Engine. Each key is paired by
// hand with a member pointer, so a new member needs its own entry here.
inline auto json_record(Tag<Osc>) {
  return record("Osc", required("enabled", &Osc::enabled), required("gain", &Osc::gain),
                required("pan", &Osc::pan), required("phase", &Osc::phase), required("fine", &Osc::fine),
                required("detune", &Osc::detune), required("wave", &Osc::wave),
                required("octave", &Osc::octave), nullable("frequency", &Osc::frequency),
                required("amounts", &Osc::amounts));
}

struct Engine {
  std::array<Osc, 4> quick;
  std::vector<std::vector<double>> tuning;
  std::vector<Route> mod_matrix;
  // The optional sits inside the vector, so a slot without a wave still holds its index and the
  // later slots do not shift.
  std::vector<std::optional<std::vector<float>>> custom_wavetables;
};
inline auto json_record(Tag<Engine>) {
  return record("Engine", required("quick", &Engine::quick), required("tuning", &Engine::tuning),
                required("mod_matrix", &Engine::mod_matrix),
                required("custom_wavetables", &Engine::custom_wavetables));
}

struct Meta {
  std::string name;
  std::vector<std::string> tags;
  std::optional<std::string> thumb;
};
inline auto json_record(Tag<Meta>) {
  return record("Meta", required("name", &Meta::name), required("tags", &Meta::tags),
                nullable("thumb", &Meta::thumb));
}

struct Preset {
  std::string format;
  std::uint32_t version = 0;
  Meta meta;
  Engine engine;
};
inline auto json_record(Tag<Preset>) {
  return record("Preset", required("format", &Preset::format), required("version", &Preset::version),
                required("meta", &Preset::meta), required("engine", &Preset::engine));
}

// Uses no clock or random source, so each call builds the same preset and the parse and write
// cases work on equal data.
Preset make_preset() {
  Preset p;
  p.format = "bench-preset";
  p.version = 1;
  // The quotes force escaping in the written text, and the last two bytes are one valid UTF-8
  // character, so the string paths meet more than plain ASCII.
  p.meta.name = "Benchmark \"preset\" \xC3\xA9";
  p.meta.tags = {"pad", "bright", "slow"};
  // 1 MB of Base64 characters.
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string thumb(1 << 20, 'A');
  std::uint32_t state = 12345;
  for (char& c : thumb) {
    // Unsigned arithmetic wraps at 2^32, which this generator relies on. Multiplier and increment
    // are both odd, so the lowest bit merely alternates; the index is therefore taken from the
    // top.
    state = state * 1664525u + 1013904223u;
    // The shift leaves the top six bits, 0 to 63, which covers the 64 characters and never reaches
    // the terminating zero.
    c = kAlphabet[state >> 26];
  }
  p.meta.thumb = std::move(thumb);
  for (int i = 0; i < 4; ++i) {
    Osc& o = p.engine.quick[i];
    o.gain = 0.8f - 0.1f * i;
    o.pan = -0.25f * i;
    o.phase = 0.1f * i;
    o.fine = 3.7f * i;
    o.detune = 0.013f;
    o.wave = static_cast<std::uint32_t>(i);
    o.octave = i - 2;
    // Oscillator 1 alone gets a frequency; the other three stay empty and exercise the nullable
    // entry.
    if (i == 1) o.frequency = 432.0;
    // The first three amounts are exact in binary and short in decimal; one third is neither, so
    // it costs more digits.
    o.amounts = {0.5f, 0.25f, 0.125f, 1.0f / 3.0f};
  }
  for (int t = 0; t < 4; ++t) {
    auto& table = p.engine.tuning.emplace_back();
    // Key 69 of table 0 gives 432.0 and key 81, one octave up, 864.0. Each further table is 0.001
    // octave higher, so its values differ from the previous table's.
    for (int k = 0; k < 128; ++k) table.push_back(432.0 * std::pow(2.0, (k - 69) / 12.0 + t * 0.001));
  }
  for (int r = 0; r < 64; ++r) {
    // The depth runs from -0.5 at r = 0 to 0.484375 at r = 63 in steps of 1/64, all exact in a
    // float. The flag is false for each third route, starting with the first.
    p.engine.mod_matrix.push_back(Route{static_cast<std::uint8_t>(r % 13), static_cast<std::uint16_t>(r * 7),
                                        r * 0.015625f - 0.5f, r % 3 != 0, static_cast<std::uint8_t>(r % 2)});
  }
  for (int w = 0; w < 4; ++w) {
    if (w == 2) {
      // Without an argument this appends an empty optional, a slot with no wave.
      p.engine.custom_wavetables.emplace_back();
      continue;
    }
    // The empty vector argument makes the optional hold a value, which the arrow access below
    // requires.
    auto& wave = p.engine.custom_wavetables.emplace_back(std::vector<float>{});
    // The factor is about 2 pi / 512, so slot w holds w + 1 full sine cycles in its 512 samples.
    for (int s = 0; s < 512; ++s) wave->push_back(static_cast<float>(std::sin(s * 0.0122718463 * (w + 1))));
  }
  return p;
}

// Argument 1: the whole document; 0: the same without the thumbnail text, so that the numbers and
// the structure dominate.
const std::string& document(const benchmark::State& state) {
  // Both texts are built on the first call, whichever argument is asked for, and live until exit,
  // so the returned reference stays valid. Callers fetch it before their timing loop, which keeps
  // the building out of the results.
  static const std::string whole = to_json_indented(make_preset());
  static const std::string numbers = [] {
    Preset p = make_preset();
    p.meta.thumb.reset();
    return to_json_indented(p);
  }();
  return state.range(0) ? whole : numbers;
}

void BM_ParseValueTree(benchmark::State& state) {
  const std::string& text = document(state);
  for (auto _ : state) {
    // The result is destroyed at the end of each pass, so the time includes freeing the tree as
    // well as building it.
    auto v = parse_json_value_text(text);
    if (!v.ok()) state.SkipWithError(v.error().c_str());
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseValueTree)->Arg(1)->Arg(0);

void BM_ParseRecordFromText(benchmark::State& state) {
  const std::string& text = document(state);
  for (auto _ : state) {
    auto p = from_json_text<Preset>(text);
    if (!p.ok()) state.SkipWithError(p.error().c_str());
    benchmark::DoNotOptimize(p);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseRecordFromText)->Arg(1)->Arg(0);

void BM_ParseNlohmann(benchmark::State& state) {
  const std::string& text = document(state);
  for (auto _ : state) {
    // This parse reports malformed text by throwing, so there is no result to check as in the
    // cases above.
    auto j = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(j);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseNlohmann)->Arg(1)->Arg(0);

void BM_WriteRecordIndented(benchmark::State& state) {
  Preset p = make_preset();
  // Dropping the thumbnail gives the same preset that the numbers-only text is written from.
  if (!state.range(0)) p.meta.thumb.reset();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = to_json_indented(p);
    // The rate counts the bytes written, summed from each output, since no input text is at hand
    // here.
    bytes += text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WriteRecordIndented)->Arg(1)->Arg(0);

void BM_WriteValueTreeIndented(benchmark::State& state) {
  const Value tree = *parse_json_value_text(document(state));
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = write_value(tree, Style::Indented);
    bytes += text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WriteValueTreeIndented)->Arg(1)->Arg(0);

void BM_WriteNlohmannIndented(benchmark::State& state) {
  const nlohmann::json j = nlohmann::json::parse(document(state));
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = j.dump(2);
    // Indents by two spaces. This library's default object type sorts its keys, so the members
    // come out in another order than the records list them, and the rate uses this output's own
    // length.
    bytes += text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WriteNlohmannIndented)->Arg(1)->Arg(0);

}  // namespace
}  // namespace qlr::json::bench
