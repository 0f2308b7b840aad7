/*
 * Checks how a parameter set is saved and restored at two levels. The first tests cover the three
 * persisted fields, which travel as a map from key to JSON text; the later ones cover the whole
 * host state, in which parameter values and those fields are written together. MemorySink and
 * MemorySource stand in for the host's streams, and change_members() gives the set values that can
 * be told from the defaults. Failure tests compare complete saved bytes before and after, so a
 * change to any saved value would show.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "framework/params/saved_state.hpp"
#include "params/synth_params.hpp"
#include "state/records_json.hpp"

namespace qlr {
namespace {

using framework::PersistedFieldMap;
using framework::WindowSize;

// Builds the expected field text with the writer for the engine state, so the tests need not spell
// out its JSON.
std::string engine_text(const QuilloraState& s) {
  std::string out;
  write_engine_state_compact(s, out);
  return out;
}

std::string visual_text(const VisualSettings& v) {
  std::string out;
  write_visual_settings_compact(v, out);
  return out;
}

// A set whose three members all differ from the defaults.
void change_members(SynthParams& p) {
  // Later tests look for 1400 by 900 literally, once inside the saved text, so the numbers must
  // change together.
  p.editor_state->set_size({1400, 900});
  p.engine_state.write()->base_freq = 440.0;
  p.visual_settings.write()->exposure = 1.25f;
}

TEST(PersistedFields, NewSetSavesExactlyItsThreeMembers) {
  auto params = params_default();
  const PersistedFieldMap fields = params->save_persisted_fields();
  ASSERT_EQ(fields.size(), 3u);
  // at() throws for a missing key, so together with the size check this allows these three keys
  // and no others.
  EXPECT_EQ(fields.at("editor-state"), "{\"size\":[1180,760]}");
  EXPECT_EQ(fields.at("plugin-state"), engine_text(quillora_state_default()));
  EXPECT_EQ(fields.at("visual-settings"), visual_text(VisualSettings{}));
}

TEST(PersistedFields, SaveAndLoadRestoreEveryMember) {
  auto source = params_default();
  change_members(*source);
  const PersistedFieldMap fields = source->save_persisted_fields();

  auto target = params_default();
  // A value no load would produce by chance: the check for 7 further down shows that loading
  // neither counts as a change nor resets the counter.
  target->state_revision = 7;
  target->load_persisted_fields(fields);
  EXPECT_EQ(target->editor_state->size(), (WindowSize{1400, 900}));
  EXPECT_EQ(target->engine_state.read()->base_freq, 440.0);
  EXPECT_TRUE(*target->engine_state.read() == *source->engine_state.read());
  EXPECT_TRUE(*target->visual_settings.read() == *source->visual_settings.read());
  EXPECT_EQ(target->state_revision.load(), 7u);
  // Saving again must give the same map, so nothing is lost or reworded on the way through a load.
  EXPECT_EQ(target->save_persisted_fields(), fields);
}

TEST(PersistedFields, EachTextChangesOnlyItsOwnMember) {
  auto params = params_default();
  params->load_persisted_fields({{"editor-state", "{\"size\":[800,600]}"}});
  EXPECT_EQ(params->editor_state->size(), (WindowSize{800, 600}));
  EXPECT_TRUE(*params->engine_state.read() == quillora_state_default());
  EXPECT_TRUE(*params->visual_settings.read() == VisualSettings{});
  // An empty map resets nothing: the size stays at the 800 by 600 loaded just before, not at the
  // default.
  params->load_persisted_fields({});
  EXPECT_EQ(params->editor_state->size(), (WindowSize{800, 600}));
}

// Loads damaged or odd texts into fresh sets and checks which members moved away from their
// defaults. The usable texts come from a changed set, so a text that was read is visible as a
// difference.
TEST(PersistedFields, TextsThatDoNotReadLeaveTheirMemberAsItWas) {
  auto changed = params_default();
  change_members(*changed);
  const PersistedFieldMap good = changed->save_persisted_fields();

  struct Case {
    const char* what;
    PersistedFieldMap fields;
    // Whether each member should differ from its default after the load; false means its text was
    // refused or its key not recognised.
    bool size_changes, engine_changes, visual_changes;
  };
  // Whitespace after the JSON is accepted, other text is not. 1e39 is valid JSON but exceeds the
  // largest 32-bit float, about 3.4e38. Keys must match exactly, down to letter case and a
  // trailing space. One bad text does not stop the good ones beside it from loading.
  const std::vector<Case> cases = {
      {"engine state with a newline after it",
       {{"plugin-state", good.at("plugin-state") + "\n"}},
       false,
       true,
       false},
      {"engine state with text after it",
       {{"plugin-state", good.at("plugin-state") + "x"}},
       false,
       false,
       false},
      {"cut engine state, later keys still read",
       {{"plugin-state", good.at("plugin-state").substr(0, 40)},
        {"visual-settings", good.at("visual-settings")}},
       false,
       false,
       true},
      {"engine state of the wrong type", {{"plugin-state", "{\"base_freq\":\"high\"}"}}, false, false, false},
      {"visual settings not JSON",
       {{"editor-state", good.at("editor-state")}, {"visual-settings", "{\"exposure\":"}},
       true,
       false,
       false},
      {"visual settings with a number too large for its 32-bit field",
       {{"visual-settings", "{\"lissajous_thickness\":1e39}"}},
       false,
       false,
       false},
      {"size with three numbers", {{"editor-state", "{\"size\":[1,2,3]}"}}, false, false, false},
      {"keys in another letter case and unknown keys",
       {{"Editor-State", good.at("editor-state")},
        {"plugin_state", good.at("plugin-state")},
        {"visual-settings ", good.at("visual-settings")}},
       false,
       false,
       false},
  };
  for (const auto& c : cases) {
    auto p = params_default();
    p->load_persisted_fields(c.fields);
    EXPECT_EQ(p->editor_state->size() != DEFAULT_EDITOR_SIZE, c.size_changes) << c.what;
    EXPECT_EQ(!(*p->engine_state.read() == quillora_state_default()), c.engine_changes) << c.what;
    EXPECT_EQ(!(*p->visual_settings.read() == VisualSettings{}), c.visual_changes) << c.what;
  }
}

// Collects the written bytes in memory and always reports the full size as written, so short
// writes are not exercised.
class MemorySink final : public framework::ByteSink {
 public:
  std::string bytes;
  std::int64_t write(const void* data, std::uint64_t size) override {
    bytes.append(static_cast<const char*>(data), size);
    return static_cast<std::int64_t>(size);
  }
};

// Hands back a byte string piece by piece, as a host stream would.
class MemorySource final : public framework::ByteSource {
 public:
  explicit MemorySource(std::string b) : bytes(std::move(b)) {}
  std::string bytes;
  std::size_t pos = 0;
  std::int64_t read(void* data, std::uint64_t size) override {
    // Limits the read to what is left, so pos never passes the end and the subtraction cannot
    // wrap. With 10 bytes, pos at 8 and 4 requested, it copies 2; the next read returns 0 for the
    // end.
    const auto n = std::min<std::uint64_t>(size, bytes.size() - pos);
    std::memcpy(data, bytes.data() + pos, n);
    pos += n;
    return static_cast<std::int64_t>(n);
  }
};

std::string saved_bytes(SynthParams& p) {
  MemorySink sink;
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so cannot be
  // used in a function that returns one.
  EXPECT_TRUE(framework::write_saved_state(p, "2.2.4b", sink).ok());
  return sink.bytes;
}

TEST(SavedHostState, ListsEveryParameterInIdOrderAndRoundTripsByteForByte) {
  auto params = params_default();
  change_members(*params);
  // One parameter of each kind gets a value: float, int, enum and bool. The checks below show how
  // each is tagged in the text.
  params->volume.set_normalized(0.3f);
  params->oscillators[2].octave.set_value(-3);
  params->filter_kind.set_index(10);
  params->fx_bypass.set_value(true);
  const std::string bytes = saved_bytes(*params);
  // The JSON text begins at byte 8. The bytes before it are left out here but are covered by the
  // byte comparison at the end.
  const std::string text = bytes.substr(8);
  EXPECT_TRUE(text.starts_with("{\"version\":\"2.2.4b\",\"params\":{"));

  std::vector<std::string> ids;
  for (const auto& e : params->parameter_id_table()) ids.push_back(e.id);
  std::sort(ids.begin(), ids.end());
  std::size_t last = 0;
  for (const auto& id : ids) {
    // The quotes and the colon are part of the search, so "tone" cannot match inside "tone-on".
    // Each hit must lie behind the previous one, which proves the sorted order.
    const std::size_t at = text.find("\"" + id + "\":{\"");
    ASSERT_NE(at, std::string::npos) << id;
    EXPECT_GT(at, last) << id;
    last = at;
  }
  EXPECT_NE(text.find("\"osc-octave_3\":{\"i32\":-3}"), std::string::npos);
  // An enum is stored as the index of its choice, under the same tag as an integer.
  EXPECT_NE(text.find("\"filter-kind\":{\"i32\":10}"), std::string::npos);
  EXPECT_NE(text.find("\"fx-bypass\":{\"bool\":true}"), std::string::npos);
  // Only the tag is checked, not the digits; the value itself is compared after the restore.
  EXPECT_NE(text.find("\"volume\":{\"f32\":"), std::string::npos);
  // A field's JSON is stored as a string within the JSON, so its inner quotes appear escaped.
  EXPECT_NE(text.find("\"fields\":{\"editor-state\":\"{\\\"size\\\":[1400,900]}\",\"plugin-state\":"),
            std::string::npos);

  auto restored = params_default();
  MemorySource source(bytes);
  ASSERT_TRUE(framework::read_saved_state(*restored, source).ok());
  EXPECT_EQ(restored->volume.value(), params->volume.value());
  EXPECT_EQ(restored->oscillators[2].octave.value(), -3);
  EXPECT_EQ(restored->editor_state->size(), (WindowSize{1400, 900}));
  // Saving the restored set again covers the parameters and fields that are not compared one by
  // one.
  EXPECT_EQ(saved_bytes(*restored), bytes);
}

TEST(SavedHostState, PartialRestoreKeepsWhatItDoesNotName) {
  auto params = params_default();
  params->delay_time.set_value(100.0f);
  // Takes the bare JSON text, without the eight leading bytes. The unknown id and the value of the
  // wrong type are skipped without failing the load, so "mix" and the editor size still arrive.
  const auto r = framework::apply_saved_state_text(
      *params,
      R"({"version":"2.2.4b","params":{"mix":{"f32":0.25},"unknown":{"bool":true},"tone":{"bool":true}},)"
      R"("fields":{"editor-state":"{\"size\":[640,480]}"}})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(params->mix.value(), 0.25f);
  EXPECT_EQ(params->tone.value(), 0.5f);          // a bool for a float: skipped
  EXPECT_EQ(params->delay_time.value(), 100.0f);  // not named: kept
  EXPECT_EQ(params->editor_state->size(), (WindowSize{640, 480}));
  EXPECT_TRUE(*params->engine_state.read() == quillora_state_default());
}

TEST(SavedHostState, DamagedStateChangesNothing) {
  auto params = params_default();
  change_members(*params);
  params->mix.set_value(0.5f);
  const std::string good = saved_bytes(*params);
  const std::string text = good.substr(8);

  auto fresh = params_default();
  // All refused loads below go to this one set, so a single comparison at the end shows whether
  // any of them left a trace.
  const std::string before = saved_bytes(*fresh);
  // Cut anywhere inside the text, or a byte flipped into a bracket: never a crash, never half a state.
  for (std::size_t cut = 0; cut < text.size(); cut += 97) {
    // The first cut is at 0, so the empty text must be refused too.
    EXPECT_FALSE(framework::apply_saved_state_text(*fresh, text.substr(0, cut)).ok()) << cut;
  }
  std::string flipped = text;
  // Overwrites the opening quote of the "fields" key, which breaks the syntax only after the
  // parameters have gone by; none of them may have been applied.
  flipped[flipped.find("\"fields\"")] = '[';
  EXPECT_FALSE(framework::apply_saved_state_text(*fresh, flipped).ok());
  EXPECT_EQ(saved_bytes(*fresh), before);
}

TEST(SavedHostState, MutatedTextsNeverCrashAndRefusalsChangeNothing) {
  auto source = params_default();
  change_members(*source);
  const std::string text = saved_bytes(*source).substr(8);
  const std::string fresh_bytes = saved_bytes(*params_default());
  // Mostly characters with a meaning in JSON, plus a null byte and 0x80, which is not valid UTF-8
  // on its own.
  const char replacements[] = {'"', '\\', '{', '}', '[', ']', ',',  ':',
                               '0', '9',  '-', 'e', '.', 'x', '\0', '\x80'};
  std::uint32_t seed = 12345;
  // Unsigned arithmetic wraps at 32 bits and the seed is fixed, so each run produces the same
  // texts and the i in a failure message leads back to the same one.
  const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (int i = 0; i < 300; ++i) {
    std::string mutated = text;
    // Positions may repeat and a replacement may equal what was there, so a mutated text can still
    // be valid.
    for (int k = 0; k < 3; ++k) mutated[next() % mutated.size()] = replacements[next() % sizeof replacements];
    auto target = params_default();
    // Only refused texts are compared with the defaults. An accepted one may rightly have changed
    // values, so for it the test asks only that the load returns.
    if (!framework::apply_saved_state_text(*target, mutated).ok()) {
      EXPECT_EQ(saved_bytes(*target), fresh_bytes) << i;
    }
  }
}

}  // namespace
}  // namespace qlr
