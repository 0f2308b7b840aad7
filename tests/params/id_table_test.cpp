/*
 * Pins down the parameter table a host relies on: which parameters exist, in what order, under
 * which ids, groups and names, and with which defaults. The tests build a fresh set with
 * params_default(), and the table tests take its rows from parameter_id_table(), passing some
 * through host_param_id() or host_param_info() to see what the host would get. Rows are often
 * reached by fixed index, so a parameter inserted in the middle shifts the expectations behind it.
 * The last test leaves the table aside and compares the members of a new set with the engine
 * state's own defaults.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "framework/params/host_params.hpp"
#include "params/synth_params.hpp"

namespace qlr {
namespace {

using framework::ParamKind;

// Counts rows by kind and collects text ids, numeric ids and parameter addresses in sets. A set
// drops duplicates, so a set as large as the table proves that no two rows share that value.
TEST(IdTable, HasEveryParameterOnceInHostOrder) {
  auto params = params_default();
  const auto table = params->parameter_id_table();
  // An assertion that stops the test, because the checks below index the table at fixed places.
  ASSERT_EQ(table.size(), PARAMETER_COUNT);

  // One slot for each ParamKind, indexed by the kind's numeric value. A further kind needs a
  // larger array here and a count of its own below.
  int counts[4] = {};
  std::set<std::string> ids;
  std::set<std::uint32_t> numeric_ids;
  std::set<const framework::Param*> members;
  for (const auto& e : table) {
    ++counts[static_cast<int>(e.param.kind())];
    ids.insert(e.id);
    // Two different text ids could still map to the same number, so the numeric ids get a set of
    // their own.
    numeric_ids.insert(framework::host_param_id(e.id));
    // The address tells whether two rows point at the same parameter object, which differing ids
    // would hide.
    members.insert(&e.param.param());
  }
  // The four counts add up to the whole table: 121 + 15 + 37 + 14 = 187, which is also the last
  // position listed below.
  EXPECT_EQ(counts[static_cast<int>(ParamKind::Float)], 121);
  EXPECT_EQ(counts[static_cast<int>(ParamKind::Int)], 15);
  EXPECT_EQ(counts[static_cast<int>(ParamKind::Bool)], 37);
  EXPECT_EQ(counts[static_cast<int>(ParamKind::Enum)], 14);
  EXPECT_EQ(ids.size(), PARAMETER_COUNT);
  EXPECT_EQ(numeric_ids.size(), PARAMETER_COUNT);
  EXPECT_EQ(members.size(), PARAMETER_COUNT);

  // Host positions from 1.
  const std::vector<std::pair<std::size_t, const char*>> positions = {
      {1, "osc-on_1"},
      {2, "osc-gain_1"},
      {13, "osc-freq_1"},
      {14, "osc-on_2"},
      {52, "osc-freq_4"},
      {53, "volume"},
      {54, "env-attack"},
      {60, "env-curve-r"},
      {61, "env2-on"},
      {77, "env4-on"},
      {84, "env4-curve-r"},
      {85, "lfo1-on"},
      {94, "lfo1-invert"},
      {105, "lfo3-on"},
      {114, "lfo3-invert"},
      {115, "fx-bypass"},
      {120, "chorus_on"},
      {125, "reverb-on"},
      {134, "delay-on"},
      {152, "delay-previs"},
      {153, "size-scale"},
      {164, "plate-rig"},
      {165, "membrane-density"},
      {173, "liquid-depth"},
      {174, "tone-on"},
      {175, "tone"},
      {176, "mix"},
      {181, "meta-mode"},
      {182, "lfo1-morph"},
      {184, "lfo3-morph"},
      {185, "viva-amount"},
      {187, "viva-drift"},
  };
  // Positions count from 1 and the table from 0. An oscillator takes 13 rows, so the fourth ends
  // at 4 * 13 = 52 and "volume" at position 53 is table[52].
  for (const auto& [pos, id] : positions) EXPECT_EQ(table[pos - 1].id, id) << pos;

  EXPECT_EQ(table[0].group, "Oscillator 1");
  // Index 26 is 2 * 13, the first row of the third oscillator; index 51 is the last row of the
  // fourth.
  EXPECT_EQ(table[26].group, "Oscillator 3");
  EXPECT_EQ(table[51].group, "Oscillator 4");
  // Every top-level parameter is shown under the group of its panel.
  const std::map<std::string, std::string> groups = {
      {"volume", "Output"},     {"env-attack", "ENV 1"},   {"env-curve-r", "ENV 1"},
      {"env2-on", "ENV 2"},     {"env4-release", "ENV 4"}, {"lfo1-shape", "LFO 1"},
      {"lfo3-invert", "LFO 3"}, {"lfo2-morph", "LFO 2"},   {"fx-bypass", "Effects"},
      {"filter-res", "Filter"}, {"chorus_mix", "Chorus"},  {"reverb-previs", "Reverb"},
      {"delay-on", "Delay"},    {"delay-previs", "Delay"}, {"size-scale", "Medium"},
      {"excite-x", "Medium"},   {"plate-rig", "Medium"},   {"liquid-depth", "Medium"},
      {"tone-on", "Tone"},      {"tone", "Tone"},          {"mix", "Output"},
      {"excite", "Output"},     {"out-limiter", "Output"}, {"fixed-mode", "Modes"},
      {"meta-mode", "Modes"},   {"viva-amount", "VIVA"},   {"viva-drift", "VIVA"},
  };
  // Counts the entries of the groups map that were met, so that an id misspelled there, or gone
  // from the table, fails at the end instead of being passed over.
  std::size_t checked = 0;
  // Starts behind the 4 * 13 oscillator rows, whose ids end in an underscore and a number and
  // would break the hyphen rule checked below.
  for (std::size_t i = 52; i < table.size(); ++i) {
    EXPECT_FALSE(table[i].group.empty()) << table[i].id;
    if (const auto it = groups.find(table[i].id); it != groups.end()) {
      EXPECT_EQ(table[i].group, it->second) << table[i].id;
      ++checked;
    }
    // Hyphens everywhere except the chorus.
    const bool chorus = table[i].id.starts_with("chorus_");
    // Checks both directions: a chorus id must contain an underscore, and an id of another group
    // must not.
    EXPECT_EQ(table[i].id.find('_') != std::string::npos, chorus) << table[i].id;
  }
  EXPECT_EQ(checked, groups.size());
}

TEST(IdTable, NumericIdsAndNamesAsTheHostSeesThem) {
  auto params = params_default();
  const auto table = params->parameter_id_table();
  // The expected numbers are written out rather than computed, so a change to an id's text or to
  // the way ids become numbers shows up here.
  EXPECT_EQ(framework::host_param_id(table[52].id), 1336600346u);  // "volume"
  EXPECT_EQ(framework::host_param_id(table[1].id), 879632895u);    // "osc-gain_1"

  // Row 26 opens the third oscillator, so 26 + 4 is its fifth parameter.
  const auto fine3 = framework::host_param_info(table[26 + 4]);
  EXPECT_EQ(fine3.name, "OSC 3 Fine");
  EXPECT_EQ(fine3.module, "Oscillator 3");

  const auto volume = framework::host_param_info(table[52]);
  EXPECT_EQ(volume.min_value, 0.0);
  EXPECT_EQ(volume.max_value, 1.0);
  const auto voices = framework::host_param_info(table[9]);  // "osc-uni-voices_1", 1 .. 7
  EXPECT_EQ(voices.min_value, 1.0);
  EXPECT_EQ(voices.max_value, 7.0);
  EXPECT_EQ(voices.default_value, 1.0);
  const auto filter = framework::host_param_info(table[116]);  // "filter-kind", 12 choices
  // A choice is numbered from 0, so 12 choices give the host a range of 0 to 11.
  EXPECT_EQ(filter.max_value, 11.0);
  EXPECT_EQ(filter.name, "Filter Type");
}

// A host that lists names without their groups shows each name whole: it names its group. A host
// that cuts names short (at about ten characters) still tells every one apart.
TEST(IdTable, EveryNameCarriesItsGroupAndStandsApartInItsFirstTenCharacters) {
  auto params = params_default();
  const auto table = params->parameter_id_table();
  // The word a group's names open with; the effects switch, the modes and the medium's parameters
  // name what they act on themselves ("FX Bypass", "Fixed Mode", "Plate Size", "Liquid Depth").
  const std::map<std::string, std::string> opening = {
      {"Oscillator 1", "OSC 1 "}, {"Oscillator 2", "OSC 2 "}, {"Oscillator 3", "OSC 3 "},
      {"Oscillator 4", "OSC 4 "}, {"ENV 1", "ENV 1 "},        {"ENV 2", "ENV 2 "},
      {"ENV 3", "ENV 3 "},        {"ENV 4", "ENV 4 "},        {"LFO 1", "LFO 1 "},
      {"LFO 2", "LFO 2 "},        {"LFO 3", "LFO 3 "},        {"Filter", "Filter "},
      {"Chorus", "Chorus "},      {"Reverb", "Reverb "},      {"Delay", "Delay "},
      {"Tone", "Tone "},          {"Output", "Output "},      {"VIVA", "Viva "},
  };
  std::map<std::string, std::string> cut_names;
  for (const auto& e : table) {
    const framework::HostParamInfo info = framework::host_param_info(e);
    // Groups absent from the map (the effects switch, the modes and the medium) skip the prefix
    // check but still take part in the uniqueness check below.
    if (const auto it = opening.find(info.module); it != opening.end()) {
      EXPECT_TRUE(info.name.starts_with(it->second)) << e.id << ": \"" << info.name << '"';
    }
    // Maps the first ten characters to the full name. "OSC 3 Fine" fills all ten: its prefix takes
    // six, leaving four to tell it from the other names of that oscillator. A shorter name goes in
    // whole.
    const auto [at, fresh] = cut_names.emplace(info.name.substr(0, 10), info.name);
    // When the key is taken, emplace() inserts nothing and returns the earlier entry, so the
    // message can show both clashing names.
    EXPECT_TRUE(fresh) << '"' << info.name << "\" and \"" << at->second << "\" both begin \"" << at->first
                       << '"';
  }
}

// Compares the member function with the free function row by row, then one oscillator's own table
// with its stretch of the full table.
TEST(IdTable, IsTheSameOnEveryCallAndMatchesTheGroupTables) {
  auto params = params_default();
  const auto a = params->parameter_id_table();
  const auto b = parameter_id_table(*params);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].id, b[i].id);
    EXPECT_EQ(a[i].param, b[i].param);
  }
  const auto group = osc_parameter_id_table(params->oscillators[1]);
  ASSERT_EQ(group.size(), 13u);
  for (std::size_t i = 0; i < group.size(); ++i) {
    // The oscillator's own table has bare ids and no group; the full table adds the suffix.
    // oscillators[1] is the second oscillator, hence "_2" and an offset of 13 rows.
    EXPECT_EQ(a[13 + i].id, group[i].id + "_2");
    EXPECT_EQ(a[13 + i].param, group[i].param);
    EXPECT_EQ(group[i].group, "");
  }
}

TEST(SynthParams, NewSetHasItsDefaultMembers) {
  auto params = params_default();
  EXPECT_EQ(params->state_revision.load(), 0u);
  params->state_generation.fetch_add(1);
  params->preset_generation.fetch_add(1);
  EXPECT_EQ(params->state_revision.load(), 2u);  // one counter under three names
  EXPECT_EQ(params->editor_state->size(), (framework::WindowSize{1180, 760}));
  EXPECT_TRUE(*params->engine_state.read() == quillora_state_default());
  EXPECT_TRUE(*params->visual_settings.read() == VisualSettings{});
  for (std::size_t i = 0; i < params->oscillators.size(); ++i) {
    const OscParams& o = params->oscillators[i];
    // Only the first oscillator starts switched on; the remaining defaults are the same for each
    // one.
    EXPECT_EQ(o.on.value(), i == 0) << i;
    EXPECT_EQ(o.gain.value(), 0.5f);
    EXPECT_EQ(o.pan.value(), 0.0f);
    EXPECT_EQ(o.unison_voices.value(), 1);
    EXPECT_EQ(o.unison_detune.value(), 12.0f);
    EXPECT_EQ(o.unison_spread.value(), 0.7f);
    EXPECT_EQ(o.freq.value(), 432.0f);
    // A new sound's oscillators agree with the parameters.
    const OscConfig& c = params->engine_state.read()->quick[i];
    EXPECT_EQ(c.enabled, o.on.value());
    EXPECT_EQ(c.gain, o.gain.value());
    // The parameter holds a signed integer and the engine state an unsigned one, so the cast keeps
    // the comparison between equal types.
    EXPECT_EQ(c.unison_voices, static_cast<std::uint32_t>(o.unison_voices.value()));
  }
}

}  // namespace
}  // namespace qlr
