#include "engine/wavetable.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <exception>
#include <functional>
#include <mutex>
#include <numbers>
#include <thread>

#include "common/numeric.hpp"

namespace qlr::engine {

namespace {

/// Scales a cycle transformed back (unscaled) by 1 / CYCLE_LEN and folds a peak above 1 under it by
/// (2 - peak) rather than normalising it away.
void scale_and_fold(std::span<float, CYCLE_LEN> output) {
  constexpr float scale = 1.0f / static_cast<float>(CYCLE_LEN);
  float peak = 0.0f;
  for (float& v : output) {
    v *= scale;
    peak = nan_max(peak, std::fabs(v));
  }
  if (peak > 1.0f) {
    const float factor = 2.0f - peak;
    for (float& v : output) v *= factor;
  }
}

/// Keeps bins 0..n and their mirror images (n at most 1023) of a forward transform, transforms
/// back and scales and folds the cycle (scale_and_fold).
void limit_spectrum(std::span<float, CYCLE_LEN> output, std::span<std::complex<float>, CYCLE_LEN> bins,
                    std::size_t harmonics, const FftPlan& plan) {
  const std::size_t n = harmonics < MAX_HARMONIC ? harmonics : MAX_HARMONIC;
  for (std::size_t j = n + 1; j < CYCLE_LEN - n; ++j) bins[j] = {0.0f, 0.0f};
  plan.inverse(bins);
  for (std::size_t j = 0; j < CYCLE_LEN; ++j) output[j] = bins[j].real();
  scale_and_fold(output);
}

void forward_into(std::span<std::complex<float>, CYCLE_LEN> bins, std::span<const float, CYCLE_LEN> input,
                  const FftPlan& plan) {
  for (std::size_t j = 0; j < CYCLE_LEN; ++j) bins[j] = {input[j], 0.0f};
  plan.forward(bins);
}

}  // namespace

void band_limit_frame(std::span<float, CYCLE_LEN> output, std::span<const float, CYCLE_LEN> input,
                      std::size_t harmonics, const FftPlan& plan, std::vector<std::complex<float>>& scratch) {
  if (scratch.size() < CYCLE_LEN) scratch.resize(CYCLE_LEN);
  const std::span<std::complex<float>, CYCLE_LEN> bins(scratch.data(), CYCLE_LEN);
  forward_into(bins, input, plan);
  limit_spectrum(output, bins, harmonics, plan);
}

void build_mip_frame(MipFrame& frame, std::span<const float, CYCLE_LEN> cycle, const FftPlan& plan,
                     std::vector<std::complex<float>>& scratch) {
  // One forward transform serves all twenty levels; each level masks a copy of the spectrum.
  if (scratch.size() < 2 * CYCLE_LEN) scratch.resize(2 * CYCLE_LEN);
  const std::span<std::complex<float>, CYCLE_LEN> spectrum(scratch.data(), CYCLE_LEN);
  const std::span<std::complex<float>, CYCLE_LEN> bins(scratch.data() + CYCLE_LEN, CYCLE_LEN);
  forward_into(spectrum, cycle, plan);
  for (std::size_t k = 0; k < MIP_LEVELS; ++k) {
    std::copy(spectrum.begin(), spectrum.end(), bins.begin());
    limit_spectrum(frame.levels[k], bins, MIP_HARMONICS[k], plan);
  }
}

namespace {

constexpr std::size_t PROFILE_HARMONICS = 5;

/// cos and sin of -2 pi m / CYCLE_LEN for every product m = h j the profile meets, computed once per
/// process from the same expression the sums use: a bank of 64 frames would otherwise take 640,000
/// calls of each, most of its build time.
struct ProfileTrig {
  std::array<double, PROFILE_HARMONICS * CYCLE_LEN> cos{}, sin{};
  ProfileTrig() {
    for (std::size_t m = 0; m < cos.size(); ++m) {
      const double angle = -2.0 * std::numbers::pi * static_cast<double>(m) / static_cast<double>(CYCLE_LEN);
      cos[m] = std::cos(angle);
      sin[m] = std::sin(angle);
    }
  }
};

const ProfileTrig& profile_trig() {
  static const ProfileTrig trig;
  return trig;
}

}  // namespace

HarmonicProfile harmonic_profile(std::span<const float, CYCLE_LEN> cycle) {
  const ProfileTrig& trig = profile_trig();
  std::array<float, PROFILE_HARMONICS> m{};
  for (std::size_t h = 1; h <= PROFILE_HARMONICS; ++h) {
    double re = 0.0;
    double im = 0.0;
    for (std::size_t j = 0; j < CYCLE_LEN; ++j) {
      re += static_cast<double>(cycle[j]) * trig.cos[h * j];
      im += static_cast<double>(cycle[j]) * trig.sin[h * j];
    }
    m[h - 1] = static_cast<float>(std::hypot(re, im) * 2.0 / static_cast<double>(CYCLE_LEN));
  }
  float peak = 0.0f;
  for (float v : m) peak = nan_max(peak, v);
  if (peak > 1e-9f) {
    for (float& v : m) v /= peak;
  } else {
    m[0] = 1.0f;
  }
  return m;
}

namespace {
thread_local std::size_t t_banks_built = 0;
}  // namespace

std::size_t wavetable_banks_built_here() noexcept { return t_banks_built; }

namespace {

/// Helper threads a bank build starts at most, besides the thread that asked for it.
constexpr std::size_t BANK_HELPERS = 3;

/// Fills all twenty levels of one bank frame from its cycle: one real forward transform, then one
/// real inverse transform per level of a copy of the spectrum cut above the level's harmonic count.
/// The same band limit and peak fold as limit_spectrum, on half the spectrum a real cycle needs.
void build_bank_frame(MipFrame& frame, std::span<const float, CYCLE_LEN> cycle, const RealFftPlan& plan,
                      std::vector<std::complex<float>>& spectrum, std::vector<std::complex<float>>& bins) {
  spectrum.resize(plan.bins());
  bins.resize(plan.bins());
  plan.forward(cycle, spectrum);
  for (std::size_t k = 0; k < MIP_LEVELS; ++k) {
    const std::size_t n = MIP_HARMONICS[k] < MAX_HARMONIC ? MIP_HARMONICS[k] : MAX_HARMONIC;
    std::copy(spectrum.begin(), spectrum.begin() + static_cast<std::ptrdiff_t>(n + 1), bins.begin());
    std::fill(bins.begin() + static_cast<std::ptrdiff_t>(n + 1), bins.end(), std::complex<float>{});
    plan.inverse(bins, frame.levels[k]);
    scale_and_fold(frame.levels[k]);
  }
}

/// One frame of one bank.
struct FrameTask {
  std::span<const float> samples;
  WavetableBank* bank = nullptr;
  std::size_t frame = 0;
};

void build_frame(const FrameTask& task, const RealFftPlan& plan, std::vector<std::complex<float>>& spectrum,
                 std::vector<std::complex<float>>& bins) {
  Cycle cycle{};
  // A short list (callers never pass one) reads as zeros past its end.
  for (std::size_t j = 0; j < CYCLE_LEN; ++j) {
    const std::size_t at = task.frame * CYCLE_LEN + j;
    cycle[j] = at < task.samples.size() ? task.samples[at] : 0.0f;
  }
  task.bank->profiles[task.frame] = harmonic_profile(cycle);
  build_bank_frame(task.bank->frames[task.frame], cycle, plan, spectrum, bins);
}

}  // namespace

void build_wavetable_banks(std::span<const BankBuild> builds) {
  // Everything the build needs is taken here, before a helper starts, and the helpers ask for nothing:
  // a thread's first allocation gives it an allocator arena of its own, tens of megabytes of address
  // space that a process under a limit on it cannot spare, and the banks' storage then found none.
  // The threads still write the storage, one bank each: zeroing a bank's frames (about 8 MB for 48
  // frames) is as much work as transforming them, and on one thread it held the others back.
  std::vector<std::unique_ptr<WavetableBank>> banks;
  std::vector<std::size_t> frame_counts;
  std::vector<FrameTask> tasks;
  for (const BankBuild& b : builds) {
    ++t_banks_built;
    std::size_t frames = b.samples.size() / CYCLE_LEN;
    if (frames < 1) frames = 1;
    if (frames > MAX_BANK_FRAMES) frames = MAX_BANK_FRAMES;
    banks.push_back(std::make_unique<WavetableBank>());
    banks.back()->frames.reserve(frames);
    banks.back()->profiles.reserve(frames);
    frame_counts.push_back(frames);
    for (std::size_t i = 0; i < frames; ++i) tasks.push_back({b.samples, banks.back().get(), i});
  }
  const RealFftPlan plan(CYCLE_LEN);
  const std::size_t wanted = std::min(BANK_HELPERS, tasks.size() > 0 ? tasks.size() - 1 : 0);
  struct Scratch {
    std::vector<std::complex<float>> spectrum, bins;
  };
  std::vector<Scratch> scratch(wanted + 1);
  for (Scratch& s : scratch) {
    s.spectrum.resize(plan.bins());
    s.bins.resize(plan.bins());
  }
  std::atomic<std::size_t> next_bank{0};
  std::atomic<std::size_t> banks_made{0};
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex failure_mutex;
  std::exception_ptr failure;
  const auto work = [&](Scratch& own) {
    try {
      for (std::size_t i = next_bank.fetch_add(1); i < banks.size(); i = next_bank.fetch_add(1)) {
        banks[i]->frames.resize(frame_counts[i]);  // within what was reserved
        banks[i]->profiles.resize(frame_counts[i]);
        banks_made.fetch_add(1);
      }
      while (banks_made.load() < banks.size() && !failed.load()) std::this_thread::yield();
      for (std::size_t i = next.fetch_add(1); i < tasks.size() && !failed.load(); i = next.fetch_add(1))
        build_frame(tasks[i], plan, own.spectrum, own.bins);
    } catch (...) {
      std::lock_guard lock(failure_mutex);
      if (!failure) failure = std::current_exception();
      failed.store(true);  // the others stop after their frame
    }
  };
  // The places for the helpers are made before the first one starts: once one runs, nothing here may
  // throw past it.
  std::vector<std::thread> helpers;
  helpers.reserve(wanted);
  for (std::size_t i = 0; i < wanted; ++i) {
    try {
      helpers.emplace_back(work, std::ref(scratch[i + 1]));
    } catch (...) {
      break;  // no thread or no memory to be had: the ones started and this thread build the rest
    }
  }
  work(scratch[0]);
  for (std::thread& t : helpers) t.join();
  if (failure) {
    for (const BankBuild& b : builds) b.bank->reset();
    std::rethrow_exception(failure);
  }
  for (std::size_t i = 0; i < builds.size(); ++i) *builds[i].bank = std::move(banks[i]);
}

std::unique_ptr<WavetableBank> build_wavetable_bank(std::span<const float> samples) {
  std::unique_ptr<WavetableBank> bank;
  const BankBuild build{samples, &bank};
  build_wavetable_banks(std::span<const BankBuild>(&build, 1));
  return bank;
}

Cycle builtin_cycle(std::size_t kind) {
  // Each wave is a sum of sine partials; an inverse transform of its spectrum gives the same sum
  // for all 2048 sample positions at once. Harmonic 1024 of a 2048-sample cycle is sin(pi j) = 0.
  std::vector<std::complex<float>> bins(CYCLE_LEN);
  const double pi = std::numbers::pi;
  for (std::size_t n = 1; n < CYCLE_LEN / 2; ++n) {
    const double nd = static_cast<double>(n);
    const bool odd = (n % 2) == 1;
    double a = 0.0;  // coefficient of sin(n theta)
    switch (kind) {
      case 0:
        a = n == 1 ? 1.0 : 0.0;
        break;
      case 1:
        a = 2.0 / pi / nd;
        break;
      case 2:
        a = odd ? 4.0 / pi / nd : 0.0;
        break;
      case 3:
        a = odd ? (8.0 / (pi * pi)) * (((n - 1) / 2) % 2 == 0 ? 1.0 : -1.0) / (nd * nd) : 0.0;
        break;
      default:
        break;
    }
    // sin(n theta) = (e^(i n theta) - e^(-i n theta)) / 2i
    bins[n] = std::complex<float>(0.0f, static_cast<float>(-a / 2.0));
    bins[CYCLE_LEN - n] = std::complex<float>(0.0f, static_cast<float>(a / 2.0));
  }
  Cycle cycle{};
  if (kind == 0) {
    for (std::size_t j = 0; j < CYCLE_LEN; ++j)
      cycle[j] =
          static_cast<float>(std::sin(2.0 * pi * static_cast<double>(j) / static_cast<double>(CYCLE_LEN)));
    return cycle;
  }
  if (kind > 3) return cycle;
  FftPlan(CYCLE_LEN).inverse(bins);
  for (std::size_t j = 0; j < CYCLE_LEN; ++j) cycle[j] = bins[j].real();
  return cycle;
}

std::unique_ptr<std::array<MipFrame, 8>> build_builtin_tables() {
  auto tables = std::make_unique<std::array<MipFrame, 8>>();
  const FftPlan plan(CYCLE_LEN);
  std::vector<std::complex<float>> scratch;
  for (std::size_t kind = 0; kind < 4; ++kind) {
    const Cycle cycle = builtin_cycle(kind);
    build_mip_frame((*tables)[kind], cycle, plan, scratch);
  }
  return tables;
}

std::size_t mip_level_for(std::uint32_t d) noexcept {
  // Level e is the richest whose harmonic count fits: d >= H(e). Counts halve every two levels,
  // so the bit length of d puts e within one level of its place.
  if (d >= MIP_HARMONICS[0]) return 0;
  if (d < 2) return MIP_LEVELS - 1;
  const std::size_t bits = static_cast<std::size_t>(std::bit_width(d));  // 2..10
  std::size_t e = 2 * (11 - bits) - 2;  // the level of 2^(bits-1)... one step richer
  while (e + 1 < MIP_LEVELS && d < MIP_HARMONICS[e]) ++e;
  return e;
}

MipChoice mip_choice(double freq, double sample_rate) noexcept {
  double ratio = 0.5 * sample_rate / freq;
  if (!(ratio >= 1.0)) ratio = 1.0;  // also catches NaN
  MipChoice c;
  c.level = mip_level_for(saturating_cast<std::uint32_t>(ratio));
  if (c.level == 0) return c;
  // The crossfade toward the richer level covers the top 35 % of each level's band.
  const double u = MIP_HARMONICS[c.level];
  const double v = MIP_HARMONICS[c.level - 1];
  const double blend_start = u + 0.65 * (v - u);
  if (ratio > blend_start)
    c.blend = static_cast<float>(safe_clamp((ratio - blend_start) / (v - blend_start), 0.0, 1.0));
  return c;
}

float read_mip(const MipFrame& frame, double phase, const MipChoice& choice) noexcept {
  return read_at(frame, cycle_pos(phase), choice);
}

float read_wavetable(const MipFrame& frame, double phase, double freq, double sample_rate) noexcept {
  return read_mip(frame, phase, mip_choice(freq, sample_rate));
}

float read_bank_mip(const WavetableBank& bank, double phase, const MipChoice& choice, float morph) noexcept {
  return read_pair(morph_pair(bank, morph), cycle_pos(phase), choice);
}

float read_wavetable_bank(const WavetableBank& bank, double phase, double freq, double sample_rate,
                          float morph) noexcept {
  return read_bank_mip(bank, phase, mip_choice(freq, sample_rate), morph);
}

}  // namespace qlr::engine
