#include "app/synth/sound_sync.hpp"

#include "gui/shell/host_sync.hpp"

namespace qlr::app {

void write_host_osc_values(const SynthParams& params, OscSet& quick) {
  for (std::size_t k = 0; k < OSC_COUNT; ++k) {
    const OscParams& group = params.oscillators[k];
    OscHostValues host = read_osc_host_values(group);
    const OscHostValues record = osc_host_values_of(quick[k]);
    // The default frequency of a record that follows the keys is no choice of the user's.
    if (!record.freq && host.freq && *host.freq == group.freq.default_value()) host.freq.reset();
    diff_engine_settings(host, record, quick[k]);
  }
}

}  // namespace qlr::app
