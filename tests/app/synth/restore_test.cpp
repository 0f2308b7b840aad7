// Restores through the synthesizer's hooks while the system refuses threads or memory, and while an
// earlier restored sound is still being read on its own thread (held at its start by the test).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <thread>

#include "app/synth/synth_hooks.hpp"
#include "fail_calls/fail_calls.hpp"
#include "files/temp_env.hpp"

namespace qlr {
namespace {

using test::FailingCall;

struct StringSink final : framework::ByteSink {
  std::string bytes;
  std::int64_t write(const void* data, std::uint64_t size) override {
    bytes.append(static_cast<const char*>(data), size);
    return static_cast<std::int64_t>(size);
  }
};

struct StringSource final : framework::ByteSource {
  explicit StringSource(const std::string& b) : bytes(b) {}
  const std::string& bytes;
  std::size_t pos = 0;
  std::int64_t read(void* data, std::uint64_t size) override {
    const std::size_t n = std::min<std::size_t>(size, bytes.size() - pos);
    std::memcpy(data, bytes.data() + pos, n);
    pos += n;
    return static_cast<std::int64_t>(n);
  }
};

/// A table of `frames` cycles whose harmonic number is `harmonic`.
SampleList table(std::size_t frames, std::size_t harmonic) {
  SampleList t(frames * 2048);
  for (std::size_t i = 0; i < t.size(); ++i)
    t[i] =
        static_cast<float>(std::sin(6.283185307179586 * static_cast<double>((i % 2048) * harmonic) / 2048.0));
  return t;
}

/// Hooks over a parameter set of their own, with the data folders in a scratch folder. Once destroyed,
/// they have left no thread running: the reading thread lets go of the set when it ends, and the
/// destructor waits for that (a destroy itself returns at once), so that no thread of one test starts
/// threads in the next.
struct Plugin {
  testing::TempDir data;
  testing::ScopedEnv env;
  std::unique_ptr<app::SynthHooks> hooks;
  std::weak_ptr<SynthParams> set;

  Plugin() {
    for (const char* var : {"APPDATA", "LOCALAPPDATA", "PROGRAMDATA"}) env.set(var, data.path().string());
    hooks = std::make_unique<app::SynthHooks>(params_default());
    set = hooks->params_shared();
  }
  ~Plugin() {
    hooks.reset();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!set.expired() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(set.expired()) << "a thread of the destroyed plug-in object is still running";
  }
  std::string save() {
    StringSink sink;
    EXPECT_TRUE(hooks->save_state(sink));
    return sink.bytes;
  }
  bool load(const std::string& state) {
    StringSource source(state);
    return hooks->load_state(source);
  }
  /// The saved state of a sound with a custom table of `frames` cycles of harmonic `harmonic` in slot 0.
  std::string state_with_table(std::size_t frames, std::size_t harmonic) {
    hooks->params().engine_state.write()->custom_wavetables[0] = table(frames, harmonic);
    return save();
  }
  const std::optional<SampleList>& slot0() {
    return hooks->params().engine_state.read()->custom_wavetables[0];
  }
  /// Whether slot 0 comes to hold `t` (a sound read on its own thread), within a generous while.
  bool slot0_becomes(const SampleList& t) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (slot0() != t && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return slot0() == t;
  }
  /// Whether a save comes to return `bytes` within a generous while: while a restored sound is still
  /// being read, a save returns the bytes that restore was given, and only once the read is over what
  /// the plug-in then holds.
  bool saves_as(const std::string& bytes) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (save() != bytes && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return save() == bytes;
  }
};

/// The next thread started waits until this goes.
struct HeldThread {
  HeldThread() { test::hold_next_thread(); }
  ~HeldThread() { test::release_held_threads(); }
};

/// Every thread started waits until this goes.
struct HeldThreads {
  HeldThreads() { test::hold_new_threads(); }
  ~HeldThreads() { test::release_held_threads(); }
};

/// A state text with its length before it, as a save writes it.
std::string framed(const std::string& text) {
  std::string out(8, '\0');
  for (std::size_t i = 0; i < 8; ++i) out[i] = static_cast<char>((text.size() >> (8 * i)) & 0xFF);
  return out + text;
}

/// `state` with its sound's saved text replaced by `sound`, or without a sound when there is none.
std::string with_sound(const std::string& state, const std::optional<std::string>& sound) {
  std::string text = state.substr(8);
  const std::string key = "\"plugin-state\":\"";
  const std::size_t at = text.find(key);
  EXPECT_NE(at, std::string::npos);
  std::size_t end = at + key.size();
  while (text[end] != '"') end += text[end] == '\\' ? 2 : 1;
  if (sound) {
    text.replace(at + key.size(), end - at - key.size(), *sound);
  } else {
    // The field and the comma before it (the sound is never the first field).
    const std::size_t comma = text.rfind(',', at);
    text.erase(comma, end + 1 - comma);
  }
  return framed(text);
}

// A restore whose large sound is read on a thread of its own, with its thread start or the first
// allocation after it (wherever that falls: the restore, or the save the host asks for next) failing:
// the restore reads and a save returns it bit for bit.
TEST(SynthHooksRestore, AFailingThreadStartOrAllocationStillRestoresTheSound) {
  const FailingCall cases[] = {FailingCall::kThreadStart, FailingCall::kAllocationAfterThreadStart};
  for (const FailingCall call : cases) {
    SCOPED_TRACE(static_cast<int>(call));
    Plugin source;
    const std::string large = source.state_with_table(48, 3);
    Plugin plugin;
    test::fail_next(call);
    const bool loaded = plugin.load(large);
    try {
      StringSink sink;
      plugin.hooks->save_state(sink);
    } catch (const std::bad_alloc&) {
    }
    const bool failed = test::failed();
    test::fail_next(FailingCall::kNone);
    EXPECT_TRUE(failed);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(plugin.save(), large);
  }
}

// A large restore whose bank build on the reading thread cannot get its memory fails as a small one
// that runs out of memory does: the sound that was there stays, in the set and in a save, and the
// restored one never goes in without its banks.
TEST(SynthHooksRestore, ALargeRestoreWhoseBanksCannotBeBuiltKeepsTheSoundThatWasThere) {
  Plugin source;
  const std::string before = source.state_with_table(4, 1);
  const std::string large = source.state_with_table(48, 3);
  Plugin plugin;
  ASSERT_TRUE(plugin.load(before));
  // Past the state's own text (3.7 MB), as large as a bank's frames.
  test::fail_next(FailingCall::kLargeAllocation, std::size_t{4} << 20);
  EXPECT_TRUE(plugin.load(large));
  EXPECT_TRUE(plugin.saves_as(before)) << "the sound that was there is the one saved";
  EXPECT_TRUE(test::failed());
  test::fail_next(FailingCall::kNone);
  EXPECT_EQ(plugin.slot0(), table(4, 1));
}

// A large sound still being read, then a restore that brings no sound: the large sound is the one
// that plays and saves, whether the later state has no sound, one that does not read, or a large one
// that does not read.
TEST(SynthHooksRestore, ARestoreWithoutASoundKeepsTheSoundStillBeingRead) {
  struct Case {
    const char* name;
    std::optional<std::string> sound;
  };
  const Case cases[] = {
      {"no sound", std::nullopt},
      {"a sound that does not read", "{"},
      {"a large sound that does not read", "[" + std::string(512 * 1024, ' ')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Plugin source;
    const std::string before = source.state_with_table(4, 1);
    const std::string large = source.state_with_table(48, 3);
    Plugin plugin;
    ASSERT_TRUE(plugin.load(before));
    {
      const HeldThread held;
      ASSERT_TRUE(plugin.load(large));
      ASSERT_TRUE(plugin.load(with_sound(large, c.sound)));
    }
    EXPECT_TRUE(plugin.slot0_becomes(table(48, 3)));
    EXPECT_TRUE(plugin.saves_as(large)) << "the large sound is the one saved";
  }
}

// A large state whose sound's text is spoilt where only its unescaping would see it is refused whole
// on the host's thread, though its sound is read on another: nothing changes, and a save returns the
// state there was.
TEST(SynthHooksRestore, ALargeStateWhoseSoundTextIsSpoiltIsRefused) {
  Plugin source;
  const std::string before = source.state_with_table(4, 1);
  const std::string large = source.state_with_table(48, 3);
  struct Case {
    std::string inserted;
    bool loads;
  };
  const Case cases[] = {
      {R"(\q)", false},
      {"\xFF", false},
      {R"(\udc00)", false},
      {R"( \u00e9)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inserted);
    std::string text = large.substr(8);
    const std::size_t at = text.find(R"(\"lfo_wavetables\")");
    ASSERT_NE(at, std::string::npos);
    text.insert(at, c.inserted);
    Plugin plugin;
    ASSERT_TRUE(plugin.load(before));
    EXPECT_EQ(plugin.load(framed(text)), c.loads);
    if (!c.loads) {
      EXPECT_EQ(plugin.save(), before);
    }
  }
}

// A storm of large restores on one instance, every thread held at its start: one thread reads them,
// and the newest large sound is the one that plays and saves, whether the storm ends with it or with a
// large sound that does not read after it (the newest is then read first and kept).
TEST(SynthHooksRestore, AStormOfRestoresIsReadOnOneThreadNewestFirst) {
  const std::optional<std::string> endings[] = {std::nullopt, "[" + std::string(512 * 1024, ' ')};
  for (const std::optional<std::string>& ending : endings) {
    SCOPED_TRACE(ending ? "a large sound that does not read last" : "the newest last");
    Plugin source;
    const std::string older = source.state_with_table(48, 3);
    const std::string newest = source.state_with_table(48, 5);
    Plugin plugin;
    const int before = test::threads_started();
    {
      const HeldThreads held;
      for (int i = 0; i < 20; ++i) ASSERT_TRUE(plugin.load(older));
      ASSERT_TRUE(plugin.load(newest));
      if (ending) {
        ASSERT_TRUE(plugin.load(with_sound(newest, ending)));
      }
      EXPECT_LE(test::threads_started() - before, 1) << "threads started by the storm";
    }
    EXPECT_TRUE(plugin.slot0_becomes(table(48, 5)));
    EXPECT_TRUE(plugin.saves_as(newest)) << "the newest sound is the one saved";
  }
}

// An edit the editor makes while a large restored sound is read (it writes the persisted sound, as the
// editor's frame does) is kept in the restored sound once it is in place, and saved with it.
TEST(SynthHooksRestore, AnEditMadeWhileTheSoundIsReadGoesIntoTheRestoredSound) {
  Plugin source;
  const std::string large = source.state_with_table(48, 3);
  Plugin plugin;
  {
    const HeldThread held;
    ASSERT_TRUE(plugin.load(large));
    auto persisted = plugin.hooks->params().engine_state.write();
    persisted->base_note = 50;
    persisted->quick[1].osc_mod_amount[0] = 0.5f;
  }
  ASSERT_TRUE(plugin.slot0_becomes(table(48, 3)));
  const QuilloraState now = quillora_state_clone(*plugin.hooks->params().engine_state.read());
  EXPECT_EQ(now.base_note, 50);
  EXPECT_EQ(now.quick[1].osc_mod_amount[0], 0.5f);
  EXPECT_EQ(now.quick[0], source.hooks->params().engine_state.read()->quick[0]) << "the rest is restored";
  EXPECT_NE(plugin.save().find(R"(\"base_note\":50)"), std::string::npos) << "the edit is saved";
}

/// Lets the held thread go when the test is done, or after a generous while, so that a call that waits
/// for the held thread ends too, late.
class Watchdog {
 public:
  Watchdog()
      : thread_([this] {
          const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
          while (!done_ && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          late_ = !done_;
          test::release_held_threads();
        }) {}
  /// Whether the watchdog had to let the thread go.
  bool finish() {
    done_ = true;
    thread_.join();
    return late_;
  }

 private:
  std::atomic<bool> done_{false}, late_{false};
  std::thread thread_;
};

// A save or a destroy while the restored sound is still being read (its thread held at its start)
// returns at once: the save with the restored bytes, the destroy leaving the read to its thread.
TEST(SynthHooksRestore, ASaveOrADestroyWhileTheSoundIsReadReturnsAtOnce) {
  Plugin source;
  const std::string large = source.state_with_table(48, 3);
  {
    Plugin plugin;
    Watchdog watchdog;
    test::hold_next_thread();
    ASSERT_TRUE(plugin.load(large));
    const std::string during = plugin.save();
    const bool saved_while_held = !watchdog.finish();
    EXPECT_TRUE(saved_while_held) << "the save waited for the read";
    EXPECT_EQ(during, large);
    EXPECT_EQ(plugin.save(), large);
  }
  Plugin plugin;
  Watchdog watchdog;
  test::hold_next_thread();
  ASSERT_TRUE(plugin.load(large));
  plugin.hooks.reset();
  EXPECT_FALSE(watchdog.finish()) << "the destroy waited for the read";
}

// A save while the restored sound is read returns the very bytes the host gave, though another
// version wrote them, as long as nothing else has changed since; a value the host sets meanwhile is
// saved with the restored sound.
TEST(SynthHooksRestore, ASaveWhileTheSoundIsReadReturnsTheBytesGivenUntilSomethingChanges) {
  Plugin source;
  std::string text = source.state_with_table(48, 3).substr(8);
  const std::string version = "\"version\":\"";
  const std::size_t at = text.find(version) + version.size();
  text.replace(at, text.find('"', at) - at, "0.0.1-older");
  const std::string given = framed(text);

  Plugin plugin;
  Watchdog watchdog;
  test::hold_next_thread();
  ASSERT_TRUE(plugin.load(given));
  EXPECT_TRUE(plugin.save() == given) << "the save wrote other bytes than the host gave";
  const framework::ParamRef param = plugin.hooks->params().parameter_id_table().front().param;
  const float changed = param->unmodulated_normalized() < 0.5f ? 1.0f : 0.0f;
  param->set_normalized(changed);
  const std::string after_change = plugin.save();
  EXPECT_FALSE(watchdog.finish()) << "the save waited for the read";
  EXPECT_NE(after_change, given);
  StringSource back(after_change);
  Plugin reloaded;
  ASSERT_TRUE(reloaded.hooks->load_state(back));
  EXPECT_EQ(reloaded.hooks->params().parameter_id_table().front().param->unmodulated_normalized(), changed);
  EXPECT_TRUE(reloaded.slot0_becomes(table(48, 3))) << "the restored sound is saved with the change";
}

}  // namespace
}  // namespace qlr
