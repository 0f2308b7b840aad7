// The editor's gestures in a plug-in: values change at once, the host gets begin, value and end in
// order, and a full queue never leaves a begin without its end.

#include "framework/clap/queued_gestures.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace qlr::fw::clap {
namespace {

using Kind = HostParamChange::Kind;

struct GestureFixture {
  framework::FloatParam a{"A", 0.0f, framework::FloatRange::linear(0.0f, 1.0f)};
  framework::FloatParam b{"B", 0.0f, framework::FloatRange::linear(0.0f, 1.0f)};
  framework::FloatParam unknown{"C", 0.0f, framework::FloatRange::linear(0.0f, 1.0f)};
  QueuedParamGestures gestures{{{&a, 11}, {&b, 22}}};

  std::vector<HostParamChange> drain() {
    std::vector<HostParamChange> out;
    HostParamChange c;
    while (gestures.pop(c)) out.push_back(c);
    return out;
  }
};

TEST(QueuedParamGestures, SetsAtOnceAndQueuesTheGestureInOrder) {
  GestureFixture f;
  f.gestures.set_in_one_gesture(f.a, 0.25f);
  EXPECT_FLOAT_EQ(f.a.value(), 0.25f) << "the value is there before the host takes the gesture";
  EXPECT_TRUE(f.gestures.pending());
  f.gestures.set_in_one_gesture(f.unknown, 0.5f);
  EXPECT_FLOAT_EQ(f.unknown.value(), 0.5f);
  const auto changes = f.drain();
  ASSERT_EQ(changes.size(), 3u) << "a parameter without a host id reaches no host";
  EXPECT_EQ(changes[0].kind, Kind::Begin);
  EXPECT_EQ(changes[1].kind, Kind::Value);
  EXPECT_DOUBLE_EQ(changes[1].host_value, 0.25);
  EXPECT_EQ(changes[2].kind, Kind::End);
  for (const auto& c : changes) EXPECT_EQ(c.id, 11u);
  EXPECT_FALSE(f.gestures.pending());
}

// A window that closes mid-drag: every open gesture ends after its last value, and the next drag of
// the same parameter opens a gesture of its own again.
TEST(QueuedParamGestures, EndingTheOpenGesturesEndsEachAfterItsLastValueAndFreesItsParameter) {
  GestureFixture f;
  f.gestures.begin_set_parameter(f.a);
  f.gestures.set_parameter_normalized(f.a, 0.4f);
  f.gestures.begin_set_parameter(f.b);
  f.gestures.end_open_gestures();
  auto changes = f.drain();
  ASSERT_EQ(changes.size(), 5u);
  EXPECT_EQ(changes[2].kind, Kind::Begin);
  EXPECT_EQ(changes[3].kind, Kind::End);
  EXPECT_EQ(changes[4].kind, Kind::End);
  EXPECT_EQ(changes[4].id, 11u) << "after its value";
  f.gestures.end_open_gestures();
  EXPECT_FALSE(f.gestures.pending()) << "nothing is ended twice";
  f.gestures.begin_set_parameter(f.a);
  changes = f.drain();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].kind, Kind::Begin) << "the next drag begins again";
}

TEST(QueuedParamGestures, AFullQueueDropsWholeGesturesAndKeepsRoomForOpenEnds) {
  GestureFixture f;
  f.gestures.begin_set_parameter(f.b);  // held open across the flood, as a drag is
  for (int i = 0; i < 2000; ++i) f.gestures.set_in_one_gesture(f.a, static_cast<float>(i % 100) / 100.0f);
  f.gestures.set_parameter_normalized(f.b, 0.75f);
  f.gestures.end_set_parameter(f.b);
  EXPECT_FLOAT_EQ(f.b.value(), 0.75f);
  const auto changes = f.drain();
  EXPECT_LE(changes.size(), QueuedParamGestures::kCapacity);
  int open_a = 0, open_b = 0;
  for (const auto& c : changes) {
    int& open = c.id == 11 ? open_a : open_b;
    if (c.kind == Kind::Begin) {
      EXPECT_EQ(open++, 0);
    } else if (c.kind == Kind::Value) {
      EXPECT_EQ(open, 1) << "a value only inside its gesture";
    } else {
      EXPECT_EQ(open--, 1);
    }
  }
  EXPECT_EQ(open_a, 0);
  EXPECT_EQ(open_b, 0) << "the long gesture is closed";
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.back().kind, Kind::End);
  EXPECT_EQ(changes.back().id, 22u);

  // Emptied, the queue takes whole gestures again.
  f.gestures.set_in_one_gesture(f.a, 0.5f);
  EXPECT_EQ(f.drain().size(), 3u);
}

}  // namespace
}  // namespace qlr::fw::clap
