#pragma once
// The standalone runner's command line.
//
//   --backend <auto|jack|alsa|silent>   audio back-end; auto tries JACK, then ALSA, then silent
//   --sample-rate <Hz>                  wanted rate (JACK always runs at its server's rate)
//   --period-size <frames>              wanted period (JACK always uses its server's period)
//   --output-device <name>              ALSA output device ("default" when not given)
//   --input-device <name>               accepted for the saved settings; the synthesizer takes no input
//   --connect-jack-midi-input[=<port>]  connect the JACK MIDI input to every physical MIDI source, or
//                                       to the named port
//   --dpi-scale <x>                     the editor's scale
//
// Every option with a value also takes the "--name=value" form. "--" ends the options; what follows
// it is left alone.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace qlr::fw::standalone {

enum class BackendChoice : uint8_t { Auto, Jack, Alsa, Silent };

inline constexpr uint32_t DEFAULT_SAMPLE_RATE = 48000;
inline constexpr uint32_t DEFAULT_PERIOD_SIZE = 512;
inline constexpr uint32_t MAX_PERIOD_SIZE = 8192;

struct RunnerOptions {
  BackendChoice backend = BackendChoice::Auto;
  uint32_t sample_rate = DEFAULT_SAMPLE_RATE;
  uint32_t period_size = DEFAULT_PERIOD_SIZE;
  std::optional<std::string> output_device;
  std::optional<std::string> input_device;
  bool connect_jack_midi_input = false;
  std::optional<std::string> jack_midi_source;  ///< the port given to --connect-jack-midi-input=
  std::optional<double> dpi_scale;

  bool operator==(const RunnerOptions&) const = default;
};

/// Reads the runner's options from the argument list (program path first). Fails with a text that
/// names the offending argument.
Result<RunnerOptions> parse_runner_options(const std::vector<std::string>& args);

}  // namespace qlr::fw::standalone
