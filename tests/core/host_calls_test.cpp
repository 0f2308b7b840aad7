// The plug-in object driven through the CLAP wrapper the way careless hosts call it: every note that a
// call pattern starts is heard, and every note it ends falls silent.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/test_params.hpp"
#include "engine/tail.hpp"
#include "files/temp_env.hpp"
#include "framework/clap/param_set_hooks.hpp"
#include "framework/clap/wrapper.hpp"
#include "integration/host_streams.hpp"

namespace qlr::core {
namespace {

using namespace fw::clap;

/// The plug-in object behind the wrapper, as the deliverables hand it over.
class Hooks final : public ParamSetHooks {
 public:
  explicit Hooks(testing::TestPlugin& p) : ParamSetHooks(*p.params, "test"), p_(p) {}
  uint32_t activate(double rate, uint32_t, uint32_t, bool offline) override {
    InitContext ctx;
    p_.plugin->plugin_initialize(AudioLayout{}, BufferConfig{static_cast<float>(rate), !offline}, ctx);
    return ctx.latency_samples;
  }
  void reset() noexcept override { p_.plugin->plugin_reset(); }
  uint32_t tail_samples() const noexcept override { return p_.plugin->plugin_tail_samples(); }
  void process(const fw::SubBlock& b) noexcept override {
    float* const ch[2] = {b.outputs[0], b.outputs[1]};
    p_.plugin->plugin_process(ProcessBuffer{ch, b.frames}, ProcessContext{b.events, b.transport});
  }

 private:
  testing::TestPlugin& p_;
};

/// One host event: a note on or off (key, channel 0, note id), or a parameter value (key unused).
struct HostEvent {
  uint16_t type;
  uint32_t time;
  int16_t key = 60;
  int32_t note_id = -1;
  int16_t channel = 0;
};

/// One process call: its frame count, whether it brings buffers, its events, and how many notes
/// (oscillator slots that sound and are not releasing) the engine holds after it.
struct Call {
  uint32_t frames;
  std::vector<HostEvent> events;
  int holding;
  bool buffers = true;
};

class HostCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("APPDATA", appdata_.path().string());
    plugin_ = create_instance(&host_, desc_.get(), std::make_unique<Hooks>(fixture_));
    ASSERT_TRUE(plugin_->init(plugin_));
    ASSERT_TRUE(plugin_->activate(plugin_, 48000.0, 1, 512));
    ASSERT_TRUE(plugin_->start_processing(plugin_));
    // Two notes on one key sound side by side.
    fixture_.plugin->engine().shared->stack_mode.store(1);
  }
  void TearDown() override { plugin_->destroy(plugin_); }

  /// Runs one call; returns the output's peak, and keeps the left channel in `left` when given.
  float run(const Call& call, std::vector<float>* left = nullptr) {
    test::Events events;
    for (const HostEvent& h : call.events) {
      if (h.type == CLAP_EVENT_PARAM_VALUE) {
        clap_event_param_value_t e{};
        e.header = {sizeof(e), h.time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
        e.param_id = 1;
        e.note_id = -1;
        events.add(e);
      } else {
        clap_event_note_t e{};
        e.header = {sizeof(e), h.time, CLAP_CORE_EVENT_SPACE_ID, h.type, 0};
        e.note_id = h.note_id;
        e.channel = h.channel;
        e.key = h.key;
        e.velocity = 1.0;
        events.add(e);
      }
    }
    std::vector<float> l(call.frames), r(call.frames);
    float* ch[2] = {l.data(), r.data()};
    clap_audio_buffer_t out{ch, nullptr, 2, 0, 0};
    clap_process_t p{};
    p.frames_count = call.frames;
    p.audio_outputs = call.buffers ? &out : nullptr;
    p.audio_outputs_count = call.buffers ? 1 : 0;
    p.in_events = &events.list;
    EXPECT_EQ(plugin_->process(plugin_, &p), CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);
    float peak = 0.0f;
    for (float v : l) peak = std::max(peak, std::fabs(v));
    if (left) *left = std::move(l);
    return peak;
  }

  int holding() {
    int n = 0;
    for (const auto& key : *fixture_.plugin->engine().voices)
      for (const auto& s : key[0]) n += s.active && !s.releasing();
    return n;
  }

  qlr::testing::TempDir appdata_;
  qlr::testing::ScopedEnv env_;
  testing::TestPlugin fixture_;
  /// The host offers the tail extension and counts what it is told.
  static inline int tail_changes = 0;
  static const void* host_extension(const clap_host_t*, const char* id) {
    static const clap_host_tail_t tail{[](const clap_host_t*) { ++tail_changes; }};
    return std::string_view(id) == CLAP_EXT_TAIL ? &tail : nullptr;
  }
  clap_host_t host_{CLAP_VERSION, nullptr,        "test",  "test",  "",
                    "1",          host_extension, nullptr, nullptr, nullptr};
  PluginIdentity identity_{"com.example.test", "Test", "Maker", "", "1.0", "", "", "d", {"instrument"}};
  Descriptor desc_{identity_};
  const clap_plugin_t* plugin_ = nullptr;
};

constexpr uint16_t ON = CLAP_EVENT_NOTE_ON;
constexpr uint16_t OFF = CLAP_EVENT_NOTE_OFF;
constexpr uint16_t PARAM = CLAP_EVENT_PARAM_VALUE;

TEST_F(HostCalls, EveryNoteIsHeardAndEveryEndedNoteFallsSilent) {
  struct Case {
    const char* name;
    std::vector<Call> calls;
    bool heard = true;  ///< false: the note ends in the frame it starts
  };
  const Case cases[] = {
      {"off before on in one call", {{256, {{ON, 100}, {OFF, 50}}, 0}}, false},
      {"off past the call after a split", {{256, {{ON, 10}, {PARAM, 100}, {OFF, 300}}, 0}}},
      {"on past the call", {{256, {{ON, 400}}, 1}, {256, {{OFF, 0}}, 0}}},
      {"off in a call without frames", {{64, {{ON, 0}}, 1}, {0, {{OFF, 0}}, 1}, {64, {}, 0}}},
      {"on in a call without frames", {{0, {{ON, 0}}, 0}, {64, {}, 1}, {64, {{OFF, 3}}, 0}}},
      {"on in a call without buffers", {{64, {{ON, 0}}, 0, false}, {64, {}, 1}, {64, {{OFF, 3}}, 0}}},
      {"two ids on one key, off by id",
       {{64, {{ON, 0, 60, 1}, {ON, 5, 60, 2}}, 2}, {64, {{OFF, 0, 60, 1}}, 1}, {64, {{OFF, 0, 60, 2}}, 0}}},
      {"two ids on one key, wildcard off by id",
       {{64, {{ON, 0, 60, 1}, {ON, 5, 60, 2}}, 2},
        {64, {{OFF, 0, -1, 1, -1}}, 1},
        {64, {{OFF, 0, -1, 2, -1}}, 0}}},
      {"two ids on one key, the later one off first",
       {{64, {{ON, 0, 60, 1}, {ON, 5, 60, 2}}, 2},
        {64, {{OFF, 0, -1, 2, -1}}, 1},
        {64, {{OFF, 0, -1, 1, -1}}, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    float heard = 0.0f;
    for (std::size_t k = 0; k < c.calls.size(); ++k) {
      heard = std::max(heard, run(c.calls[k]));
      EXPECT_EQ(holding(), c.calls[k].holding) << "after call " << k;
    }
    if (c.heard) {
      EXPECT_GT(heard, 1e-3f);
    }
    // The release (100 ms) and the limiter's look-ahead pass; then nothing sounds.
    for (int k = 0; k < 20; ++k) run({512, {}, 0});
    EXPECT_EQ(run({512, {}, 0}), 0.0f);
  }
}

TEST_F(HostCalls, TheTailCoversWhatIsHeardAfterTheLastNoteAndTheHostHearsWhenItMoves) {
  const auto* tail = static_cast<const clap_plugin_tail_t*>(plugin_->get_extension(plugin_, CLAP_EXT_TAIL));
  ASSERT_NE(tail, nullptr);
  testing::TestParamSet& p = *fixture_.params;
  struct Case {
    const char* name;
    bool reverb, delay;
    float room, feedback;
  };
  const Case cases[] = {
      {"release only", false, false, 0.0f, 0.0f},
      {"reverb, room 1", true, false, 1.0f, 0.0f},
      {"delay, feedback 0.6", false, true, 0.0f, 0.6f},
      {"reverb and delay", true, true, 0.8f, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    p.b("reverb-on").set_value(c.reverb);
    p.f("reverb-size").set_value(c.room);
    p.b("delay-on").set_value(c.delay);
    p.f("delay-feedback").set_value(c.feedback);
    const int changes = tail_changes;
    run({512, {{ON, 0}}, 1});
    const uint32_t reported = tail->get(plugin_);
    EXPECT_EQ(tail_changes, changes + (c.reverb || c.delay ? 1 : 0));
    float peak = 0.0f;
    for (int k = 0; k < 40; ++k) peak = std::max(peak, run({512, {}, 1}));
    // From the note-off on: the last frame still above the tail's floor.
    const float floor = peak * static_cast<float>(std::pow(10.0, -engine::TAIL_DECAY_DB / 20.0));
    std::size_t frame = 0, last_heard = 0;
    std::vector<float> left;
    for (bool first = true; frame < reported + 48000u; first = false) {
      run({512, first ? std::vector<HostEvent>{{OFF, 0}} : std::vector<HostEvent>{}, 0}, &left);
      for (std::size_t i = 0; i < left.size(); ++i)
        if (std::fabs(left[i]) > floor) last_heard = frame + i;
      frame += left.size();
    }
    EXPECT_GE(reported, last_heard);
    EXPECT_LE(reported, last_heard * 3 / 2 + 4800);
  }

  // A frozen delay holds its echoes for good: the tail has no end, and the host hears of it.
  p.b("reverb-on").set_value(false);
  p.b("delay-on").set_value(true);
  run({512, {{ON, 0}}, 1});
  run({512, {{OFF, 0}}, 0});
  const int changes = tail_changes;
  p.b("delay-freeze").set_value(true);
  run({512, {}, 0});
  EXPECT_EQ(tail->get(plugin_), static_cast<uint32_t>(INT32_MAX));
  EXPECT_EQ(tail_changes, changes + 1);
  float late = 0.0f;
  for (int k = 0; k < 500; ++k) late = std::max(k < 400 ? 0.0f : late, run({512, {}, 0}));
  EXPECT_GT(late, 1e-3f);
}

}  // namespace
}  // namespace qlr::core
