/*
 * Builds a RunnerOptions from the struct's defaults in one pass over the arguments, left to right.
 * The MIDI switch is settled first because its value is optional; other options are split into
 * name and value, then checked in the branch for that name. The first bad argument ends the parse
 * with an error in place of the options, and when an option with a value is repeated the last one
 * counts.
 */
#include "framework/standalone/options.hpp"

#include <string_view>

#include "common/number_text.hpp"

namespace qlr::fw::standalone {

namespace {

// Names match exactly, case included: "JACK" gives nothing, which the caller turns into an error.
std::optional<BackendChoice> backend_by_name(std::string_view name) {
  if (name == "auto") return BackendChoice::Auto;
  if (name == "jack") return BackendChoice::Jack;
  if (name == "alsa") return BackendChoice::Alsa;
  if (name == "silent") return BackendChoice::Silent;
  return std::nullopt;
}

Error bad_value(std::string_view option, std::string_view value, std::string_view expected) {
  return fail("invalid value '" + std::string(value) + "' for " + std::string(option) + ": expected " +
              std::string(expected));
}

}  // namespace

Result<RunnerOptions> parse_runner_options(const std::vector<std::string>& args) {
  RunnerOptions options;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--") break;
    if (arg == "--connect-jack-midi-input") {
      options.connect_jack_midi_input = true;
      continue;
    }
    // The port must come in the same argument, since the bare switch above does not take the next
    // one. It starts after the first '=', so it may contain others.
    if (arg.starts_with("--connect-jack-midi-input=")) {
      options.connect_jack_midi_input = true;
      options.jack_midi_source = std::string(arg.substr(arg.find('=') + 1));
      continue;
    }
    if (!arg.starts_with("--")) return fail("unexpected argument '" + std::string(arg) + "'");

    // An option with a value: "--name value" or "--name=value".
    std::string_view name = arg;
    std::string value;
    if (const size_t eq = arg.find('='); eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = std::string(arg.substr(eq + 1));
    } else {
      // Tested before a value is asked for, so a mistyped last option is reported as unknown, not
      // as lacking a value. A new option needs its name here as well as a branch below, or only
      // its "=" form works.
      if (name != "--backend" && name != "--sample-rate" && name != "--period-size" &&
          name != "--output-device" && name != "--input-device" && name != "--dpi-scale") {
        return fail("unknown option '" + std::string(arg) + "'");
      }
      if (i + 1 >= args.size()) return fail(std::string(name) + " requires a value");
      value = args[++i];
    }

    if (name == "--backend") {
      const auto choice = backend_by_name(value);
      if (!choice) return bad_value(name, value, "auto, jack, alsa or silent");
      options.backend = *choice;
    } else if (name == "--sample-rate") {
      const auto rate = parse_integer<uint32_t>(value);
      if (!rate || *rate < 8000 || *rate > 384000)
        return bad_value(name, value, "a rate from 8000 to 384000");
      options.sample_rate = *rate;
    } else if (name == "--period-size") {
      const auto period = parse_integer<uint32_t>(value);
      if (!period || *period < 16 || *period > MAX_PERIOD_SIZE)
        return bad_value(name, value, "a period from 16 to 8192 frames");
      options.period_size = *period;
    } else if (name == "--output-device") {
      if (value.empty()) return bad_value(name, value, "a device name");
      options.output_device = value;
    } else if (name == "--input-device") {
      if (value.empty()) return bad_value(name, value, "a device name");
      options.input_device = value;
    } else if (name == "--dpi-scale") {
      const auto scale = parse_float<double>(value);
      // Negating the range refuses NaN too, for which both comparisons are false.
      if (!scale || !(*scale >= 0.25 && *scale <= 8.0))
        return bad_value(name, value, "a scale from 0.25 to 8");
      options.dpi_scale = *scale;
    } else {
      return fail("unknown option '" + std::string(name) + "'");
    }
  }
  return options;
}

}  // namespace qlr::fw::standalone
