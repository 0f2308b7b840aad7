/*
 * Converts modulator objects into rows of the single modulation matrix in the given state. Each
 * public reader collects the usable modulators of one owner with modulators_of, maps type and
 * index to a source with v1_mod_source, picks a destination number from the parameter name and
 * passes both to insert_route. Rows are filled in call order and the first route of a pair stays,
 * so callers decide priority by the order of their calls.
 */
#include "files/presets/v1_modulation.hpp"

#include "common/number_text.hpp"
#include "common/numeric.hpp"
#include "state/mod_names.hpp"

namespace qlr::files {

using json::Value;

namespace {

// A modulator object in the form it must have to be used: active, with its four fields of the stated
// types. Anything else is dropped without a word.
struct V1Modulator {
  std::uint64_t type = 0;
  std::uint64_t index = 0;
  // A view into the JSON tree, not a copy, so the tree must outlive the modulator.
  std::string_view param;
  double ratio = 0.0;
};

std::optional<V1Modulator> usable_modulator(const Value& v) {
  if (!v.is_object()) return std::nullopt;
  const Value* active = v.find("active");
  const Value* type = v.find("modulatorType");
  const Value* index = v.find("modulatorIndex");
  const Value* param = v.find("param");
  const Value* ratio = v.find("ratio");
  if (!active || !active->is_bool() || !active->as_bool()) return std::nullopt;
  // The kind must be UInt, so an index written as 1.0 or -1 drops the modulator.
  if (!type || type->kind() != Value::Kind::UInt || !index || index->kind() != Value::Kind::UInt) {
    return std::nullopt;
  }
  if (!param || !param->is_string() || !ratio || !ratio->is_number()) return std::nullopt;
  return V1Modulator{type->as_uint(), index->as_uint(), param->as_string(), ratio->as_double()};
}

// The usable modulators of an owner's "modulationData"."modulation" array, in array order.
std::vector<V1Modulator> modulators_of(const Value& owner) {
  std::vector<V1Modulator> out;
  const Value* data = owner.find("modulationData");
  const Value* list = data && data->is_object() ? data->find("modulation") : nullptr;
  if (!list || !list->is_array()) return out;
  for (const Value& item : list->as_array()) {
    if (auto m = usable_modulator(item)) out.push_back(*m);
  }
  return out;
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

// The result runs from 1 to 6 and is never 0, because insert_route reads a source of 0 as a free
// row. For example, type 1 with index 2 gives 6.
std::optional<std::uint8_t> v1_mod_source(std::uint64_t type, std::uint64_t index) {
  if (index > 2) return std::nullopt;
  if (type == 0) return static_cast<std::uint8_t>(index + 1);  // LFO 1 to 3
  if (type == 1) return static_cast<std::uint8_t>(index + 4);  // ENV 2 to 4
  return std::nullopt;
}

// Destinations come in blocks of 12 per oscillator, so pan on oscillator 2 is 12 * 1 + 5 = 17. osc
// must be at least 1, or the subtraction wraps around. Several names share one destination:
// "delayL" and "delayR" driven by the same source end up as one route.
std::optional<std::uint16_t> v1_osc_mod_dest(std::string_view p, std::size_t osc) {
  std::uint16_t offset = 0;
  if (p == "gainDb") {
    offset = 0;
  } else if (p == "wtPos") {
    offset = 1;
  } else if (p == "frequency" || p == "fineTuning") {
    offset = 2;
  } else if (p == "delay" || p == "delayL" || p == "delayR") {
    offset = 3;
  } else if (p == "phase" || p == "phaseL") {
    offset = 4;
  } else if (p == "pan") {
    offset = 5;
  } else if (p == "offset") {
    offset = 8;
  } else {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(12 * (osc - 1) + offset);
}

void V1ModulationImport::oscillators(const Value& oscillators, bool per_key) {
  for (std::size_t n = 1; n <= OSC_COUNT; ++n) {
    std::string key = "osc_";
    append_integer(key, n);
    const Value* osc = oscillators.find(key);
    if (!osc || !osc->is_object()) continue;
    for (const V1Modulator& m : modulators_of(*osc)) {
      const auto source = v1_mod_source(m.type, m.index);
      // An unknown source is reported here, while filter and lfo skip it silently.
      if (!source) {
        std::string w = "Modulatore V1 sconosciuto (tipo ";
        append_integer(w, m.type);
        w += ", indice ";
        append_integer(w, m.index);
        w += ") — ignorato";
        warnings_.push_back(std::move(w));
        continue;
      }
      const auto dest = v1_osc_mod_dest(m.param, n);
      if (!dest) {
        warnings_.push_back("Parametro V1 " + quoted(m.param) +
                            " non modulabile in V2 — collegamento ignorato");
        continue;
      }
      // The flag belongs to the object, so the notice stays single only while one object serves
      // the whole import.
      if (per_key && !per_key_noticed_) {
        warnings_.emplace_back(kV1PerKeyNotice);
        per_key_noticed_ = true;
      }
      insert_route(*source, *dest, m.ratio);
    }
  }
}

void V1ModulationImport::filter(const Value& filter) {
  for (const V1Modulator& m : modulators_of(filter)) {
    const auto source = v1_mod_source(m.type, m.index);
    if (!source) continue;
    if (m.param == "cutoff") {
      // Destination 48 is the filter cutoff and 49 its resonance, above the highest oscillator
      // destination that v1_osc_mod_dest can give, 12 * 3 + 8 = 44.
      insert_route(*source, 48, m.ratio);
    } else if (m.param == "resonance") {
      insert_route(*source, 49, m.ratio);
    } else {
      warnings_.push_back("Modulazione V1 del filtro su " + quoted(m.param) + " non supportata — ignorata");
    }
  }
}

void V1ModulationImport::lfo(const Value& lfo, std::size_t number) {
  for (const V1Modulator& m : modulators_of(lfo)) {
    const auto source = v1_mod_source(m.type, m.index);
    if (!source) continue;
    const std::string_view p = m.param;
    if (p == "rate" || p == "frequency") {
      // Rates take 78 to 80 and amounts 81 to 83 for LFOs 1 to 3. A number above 3 would make the
      // two ranges overlap.
      insert_route(*source, static_cast<std::uint16_t>(77 + number), m.ratio);
    } else if (p == "gain" || p == "amount" || p == "amplitude") {
      insert_route(*source, static_cast<std::uint16_t>(80 + number), m.ratio);
    } else {
      std::string w = "Modulazione V1 dell'LFO ";
      append_integer(w, number);
      w += " su " + quoted(p) + " non supportata — ignorata";
      warnings_.push_back(std::move(w));
    }
  }
}

void V1ModulationImport::insert_route(std::uint8_t source, std::uint16_t dest, double depth) {
  ModMatrix& matrix = state_.mod_matrix;
  // The whole matrix is searched for the pair before a row is filled, since a free row may come
  // before the matching one. A repeated pair is dropped without a warning, even when its depth
  // differs or the matrix is full.
  for (const ModRouting& r : matrix) {
    if (r.source == source && r.dest == dest) return;
  }
  for (ModRouting& r : matrix) {
    if (r.source != 0) continue;
    // The depth is clamped here for all callers, so a ratio of 2.5 is stored as 1.
    r = ModRouting{source, dest, safe_clamp(nearest_f32(depth), -1.0f, 1.0f), true, 0};
    return;
  }
  warnings_.push_back("Matrice piena: collegamento V1 " + std::string(mod_source_name(source)) + " → " +
                      mod_dest_name(dest) + " scartato");
}

}  // namespace qlr::files
