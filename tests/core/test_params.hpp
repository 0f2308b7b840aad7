/*
 * Builds a parameter set in memory and a plug-in object on top of it. The set's constructor fills
 * one list of id and parameter pairs; the table handed to the framework and the lookups used by
 * tests both read that list. TestPlugin shares a single set between the test and the plug-in
 * object, so a test changes a value by id and then runs a block to see the effect. Ids are plain
 * strings matched exactly.
 */
#pragma once
// A small stand-in for the synthesizer's parameter set: every id the plug-in object reads, with
// plain ranges and defaults chosen for the tests (no smoothing, so a change shows at once).

#include <memory>
#include <string>
#include <vector>

#include "core/synth_plugin.hpp"
#include "framework/params/param.hpp"
#include "framework/params/param_set.hpp"
#include "state/quillora_state.hpp"

namespace qlr::core::testing {

class TestParamSet final : public framework::ParamSet {
 public:
  TestParamSet() {
    // Ids count from 1 while the engine's array counts from 0: osc-gain_2 arrives in quick_set[1].
    for (int n = 1; n <= 4; ++n) {
      const std::string s = "_" + std::to_string(n);
      // Only the first oscillator starts enabled, so a note sounds without any setup.
      add_bool("osc-on" + s, n == 1);
      add_float("osc-gain" + s, 0.5f, 0.0f, 1.0f);
      add_float("osc-pan" + s, 0.0f, -1.0f, 1.0f);
      add_int("osc-octave" + s, 0, -4, 4);
      add_float("osc-fine" + s, 0.0f, -100.0f, 100.0f);
      add_float("osc-offset" + s, 0.0f, -2400.0f, 2400.0f);
      add_float("osc-phase" + s, 0.0f, 0.0f, 1.0f);
      add_float("osc-wavedelay" + s, 0.0f, -1.0f, 1.0f);
      add_float("osc-morph" + s, 0.0f, 0.0f, 1.0f);
      add_int("osc-uni-voices" + s, 1, 1, 7);
      add_float("osc-uni-detune" + s, 12.0f, 0.0f, 50.0f);
      add_float("osc-uni-spread" + s, 0.7f, 0.0f, 1.0f);
      add_float("osc-freq" + s, 432.0f, 20.0f, 20000.0f);
    }
    add_float("volume", 1.0f, 0.0f, 2.0f);
    for (int n = 1; n <= 4; ++n) {
      // The first envelope's prefix has no number: n = 1 gives "env-attack", n = 2 gives
      // "env2-attack". It has no "on" switch either, so looking up "env-on" throws.
      const std::string p = n == 1 ? "env-" : "env" + std::to_string(n) + "-";
      if (n > 1) add_bool(p + "on", false);
      add_float(p + "attack", 1.0f, 0.0f, 10000.0f);
      add_float(p + "decay", 100.0f, 0.0f, 10000.0f);
      add_float(p + "sustain", 1.0f, 0.0f, 1.0f);
      add_float(p + "release", 100.0f, 0.0f, 10000.0f);
      add_float(p + "curve-a", 0.0f, -1.0f, 1.0f);
      add_float(p + "curve-d", 0.0f, -1.0f, 1.0f);
      add_float(p + "curve-r", 0.0f, -1.0f, 1.0f);
    }
    for (int n = 1; n <= 3; ++n) {
      const std::string p = "lfo" + std::to_string(n) + "-";
      add_bool(p + "on", false);
      // The last argument of add_enum is a number of choices, not a highest value: 5 allows the
      // indices 0 to 4. For add_int it is the upper bound.
      add_enum(p + "shape", 0, 5);
      add_float(p + "rate", 1.0f, 0.01f, 50.0f);
      add_bool(p + "sync", false);
      add_int(p + "num", 1, 0, 16);
      add_int(p + "den", 4, 0, 32);
      add_enum(p + "note", 0, 3);
      add_float(p + "phase", 0.0f, 0.0f, 1.0f);
      add_bool(p + "retrig", false);
      add_bool(p + "invert", false);
      add_float(p + "morph", 0.5f, 0.0f, 1.0f);
    }
    add_bool("fx-bypass", false);
    add_bool("filter-on", false);
    add_enum("filter-kind", 0, 12);
    add_float("filter-cutoff", 2000.0f, 20.0f, 20000.0f);
    add_float("filter-res", 0.71f, 0.0f, 1.0f);
    // The chorus ids are spelled with underscores, unlike the hyphens around them; "chorus-on"
    // would not be found.
    add_bool("chorus_on", false);
    add_bool("chorus_previs", true);
    add_float("chorus_rate", 0.35f, 0.0f, 5.0f);
    add_float("chorus_depth", 0.5f, 0.0f, 1.0f);
    add_float("chorus_mix", 0.5f, 0.0f, 1.0f);
    add_bool("reverb-on", false);
    add_float("reverb-size", 0.5f, 0.0f, 1.0f);
    add_float("reverb-damp", 0.3f, 0.0f, 1.0f);
    add_float("reverb-width", 0.7f, 0.0f, 1.0f);
    add_float("reverb-mix", 0.25f, 0.0f, 1.0f);
    add_float("reverb-predelay", 20.0f, 0.0f, 200.0f);
    add_float("reverb-move", 0.35f, 0.0f, 1.0f);
    add_float("reverb-lowcut", 80.0f, 20.0f, 1000.0f);
    add_bool("reverb-previs", true);
    add_bool("delay-on", false);
    add_float("delay-mix", 0.3f, 0.0f, 1.0f);
    add_float("delay-time", 350.0f, 1.0f, 2000.0f);
    add_bool("delay-sync", true);
    add_int("delay-den", 4, 0, 32);
    add_enum("delay-note", 0, 3);
    add_float("delay-feedback", 0.35f, 0.0f, 1.0f);
    add_bool("delay-pingpong", false);
    add_float("delay-width", 1.0f, 0.0f, 1.0f);
    add_float("delay-offset", 0.0f, -1.0f, 1.0f);
    add_float("delay-color", 0.42f, 0.0f, 1.0f);
    add_float("delay-diffusion", 0.0f, 0.0f, 1.0f);
    add_bool("delay-freeze", false);
    add_float("delay-duck", 0.0f, 0.0f, 1.0f);
    add_float("delay-mod-rate", 0.4f, 0.0f, 5.0f);
    add_float("delay-mod-depth", 0.12f, 0.0f, 1.0f);
    add_float("delay-inertia", 0.5f, 0.0f, 1.0f);
    add_bool("delay-repitch", true);
    add_bool("delay-previs", true);
    add_bool("tone-on", false);
    add_float("tone", 0.5f, 0.0f, 1.0f);
    // A plain factor on the output: 0.25 gives a quarter of the level heard at the default of 1.
    add_float("mix", 1.0f, 0.0f, 1.0f);
    add_float("excite", 1.0f, 0.0f, 2.0f);
    add_bool("audio-mute", false);
    add_bool("out-limiter", true);
    add_bool("fixed-mode", false);
    add_bool("viva-on", false);
    add_float("viva-amount", 0.0f, 0.0f, 1.0f);
    add_float("viva-drift", 0.0f, 0.0f, 1.0f);
  }

  // The table is built anew on each call, in the order the constructor added the parameters.
  std::vector<framework::ParamIdEntry> parameter_id_table() override {
    std::vector<framework::ParamIdEntry> table;
    for (Entry& e : entries_) table.push_back({e.id, framework::ParamRef(*e.param), ""});
    return table;
  }
  // Nothing is persisted: saving yields an empty map and loading ignores what it is given.
  framework::PersistedFieldMap save_persisted_fields() override { return {}; }
  void load_persisted_fields(const framework::PersistedFieldMap&) override {}

  // Linear search. An unknown id throws with the id as its message, so a misspelt name stops the
  // test at once.
  framework::Param& param(const std::string& id) {
    for (Entry& e : entries_)
      if (e.id == id) return *e.param;
    throw std::out_of_range(id);
  }
  // The casts in these four accessors are unchecked. The accessor must match the add_ function
  // that created the id: f for add_float, i for add_int, b for add_bool, e for add_enum. A
  // mismatch is undefined behaviour.
  framework::FloatParam& f(const std::string& id) { return static_cast<framework::FloatParam&>(param(id)); }
  framework::IntParam& i(const std::string& id) { return static_cast<framework::IntParam&>(param(id)); }
  framework::BoolParam& b(const std::string& id) { return static_cast<framework::BoolParam&>(param(id)); }
  framework::EnumParam& e(const std::string& id) { return static_cast<framework::EnumParam&>(param(id)); }

  /// Leaves an id out, to see a set refused.
  void remove(const std::string& id) {
    // This destroys the parameter, so references obtained for it earlier dangle. An unknown id
    // removes nothing. TestPlugin has already created its plug-in object when its params become
    // reachable, so a set meant to be refused must be trimmed before it is passed to create.
    std::erase_if(entries_, [&](const Entry& e) { return e.id == id; });
  }

 private:
  struct Entry {
    std::string id;
    // Held by pointer so that the parameter keeps its address when the list grows or other entries
    // are erased.
    std::unique_ptr<framework::Param> param;
  };
  void add_float(std::string id, float def, float lo, float hi) {
    // The id is used twice, for the entry and for the parameter. Braced initialisers run left to
    // right, so moving it into the first would leave the second with a moved-from string.
    entries_.push_back(
        {id, std::make_unique<framework::FloatParam>(id, def, framework::FloatRange::linear(lo, hi))});
  }
  void add_int(std::string id, int def, int lo, int hi) {
    entries_.push_back({id, std::make_unique<framework::IntParam>(id, def, framework::IntRange{lo, hi})});
  }
  void add_bool(std::string id, bool def) {
    entries_.push_back({id, std::make_unique<framework::BoolParam>(id, def)});
  }
  void add_enum(std::string id, std::size_t def, std::size_t count) {
    std::vector<std::string> names;
    // Placeholder names: a count of 3 gives "choice 0", "choice 1" and "choice 2".
    for (std::size_t k = 0; k < count; ++k) names.push_back("choice " + std::to_string(k));
    entries_.push_back({id, std::make_unique<framework::EnumParam>(id, def, std::move(names))});
  }

  std::vector<Entry> entries_;
};

/// A plug-in object over a fresh test parameter set.
struct TestPlugin {
  // Must stay declared before plugin: members are initialised in declaration order, and make()
  // reads params while plugin is being initialised.
  std::shared_ptr<TestParamSet> params = std::make_shared<TestParamSet>();
  std::unique_ptr<SynthPlugin> plugin = make();

  std::unique_ptr<SynthPlugin> make() {
    PluginParams p;
    p.set = params;
    p.editor_state = std::make_shared<framework::EditorWindowState>(framework::WindowSize{1180, 760});
    // Each call returns a fresh default state, whatever sound the engine has loaded since.
    p.copy_engine_state = [] { return quillora_state_default(); };
    // The result is unwrapped without a check, so make() relies on create accepting the full set.
    return std::move(SynthPlugin::create(std::move(p))).value();
  }
};

}  // namespace qlr::core::testing
