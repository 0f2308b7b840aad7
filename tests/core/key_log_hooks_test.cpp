// The diagnostic key log as the block start and the note handler write it: one line per drained
// message and per note-on while QLR2_DEBUG_KEYS is set, and nothing at all without it. The switch is
// read once per process, so the "on" case runs in a process of its own (see CMakeLists.txt).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/engine_messages.hpp"
#include "engine/key_log.hpp"
#include "engine/notes.hpp"
#include "engine/telemetry.hpp"

namespace qlr::core {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> file_lines(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

/// A whole sound, a message the log calls "other", and a preview note-on of key 60 at 0.8 with the
/// soft pedal down, all through the ring and the block-start drain, then one block's telemetry.
void play_traffic() {
  std::unique_ptr<engine::SynthEngine> e = engine::synth_engine_new();
  e->message_ring = std::make_shared<engine::EngineMessageRing>(ENGINE_MESSAGE_CAPACITY);
  EngineMessageSender sender(*e);
  auto state = std::make_unique<QuilloraState>(quillora_state_default());
  state->quick[2].enabled = true;
  push_engine_message(sender, engine::msg::ReloadFullState{std::move(state)});
  push_engine_message(sender, engine::msg::ClearKey{5});
  engine::handle_note_event(*e, {static_cast<std::uint8_t>(engine::NoteKind::kController), 67, 1.0f});
  push_engine_message(sender, engine::msg::PreviewNote{60, true, 0.8f});
  drain_engine_messages(*e);
  engine::publish_engine_state(*e, 0.0f, 0.0f);
}

TEST(KeyLogHooks, LinesAppearOnlyWhileTheSwitchIsSet) {
  const fs::path file = engine::debug_key_log_path();
  ASSERT_EQ(engine::debug_keys_enabled(), std::getenv("QLR_TEST_KEY_LOG_ON") != nullptr);
  if (!engine::debug_keys_enabled()) {
    // Whatever a developer's earlier diagnostic run left there stays exactly as it was.
    std::error_code ec;
    const bool existed = fs::exists(file, ec);
    const auto size = existed ? fs::file_size(file, ec) : 0;
    play_traffic();
    EXPECT_EQ(engine::debug_key_log(), nullptr);
    EXPECT_EQ(fs::exists(file, ec), existed);
    if (existed) {
      EXPECT_EQ(fs::file_size(file, ec), size);
    }
    return;
  }
  fs::remove(file);
  play_traffic();
  engine::debug_key_log()->flush();
  const std::vector<std::string> want = {
      "ENGINE msg=ReloadFullState",
      "ENGINE msg=other",
      "ENGINE msg=PreviewNote",
      "ENGINE NoteOn key=60 vel=0.48 fixed=false enabled=[true, false, true, false]",
      "ENGINE sweep count=2 v60=true v64=false lvl64=0.000",
  };
  EXPECT_EQ(file_lines(file), want);
}

}  // namespace
}  // namespace qlr::core
