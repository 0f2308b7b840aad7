/*
 * Adds up the live modulation routes to one oscillator's wave position and shifts its working
 * value by half the sum, without changing the state.
 */
#include "gui/sound/live_wt_position.hpp"

#include "common/numeric.hpp"

namespace qlr {

LiveWtPosition live_wt_position(const GuiState& state, uint64_t osc) {
  LiveWtPosition out;
  if (osc >= OSC_COUNT) return out;
  const float base = state.working_osc[osc].wt_pos;
  out.position = base;
  const uint16_t dest = static_cast<uint16_t>(osc * 12 + 1);
  float sum = 0.0f;
  for (const ModRouting& r : state.patch.mod_matrix) {
    if (r.dest != dest || !mod_routing_is_live(r)) continue;
    // Source ids start at 1, so id 1 reads element 0; an id outside the telemetry counts as value
    // 0.
    const float value = r.source >= 1 && r.source <= state.engine_telemetry.size()
                            ? state.engine_telemetry[r.source - 1]
                            : 0.0f;
    sum += r.depth * mod_polarity_apply(r.pol, mod_source_is_bipolar(r.source), value);
    out.modulated = true;
  }
  // Base 0.4 with contributions summing to 0.6 gives 0.7; a sum of 1.6 would give 1.2 and is held
  // at 1.
  if (out.modulated) out.position = safe_clamp(base + 0.5f * sum, 0.0f, 1.0f);
  return out;
}

}  // namespace qlr
