/*
 * Turns random draws over fixed recipe tables into a patch with its host settings, name and
 * sentence. A popup entry gives the mode, forge_roll supplies the thread's generator, and
 * forge_roll_with snapshots the current host settings and has forge_patch build the result over
 * them. The engine state, the host settings and the raised generation are handed over before the
 * editor's own fields change. forge_patch returns by value and advances the generator it is given,
 * so adding, removing or reordering a draw changes what a seed produces. Filters narrow the tables
 * before a pick, and an empty candidate list ends the program.
 */
#include "gui/canvas/forge.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "common/number_text.hpp"
#include "common/numeric.hpp"
#include "framework/editor/gui_context.hpp"
#include "gui/state/gui_state.hpp"
#include "gui/state/patch_record.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/font_families.hpp"
#include "params/host_snapshot_params.hpp"
#include "params/synth_params.hpp"
#include "visual/core/free_modes.hpp"
#include "workers/load_handover.hpp"

namespace qlr::canvas {

// The numbers are the X, Y and Z terms of the ratio. a is the denominator for both followers, so
// it must not be 0; c = 0 means a flat figure without a Z voice.
const std::array<WeaveRecipe, 10> weave_recipes{{
    {"the circle",
     "Unison at 90\u00b0 \u2014 the perfect circle; detune turns it into a slowly breathing ellipse.", 1, 1,
     0},
    {"the eight", "The octave \u2014 a figure-eight lying on its side; iconic and calm.", 1, 2, 0},
    {"the knot of the fifth",
     "The perfect fifth woven in light \u2014 three lobes against two, endlessly elegant.", 2, 3, 0},
    {"the basket", "The fourth \u2014 a tighter weave, calm and symmetric.", 3, 4, 0},
    {"the star weave", "The major sixth \u2014 five against three, rich without chaos.", 3, 5, 0},
    {"the lattice", "The major third \u2014 a dense, shimmering lattice.", 4, 5, 0},
    {"the fine mesh", "The minor third \u2014 delicate mesh, best with thin bright lines.", 5, 6, 0},
    {"the helix knot", "Octave and twelfth braided in depth \u2014 the Z axis pulls the eight into a ribbon.",
     1, 2, 3},
    {"the celestial braid",
     "Fifth and major-sixth-of-the-octave in 3D \u2014 a rotating braid with real depth.", 2, 3, 5},
    {"the woven sphere", "Three close ratios \u2014 the tube wraps a ghostly sphere.", 3, 4, 5},
}};

// m and n go straight into the mode frequency and the patch name. Keep at least one row of each
// kind: the roll chooses polar or square first, and picking from an empty list aborts.
const std::array<FigureRecipe, 10> figure_recipes{{
    {"the cross", "Four quadrants \u2014 the simplest polar figure, bold lines.", 2, 1, true},
    {"the trefoil", "Six sand rays \u2014 a clean star.", 3, 1, true},
    {"the compass rose", "Eight-fold symmetry \u2014 crisp and heraldic.", 4, 1, true},
    {"the star of ten", "Ten rays \u2014 fine, jewel-like.", 5, 1, true},
    {"the rosette", "Petals within a ring \u2014 the classic 'flower' record.", 3, 2, true},
    {"the mandala", "Two ringed layers of eight \u2014 the most mandala-like of the set.", 4, 2, true},
    {"the ripple rings", "Pure concentric circles \u2014 meditative, tidal.", 0, 3, true},
    {"the cathedral window", "Twelve-fold rose window.", 6, 2, true},
    {"the gate", "Simple curved diagonals \u2014 Chladni's own early plates.", 1, 2, false},
    {"the arches", "Nested arcs across the square.", 1, 3, false},
}};

// The second string is a key as well as a label: calm_beat_bands and band_letter compare it
// exactly, in lower case. The roll draws from the six delta, theta and alpha rows; the beta and
// gamma rows are filtered out.
const std::array<BeatBand, 10> beat_bands{{
    {"deep delta", "delta", "The rhythm of dreamless sleep \u2014 glacial, tidal.", 2.0f},
    {"dream gate", "theta", "On the delta\u2013theta border: the hypnagogic doorway.", 4.5f},
    {"deep theta", "theta", "Classic meditation depth \u2014 inward, image-rich.", 6.0f},
    {"Schumann resonance", "theta",
     "The Earth's electromagnetic heartbeat \u2014 the fundamental resonance of the planet's cavity. The "
     "most "
     "beloved frequency in sound-healing practice.",
     7.83f},
    {"alpha rest", "alpha", "The centre of the alpha band \u2014 eyes closed, mind quiet.", 10.0f},
    {"alpha bright", "alpha", "Alert calm \u2014 relaxed but present.", 12.0f},
    {"Schumann 2nd", "beta", "The second mode of the Earth's cavity.", 14.3f},
    {"focus beta", "beta", "Gentle working focus.", 15.0f},
    {"Schumann 3rd", "beta", "The third Schumann harmonic.", 20.8f},
    {"gamma 40", "gamma", "The most studied gamma point \u2014 attention and sensory binding research.",
     40.0f},
}};

// The frequencies are written out, not computed, so a new root means editing each row along with
// its label. Weaves draw from the seven rows up to 432; the drones' 400 Hz limit leaves them the
// first six.
const std::array<CarrierTone, 11> house_pitches{{
    {"two octaves below (1/4 \u00b7 432)", 108},
    {"a perfect twelfth below (1/3 \u00b7 432)", 144},
    {"a fourth below, then the octave below (3/8 \u00b7 432)", 162},
    {"the octave below (1/2 \u00b7 432)", 216},
    {"a perfect fifth below (2/3 \u00b7 432)", 288},
    {"a perfect fourth below (3/4 \u00b7 432)", 324},
    {"the root \u2014 A of the house", 432},
    {"major third above (5/4 \u00b7 432)", 540},
    {"perfect fifth above (3/2 \u00b7 432)", 648},
    {"major sixth above (5/3 \u00b7 432)", 720},
    {"octave above", 864},
}};

// All ten lie between 126 and 222 Hz, so each of them passes the drones' 90 to 400 Hz window.
const std::array<PlanetaryCarrier, 10> planetary_carriers{{
    {"Earth day", "24 h", 194.18f},
    {"Earth year", "365.24 d", 136.10f},
    {"Platonic year", "~25 920 y", 172.06f},
    {"Moon (synodic)", "29.53 d", 210.42f},
    {"Sun tone", "\u2014", 126.22f},
    {"Mercury", "87.97 d", 141.27f},
    {"Venus", "224.70 d", 221.23f},
    {"Mars", "686.98 d", 144.72f},
    {"Jupiter", "11.86 y", 183.58f},
    {"Saturn", "29.46 y", 147.85f},
}};

// Just the first three rows, 174, 285 and 396, are low enough to become drone carriers.
const std::array<SolfeggioCarrier, 9> solfeggio_carriers{{
    {"UT foundation", 174},
    {"quickening", 285},
    {"UT \u2014 liberating", 396},
    {"RE \u2014 undoing", 417},
    {"MI \u2014 the mirror", 528},
    {"FA \u2014 connecting", 639},
    {"SOL \u2014 awakening", 741},
    {"LA \u2014 returning", 852},
    {"SI \u2014 crown", 963},
}};

// The three word lists are indexed with seed % 6, so a list of another length needs that literal
// changed too. Seeds run from 0 to 999, which gives the first four words 167 seeds each and the
// last two 166.
const std::array<std::string_view, 6> weave_name_words{"Weave", "Knot", "Orbit", "Braid", "Ribbon", "Thread"};
const std::array<std::string_view, 6> figure_name_words{"Mandala", "Rose",    "Star",
                                                        "Corolla", "Rosette", "Bloom"};
const std::array<std::string_view, 6> drone_name_words{"Tide",  "Vigil", "Breath",
                                                       "Haven", "Ember", "Stillness"};

// One generator per thread, seeded on that thread's first call. The reference must not be passed
// to another thread, since the generator has no locking.
std::mt19937_64& editor_random() {
  thread_local std::mt19937_64 gen{[] {
    std::random_device device;
    // The cast comes before the shift because the device returns an unsigned int, and shifting a
    // 32-bit value by 32 is undefined.
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
  }()};
  return gen;
}

std::uint64_t random_in_range(std::mt19937_64& gen, std::uint64_t low, std::uint64_t high) {
  // Tested before the subtraction below: with high = 0, high - 1 would wrap to the largest 64-bit
  // value and the range would look valid.
  if (low >= high) {
    std::fputs("cannot sample empty range\n", stderr);
    std::abort();
  }
  // The standard distribution includes both ends, hence high - 1. Its algorithm is left to each
  // standard library, so one seed can give different rolls on different platforms.
  return std::uniform_int_distribution<std::uint64_t>(low, high - 1)(gen);
}

// Zero, a negative p and NaN give false, and 1 or more gives true, in both cases without advancing
// the generator.
bool random_bool(std::mt19937_64& gen, double p) {
  if (!(p > 0.0)) return false;
  if (p >= 1.0) return true;
  // The constant is 2^64. With p = 0.5 the limit is 2^63, so the lower half of the draws gives
  // true.
  return static_cast<double>(gen()) < p * 18446744073709551616.0;
}

namespace {

/// U[x, y): a 32-bit float x + (y − x)·u with u uniform in [0, 1).
float uniform(std::mt19937_64& gen, float x, float y) {
  // Keeps the top 24 of the 64 bits, as many as a float holds exactly, and scales by 2^-24. The
  // largest u is therefore 16777215/16777216, not 1.
  const float u = static_cast<float>(gen() >> 40) * (1.0f / 16777216.0f);
  return x + (y - x) * u;
}

/// A drawn length rounded to a tenth of a centimetre: the medium's Size row shows what is stored,
/// and a length no one would type reads long there.
float tenth_of_cm(float cm) { return std::round(cm * 10.0f) / 10.0f; }

// The reference points into the list. Callers that pass a temporary list must copy the element
// within the same statement, as forge_patch does; the row pointers held in such a list stay good,
// because they point into the static tables.
template <typename T>
const T& pick(std::mt19937_64& gen, const std::vector<T>& list) {
  return list[random_in_range(gen, 0, list.size())];
}

// Exact match on the tag; an unknown band becomes a middle dot, so the name keeps its shape.
std::string band_letter(std::string_view band) {
  if (band == "delta") return "\u03b4";
  if (band == "theta") return "\u03b8";
  if (band == "alpha") return "\u03b1";
  if (band == "beta") return "\u03b2";
  if (band == "gamma") return "\u03b3";
  return "\u00b7";
}

// Sets envelope 0 alone, with slower times for a drone: an attack of 1.5 to 3.5 s against 0.6 to
// 1.8 s. Without motus it returns before its three draws, so the same seed then leads to different
// later values.
void envelope(std::mt19937_64& gen, HostSnapshot& host, bool drone) {
  if (!host.motus) return;
  EnvSnapshot& e = host.motus->env[0];
  e.on = true;
  if (drone) {
    e.attack_ms = uniform(gen, 1500, 3500);
    e.decay_ms = uniform(gen, 800, 1500);
    e.sustain = 0.8f;
    e.release_ms = uniform(gen, 2500, 5000);
  } else {
    e.attack_ms = uniform(gen, 600, 1800);
    e.decay_ms = uniform(gen, 300, 600);
    e.sustain = 0.9f;
    e.release_ms = uniform(gen, 1200, 3000);
  }
}

// Slot 0 is the target because forge_patch puts the base frequency there. The fields that belong
// to other follow modes get neutral values.
FollowConfig ratio_follow(std::uint32_t num, std::uint32_t den) {
  FollowConfig f;
  f.mode = FollowMode::kRatio;
  f.target = 0;
  f.ratio_num = num;
  f.ratio_den = den;
  f.math_constant = 0.0;
  f.math_op = static_cast<MathOp>(0);
  f.bwe_delta_hz = 0.0f;
  return f;
}

// Takes the units the host settings use and converts to metres: 30 cm becomes 0.30 and 1.5 mm
// becomes 0.0015. The density and the shape code must equal those forge_patch writes to the host,
// or the quoted frequency would belong to a different plate.
float plate_frequency(float size_cm, float thickness_mm, float tension, bool polar, const FigureRecipe& r) {
  visual::FieldMedium m;
  m.plate_size = size_cm / 100.0f;
  m.plate_density = 645.0f;
  m.plate_thickness = thickness_mm / 1000.0f;
  m.tension = tension;
  m.youngs_modulus = 0.0f;
  m.plate_shape = polar ? 0 : 1;
  return visual::bessel_mode_frequency(m, r.m, r.n);
}

}  // namespace

// Here 1 means polar, the reverse of plate_shape, where polar is 0. The pointers refer to the
// caller's rows, which must outlive the result.
std::vector<const FigureRecipe*> figures_of_kind(std::span<const FigureRecipe> rows, std::uint8_t shape) {
  std::vector<const FigureRecipe*> out;
  for (const FigureRecipe& r : rows)
    if ((r.polar ? 1 : 0) == shape) out.push_back(&r);
  return out;
}

// Returns pointers into rows, so the rows must outlive the list. Bands with an unfamiliar tag are
// dropped silently.
std::vector<const BeatBand*> calm_beat_bands(std::span<const BeatBand> rows) {
  std::vector<const BeatBand*> out;
  for (const BeatBand& b : rows)
    if (b.band == "theta" || b.band == "alpha" || b.band == "delta") out.push_back(&b);
  return out;
}

std::vector<double> house_pitches_in_range(std::span<const CarrierTone> rows) {
  std::vector<double> out;
  for (const CarrierTone& t : rows)
    if (t.hz >= 108 && t.hz <= 432) out.push_back(t.hz);
  return out;
}

// Six house tones, ten planetary and three solfeggio pass, and each has the same chance in a pick.
// The 432 root falls outside, although weaves may use it.
std::vector<double> drone_carriers() {
  std::vector<double> out;
  const auto take = [&](double hz) {
    if (hz >= 90 && hz <= 400) out.push_back(hz);
  };
  for (const CarrierTone& t : house_pitches) take(t.hz);
  for (const PlanetaryCarrier& t : planetary_carriers) take(static_cast<double>(t.hz));
  for (const SolfeggioCarrier& t : solfeggio_carriers) take(static_cast<double>(t.hz));
  return out;
}

// Seed 7 with theta, 7.83 and 194.18 gives "Vigil θ 7.83 · 194": 7 % 6 is 1, the second word, and
// the carrier loses its decimals.
std::string drone_name(std::uint64_t seed, std::string_view band, float beat_hz, double carrier_hz) {
  return std::string(drone_name_words[seed % 6]) + " " + band_letter(band) + " " + fixed_text(beat_hz, 2) +
         " \u00b7 " + fixed_text(carrier_hz, 0);
}

// The patch starts from the default record, but host starts from the caller's copy, so host fields
// not assigned here keep their current values. The name seed is drawn first, then the reverb
// values if there is a reverb, then the mode's own draws.
ForgedPatch forge_patch(std::mt19937_64& gen, std::uint8_t mode, HostSnapshot host) {
  ForgedPatch out;
  const std::uint64_t seed = random_in_range(gen, 0, 1000);
  QuilloraState patch = default_patch_record();
  // These values come in from the current parameters, so they are reset before the branches, for
  // all three modes alike.
  host.fixed_mode = true;
  host.meta_mode = false;
  host.membrane_elasticity = 0.0f;
  host.plate_rig = 0;
  host.plate_rotation = host.excite_x = host.excite_y = host.excite_focus = 0.0f;
  if (host.reverb) {
    host.reverb->on = true;
    host.reverb->size = uniform(gen, 0.40f, 0.75f);
    host.reverb->mix = uniform(gen, 0.15f, 0.30f);
  }
  auto& q = patch.quick;
  const ViewSnapshot flat{
      .lissajous_mode = false, .yaw = 0, .pitch = 0, .zoom = 1.0f, .roll = 0, .conus = false};

  if (mode == 0) {
    const WeaveRecipe& r = weave_recipes[random_in_range(gen, 0, weave_recipes.size())];
    const double f = pick(gen, house_pitches_in_range(house_pitches));
    q[0].enabled = true;
    q[0].wavetable_idx = 0;
    q[0].gain = 0.8f;
    q[0].pan = 0.0f;
    q[0].frequency_override = f;
    q[0].cymatics_source = CymaticsSource::kLeft;
    q[1].enabled = true;
    q[1].wavetable_idx = 0;
    q[1].gain = 0.8f;
    q[1].pan = 0.0f;
    // Terms are swapped so that Y runs at b/a of the base: the star weave, 3:5, over 216 Hz puts Y
    // at 360 Hz. The quarter-cycle phase below opens the 1:1 unison from a line into a circle.
    q[1].follow = ratio_follow(r.b, r.a);
    q[1].fine_tuning = uniform(gen, 1.5f, 6.0f);
    q[1].phase = 0.25f;
    q[1].cymatics_source = CymaticsSource::kRight;
    if (r.c != 0) {
      q[2].enabled = true;
      q[2].wavetable_idx = 0;
      q[2].gain = 0.7f;
      q[2].follow = ratio_follow(r.c, r.a);
      q[2].cymatics_source = CymaticsSource::kZ;
    }
    envelope(gen, host, false);
    host.view = flat;
    host.view->lissajous_mode = true;
    const std::string ratio = std::to_string(r.a) + ":" + std::to_string(r.b);
    out.name = std::string(weave_name_words[seed % 6]) + " " + ratio + " \u00b7 " + fixed_text(f, 0);
    out.message = "Forged weave \u2014 " + std::string(r.name) + " (" + std::string(r.description) +
                  "). X:Y = " + ratio + (r.c != 0 ? ", Z = " + std::to_string(r.c) : std::string()) + " at " +
                  fixed_text(f, 0) + " Hz; a few cents of detune make the figure precess.";
    out.codex_tab = 0;
  } else if (mode == 1) {
    // The kind is drawn before the figure, so the two square rows are not swamped by the eight
    // polar ones: on the first pick each square figure has a 20% chance and each polar one 7.5%.
    const bool polar = random_bool(gen, 0.6);
    const std::vector<const FigureRecipe*> candidates = figures_of_kind(figure_recipes, polar ? 1 : 0);
    // V is the size in cm, X the tension and W the thickness in mm. V is rounded before the
    // frequency is computed, so the stored size is the one the frequency belongs to.
    const float V = tenth_of_cm(uniform(gen, 24, 38)), X = uniform(gen, 1200, 6500),
                W = uniform(gen, 0.8f, 2.2f);
    FigureRecipe r = *pick(gen, candidates);
    float f = plate_frequency(V, W, X, polar, r);
    // Redraws the figure, never the plate, up to eight times while the frequency is outside 80 to
    // 1800 Hz; the negated test also catches NaN. The last pick then stands, within the wider
    // clamp: 70 Hz stays, 50 becomes 60.
    for (int tries = 0; tries < 8 && !(f >= 80.0f && f <= 1800.0f); ++tries) {
      r = *pick(gen, candidates);
      f = plate_frequency(V, W, X, polar, r);
    }
    f = safe_clamp(f, 60.0f, 2400.0f);
    q[0].enabled = true;
    q[0].wavetable_idx = 0;
    q[0].gain = 0.8f;
    q[0].frequency_override = static_cast<double>(f);
    q[0].cymatics_source = CymaticsSource::kMix;
    // The second figure comes from the same plate and kind, at a lower gain. It is clamped but not
    // redrawn, and it may be the same row as the first.
    if (random_bool(gen, 0.3)) {
      const FigureRecipe& second = *pick(gen, candidates);
      const float f2 = safe_clamp(plate_frequency(V, W, X, polar, second), 60.0f, 2400.0f);
      q[1].enabled = true;
      q[1].wavetable_idx = 0;
      q[1].gain = 0.35f;
      q[1].frequency_override = static_cast<double>(f2);
      q[1].cymatics_source = CymaticsSource::kMix;
    }
    host.substance = 0;
    // From here to the density, the host receives the very values plate_frequency used, so the
    // plate on screen is the one whose mode sounds.
    host.plate_shape = polar ? 0 : 1;
    host.sand_size = V;
    host.membrane_tension = X;
    host.membrane_thickness = W;
    host.membrane_density = 645.0f;
    envelope(gen, host, false);
    host.view = flat;
    out.name = std::string(figure_name_words[seed % 6]) + " " + std::to_string(r.m) + "\u2022" +
               std::to_string(r.n) + " \u00b7 " + fixed_text(f, 0) + " Hz";
    out.message = "Forged figure \u2014 " + std::string(r.name) + " (" + std::string(r.description) +
                  "). Mode (" + std::to_string(r.m) + "," + std::to_string(r.n) +
                  ") of this exact plate: " + fixed_text(f, 1) +
                  " Hz derived from its physics (c = \u221a(T/\u03c1h)).";
  } else {
    const BeatBand band = *pick(gen, calm_beat_bands(beat_bands));
    const float beat = band.beat_hz;
    const double carrier = pick(gen, drone_carriers());
    const bool iso = random_bool(gen, 0.4);
    q[0].enabled = true;
    q[0].wavetable_idx = 0;
    q[0].gain = 0.7f;
    q[0].frequency_override = carrier;
    q[0].cymatics_source = CymaticsSource::kMix;
    // The beat has two carriers of its own: the follow offset on voice 0 for binaural, or LFO 0's
    // rate with a modulation route for isochronic. Just one of them is set in a roll.
    if (!iso) {
      FollowConfig bwe;
      bwe.mode = FollowMode::kBwe;
      bwe.target = -1;
      bwe.ratio_num = 1;
      bwe.ratio_den = 1;
      bwe.math_constant = 0.0;
      bwe.math_op = static_cast<MathOp>(0);
      bwe.bwe_delta_hz = beat;
      q[0].follow = bwe;
    }
    q[1].enabled = true;
    q[1].wavetable_idx = random_bool(gen, 0.5) ? 0 : 3;
    q[1].gain = 0.3f;
    // Two independent coin flips give 1/2, 1/3, 2/2 or 2/3, equally likely. Over a 216 Hz carrier
    // the second voice is then at 108, 72, 216 or 144 Hz.
    const std::uint32_t num = 1 + (random_bool(gen, 0.5) ? 1 : 0);
    const std::uint32_t den = 2 + (random_bool(gen, 0.5) ? 1 : 0);
    q[1].follow = ratio_follow(num, den);
    q[1].cymatics_source = CymaticsSource::kMix;
    if (iso) {
      if (host.motus) {
        LfoSnapshot& lfo = host.motus->lfo[0];
        lfo.on = true;
        lfo.shape = 0;
        lfo.rate_hz = beat;
        lfo.sync = false;
      }
      patch.mod_matrix[0] = ModRouting{1, 0, 0.85f, true, 0};
    }
    host.substance = 1;
    host.container_shape = 0;
    host.liquid_size = tenth_of_cm(uniform(gen, 16, 26));
    envelope(gen, host, true);
    host.view = flat;
    out.name = drone_name(seed, band.band, beat, carrier);
    const std::string head = iso ? "Forged drone \u2014 isochronic pulses at " + fixed_text(beat, 2) + " Hz ("
                                 : "Forged drone \u2014 binaural beat of " + fixed_text(beat, 2) + " Hz (";
    const std::string where = iso ? ") on a " + fixed_text(carrier, 0) + " Hz carrier. "
                                  : ") around a " + fixed_text(carrier, 0) + " Hz carrier. ";
    out.message = head + std::string(band.name) + ", " + std::string(band.band) + where +
                  std::string(band.description) +
                  (iso ? " Works on speakers too." : " Best with headphones.");
    out.codex_tab = iso ? 2 : 0;
  }
  out.patch = std::move(patch);
  out.host = std::move(host);
  return out;
}

// The host snapshot is taken before anything is replaced. The narrowing cast turns -1 into 255,
// which forge_patch treats as ENTRAIN.
void forge_roll_with(std::mt19937_64& gen, SynthParams& params, GuiState& state, double gui_time, int mode) {
  ForgedPatch forged = forge_patch(gen, static_cast<std::uint8_t>(mode), host_snapshot_from_params(params));
  *params.engine_state.write() = std::move(forged.patch);
  load_handover().loaded_host.put(std::move(forged.host));
  // Raised after the patch and the host settings are both in place, so code that reacts to the new
  // number finds them there.
  params.state_generation.fetch_add(1);
  // The new patch came from no file, so the old path and stem are dropped and it counts as
  // unsaved.
  state.loaded_preset_path.reset();
  state.loaded_preset_stem.clear();
  state.unsaved_edits = true;
  state.preset_name = std::move(forged.name);
  state.preset_description = std::move(forged.message);
  // A figure carries no tab and leaves the choice alone; a user on tab 1 also stays there.
  if (forged.codex_tab && state.codex_tab != 1) state.codex_tab = *forged.codex_tab;
  state.preset_loaded_at = gui_time;
  state.comet_started = editor_seconds(state);
}

void forge_roll(SynthParams& params, GuiState& state, GuiContext& gui, int mode) {
  forge_roll_with(editor_random(), params, state, gui.time(), mode);
}

namespace {

// Shared by the width measurement and the button, so the measured text is the drawn text.
std::string forge_choice_text(std::string_view glyph, std::string_view name, std::string_view description) {
  return std::string(glyph) + "  " + std::string(name) + " \u2014 " + std::string(description);
}

struct ForgeChoice {
  std::string_view glyph, name, description;
};
// The position is the mode number: the first three indices go to forge_patch as they are, and
// index 3 is the random choice. Reordering the rows would change what each button rolls.
constexpr ForgeChoice kForgeChoices[] = {
    {"\u2726", "WEAVE", "a Lissajous figure, guaranteed"},
    {"\u25c9", "FIGURE", "a Chladni pattern from plate physics"},
    {"\u263e", "ENTRAIN", "an entrainment drone (binaural/isochronic)"},
    {"\u2684", "FATE", "let the die choose the way"},
};

}  // namespace

bool forge_choice_button(GuiContext& gui, std::string_view glyph, std::string_view name,
                         std::string_view description, float width) {
  const std::string text = forge_choice_text(glyph, name, description);
  push_font(gui, kProportional, 9.5f);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_ButtonTextAlign, ImVec2(0.0f, 0.5f));
  const bool clicked = ImGui::Button(text.c_str(), ImVec2(width, 0.0f));
  // Must directly follow the button, since ImGui's item rectangle is that of the last item
  // submitted.
  report_item(gui, "forge_choice:" + std::string(name),
              ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  ImGui::PopStyleVar(2);
  ImGui::PopFont();
  return clicked;
}

void forge_mode_chooser(GuiContext& gui, float button_width, SynthParams& params, GuiState& state) {
  // One width for the four entries, so that their backgrounds line up: the widest label's, or the
  // popup's least width.
  float width = std::max(button_width, 230.0f);
  // CalcTextSize uses the current font, so this must match the font and size forge_choice_button
  // pushes, or labels could outgrow their buttons.
  push_font(gui, kProportional, 9.5f);
  for (const ForgeChoice& c : kForgeChoices) {
    const float label = ImGui::CalcTextSize(forge_choice_text(c.glyph, c.name, c.description).c_str()).x;
    width = std::max(width, label + 2 * ImGui::GetStyle().FramePadding.x);
  }
  ImGui::PopFont();
  // A zero-height item that claims the full width in the popup's layout.
  ImGui::Dummy(ImVec2(width, 0.0f));
  std::optional<int> mode;
  for (int i = 0; i < 4; ++i) {
    const ForgeChoice& c = kForgeChoices[i];
    if (forge_choice_button(gui, c.glyph, c.name, c.description, width)) {
      // FATE draws 0, 1 or 2 with equal chance; the upper bound 3 is excluded, so it cannot pick
      // itself.
      mode = i < 3 ? i : static_cast<int>(random_in_range(editor_random(), 0, 3));
    }
  }
  // Rolling waits until the loop ends, so all four buttons are submitted even in the frame of a
  // click.
  if (mode) forge_roll(params, state, gui, *mode);
}

}  // namespace qlr::canvas
