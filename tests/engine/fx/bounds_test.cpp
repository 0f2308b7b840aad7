// Every stage, running with demanding settings, turns any input (silence, huge, negative, random, NaN,
// infinities, wild modulation) into finite output, and no state is poisoned for what follows.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "engine/fx/chorus.hpp"
#include "engine/fx/filter.hpp"
#include "engine/fx/output_limiter.hpp"
#include "engine/fx/reverb.hpp"
#include "engine/fx/tape_delay.hpp"
#include "engine/fx/tone.hpp"
#include "fx_test_util.hpp"

namespace qlr::fx {
namespace {

using test::kRate;

// One frame through a unit; `mod` stands for every modulation sum of the frame.
using Step = std::function<void(Frame&, float mod)>;

// A named recipe for a stage. Each call of make builds a new stage, so the state one test case
// leaves behind cannot reach the next.
struct Unit {
  std::string name;
  std::function<Step()> make;
};

// The step owns its filter through a shared_ptr: the filter must outlive this function, and
// std::function needs a callable it can copy, with the copies sharing one state.
Step filter_unit(std::uint8_t kind) {
  auto f = std::make_shared<FilterStage>();
  f->prepare(kRate);
  f->set_controls({.on = true, .kind = kind, .cutoff = 3000.0f, .res = 10.0f});
  return [f](Frame& fr, float mod) { f->process(fr, {.cutoff = mod, .resonance = mod}); };
}

// Test cases refer to these entries by index, and the list is rebuilt on each call, so its order
// and length must not vary between calls.
std::vector<Unit> units() {
  std::vector<Unit> u;
  for (std::uint8_t kind = 0; kind < 12; ++kind) {
    u.push_back({"filter" + std::to_string(kind), [kind] { return filter_unit(kind); }});
  }
  u.push_back({"tone", [] {
                 auto t = std::make_shared<ToneStage>();
                 t->prepare(kRate);
                 t->set_tone(1.0f);
                 return Step([t](Frame& fr, float mod) {
                   t->process(fr);
                   // ToneStage's process takes no modulation, so the wild values go to the master
                   // volume applied after it.
                   apply_master_volume(fr, mod);
                 });
               }});
  u.push_back({"chorus", [] {
                 auto c = std::make_shared<ChorusStage>();
                 c->prepare(kRate);
                 c->set_controls({.on = true, .previs = true, .rate = 5.0f, .depth = 1.0f, .mix = 1.0f});
                 return Step([c](Frame& fr, float mod) { c->process(fr, {mod, mod, mod}); });
               }});
  // Two setups cover options that are not on together: ping-pong while running, and repitch while
  // frozen.
  for (bool freeze : {false, true}) {
    u.push_back(
        {freeze ? "delay_frozen" : "delay", [freeze] {
           auto d = std::make_shared<TapeDelayStage>();
           d->prepare(kRate);
           DelayControls c;
           c.on = true;
           c.sync = false;
           c.time = 30.0f;
           // Above 1, so each pass round the loop is asked to come back louder: ten passes at 1.15
           // would give a gain of about 4. The output has to stay finite all the same.
           c.feedback = 1.15f;
           c.diffusion = 1.0f;
           c.mod_depth = 1.0f;
           c.mod_rate = 12.0f;
           c.pingpong = !freeze;
           c.freeze = freeze;
           c.repitch = freeze;
           c.mix = 1.0f;
           d->set_controls(c);
           // Held by pointer because the lambda's own captures are const; the float then also
           // lasts from frame to frame along with the stage.
           auto visual = std::make_shared<float>(0.0f);
           return Step([d, visual](Frame& fr, float mod) { d->process(fr, {mod, mod, mod, mod}, *visual); });
         }});
  }
  u.push_back({"reverb", [] {
                 auto r = std::make_shared<ReverbStage>();
                 r->prepare(kRate);
                 r->set_controls(
                     {.on = true, .size = 1.0f, .damp = 0.0f, .mix = 1.0f, .predelay = 5.0f, .move = 1.0f});
                 auto visual = std::make_shared<float>(0.0f);
                 return Step([r, visual](Frame& fr, float mod) { r->process(fr, mod, *visual); });
               }});
  u.push_back({"limiter", [] {
                 auto l = std::make_shared<OutputLimiter>();
                 limiter_set_sample_rate(*l, kRate);
                 return Step([l](Frame& fr, float) {
                   // The limiter reads just the left and right entries. The frame is refilled from
                   // its result, since an entry left alone would still hold the raw NaN or
                   // infinity and fail the check.
                   const Stereo out = limiter_process(*l, fr[kLeft], fr[kRight]);
                   fr = {out.left, out.right, out.left, out.right, out.left};
                 });
               }});
  return u;
}

// An input and its modulation, both computed from the frame index and the case's generator.
struct Signal {
  std::string name;
  std::function<float(std::size_t, std::mt19937&)> sample;
  std::function<float(std::size_t, std::mt19937&)> mod;
};

// Building the distribution on each call is fine here, as the sequence lives in rng.
float uniform(std::mt19937& rng, float range) {
  return std::uniform_real_distribution<float>(-range, range)(rng);
}

std::vector<Signal> signals() {
  const float nan = std::nanf("");
  auto calm = [](std::size_t, std::mt19937&) { return 0.0f; };
  auto wild = [](std::size_t, std::mt19937& rng) { return uniform(rng, 3.0f); };
  // Huge input overflows as soon as two FLT_MAX samples are added. Infinities are negative on
  // frames 0, 3, 6 and so on and positive between, so a stage that sums neighbours meets infinity
  // minus infinity, which is NaN. Mixed puts a NaN on each seventh frame, starting with the first,
  // among ordinary samples.
  return {
      {"zero", [](std::size_t, std::mt19937&) { return 0.0f; }, calm},
      {"huge", [](std::size_t i, std::mt19937&) { return i % 2 ? FLT_MAX : -1e30f; }, wild},
      {"negative", [](std::size_t, std::mt19937&) { return -1e5f; }, calm},
      {"random", [](std::size_t, std::mt19937& rng) { return uniform(rng, 1e6f); }, wild},
      {"nan", [nan](std::size_t, std::mt19937&) { return nan; },
       [nan](std::size_t, std::mt19937&) { return nan; }},
      {"infinities", [](std::size_t i, std::mt19937&) { return i % 3 ? INFINITY : -INFINITY; }, wild},
      {"mixed", [nan](std::size_t i, std::mt19937& rng) { return i % 7 == 0 ? nan : uniform(rng, 2.0f); },
       wild},
  };
}

// The parameter is a pair of indices: into units(), then into signals().
class Bounds : public ::testing::TestWithParam<std::tuple<std::size_t, std::size_t>> {};

TEST_P(Bounds, OutputStaysFiniteAndTheUnitRecovers) {
  const Unit unit = units()[std::get<0>(GetParam())];
  const Signal signal = signals()[std::get<1>(GetParam())];
  const Step step = unit.make();
  // A fixed seed gives a failing case the same input on each run.
  std::mt19937 rng(1234);
  for (std::size_t i = 0; i < 4800; ++i) {
    // The sample is drawn before the modulation, in separate statements, which keeps the order of
    // random draws fixed.
    Frame f = test::all(signal.sample(i, rng));
    step(f, signal.mod(i, rng));
    for (float v : f) ASSERT_TRUE(std::isfinite(v)) << unit.name << " / " << signal.name << " frame " << i;
  }
  // Back to an ordinary signal: no state was poisoned.
  for (std::size_t i = 0; i < 4800; ++i) {
    // The same step carries on with no reset. A NaN or infinity kept in a filter memory or delay
    // line would surface in this sine, and the check starts at its first frame.
    Frame f = test::all(0.5f * test::sine(220, i));
    step(f, 0.0f);
    for (float v : f)
      ASSERT_TRUE(std::isfinite(v)) << unit.name << " / " << signal.name << " after, frame " << i;
  }
}

// Crosses the units with the signals: 18 units (12 of them filter kinds) by 7 signals make 126
// cases. The ranges come from the lists' sizes, so a new entry gets its cases without a change
// here.
INSTANTIATE_TEST_SUITE_P(AllUnits, Bounds,
                         ::testing::Combine(::testing::Range<std::size_t>(0, units().size()),
                                            ::testing::Range<std::size_t>(0, signals().size())),
                         [](const ::testing::TestParamInfo<Bounds::ParamType>& info) {
                           // GoogleTest needs these names to be unique and made of letters, digits
                           // and underscores, which binds the names in both lists; one result is
                           // delay_frozen_nan.
                           return units()[std::get<0>(info.param)].name + "_" +
                                  signals()[std::get<1>(info.param)].name;
                         });

}  // namespace
}  // namespace qlr::fx
