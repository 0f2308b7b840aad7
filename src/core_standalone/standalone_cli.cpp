/*
 * Turns the program's arguments into the runner's and works out an editor scale that fits the
 * screen. prepare_standalone_args pulls the MIDI option out, puts its name into a mutex-guarded
 * slot, then passes the other arguments on or, for a bare command line, builds a list from the
 * preferences, and last adds a missing scale. initial_midi_input_name reads the slot later, so the
 * arguments must be prepared before a port is chosen.
 */
#include "core_standalone/standalone_cli.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string_view>

#include "common/number_text.hpp"
#include "core/standalone_mode.hpp"
#include "framework/log/log.hpp"

namespace qlr::core {

namespace {

constexpr std::string_view MIDI_INPUT = "--midi-input";
constexpr std::string_view JACK_MIDI_CONNECT = "--connect-jack-midi-input";
constexpr std::string_view DPI_SCALE = "--dpi-scale";
constexpr float EDITOR_WIDTH = 1180.0f;
constexpr float EDITOR_HEIGHT = 760.0f;
constexpr char LOG_TARGET[] = "quillora_v2::standalone";

std::mutex g_slot_mutex;
// Unset means the command line made no choice and the preference applies; a stored empty string is
// a choice too and overrides the preference.
std::optional<std::string> g_cli_midi_input;

// The character after the name has to be '=', so "--dpi-scale=2" matches and "--dpi-scaled" does
// not.
bool is_option(std::string_view arg, std::string_view option) {
  return arg == option ||
         (arg.starts_with(option) && arg.size() > option.size() && arg[option.size()] == '=');
}

}  // namespace

InfoRequest info_request(const std::vector<std::string>& args) {
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--") break;
    if (arg == "-h" || arg == "--help") return InfoRequest::Usage;
    if (arg == "--version") return InfoRequest::Version;
  }
  return InfoRequest::None;
}

std::string usage_text() {
  return "Usage: quillora_v2_standalone [options]\n"
         "\n"
         "  --backend auto|jack|alsa|silent   the audio back-end (default: auto: JACK when a JACK server\n"
         "                                    is running, else ALSA, else silent)\n"
         "  --sample-rate N, --period-size N  the device's rate and period\n"
         "  --output-device NAME              the ALSA output device (default \"default\")\n"
         "  --connect-jack-midi-input[=PORT]  connect the JACK MIDI input\n"
         "  --dpi-scale X                     the editor's scale (added from the display's metrics\n"
         "                                    when absent)\n"
         "  --midi-input NAME                 the live MIDI input port, by name\n"
         "  -h, --help                        print this text and exit\n"
         "  --version                         print the version and exit\n"
         "\n"
         "Options that take a value also accept --option=value. A command-line error ends the program\n"
         "with status 2. Without arguments, the audio settings saved in the preferences are used.\n";
}

Result<MidiInputArg> extract_midi_input_arg(const std::vector<std::string>& args) {
  MidiInputArg out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // The "--" itself goes along with everything behind it, so a later "--midi-input" reaches the
    // runner untouched.
    if (arg == "--") {
      out.args.insert(out.args.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      break;
    }
    if (arg == MIDI_INPUT) {
      // A next word that starts with "--" counts as a forgotten name, while one with a single dash
      // is taken as the name. A name that starts with "--" needs the "=" form.
      if (i + 1 >= args.size() || std::string_view(args[i + 1]).starts_with("--"))
        return fail(MIDI_INPUT_NEEDS_NAME);
      if (out.name) return fail(MIDI_INPUT_TWICE);
      out.name = args[++i];
      continue;
    }
    if (arg.starts_with("--midi-input=")) {
      if (out.name) return fail(MIDI_INPUT_TWICE);
      // Skips the 12 characters of the option and the '='. With nothing behind the '=' the name is
      // empty but still counts as given, so a second one fails.
      out.name = std::string(arg.substr(MIDI_INPUT.size() + 1));
      continue;
    }
    out.args.emplace_back(arg);
  }
  return out;
}

bool has_jack_midi_connect_arg(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(),
                     [](const std::string& a) { return is_option(a, JACK_MIDI_CONNECT); });
}

void set_cli_midi_input(std::optional<std::string> name) {
  std::lock_guard lock(g_slot_mutex);
  // A missing name leaves the slot open for a later call; a second name is dropped.
  if (name && !g_cli_midi_input) g_cli_midi_input = std::move(name);
  set_standalone_mode();
}

std::optional<std::string> cli_midi_input() {
  std::lock_guard lock(g_slot_mutex);
  return g_cli_midi_input;
}

std::string initial_midi_input_name(const files::Prefs& prefs) {
  return cli_midi_input().value_or(prefs.midi_input);
}

void reset_cli_midi_input_for_tests() {
  std::lock_guard lock(g_slot_mutex);
  g_cli_midi_input.reset();
}

std::optional<float> dpi_scale_for(const ScreenMetrics& m) {
  const int32_t width = m.work_width - m.frame_width;
  const int32_t height = m.work_height - m.frame_height;
  // The negated comparison also rejects a NaN dpi.
  if (width <= 0 || height <= 0 || !(m.dpi > 0.0f)) return std::nullopt;
  // For 144 dpi and a 1920 × 1040 area without a frame the candidates are 1.5, 1.627 and 1.368;
  // the smallest wins and is floored to 27 / 20 = 1.35.
  float s = std::min(m.dpi / 96.0f, std::min(static_cast<float>(width) / EDITOR_WIDTH,
                                             static_cast<float>(height) / EDITOR_HEIGHT));
  s = std::floor(s * 20.0f) / 20.0f;
  // The lower bound beats the fit: a 500 pixel wide area gives 0.4, yet the result is 0.5.
  return std::min(std::max(s, 0.5f), 4.0f);
}

// Needs a scale of zero or more, since a negative remainder would not give digits. Rounding
// absorbs float error: 1.15f lies just below 1.15, and truncating would print "1.14".
std::string dpi_scale_text(float scale) {
  const long hundredths = std::lround(static_cast<double>(scale) * 100.0);
  std::string text = integer_text(hundredths / 100);
  text += '.';
  text += static_cast<char>('0' + hundredths % 100 / 10);
  text += static_cast<char>('0' + hundredths % 10);
  return text;
}

Result<std::vector<std::string>> prepare_standalone_args(const std::vector<std::string>& args,
                                                         const CliSources& sources) {
  const bool jack_midi = has_jack_midi_connect_arg(args);
  auto extracted = extract_midi_input_arg(args);
  if (!extracted) return std::move(extracted).take_error();
  std::optional<std::string> name = std::move(extracted->name);
  // Connecting the runner's JACK MIDI input means: no live port, not even the preference's.
  if (!name && jack_midi) name = std::string();
  // Comes after the error return, so a rejected command line leaves the slot and the standalone
  // mark alone.
  set_cli_midi_input(std::move(name));

  std::vector<std::string> list;
  // Counts the original arguments, not the extracted ones: with "--midi-input X" alone the command
  // line is not bare, and the saved audio settings stay out.
  if (args.size() <= 1) {
    const files::Prefs prefs = sources.load_prefs();
    if (!args.empty()) list.push_back(args[0]);
    // A saved value the runner would refuse is the file's fault, not the user's command line: the
    // program starts without it.
    const auto add_saved = [&](const char* key, const char* option, std::string value) {
      if (sources.runner_refuses) {
        if (const auto objection = sources.runner_refuses(option, value)) {
          fw::log::warn(LOG_TARGET, std::string("preferences.json: the saved ") + key + " " + value +
                                        " is not used (" + *objection + ")");
          return;
        }
      }
      list.emplace_back(option);
      list.push_back(std::move(value));
    };
    if (prefs.audio_sample_rate != 0)
      add_saved("audio_sample_rate", "--sample-rate", integer_text(prefs.audio_sample_rate));
    if (prefs.audio_period != 0) add_saved("audio_period", "--period-size", integer_text(prefs.audio_period));
    if (!prefs.audio_output.empty()) add_saved("audio_output", "--output-device", prefs.audio_output);
    if (!prefs.audio_input.empty()) add_saved("audio_input", "--input-device", prefs.audio_input);
  } else {
    list = std::move(extracted->args);
  }

  const bool has_scale =
      std::any_of(list.begin(), list.end(), [](const std::string& a) { return is_option(a, DPI_SCALE); });
  if (!has_scale) {
    // Asked only when the option is absent; if nothing comes back, the list goes out without a
    // scale.
    if (const auto scale = sources.dpi_scale()) {
      list.emplace_back(DPI_SCALE);
      list.push_back(dpi_scale_text(*scale));
    }
  }
  return list;
}

}  // namespace qlr::core
