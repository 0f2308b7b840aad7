/*
 * Allocates and zeroes the buffers of the reverb and the delay, with table lengths scaled from
 * 44100 Hz to the given rate. The two prepare functions rebuild a whole set through the table
 * helpers and reset its positions, so earlier sound is lost. They allocate memory, which makes
 * them unfit for a real-time audio callback.
 */
#include "engine/effect_lines.hpp"

#include "common/numeric.hpp"

namespace qlr::engine {

namespace {

/// max(rate, 8000), with a NaN rate counting as 8000.
float line_rate(float rate) noexcept { return nan_max(rate, 8000.0f); }

// Truncates to whole samples, so length 1000 at 48000 Hz gives 1088; the minimum of 4 keeps the
// buffer from being empty.
std::size_t comb_size(double length, double ratio) {
  const auto size = saturating_cast<std::uint64_t>(length * ratio);
  return size < 4 ? 4 : static_cast<std::size_t>(size);
}

// The delay keeps its fraction while the buffer size is cut to whole samples: length 500 at 48000
// Hz gives a delay of about 544.2 and 544 + 9 + 4 = 557 samples.
AllpassLine allpass_line(double length, double ratio) {
  AllpassLine line;
  line.delay = static_cast<float>(length * ratio);
  // Room for the modulated read (9 samples at 44100 Hz) and a guard of 4.
  const std::uint64_t size = saturating_cast<std::uint64_t>(line.delay) +
                             saturating_cast<std::uint64_t>(9.0f * static_cast<float>(ratio)) + 4;
  line.buffer.assign(static_cast<std::size_t>(size), 0.0f);
  return line;
}

}  // namespace

std::vector<CombLine> comb_lines_from_table(const std::uint32_t* lengths, std::size_t count, double ratio) {
  std::vector<CombLine> lines(count);
  for (std::size_t i = 0; i < count; ++i) lines[i].buffer.assign(comb_size(lengths[i], ratio), 0.0f);
  return lines;
}

// The spread is added before scaling, so the offset between left and right lasts about equally
// long at any rate.
std::vector<CombLine> comb_lines_from_table_spread(const std::uint32_t* lengths, std::size_t count, double ratio) {
  std::vector<CombLine> lines(count);
  for (std::size_t i = 0; i < count; ++i)
    lines[i].buffer.assign(comb_size(lengths[i] + REVERB_STEREO_SPREAD, ratio), 0.0f);
  return lines;
}

std::vector<AllpassLine> allpass_lines_from_table(const std::uint32_t* lengths, std::size_t count, double ratio) {
  std::vector<AllpassLine> lines;
  lines.reserve(count);
  for (std::size_t i = 0; i < count; ++i) lines.push_back(allpass_line(lengths[i], ratio));
  return lines;
}

std::vector<AllpassLine> allpass_lines_from_table_spread(const std::uint32_t* lengths, std::size_t count,
                                                         double ratio) {
  std::vector<AllpassLine> lines;
  lines.reserve(count);
  for (std::size_t i = 0; i < count; ++i) lines.push_back(allpass_line(lengths[i] + REVERB_STEREO_SPREAD, ratio));
  return lines;
}

// Unlike allpass_line, leaves no room for a modulated read: length 500 at ratio 2 gives 1000 + 4
// samples.
std::vector<AllpassLine> diffuser_lines_from_table(const std::uint32_t* lengths, std::size_t count, float ratio) {
  std::vector<AllpassLine> lines(count);
  for (std::size_t i = 0; i < count; ++i) {
    lines[i].delay = static_cast<float>(lengths[i]) * ratio;
    lines[i].buffer.assign(static_cast<std::size_t>(saturating_cast<std::uint64_t>(lines[i].delay) + 4), 0.0f);
  }
  return lines;
}

void reverb_lines_prepare(ReverbLineSet& set, float rate) {
  const float r = line_rate(rate);
  set.sample_rate = r;
  // Divided in float and only then widened; a division in double could shift a truncated size by
  // one sample.
  const double ratio = static_cast<double>(r / 44100.0f);
  set.combs_left = comb_lines_from_table(REVERB_COMB_LENGTHS.data(), REVERB_COMB_LENGTHS.size(), ratio);
  set.combs_right = comb_lines_from_table_spread(REVERB_COMB_LENGTHS.data(), REVERB_COMB_LENGTHS.size(), ratio);
  set.allpasses_left = allpass_lines_from_table(REVERB_ALLPASS_LENGTHS.data(), REVERB_ALLPASS_LENGTHS.size(), ratio);
  set.allpasses_right =
      allpass_lines_from_table_spread(REVERB_ALLPASS_LENGTHS.data(), REVERB_ALLPASS_LENGTHS.size(), ratio);
  // The reverb's diffusers are built like its left allpasses.
  set.diffusers = allpass_lines_from_table(REVERB_DIFFUSER_LENGTHS.data(), REVERB_DIFFUSER_LENGTHS.size(), ratio);
  // Holds 0.2 seconds and a guard of 4, which is 9604 samples at 48000 Hz.
  const std::size_t predelay = static_cast<std::size_t>(saturating_cast<std::uint64_t>(0.2f * r)) + 4;
  set.predelay_left.assign(predelay, 0.0f);
  set.predelay_right.assign(predelay, 0.0f);
  set.predelay_pos = 0;
}

void delay_lines_prepare(DelayLineSet& set, float rate) {
  const float d = line_rate(rate);
  set.sample_rate = d;
  const std::size_t main = static_cast<std::size_t>(saturating_cast<std::uint64_t>(DELAY_MAIN_SECONDS * d)) + 8;
  set.main_left.assign(main, 0.0f);
  set.main_right.assign(main, 0.0f);
  set.diffusers = diffuser_lines_from_table(DELAY_DIFFUSER_LENGTHS.data(), DELAY_DIFFUSER_LENGTHS.size(), d / 44100.0f);
  // A position kept from a higher rate could lie past the end of the new, shorter buffers.
  set.write_pos = 0;
  set.fade_count = 0;
  set.started = false;
}

}  // namespace qlr::engine
