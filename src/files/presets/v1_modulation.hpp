#pragma once
// The modulators of previous-version presets, translated into routes of the one global matrix.
//
// The previous version attached modulators to every oscillator, every per-key oscillator, the filter
// and every LFO; each usable one becomes a route {source, destination, depth clamped to -1..1, native
// polarity, enabled}. The first route of a source and destination pair wins; what cannot be placed
// becomes a warning. [thread-safe]: works only on the state and warnings it is given.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"
#include "state/quillora_state.hpp"

namespace qlr::files {

/// The notice given once per import when a per-key modulator is placed in the global matrix.
inline constexpr std::string_view kV1PerKeyNotice =
    "Modulazioni per-tasto V1 applicate globalmente (la matrice V2 è per oscillatore)";

/// One import's translation of modulators into `state.mod_matrix`.
class V1ModulationImport {
 public:
  V1ModulationImport(QuilloraState& state, std::vector<std::string>& warnings)
      : state_(state), warnings_(warnings) {}

  /// The modulators of "osc_1" to "osc_4" of an oscillators object; per-key ones act on every key.
  void oscillators(const json::Value& oscillators, bool per_key);
  /// The filter's modulators ("modulationData"."modulation" of the filter object).
  void filter(const json::Value& filter);
  /// The modulators of LFO `lfo` (1 to 3).
  void lfo(const json::Value& lfo, std::size_t number);

  /// Places a route unless its pair is already routed; warns when the matrix is full.
  void insert_route(std::uint8_t source, std::uint16_t dest, double depth);

 private:
  QuilloraState& state_;
  std::vector<std::string>& warnings_;
  bool per_key_noticed_ = false;
};

/// The matrix source of a modulator type (0 LFO, 1 envelope) and index (0 to 2), or nothing.
std::optional<std::uint8_t> v1_mod_source(std::uint64_t type, std::uint64_t index);

/// The destination of a parameter modulated on oscillator `osc` (1 to 4), or nothing.
std::optional<std::uint16_t> v1_osc_mod_dest(std::string_view param, std::size_t osc);

}  // namespace qlr::files
