/*
 * Builds the state a new editor starts with and lets environment variables override its opening
 * settings. gui_state_new loads the preferences, may replace their MIDI input name, and hands them
 * with the process environment to gui_state_from, which fills the state and then runs the switch
 * table over it. Number switches go through strict whole-text readers that return nothing on
 * malformed text, and the table entry decides whether that stays empty or becomes 0. The
 * environment is reached only through the lookup function, so gui_state_from also works on a
 * substitute one.
 */
#include "gui/state/gui_state.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <string>

#include "common/ascii.hpp"
#include "common/utf8.hpp"
#include "core/live_midi_input.hpp"
#include "files/folders.hpp"
#include "framework/editor/ui_settings.hpp"
#include "framework/log/log.hpp"
#include "packages/sync.hpp"

namespace qlr {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

/// Whether the text (after its optional sign) is one of the float grammar's words or a decimal
/// number with an optional exponent.
bool matches_float_grammar(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const std::string_view body = text.substr(i);
  // The words are compared after the sign and as a whole, so "-INF" passes and "info" does not.
  for (std::string_view word : {"inf", "infinity", "nan"})
    if (ascii_iequals(body, word)) return true;
  std::size_t digits = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    if (is_digit(text[i])) {
      ++digits;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  // At least one digit is required on either side of the point: "5." and ".5" pass, while an empty
  // text, "+" and "." fail here.
  if (digits == 0) return false;
  if (i == text.size()) return true;
  if (text[i] != 'e' && text[i] != 'E') return false;
  ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t exponent_digits = 0;
  for (; i < text.size() && is_digit(text[i]); ++i) ++exponent_digits;
  return exponent_digits > 0 && i == text.size();
}

/// For a number the reader found out of range: whether it is too large (rather than too small),
/// from the decimal position of its first non-zero digit and its exponent.
bool out_of_range_is_large(std::string_view text) {
  // Relies on the grammar check having passed: an "e" is then followed by at least one digit, so
  // the front() calls below have a character to read.
  const std::size_t e = text.find_first_of("eE");
  const std::string_view mantissa = text.substr(0, e);
  long long exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view digits = text.substr(e + 1);
    const bool negative = digits.front() == '-';
    if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
    // The exponent saturates at 1,000,000,000, which keeps the multiplication by ten from
    // overflowing however many digits are given.
    for (char c : digits) exponent = std::min<long long>(exponent * 10 + (c - '0'), 1'000'000'000);
    if (negative) exponent = -exponent;
  }
  const std::size_t point = mantissa.find('.');
  const long long integer_digits =
      static_cast<long long>(point == std::string_view::npos ? mantissa.size() : point);
  long long first = 0;  // position of the first non-zero digit among the digits
  for (char c : mantissa) {
    if (c == '.') continue;
    if (c != '0') break;
    ++first;
  }
  // The sum places the leading non-zero digit relative to the decimal point. "1e400" gives 1 - 0 +
  // 400 = 401, too large; "0.001e-400" gives 1 - 3 - 400 = -402, too small.
  return integer_digits - first + exponent > 0;
}

/// Reads a text that matches the grammar to the nearest value of F. The reader takes no "+"; a value
/// beyond the type's range becomes an infinity, one below its smallest step a zero, of the text's sign.
template <typename F>
std::optional<F> read_float(std::string_view text) {
  if (!matches_float_grammar(text)) return std::nullopt;
  const bool negative = !text.empty() && text.front() == '-';
  // The grammar allows a single sign, so the reader sees an unsigned text and the minus is put
  // back at the end, also on zero and infinity.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  F value{};
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  if (r.ec == std::errc::result_out_of_range) {
    // from_chars leaves the value unchanged when out of range and does not tell overflow from
    // underflow, so the text itself decides.
    value = out_of_range_is_large(text) ? std::numeric_limits<F>::infinity() : F(0);
  } else if (r.ec != std::errc{} || r.ptr != text.data() + text.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

/// A start-up switch: its variable and what its value (when set) does to the state.
struct SwitchRule {
  std::string_view name;
  // A plain function pointer, so entries must be lambdas without captures. The view is valid only
  // during the call; an entry that keeps the text has to copy it.
  void (*apply)(GuiState& state, std::string_view value);
};

// Entries run in table order. Those that ignore their value act on mere presence, so even "0" or
// an empty value turns them on.
constexpr SwitchRule kSwitches[] = {
    {"QLR2_NEXUS_DEMO",
     [](GuiState& s, std::string_view) {
       s.nexus_demo = true;
       apply_nexus_demo_links(s.working_osc);
     }},
    {"QLR2_RECORD", [](GuiState& s, std::string_view v) { s.auto_record_secs = parse_switch_f32(v); }},
    {"QLR2_SNAPSHOT", [](GuiState& s, std::string_view v) { s.auto_snapshot_at = parse_switch_f64(v); }},
    {"QLR2_VIEW", [](GuiState& s, std::string_view v) { s.lissajous_view = v == "liss"; }},
    {"QLR2_TAB",
     [](GuiState& s, std::string_view v) {
       s.options_open = v == "opzioni";
       s.save_window_open = v == "salva";
       constexpr std::string_view kTabs[] = {"lib", "mod", "fx", "tab"};
       // Page numbers start at 1 here: "lib" gives 1 and "tab" gives 4. Any other word leaves the
       // page as it was.
       for (std::uint8_t i = 0; i < 4; ++i)
         if (v == kTabs[i]) s.codex_tab = static_cast<std::uint8_t>(i + 1);
     }},
    {"QLR2_TOUR",
     [](GuiState& s, std::string_view v) {
       s.tour_state = 0;
       // Unreadable text starts the tour at step 0, and so does "300", which does not fit a u8;
       // "9" is readable and is capped to 4.
       const std::uint8_t step = parse_switch_u8(v).value_or(0);
       s.tour_step = step < 4 ? step : 4;
       s.tour_elapsed = 0.0;
       s.tour_last_time = 0.0;
     }},
    {"QLR2_DRAWER", [](GuiState& s, std::string_view v) { s.start_drawers = drawer_word_bit(v); }},
    {"QLR2_QWERTY", [](GuiState& s, std::string_view) { s.qwerty_play = true; }},
    {"QLR2_COMPACT", [](GuiState& s, std::string_view) { s.compact_mode = true; }},
    {"QLR2_MODTAB", [](GuiState& s, std::string_view v) { s.mod_page = parse_switch_u8(v).value_or(0); }},
};

}  // namespace

std::optional<float> parse_switch_f32(std::string_view text) { return read_float<float>(text); }
std::optional<double> parse_switch_f64(std::string_view text) { return read_float<double>(text); }

std::optional<std::uint8_t> parse_switch_u8(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Checking after each digit keeps the value at 2559 or less before it is rejected, so a long
    // text cannot wrap around into range. Leading zeros are fine: "007" gives 7.
    if (value > 255) return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

DrawerFlags drawer_word_bit(std::string_view word) {
  struct Word {
    std::string_view text;
    DrawerFlags bit;
  };
  // Matching is exact and yields a single bit, so a list such as "osc,mix" gives 0. Two words
  // share bit 2048, and the values jump from 16 to 256.
  constexpr Word kWords[] = {{"osc", 1},      {"tuning", 2},  {"mix", 4},      {"phase", 8},
                             {"modosc", 16},  {"filter", 256}, {"chorus", 512}, {"reverb", 1024},
                             {"delay", 2048}, {"delay-clean", 2048}, {"tone", 4096}, {"viva", 8192}};
  for (const Word& w : kWords)
    if (w.text == word) return w.bit;
  return 0;
}

void apply_nexus_demo_links(OscSet& oscs) {
  // Indices and targets count from 0, so this is oscillator 2 with oscillator 1 as its target. The
  // whole follow setting is replaced; the rest of the oscillator is untouched.
  oscs[1].follow = FollowConfig{.mode = FollowMode::kRatio,
                                .target = 0,
                                .math_op = MathOp::kAdd,
                                .math_constant = 0.0,
                                .ratio_num = 3,
                                .ratio_den = 2,
                                .bwe_delta_hz = 0.0f};
  oscs[3].follow = FollowConfig{.mode = FollowMode::kBwe,
                                .target = 1,
                                .math_op = MathOp::kAdd,
                                .math_constant = 0.0,
                                .ratio_num = 1,
                                .ratio_den = 1,
                                .bwe_delta_hz = 7.83f};
}

std::optional<std::string> process_env(std::string_view name) {
  // getenv needs a terminated string, which a view does not promise, hence the temporary copy. A
  // variable set to nothing comes back as an empty string, distinct from an absent one.
  const char* value = std::getenv(std::string(name).c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

void read_startup_switches(GuiState& state, const EnvLookup& env) {
  for (const SwitchRule& rule : kSwitches) {
    const std::optional<std::string> value = env(rule.name);
    if (value && is_valid_utf8(*value)) rule.apply(state, *value);
  }
}

GuiState gui_state_from(const EnvLookup& env, files::Prefs prefs) {
  GuiState state;
  state.patch = quillora_state_default();
  state.prefs = std::move(prefs);
  // Copied from the state because the parameter has just been moved from. Both copies start equal,
  // so a later save sees only what this editor changed.
  state.prefs_on_file = state.prefs;
  read_startup_switches(state, env);
  return state;
}

GuiState gui_state_new() {
  packages::start_package_sync();
  files::Prefs prefs = files::load_prefs();
  set_frame_divisor(prefs.render_half_rate ? 2 : 1);
  // The name goes in before the state is built, so it lands in both preference copies and does not
  // count as an edit to be saved.
  if (const core::LiveMidiSetup* setup = core::live_midi_setup(); setup && setup->cli_midi_input) {
    if (std::optional<std::string> name = setup->cli_midi_input()) prefs.midi_input = std::move(*name);
  }
  GuiState state = gui_state_from(process_env, std::move(prefs));
  if (std::optional<std::string> problem = files::data_folder_problem()) {
    // Said once in the log for the process, and on the status line of each editor.
    static std::atomic<bool> warned{false};
    // The exchange returns false to exactly one caller, even if several editors are created at
    // once; the status text below is set for each of them.
    if (!warned.exchange(true)) {
      fw::log::warn("quillora_v2::files",
                    "no data folder: " + *problem + "; settings and presets cannot be saved");
    }
    state.status_text = std::string(files::kNoDataFolderText);
  }
  return state;
}

}  // namespace qlr
