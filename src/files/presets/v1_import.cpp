/*
 * Turns the JSON tree of an older preset into a QuilloraState plus reverb and MotusSnapshot
 * values, collecting warnings on the way. import_v1_preset reads and parses the bytes, then
 * import_v1_preset_value fills a default result section by section, with small readers that leave
 * a field alone when its key is missing or of the wrong type. Order matters: the quick oscillators
 * are read before the per-key sets that are copied from them, and non-finite numbers are replaced
 * last. One V1WavetableContext serves the whole import, so a wavetable loaded once is reused by
 * later references to it.
 */
#include "files/presets/v1_import.hpp"

#include <cmath>

#include "common/lower_case.hpp"
#include "common/number_text.hpp"
#include "common/numeric.hpp"
#include "common/path_text.hpp"
#include "files/folders.hpp"
#include "files/presets/v1_modulation.hpp"
#include "files/wav_import.hpp"
#include "json/json.hpp"
#include "state/preset_content.hpp"
#include "state/records_json.hpp"

namespace qlr::files {

namespace fs = std::filesystem;
using json::Value;

namespace {

// ---- Value reading: a wrong JSON type leaves the target as it is ----

const Value* member(const Value* v, std::string_view key) { return v ? v->find(key) : nullptr; }

// Accepts a null parent and returns null for a value that is not an object, so lookups can be
// nested, as in object_member(object_member(&root, "lfoSetData"), "LFOs"), with a single check at
// the end.
const Value* object_member(const Value* v, std::string_view key) {
  const Value* m = member(v, key);
  return m && m->is_object() ? m : nullptr;
}

std::optional<double> number_at(const Value& v, std::string_view key) {
  const Value* m = v.find(key);
  if (!m || !m->is_number()) return std::nullopt;
  return m->as_double();
}

// A plain non-negative integer literal; 2.0, 1e3 and negative numbers are not one.
std::optional<std::uint64_t> uint_at(const Value& v, std::string_view key) {
  const Value* m = v.find(key);
  if (!m || m->kind() != Value::Kind::UInt) return std::nullopt;
  return m->as_uint();
}

std::optional<bool> bool_at(const Value& v, std::string_view key) {
  const Value* m = v.find(key);
  if (!m || !m->is_bool()) return std::nullopt;
  return m->as_bool();
}

void read_f32(const Value& v, std::string_view key, float& out) {
  if (const auto n = number_at(v, key)) out = nearest_f32(*n);
}

void read_bool(const Value& v, std::string_view key, bool& out) {
  if (const auto b = bool_at(v, key)) out = *b;
}

// Saturating matters here because a plain cast of a double that the integer type cannot hold is
// undefined behaviour in C++.
std::int64_t to_i64(double d) { return saturating_cast<std::int64_t>(d); }
std::int32_t to_i32(double d) { return saturating_cast<std::int32_t>(d); }

// Builds keys such as "osc_3" from "osc_" and 3. The caller picks the base: oscillators, LFOs and
// envelopes count from 1, frequency lists and audio modulation keys from 0.
std::string numbered(std::string_view prefix, std::size_t n) {
  std::string key(prefix);
  append_integer(key, n);
  return key;
}

// The floating remainder by 1, moved into 0..1 when negative.
float wrap_unit(float x) {
  // std::fmod keeps the sign of x, so -0.25 stays -0.25 and needs the added 1 to become 0.75,
  // while 1.25 gives 0.25 directly.
  float r = std::fmod(x, 1.0f);
  if (r < 0.0f) r += 1.0f;
  return r;
}

// Keeps a ratio term in 1..UINT32_MAX: zero and negative numbers become 1, so the ratio cannot get
// a zero denominator.
std::uint32_t ratio_term(double d) {
  const std::int64_t n = to_i64(d);
  if (n < 2) return 1;
  return n > std::int64_t{UINT32_MAX} ? UINT32_MAX : static_cast<std::uint32_t>(n);
}

// Folds two per-channel phases in degrees into one phase with a channel target. A left value other
// than zero wins, and the target covers both channels only when the right value is equal: 90 and
// 90 give 0.25 on both, while 90 and 45 give 0.25 on the left and drop the 45. With both zero or
// missing, phase and target stay untouched.
void read_v1_phase(OscConfig& osc, const Value& v) {
  const auto left = number_at(v, "phaseL");
  const auto right = number_at(v, "phaseR");
  if (left && *left != 0.0) {
    osc.phase = wrap_unit(nearest_f32(*left) / 360.0f);
    osc.phase_target = right && *right == *left ? ChannelTarget::kBoth : ChannelTarget::kLeft;
  } else if (right && *right != 0.0) {
    osc.phase = wrap_unit(nearest_f32(*right) / 360.0f);
    osc.phase_target = ChannelTarget::kRight;
  }
}

void read_v1_delays(OscConfig& osc, const Value& v) {
  const auto left = number_at(v, "delayL");
  const auto right = number_at(v, "delayR");
  const float offset = nearest_f32(number_at(v, "offset").value_or(0.0));
  // With neither delay key and no offset there is nothing to apply, so the delays and the link
  // flag already in osc, perhaps copied from the quick set, are kept exactly.
  if (!left && !right && offset == 0.0f) return;
  const float a = (left ? nearest_f32(*left) : osc.delay) + offset;
  const float b = (right ? nearest_f32(*right) : osc.delay_r) + offset;
  // Subtracting the nearest whole number leaves a delay from -0.5 to 0.5: a left delay of 0.5 with
  // an offset of 0.25 gives 0.75 - 1 = -0.25.
  osc.delay = a - std::round(a);
  osc.delay_r = b - std::round(b);
  // The comparison comes after the wrapping, so delays a whole unit apart, such as 0.25 and 1.25,
  // count as linked.
  osc.delay_linked = std::fabs(osc.delay - osc.delay_r) < 1e-9f;
}

// Returns the same basic wave numbers as v1_basic_wave_guess, plus 8 for noise. Square and saw
// trade places between the two numberings, so the value cannot be passed through.
std::uint32_t v1_wave_type(std::int64_t wave) {
  switch (wave) {
    case 1:
      return 2;  // square
    case 2:
      return 1;  // saw
    case 3:
      return 3;  // triangle
    case 4:
      return 8;  // noise
    default:
      return 0;  // sine
  }
}

// The follow mode, read after the followed oscillator and the ratio terms.
void read_v1_follow_mode(OscConfig& osc, double mode) {
  // A negative target means that no oscillator is followed, and then the stated mode is ignored.
  if (osc.follow.target < 0) {
    osc.follow.mode = FollowMode::kNone;
    return;
  }
  // The cast to unsigned sends negative modes to the default case with the other unknown ones.
  // That case forces the ratio to 1:1, which is why the ratio terms must be read earlier: read
  // later, they would overwrite it.
  switch (static_cast<std::uint64_t>(to_i64(mode))) {
    case 0:
      osc.follow.mode = FollowMode::kRatio;
      break;
    case 1:
      osc.follow.mode = FollowMode::kMath;
      break;
    case 2:
      osc.follow.mode = FollowMode::kBwe;
      break;
    default:
      osc.follow.mode = FollowMode::kRatio;
      osc.follow.ratio_num = 1;
      osc.follow.ratio_den = 1;
      break;
  }
}

// ---- The parts of the file ----

void read_v1_tuning(const Value& tuning, QuilloraState& state) {
  if (const auto f = number_at(tuning, "baseFreq")) state.base_freq = *f;
  // The remainder brings any integer into the 8-bit field, so 300 becomes 44.
  if (const auto n = uint_at(tuning, "baseNote")) state.base_note = static_cast<std::uint8_t>(*n % 256);
  const Value* lists = object_member(&tuning, "freq_lists");
  if (!lists) return;
  for (std::size_t n = 0; n < OSC_COUNT; ++n) {
    // These lists are numbered from 0, so "freq_osc_0" belongs to the first oscillator, which is
    // "osc_1" elsewhere in the file.
    const Value* list = lists->find(numbered("freq_osc_", n));
    if (!list || !list->is_array()) continue;
    const Value::Array& items = list->as_array();
    KeyTable& table = state.tuning[n];
    for (std::size_t k = 0; k < KEY_TABLE_SIZE; ++k) {
      // A short list, or an entry that is not a number, is filled by continuing from the two
      // entries before it, which may themselves have been filled this way. Entries 0 and 1 have no
      // such pair and keep their start values.
      if (k < items.size() && items[k].is_number()) {
        table[k] = items[k].as_double();
      } else if (k >= 2) {
        table[k] = key_table_continue(table[k - 2], table[k - 1]);
      }
    }
  }
}

// One oscillator object onto the start template, its wavetable reference resolved.
OscConfig read_v1_oscillator_with_wave(OscConfig osc, const Value& v, V1WavetableContext& waves,
                                       QuilloraState& state, std::vector<std::string>& warnings) {
  // The reference is handled after the plain fields because read_v1_oscillator also sets
  // wavetable_idx from "waveType"; a string in "wtFileUrl" then replaces that choice, either with
  // a custom slot or with a guessed basic wave.
  read_v1_oscillator(osc, v);
  if (const Value* url = v.find("wtFileUrl"); url && url->is_string()) {
    const std::string& ref = url->as_string();
    const auto slot = resolve_v1_wavetable(waves, ref, state, warnings);
    osc.wavetable_idx = slot ? *slot : v1_basic_wave_guess(ref);
  }
  return osc;
}

void read_v1_keys(const Value* keys, V1WavetableContext& waves, QuilloraState& state,
                  std::vector<std::string>& warnings) {
  if (!keys || !keys->is_array()) return;
  for (const Value& element : keys->as_array()) {
    if (!element.is_object()) continue;
    const auto key = uint_at(element, "keyIndex");
    if (!key || *key > 127) continue;
    // Each key starts from a copy of the finished quick set, so an oscillator or a field that the
    // key does not mention sounds as it does in the quick set. A key object without oscillators is
    // still inserted, as a plain copy.
    OscSet set = state.quick;
    if (const Value* oscillators = object_member(&element, "oscillators")) {
      for (std::size_t n = 1; n <= OSC_COUNT; ++n) {
        const Value* osc = object_member(oscillators, numbered("osc_", n));
        if (osc) set[n - 1] = read_v1_oscillator_with_wave(set[n - 1], *osc, waves, state, warnings);
      }
    }
    custom_keys_insert(state.custom_keys, static_cast<std::uint8_t>(*key), set);
  }
}

void read_v1_lfo(const Value& v, LfoSnapshot& lfo) {
  read_bool(v, "powerState", lfo.on);
  if (const auto f = number_at(v, "frequency")) lfo.rate_hz = safe_clamp(nearest_f32(*f), 0.02f, 20.0f);
  // The table reorders the stored numbers: 1 becomes 3 and 3 becomes 1, while 0 and 2 stay. The
  // bound is tested before the lookup, so a large number cannot index past the table.
  if (const auto w = uint_at(v, "waveType")) {
    constexpr std::uint64_t kShapes[] = {0, 3, 2, 1};  // sine, square, saw, triangle
    lfo.shape = *w < 4 ? kShapes[*w] : 4;              // larger: sample and hold
  }
  read_bool(v, "sync", lfo.sync);
  // Both ratio terms end up in 1..32: 0 becomes 1 and 40 becomes 32.
  const auto term = [](std::uint64_t n) {
    const auto low = static_cast<std::uint32_t>(n);
    return low == 0 ? 1u : (low > 32u ? 32u : low);
  };
  if (const auto n = uint_at(v, "numerator")) lfo.num = term(*n);
  if (const auto d = uint_at(v, "denominator")) lfo.den = term(*d);
  if (const auto t = uint_at(v, "tempo")) lfo.note = *t < 2 ? *t : 2;
  // Unlike the oscillator phase, this one is already in whole turns, so it is wrapped without a
  // division by 360.
  if (const auto p = number_at(v, "phase")) lfo.phase = wrap_unit(nearest_f32(*p));
  read_bool(v, "retrigger", lfo.retrig);
}

void read_v1_filter(const Value& v, MotusSnapshot& motus, std::vector<std::string>& warnings) {
  // The switch and the kind are written even when their keys are missing, as off and 0; cutoff and
  // resonance keep their start values in that case.
  motus.filter_on = bool_at(v, "powerState").value_or(false);
  if (const auto c = number_at(v, "cutoff"))
    motus.filter_cutoff = safe_clamp(nearest_f32(*c), 20.0f, 20000.0f);
  if (const auto r = number_at(v, "resonance")) motus.filter_res = safe_clamp(nearest_f32(*r), 0.5f, 10.0f);
  const auto type = uint_at(v, "filterType");
  if (!type) {
    motus.filter_kind = 0;
  } else if (*type <= 2) {
    motus.filter_kind = *type;
  } else if (*type == 3) {
    motus.filter_kind = 5;  // notch
  } else {
    motus.filter_kind = 0;
    std::string w = "Filtro V1 di tipo ";
    append_integer(w, *type);
    w += " (allpass/none) senza equivalente — passa-basso";
    warnings.push_back(std::move(w));
  }
}

// An envelope's handles, a JSON text of its own; anything unusable leaves the envelope as it is.
void read_v1_envelope(const Value& v, EnvSnapshot& env) {
  const Value* text = v.find("handlesData");
  if (!text || !text->is_string()) return;
  const auto parsed = json::parse_json_value_text(text->as_string());
  if (!parsed) return;
  const Value* handles = parsed->find("handles");
  if (!handles || !handles->is_array() || handles->as_array().size() < 4) return;
  double x[4];
  double y[4];
  // All four points are checked before env is written, so an unusable point cannot leave a
  // half-changed envelope. A point without a numeric x or y counts as 0 there.
  for (std::size_t i = 0; i < 4; ++i) {
    const Value& point = handles->as_array()[i];
    if (!point.is_object()) return;
    x[i] = number_at(point, "x").value_or(0.0);
    y[i] = number_at(point, "y").value_or(0.0);
  }
  // A stage lasts as long as the horizontal distance between two neighbouring handles, at 4000 ms
  // per unit. Handles at x = 0, 0.01, 0.05 and 0.1 give attack 40 ms, decay 160 ms and release 200
  // ms; handles that coincide or run backwards give the minimum of 0.5 ms.
  const auto time = [](double from, double to) {
    return nearest_f32(safe_clamp((to - from) * 4000.0, 0.5, 15000.0));
  };
  env.attack_ms = time(x[0], x[1]);
  env.decay_ms = time(x[1], x[2]);
  env.release_ms = time(x[2], x[3]);
  // The third handle ends the decay, so its height is the sustain level.
  env.sustain = nearest_f32(safe_clamp(y[2], 0.0, 1.0));
}

void read_v1_reverb(const Value& v, ReverbSnapshot& reverb) {
  const auto level = [&](std::string_view key, float& out) {
    if (const auto n = number_at(v, key)) out = safe_clamp(nearest_f32(*n), 0.0f, 1.0f);
  };
  level("size", reverb.size);
  level("damping", reverb.damp);
  level("width", reverb.width);
  level("dryWet", reverb.mix);
  // The switch follows from the mix, not from a key of its own. A reverb object without "dryWet"
  // keeps the start mix of 0.25 and so turns the reverb on, while a preset with no reverb object
  // leaves it off.
  reverb.on = reverb.mix > 0.001f;
}

// The call order sets the priority, because insert_route keeps the first route of a pair and fills
// free rows in turn: quick oscillators come first, then per-key ones, the filter and the LFOs. One
// V1ModulationImport serves them all, so its per-key notice appears once at most.
void translate_v1_modulation(const Value& root, QuilloraState& state, std::vector<std::string>& warnings) {
  V1ModulationImport mod{state, warnings};
  if (const Value* quick = object_member(object_member(&root, "oscSet_quick"), "oscillators")) {
    mod.oscillators(*quick, false);
  }
  if (const Value* keys = member(object_member(&root, "keysData"), "keys"); keys && keys->is_array()) {
    for (const Value& element : keys->as_array()) {
      if (const Value* oscillators = object_member(&element, "oscillators"))
        mod.oscillators(*oscillators, true);
    }
  }
  if (const Value* filter = object_member(&root, "filterData")) mod.filter(*filter);
  if (const Value* lfos = object_member(object_member(&root, "lfoSetData"), "LFOs")) {
    for (std::size_t n = 1; n <= LFO_COUNT; ++n) {
      if (const Value* lfo = object_member(lfos, numbered("LFO_", n))) mod.lfo(*lfo, n);
    }
  }
}

// A translated number that is not finite (an overflowing key table, a huge gain) takes its field's
// default, as in a current preset, so the sound still loads and can be saved again.
void restore_non_finite(ImportedV1Preset& p) {
  for (const std::string_view field : restore_non_finite_fields(p.state)) {
    p.range_notes.push_back(out_of_range_note("engine", field));
  }
  // The reverb and MotusSnapshot values travel through a temporary HostSnapshot because the repair
  // works on that type; they are copied back afterwards, or the repaired values would be lost.
  HostSnapshot host;
  host.motus = p.motus;
  host.reverb = p.reverb;
  for (const std::string_view field : restore_non_finite_fields(host)) {
    p.range_notes.push_back(out_of_range_note("host", field));
  }
  p.motus = *host.motus;
  p.reverb = *host.reverb;
}

}  // namespace

ReverbSnapshot v1_reverb_start() {
  ReverbSnapshot r;
  r.size = 0.5f;
  r.damp = 0.3f;
  r.width = 0.7f;
  r.mix = 0.25f;
  r.predelay_ms = 0.0f;
  r.movement = 0.0f;
  r.lowcut_hz = 20.0f;
  // Stays off unless the preset has a reverb object, since read_v1_reverb then derives the switch
  // from the mix.
  r.on = false;
  r.pre_visuals = true;
  return r;
}

// Oscillators start disabled, so one whose object has no boolean "powerState" stays silent. The
// follow target of -1 is what read_v1_follow_mode takes as "follows nothing", and the FollowConfig
// initialiser is positional, so it depends on the member order of that type.
OscConfig v1_oscillator_start() {
  OscConfig osc;
  osc.enabled = false;
  osc.gain = 0.5f;
  osc.pan = 0.0f;
  osc.phase = 0.0f;
  osc.phase_target = ChannelTarget::kLeft;
  osc.delay = 0.0f;
  osc.delay_r = 0.0f;
  osc.delay_linked = true;
  osc.wavetable_idx = 0;
  osc.octave = 0;
  osc.fine_tuning = 0.0f;
  osc.pitch_offset = 0.0f;
  osc.follow = FollowConfig{FollowMode::kNone, -1, MathOp::kAdd, 0.0, 1, 1, 0.0f};
  osc.cymatics_source = CymaticsSource::kMix;
  osc.frequency_override.reset();
  osc.fixed = false;
  osc.unison_voices = 1;
  osc.unison_detune = 12.0f;
  osc.unison_spread = 0.7f;
  osc.wt_pos = 0.0f;
  osc.osc_mod_mode = {1, 1, 1, 1};
  osc.osc_mod_amount = {0.0f, 0.0f, 0.0f, 0.0f};
  osc.osc_mod_bypass = false;
  osc.env_src = 0;
  return osc;
}

void read_v1_oscillator(OscConfig& osc, const Value& v) {
  if (!v.is_object()) return;
  // Decibels become a linear factor: 0 gives 1, -20 gives 0.1. A huge value can overflow to
  // infinity, which restore_non_finite replaces at the end of the import.
  if (const auto g = number_at(v, "gainDb")) osc.gain = std::pow(10.0f, nearest_f32(*g) / 20.0f);
  read_f32(v, "pan", osc.pan);
  read_f32(v, "fineTuning", osc.fine_tuning);
  if (const auto o = number_at(v, "octaveShift")) osc.octave = to_i32(*o);
  read_f32(v, "wtPos", osc.wt_pos);
  read_bool(v, "powerState", osc.enabled);
  // The phase keys count only when "fftState" is true; otherwise the phase already in osc stays.
  if (bool_at(v, "fftState").value_or(false)) read_v1_phase(osc, v);
  read_v1_delays(osc, v);
  if (const auto w = number_at(v, "waveType")) osc.wavetable_idx = v1_wave_type(to_i64(*w));
  for (std::size_t i = 0; i < OSC_COUNT; ++i) {
    if (const auto m = number_at(v, numbered("audioModMode_", i)))
      osc.osc_mod_mode[i] = to_i64(*m) > 0 ? 1 : 0;
    if (const auto a = number_at(v, numbered("audioModAmount_", i))) {
      osc.osc_mod_amount[i] = safe_clamp(nearest_f32(*a), -1.0f, 1.0f);
    }
  }
  // Zero or a negative frequency means no override, so whatever osc already holds is left alone.
  if (const auto f = number_at(v, "frequency"); f && *f > 0.0) osc.frequency_override = *f;
  // Target and ratio terms must precede the mode, which tests the target and may reset the ratio.
  // Without "followMode" the mode stays as it was, even when a target is given.
  if (const auto t = number_at(v, "oscToFollow")) osc.follow.target = to_i32(*t);
  if (const auto n = number_at(v, "numerator")) osc.follow.ratio_num = ratio_term(*n);
  if (const auto d = number_at(v, "denominator")) osc.follow.ratio_den = ratio_term(*d);
  if (const auto mode = number_at(v, "followMode")) read_v1_follow_mode(osc, *mode);
  if (const auto op = number_at(v, "mathOperation")) {
    const std::int64_t k = to_i64(*op);
    // Only 0 to 3 are cast to the enum; other numbers become kAdd, so no value outside that range
    // is stored.
    osc.follow.math_op = k >= 0 && k <= 3 ? static_cast<MathOp>(k) : MathOp::kAdd;
  }
  if (const auto c = number_at(v, "mathValue")) osc.follow.math_constant = *c;
  read_f32(v, "bweOffset", osc.follow.bwe_delta_hz);
}

// Searches the whole reference, folders included, without regard to case. The first match in the
// order saw, square or pulse, triangle decides, so "Pulse/Saw 01.wav" gives 1.
std::uint32_t v1_basic_wave_guess(std::string_view ref) {
  const std::string lower = to_lower(ref);
  if (lower.find("saw") != std::string::npos) return 1;
  if (lower.find("square") != std::string::npos || lower.find("pulse") != std::string::npos) return 2;
  if (lower.find("tri") != std::string::npos) return 3;
  return 0;
}

std::optional<std::uint32_t> resolve_v1_wavetable(V1WavetableContext& context, std::string_view ref,
                                                  QuilloraState& state, std::vector<std::string>& warnings) {
  if (ref.empty()) return std::nullopt;
  // Only successful loads are remembered. A reference that failed is tried again, and warned about
  // again, for each oscillator that uses it.
  if (const auto known = context.slots.find(ref); known != context.slots.end()) return known->second;
  const std::string head = "Wavetable V1 \"" + std::string(ref) + "\"";
  if (context.next_slot > CUSTOM_WAVE_FIRST_KIND + CUSTOM_WAVE_COUNT - 1) {
    warnings.push_back(head + ": slot esauriti, uso forma base");
    return std::nullopt;
  }
  const std::string not_found =
      head + " non trovata nella libreria Orvendel/Wavetables — uso una forma base simile";
  const auto file = find_wavetable_file(ref, context.wavetables);
  if (!file) {
    warnings.push_back(not_found);
    return std::nullopt;
  }
  auto samples = import_wav_wavetable(*file);
  if (!samples) {
    warnings.push_back(head + ": " + samples.error());
    warnings.push_back(not_found);
    return std::nullopt;
  }
  // The slot is taken only after the samples have loaded, so a failed file uses none up.
  // Subtracting the first custom kind turns the slot into an index into the state's arrays.
  const std::uint32_t slot = context.next_slot++;
  const std::size_t i = slot - CUSTOM_WAVE_FIRST_KIND;
  // References written on another system may use backslashes between folders.
  std::string forward(ref);
  for (char& c : forward) {
    if (c == '\\') c = '/';
  }
  std::string name = file_stem_text(fs::path(forward));
  state.custom_wavetables[i] = std::move(samples).value();
  state.custom_wavetable_names[i] = name.empty() ? std::string(ref) : std::move(name);
  // The path keeps the reference as written, backslashes included; only the display name comes
  // from the converted copy.
  state.custom_wavetable_paths[i] = std::string(ref);
  context.slots.emplace(std::string(ref), slot);
  return slot;
}

Result<ImportedV1Preset> import_v1_preset_value(const Value& root) {
  const Value* quick = object_member(&root, "oscSet_quick");
  const Value* oscillators = member(quick, "oscillators");
  // The oscillator block is the one section that an import requires; the sections below are
  // skipped when they are missing.
  if (!oscillators) return fail(std::string(kV1MissingOscillatorsError));

  ImportedV1Preset out;
  out.state = quillora_state_default();
  out.reverb = v1_reverb_start();
  out.motus = MotusSnapshot{};
  V1WavetableContext waves;
  waves.wavetables = wavetables_dir();

  if (const Value* tuning = object_member(&root, "tuningData")) read_v1_tuning(*tuning, out.state);
  if (const Value* settings = object_member(&root, "settingsData")) out.fixed = bool_at(*settings, "fixed");

  for (std::size_t n = 1; n <= OSC_COUNT; ++n) {
    // An oscillator absent from the file keeps the one in the default state, not the start
    // template, which is used only where there is an object to read.
    const Value* osc = object_member(oscillators, numbered("osc_", n));
    if (osc) {
      out.state.quick[n - 1] =
          read_v1_oscillator_with_wave(v1_oscillator_start(), *osc, waves, out.state, out.warnings);
    }
  }
  // Must follow the loop above, because every custom key copies out.state.quick.
  read_v1_keys(member(object_member(&root, "keysData"), "keys"), waves, out.state, out.warnings);

  if (const Value* lfos = object_member(object_member(&root, "lfoSetData"), "LFOs")) {
    for (std::size_t n = 1; n <= LFO_COUNT; ++n) {
      if (const Value* lfo = object_member(lfos, numbered("LFO_", n)))
        read_v1_lfo(*lfo, out.motus.lfo[n - 1]);
    }
  }
  if (const Value* filter = object_member(&root, "filterData"))
    read_v1_filter(*filter, out.motus, out.warnings);
  if (const Value* envs = object_member(object_member(&root, "envelopeSetData"), "envelopes")) {
    // env[0] is left at its default: "envelope_1" goes to env[1]. This agrees with v1_mod_source,
    // where envelope index 0 means ENV 2.
    for (std::size_t n = 1; n < ENV_COUNT; ++n) {
      if (const Value* env = object_member(envs, numbered("envelope_", n)))
        read_v1_envelope(*env, out.motus.env[n]);
    }
  }
  translate_v1_modulation(root, out.state, out.warnings);
  if (const Value* reverb = object_member(&root, "reverbData")) read_v1_reverb(*reverb, out.reverb);

  // Runs after every section has been read, so that it sees all translated numbers.
  restore_non_finite(out);
  return out;
}

Result<ImportedV1Preset> import_v1_preset(const fs::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return std::move(bytes).take_error();
  auto root = json::parse_json_value_text(*bytes);
  if (!root) return std::move(root).take_error();
  return import_v1_preset_value(*root);
}

}  // namespace qlr::files
