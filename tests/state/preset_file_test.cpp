/*
 * Saves, loads, lists and edits preset files in a temporary folder and checks both the bytes on
 * disk and the records read back. The fixture points APPDATA into that folder, so wavetable
 * references resolve against files the tests create. Many cases start from a saved default preset,
 * change its JSON tree or write a text by hand, and load the result. Metadata is read in two ways,
 * from the whole file and from its front, and the two must agree. Edits rewrite a file in place,
 * take turns on one mutex and must keep whatever they do not change.
 */
#include "state/preset_file.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "files/hostile_files.hpp"
#include "files/temp_env.hpp"
#include "json/json.hpp"
#include "state/preset_content.hpp"
#include "state/records_json.hpp"

namespace qlr {
namespace {

namespace fs = std::filesystem;
using qlr::testing::read_file;
using qlr::testing::ScopedEnv;
using qlr::testing::TempDir;
using qlr::testing::write_file;

// A parse failure is recorded but does not stop the test; the caller then goes on with an empty
// value.
json::Value parse(const std::string& text) {
  auto v = json::parse_json_value_text(text);
  EXPECT_TRUE(v.ok()) << v.error();
  return v.ok() ? std::move(v).value() : json::Value();
}

// A save stamps the current UTC date into the metadata, so the expected text has to be worked out
// at run time. The result has the form 1999-01-01, ten characters and a terminator, which fits the
// buffer.
std::string today_utc() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
  return text;
}

// A small mono 16-bit WAV of 8 samples: a ramp from 0 to full scale.
std::string tiny_wav() {
  std::string out = "RIFF";
  // Appends the low n bytes of v, lowest first, as WAV requires: 44100 is 0xAC44 and is written as
  // 44 AC 00 00.
  const auto put = [&](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  // The RIFF size counts what follows this field: 36 bytes of header and 16 bytes of samples,
  // eight of two bytes each.
  put(36 + 16, 4);
  out += "WAVEfmt ";
  put(16, 4);
  // PCM, one channel, 44100 frames per second, 88200 bytes per second, two bytes per frame, 16
  // bits per sample. The byte rate is 44100 times 2, so these fields must change together.
  put(1, 2), put(1, 2), put(44100, 4), put(88200, 4), put(2, 2), put(16, 2);
  out += "data";
  put(16, 4);
  // The step is chosen so that the last sample, 7 * 4681 = 32767, is the largest 16-bit value.
  for (int k = 0; k < 8; ++k) put(static_cast<std::uint32_t>(k * 4681), 2);
  return out;
}

// Gives each test its own folder and environment. dir is declared first, so it exists before the
// members that depend on it and is destroyed after them.
class PresetFiles : public ::testing::Test {
 protected:
  // The variable must be set before a preset is loaded or saved, because the wavetable folder is
  // found through it. The folder itself is created here so that tests can put files in it.
  PresetFiles() {
    env.set("APPDATA", (dir / "appdata").string());
    wavetables = dir / "appdata" / "Orvendel" / "Wavetables";
    fs::create_directories(wavetables);
  }

  // Saves the default state without look, host or liquid-lab value and returns the path. It uses
  // EXPECT because ASSERT works only in functions that return void, so a failed save is recorded
  // and the path is returned anyway.
  fs::path save_default(const std::string& file = "Dawn.qlr2", PresetMeta meta = {}) {
    const auto p = dir / file;
    const auto r = save_preset_file(quillora_state_default(), std::nullopt, std::nullopt, p, std::move(meta),
                                    json::Value());
    EXPECT_TRUE(r.ok()) << r.error();
    return p;
  }

  // A saved default preset whose `wavetables` list is replaced by the given JSON text.
  fs::path preset_with_entries(const std::string& entries) {
    // The rest of the file stays as the saver wrote it, so a warning or an error can come only
    // from the entries. The same file name is used on each call, and the new save replaces the
    // entries of the previous case.
    const auto p = save_default("Entries.qlr2");
    json::Value root = parse(read_file(p));
    root.set("wavetables", parse(entries));
    write_file(p, json::write_value(root, json::Style::Indented));
    return p;
  }

  TempDir dir;
  ScopedEnv env;
  fs::path wavetables;
};

TEST_F(PresetFiles, SavedDefaultPresetLayout) {
  PresetMeta meta;
  // A name of blanks counts as no name and is replaced by the file's stem, Dawn. The old date is
  // ignored as well: a save writes the day it happens.
  meta.name = "   ";
  meta.created = "1999-01-01";
  const std::string text = read_file(save_default("Dawn.qlr2", meta));
  // Pins the key order, the two-space indentation and the empty list written as [] on one line.
  // The two adjusted fields, name and date, are part of it.
  const std::string head =
      "{\n"
      "  \"format\": \"quillora-preset\",\n"
      "  \"version\": 1,\n"
      "  \"meta\": {\n"
      "    \"name\": \"Dawn\",\n"
      "    \"author\": \"\",\n"
      "    \"category\": \"\",\n"
      "    \"tags\": [],\n"
      "    \"description\": \"\",\n"
      "    \"created\": \"" +
      today_utc() +
      "\",\n"
      "    \"app_version\": \"2.2.4b\"\n"
      "  },\n"
      "  \"engine\": {\n"
      "    \"quick\": [\n";
  EXPECT_EQ(text.substr(0, head.size()), head);
  // A preset without a thumbnail has no such key at all, not even with a null.
  EXPECT_EQ(text.find("thumb"), std::string::npos);
  // Only the leading digits are compared, which leaves the last decimals of the number open.
  EXPECT_NE(text.find("    \"tuning\": [\n      [\n        8.027148026268"), std::string::npos);
  EXPECT_NE(
      text.find("    \"custom_wavetables\": [\n      null,\n      null,\n      null,\n      null\n    ],"),
      std::string::npos);
  // The parts that were not given are written as null instead of being left out, and the file ends
  // at the brace, with no newline after it.
  const std::string tail =
      "  \"visual\": null,\n"
      "  \"host\": null,\n"
      "  \"liquid_lab\": null,\n"
      "  \"wavetables\": []\n"
      "}";
  // Without this check, the unsigned subtraction below would wrap around for a text shorter than
  // the tail.
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST_F(PresetFiles, EmbeddedSlotAndRoundTrip) {
  QuilloraState state = quillora_state_default();
  // An oscillator table and an LFO table are both set because they are stored in different places:
  // the first goes to the wavetables list, the second stays inside the engine.
  state.custom_wavetables[2] = SampleList{1.0f, -2.0f};
  state.lfo_wavetables[0] = SampleList{0.5f};
  state.quick[1].gain = 0.25f;
  const VisualSettings look{};
  const HostSnapshot host{};
  const json::Value lab = parse(R"({"b": 1, "a": [true, 2.5]})");
  const auto path = dir / "Slot.qlr2";
  ASSERT_TRUE(save_preset_file(state, look, host, path, PresetMeta{}, lab).ok());

  const json::Value root = parse(read_file(path));
  const auto& entries = root.find("wavetables")->as_array();
  ASSERT_EQ(entries.size(), 1u);
  // The file numbers oscillator slots from 4, so index 2 becomes slot 6. The table has no name, so
  // it gets one counted from 1: custom_3. Its two floats take eight bytes, which makes twelve
  // base64 characters.
  EXPECT_EQ(entries[0], parse(R"({"slot": 6, "name": "custom_3", "ref": null, "embedded": "AACAPwAAAMA="})"));
  // The engine holds null at this place, so the samples are not stored twice.
  EXPECT_TRUE(root.find("engine")->find("custom_wavetables")->as_array()[2].is_null());
  EXPECT_EQ(root.find("engine")->find("lfo_wavetables")->as_array()[0], parse("[0.5]"));

  const auto first = load_v2_preset(path);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first->state.custom_wavetables[2], state.custom_wavetables[2]);
  // Loading adds the made-up name, so the loaded state is no longer equal to the one that was
  // saved. That is why the fields are compared one by one here.
  EXPECT_EQ(first->state.custom_wavetable_names[2], "custom_3");
  EXPECT_EQ(first->visual, look);
  EXPECT_EQ(first->host, host);
  EXPECT_EQ(first->liquid_lab, lab);
  EXPECT_TRUE(first->warnings.empty());

  const auto again = dir / "Again.qlr2";
  ASSERT_TRUE(save_preset_file(first->state, first->visual, first->host, again, PresetMeta{}, lab).ok());
  const auto second = load_v2_preset(again);
  ASSERT_TRUE(second.ok());
  // From the first load on nothing may change any more: a second save and load must give the same
  // state, look and host.
  EXPECT_EQ(second->state, first->state);
  EXPECT_EQ(second->visual, first->visual);
  EXPECT_EQ(second->host, first->host);
}

TEST_F(PresetFiles, WavetableEntriesResolveWithWarnings) {
  fs::create_directories(wavetables / "Pads");
  write_file(wavetables / "Pads" / "Glass.wav", tiny_wav());
  write_file(dir / "outside.wav", tiny_wav());
  // The link itself lies in the folder, but its target does not. The loader has to judge where the
  // file really is, not where its name is.
  fs::create_symlink(dir / "outside.wav", wavetables / "Link.wav");

  const std::string one = R"("AACAPw==")";  // the single sample 1.0
  struct Case {
    const char* what;
    std::string entries;
    std::vector<std::string> warnings;
    std::vector<MissingPackContent> missing;
    // Index into the state's four tables, which is the slot number in the file less 4.
    std::size_t slot;     // oscillator slot looked at
    std::size_t samples;  // its sample count, 0 for an empty slot
    std::optional<std::string> path;
  };
  const std::string outside = " non caricabile: reference outside the Wavetables folder";
  // Slots 4 to 7 are valid, so 3 and 8 test both edges. When a reference fails, embedded samples
  // are used and the path is kept; without them the slot stays empty. A package that is not
  // installed is the exception: it is reported as missing content, not as a warning, and its slot
  // gets a 2048-sample placeholder, but with embedded samples it is not reported at all. The
  // eight-sample WAV also comes out with 2048 samples. Of two entries for one slot the later wins,
  // so one sample remains, not two.
  const Case cases[] = {
      {"slot 3",
       R"([{"slot": 3, "name": "W", "embedded": )" + one + "}]",
       {"Slot wavetable fuori range: 3"},
       {},
       0,
       0,
       std::nullopt},
      {"slot 8",
       R"([{"slot": 8, "name": "W", "embedded": )" + one + "}]",
       {"Slot wavetable fuori range: 8"},
       {},
       3,
       0,
       std::nullopt},
      {"six bytes",
       R"([{"slot": 4, "name": "W", "embedded": "AAAAAAAA"}])",
       {"Wavetable \"W\" embedded corrotta: lunghezza non multipla di 4 byte"},
       {},
       0,
       0,
       std::nullopt},
      {"neither",
       R"([{"slot": 5, "name": "W"}])",
       {"Wavetable \"W\": né riferimento né dati embedded"},
       {},
       1,
       0,
       std::nullopt},
      {"missing package",
       R"([{"slot": 5, "name": "W", "ref": "pack:acme.waves/Pads/A.wav"}])",
       {},
       {{"acme.waves", "W", 5}},
       1,
       2048,
       "pack:acme.waves/Pads/A.wav"},
      {"missing package with data",
       R"([{"slot": 5, "name": "W", "ref": "pack:acme.waves/A.wav", "embedded": )" + one + "}]",
       {},
       {},
       1,
       1,
       "pack:acme.waves/A.wav"},
      {"missing file with data",
       R"([{"slot": 4, "name": "W", "ref": "Nope.wav", "embedded": )" + one + "}]",
       {"Wavetable \"W\" non caricabile: No such file or directory"},
       {},
       0,
       1,
       "Nope.wav"},
      {"file in the folder",
       R"([{"slot": 7, "name": "Glass", "ref": "Pads/Glass.wav"}])",
       {},
       {},
       3,
       2048,
       "Pads/Glass.wav"},
      {"device",
       R"([{"slot": 4, "name": "W", "ref": "/dev/zero", "embedded": )" + one + "}]",
       {"Wavetable \"W\"" + outside},
       {},
       0,
       1,
       "/dev/zero"},
      {"parent folder",
       R"([{"slot": 4, "name": "W", "ref": "Pads/../../../outside.wav"}])",
       {"Wavetable \"W\"" + outside},
       {},
       0,
       0,
       std::nullopt},
      {"link out of the folder",
       R"([{"slot": 4, "name": "W", "ref": "Link.wav"}])",
       {"Wavetable \"W\"" + outside},
       {},
       0,
       0,
       std::nullopt},
      {"later entry wins",
       R"([{"slot": 4, "name": "A", "embedded": "AACAPwAAAMA="},
                               {"slot": 4, "name": "B", "embedded": )" +
           one + "}]",
       {},
       {},
       0,
       1,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto loaded = load_v2_preset(preset_with_entries(c.entries));
    // A bad entry never fails the load in these cases: the preset opens, and the trouble is told
    // in the warnings or the missing list.
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_EQ(loaded->warnings, c.warnings);
    // Checked in each case, so an entry that should give only a warning cannot also ask for a
    // package.
    EXPECT_EQ(loaded->missing_content, c.missing);
    const auto& table = loaded->state.custom_wavetables[c.slot];
    EXPECT_EQ(table ? table->size() : 0u, c.samples);
    EXPECT_EQ(loaded->state.custom_wavetable_paths[c.slot], c.path);
  }
}

TEST_F(PresetFiles, PlaceholderIsOneSineCycleAndEmbeddedNonFiniteSamplesAreZero) {
  // The reference names a package that is not there and no samples are embedded, which is the case
  // that yields the placeholder.
  const auto missing =
      load_v2_preset(preset_with_entries(R"([{"slot": 4, "name": "W", "ref": "pack:x/y"}])"));
  ASSERT_TRUE(missing.ok());
  const SampleList& sine = *missing->state.custom_wavetables[0];
  EXPECT_EQ(sine[0], 0.0f);
  // The cycle has 2048 samples, so the peak is a quarter of the way in, at 512, and the trough at
  // three quarters, at 1536. The comparison allows for rounding in the sine.
  EXPECT_FLOAT_EQ(sine[512], 1.0f);
  EXPECT_FLOAT_EQ(sine[1536], -1.0f);
  EXPECT_EQ(missing->state.custom_wavetable_names[0], "W");

  // NaN, infinity, 1.0
  const auto odd =
      load_v2_preset(preset_with_entries(R"([{"slot": 4, "name": "W", "embedded": "AADAfwAAgH8AAIA/"}])"));
  ASSERT_TRUE(odd.ok()) << odd.error();
  // The samples that are not finite become silence in place, so the table keeps its length and the
  // valid sample its position.
  EXPECT_EQ(*odd->state.custom_wavetables[0], (SampleList{0.0f, 0.0f, 1.0f}));
}

TEST_F(PresetFiles, RootReadingAndItsErrors) {
  // The engine part of a saved default preset as compact text, to be placed in the hand-written
  // roots below.
  const std::string engine = [&] {
    const json::Value root = parse(read_file(save_default()));
    return json::write_value(*root.find("engine"), json::Style::Compact);
  }();
  const auto file = dir / "p.qlr2";

  // A bare engine state.
  write_file(file, engine);
  // A root without the preset's format key is read as an engine state of its own, so the optional
  // parts stay empty.
  auto bare = load_v2_preset(file);
  ASSERT_TRUE(bare.ok()) << bare.error();
  EXPECT_EQ(bare->state, quillora_state_default());
  EXPECT_FALSE(bare->visual || bare->host || bare->liquid_lab);

  // Keys in any order, unknown keys, version 7 and a number as liquid-lab value.
  write_file(file, R"({"liquid_lab": 3, "zzz": {}, "engine": )" + engine +
                       R"(, "version": 7, "wavetables": [[4, "Saw"]], "format": "quillora-preset"})");
  // The version must be present, but 7 is accepted. The entry is in array form, where the
  // reference and the data may be left out.
  auto odd = load_v2_preset(file);
  ASSERT_TRUE(odd.ok()) << odd.error();
  // The liquid-lab value is kept as the JSON it was, whatever its kind; it need not be an object.
  EXPECT_EQ(odd->liquid_lab, json::Value::uint(3));
  EXPECT_EQ(odd->warnings, std::vector<std::string>{"Wavetable \"Saw\": né riferimento né dati embedded"});

  // Once the format key is there, the file is held to the preset's rules: engine and version are
  // required, and a wrong type in the metadata or in an entry fails the whole load. The entry
  // [[4]] has a slot but no name at position 1, hence length 1.
  const struct {
    std::string text;
    std::string error;
  } failures[] = {
      {R"({"format": "quillora-preset", "version": 1})", "missing field `engine`"},
      {R"({"format": "quillora-preset", "engine": )" + engine + "}", "missing field `version`"},
      {R"({"format": "quillora-preset", "version": 1, "meta": 5, "engine": )" + engine + "}",
       "invalid type: integer `5`, expected struct PresetMeta"},
      {R"({"format": "quillora-preset", "version": 1, "engine": )" + engine +
           R"(, "wavetables": [{"slot": 4.5, "name": "a"}]})",
       "invalid type: floating point `4.5`, expected usize"},
      {R"({"format": "quillora-preset", "version": 1, "engine": )" + engine + R"(, "wavetables": [[4]]})",
       "invalid length 1, expected struct WavetableEntry with 4 elements"},
  };
  for (const auto& f : failures) {
    write_file(file, f.text);
    const auto r = load_v2_preset(file);
    ASSERT_FALSE(r.ok()) << f.text;
    // The whole message is compared, so these errors must come without a line and column.
    EXPECT_EQ(r.error(), f.error);
  }
  // A file that does not exist gives an error result, not an exception.
  EXPECT_FALSE(load_v2_preset(dir / "missing.qlr2").ok());
}

// A number beyond a 32-bit float reads as an infinity: the field takes its default, everything else
// loads, the notes name the fields, and the sound saves and reads back.
TEST_F(PresetFiles, AnOutOfRangeNumberTakesItsFieldsDefaultAndTheRestLoads) {
  // find gives access to a part of the tree, and these lines work on copies. Each changed copy
  // must therefore be set back into its parent, from the innermost outwards, or the file would
  // keep the old numbers.
  json::Value root = parse(read_file(save_default()));
  json::Value engine = *root.find("engine");
  json::Value quick = *engine.find("quick");
  json::Value first = quick.as_array()[0];
  // The largest 32-bit float is about 3.4e38, so 1e39 becomes an infinity. The pan beside it is
  // valid and shows that only the one field is reset.
  first.set("gain", parse("1e39"));
  first.set("pan", parse("0.25"));
  quick.as_array()[0] = first;
  engine.set("quick", quick);
  root.set("engine", engine);
  // exposure is out of range on the negative side, while 3e38 in light_pos is large but still fits
  // a float and must stay.
  root.set("visual", parse(R"({"lissajous_color": [1, 0, 0], "lissajous_thickness": 1, "lissajous_glow": 1,
      "sand_tint": [0, 0, 0], "liquid_tint": [0, 0, 0], "caustics": 1.5, "exposure": -1e39, "plate_brightness": 1,
      "light_pos": [3e38, 0.5]})"));
  const auto file = dir / "Loud.qlr2";
  write_file(file, json::write_value(root, json::Style::Indented));

  auto loaded = load_v2_preset(file);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded->state.quick[0].gain, OscConfig{}.gain);
  EXPECT_EQ(loaded->state.quick[0].pan, 0.25f) << "the rest of the record stays";
  ASSERT_TRUE(loaded->visual);
  EXPECT_EQ(loaded->visual->exposure, VisualSettings{}.exposure);
  EXPECT_EQ(loaded->visual->caustics, 1.5f);
  EXPECT_EQ(loaded->visual->light_pos[0], 3e38f) << "a large finite number is kept for its use to bound";
  // A note names the part and its top-level field: the bad gain is reported as quick, without the
  // oscillator or the inner key. The two notes come in the order engine, visual.
  EXPECT_EQ(loaded->range_notes,
            (std::vector<std::string>{"number out of range in `engine` field `quick`: default used",
                                      "number out of range in `visual` field `exposure`: default used"}));
  // A save refuses numbers that are not finite, so the defaults must be in place before the state
  // can be written again.
  EXPECT_FALSE(first_non_finite_field(loaded->state));
  ASSERT_TRUE(
      save_preset_file(loaded->state, loaded->visual, loaded->host, dir / "Again.qlr2", {}, json::Value())
          .ok());
  auto again = load_v2_preset(dir / "Again.qlr2");
  ASSERT_TRUE(again.ok()) << again.error();
  // The saved file holds the defaults themselves, so the second load has nothing left to replace.
  EXPECT_TRUE(again->range_notes.empty());
  EXPECT_EQ(again->state, loaded->state);
}

TEST_F(PresetFiles, MetadataOfListedFiles) {
  // No name means no metadata at all, which happens only for text that is not JSON. Valid JSON
  // gives a record even if it is no preset, lacks metadata, has a blank name or has metadata of
  // the wrong type; the name then comes from the file, Dusk. Metadata in array form has the name
  // first.
  const struct {
    const char* text;
    std::optional<std::string> name;
    std::optional<std::string> thumb;
  } cases[] = {
      {"1", "Dusk", std::nullopt},
      {"not json", std::nullopt, std::nullopt},
      {R"({"format": "quillora-preset"})", "Dusk", std::nullopt},
      {R"({"format": "quillora-preset", "meta": {"name": " \t", "thumb": null}})", "Dusk", std::nullopt},
      {R"({"format": "quillora-preset", "meta": {"name": "Pad", "thumb": "iVBORw=="}})", "Pad", "iVBORw=="},
      {R"({"format": "quillora-preset", "meta": ["Pad"]})", "Pad", std::nullopt},
      {R"({"format": "quillora-preset", "meta": {"tags": [1]}})", "Dusk", std::nullopt},
  };
  const auto file = dir / "Dusk.qlr2";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    write_file(file, c.text);
    const auto meta = read_preset_meta_file(file);
    ASSERT_EQ(meta.has_value(), c.name.has_value());
    // Both readings must give the same result, also when there is none.
    EXPECT_EQ(read_preset_meta_front(file), meta) << "the listing's reading gives the same";
    // The assertion above has already made sure that a missing record was expected.
    if (!meta) continue;
    EXPECT_EQ(meta->name, *c.name);
    EXPECT_EQ(meta->thumb, c.thumb);
  }

  // The listing reads up to the end of the metadata: what follows it is not read, even when it is broken
  // or far away.
  const std::string front = R"({"format": "quillora-preset", "meta": {"name": "Pad", "category": "Keys"}, )";
  const std::string far(300000, ' ');
  // The texts are, in turn, broken right after the metadata, padded with long runs of blanks
  // before and after it, and cut off before the closing brace with the format key last. The
  // metadata may come before the format, but the reader needs both before it can stop.
  for (const std::string& text :
       {front + R"("engine": tru)", far + front + far + R"("engine": {)",
        std::string(R"({"meta": {"name": "Pad", "category": "Keys"}, "format": "quillora-preset")")}) {
    write_file(file, text);
    const auto meta = read_preset_meta_front(file);
    ASSERT_TRUE(meta) << text.substr(0, 80);
    EXPECT_EQ(meta->category, "Keys");
  }
  // The format decides whether the metadata counts: the name Pad is there, but the file belongs to
  // something else.
  write_file(file, far + R"({"format": "other", "meta": {"name": "Pad"}})");
  EXPECT_EQ(read_preset_meta_front(file)->name, "Dusk") << "not a preset: named after the file";
  write_file(file, far + "{\"format\": \"quillora-preset\", \"meta\": {\"name\": \"Pa");
  EXPECT_FALSE(read_preset_meta_front(file)) << "cut short inside the metadata: not JSON";
}

// A document that is no object holds no metadata: the front read names it after the file in the one
// reading it takes to learn that it is JSON, with no tree built of it. On the GUI thread the read stops
// at its cap and leaves metadata that lies further on (or a long document that is no object) to a worker.
TEST_F(PresetFiles, FrontReadsOfNonObjectsAndTheirCap) {
  const auto file = dir / "Dusk.qlr2";
  // More blanks than the capped read takes, so whatever comes after them is out of its reach.
  const std::string far(600000, ' ');
  const std::string meta = R"("meta": {"name": "Pad"})";
  const std::string head = R"({"format": "quillora-preset", )";
  const struct {
    std::string text;
    // Set when the read stopped at the cap without an answer. With no metadata and further false,
    // the answer is final: the text is not JSON.
    bool further;
    std::optional<std::string> name;
  } cases[] = {
      {head + meta + R"(, "engine": {)" + far + "}}", false, "Pad"},
      {head + R"("engine": {)" + far + "}, " + meta + "}", true, std::nullopt},
      {head + R"("engine": {}, )" + meta + "}", false, "Pad"},
      {"[" + far + "]", true, std::nullopt},
      {"[1, 2]", false, "Dusk"},
      {"[1, tru", false, std::nullopt},
      {head + R"("meta": {"name": "Pa)", false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    write_file(file, c.text);
    // The same long engine is harmless behind the metadata but hides metadata that follows it. The
    // long array is left open too, since its end has to be seen before it can be called JSON.
    const PresetMetaFront front = read_preset_meta_front_within(file);
    EXPECT_EQ(front.further, c.further);
    ASSERT_EQ(front.meta.has_value(), c.name.has_value());
    if (c.name) {
      EXPECT_EQ(front.meta->name, *c.name);
    }
    // An answer given within the cap must be the one the unlimited front read gives; only an
    // undecided file may differ.
    if (!c.further) {
      EXPECT_EQ(front.meta, read_preset_meta_front(file)) << "the same as the whole front read";
    }
  }
}

// Every reader of a preset file, on a FIFO, a link to /dev/zero or to a FIFO and a file above the cap:
// each one refuses at once. Run in a child with a deadline: a hang or a runaway read fails the test.
TEST_F(PresetFiles, HostileFilesAreRefusedWithoutBlocking) {
  // Each call has a child of its own, so a reader that hangs does not keep the others from being
  // tested.
  for (const qlr::testing::HostileFile& f : qlr::testing::hostile_files()) {
    SCOPED_TRACE(f.name);
    const fs::path file = dir / "hostile" / (std::string(f.name) + ".qlr2");
    qlr::testing::make_hostile_file(file, f.kind);
    const std::uint8_t png[] = {0x89, 'P', 'N', 'G'};
    // The child reports success when the reader refuses, so each lambda negates the result.
    EXPECT_TRUE(qlr::testing::finishes_in_child([&] { return !read_preset_meta_front(file); })) << "front";
    EXPECT_TRUE(qlr::testing::finishes_in_child([&] { return !read_preset_meta_file(file); })) << "whole";
    EXPECT_TRUE(qlr::testing::finishes_in_child([&] { return !read_preset_category_front(file); }));
    EXPECT_TRUE(qlr::testing::finishes_in_child([&] { return !load_v2_preset(file).ok(); })) << "load";
    EXPECT_TRUE(qlr::testing::finishes_in_child([&] {
      // Both edits must refuse; the thumbnail is tried only after the metadata edit has failed as
      // expected.
      return !update_preset_meta(file, PresetMeta{}).ok() && !store_preset_thumbnail(file, png).ok();
    })) << "edits";
  }
  // One byte above the cap. The load runs in this process because the error text is needed, not
  // just the fact of a refusal.
  write_file(dir / "big.qlr2", std::string(kMaxPresetFileBytes + 1, ' '));
  EXPECT_EQ(load_v2_preset(dir / "big.qlr2").error(), "file too large");
}

// A save killed half-way leaves ".NAME.qlr2.tmp-PID-N" behind: the next write into that folder removes
// those of writers that are gone and keeps those of a writer that still runs (this process here).
TEST_F(PresetFiles, TemporariesOfKilledSavesGoAtTheNextWrite) {
  // A child that ends at once supplies a process number that was real and is no longer in use. It
  // leaves through _exit, which skips the destructors and exit handlers it shares with this
  // process, so it cannot delete the test's folder. The wait is needed because a finished child
  // keeps its number until it is collected.
  const pid_t gone = ::fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  const std::string dead = std::to_string(gone), alive = std::to_string(::getpid());
  // Any preset's leftovers in the folder go, not just those of the file being saved, and the
  // extension is matched without regard to case.
  const std::vector<std::string> removed{".Dawn.qlr2.tmp-" + dead + "-0", ".Other.QLR2.tmp-" + dead + "-12"};
  // Each name misses one condition: its writer still runs, it is not a preset's, the counter is
  // missing, the leading dot is missing, or the process number is no number.
  const std::vector<std::string> kept{".Dawn.qlr2.tmp-" + alive + "-3", ".notes.txt.tmp-" + dead + "-1",
                                      ".Dawn.qlr2.tmp-" + dead, "Dawn.qlr2.tmp-" + dead + "-2",
                                      ".Dawn.qlr2.tmp-x-1"};
  // Left an hour ago; one of a writer that is gone but wrote it just now (on another machine, say).
  const auto left = [&](const std::string& name) {
    // The age is set back by an hour because a fresh file is kept whatever its name; without this,
    // the files in the removed list would stay as well.
    write_file(dir / name, "{");
    fs::last_write_time(dir / name, fs::file_time_type::clock::now() - std::chrono::hours(1));
  };
  for (const std::string& name : removed) left(name);
  for (const std::string& name : kept) left(name);
  const std::string recent = ".Dawn.qlr2.tmp-" + dead + "-9";
  write_file(dir / recent, "{");
  save_default("Dawn.qlr2");
  // A process number means something on one machine only, so a writer that seems to be gone is not
  // enough: the file must also be old.
  EXPECT_TRUE(fs::exists(dir / recent));
  for (const std::string& name : removed) EXPECT_FALSE(fs::exists(dir / name)) << name;
  for (const std::string& name : kept) EXPECT_TRUE(fs::exists(dir / name)) << name;

  // An in-place edit is a write of the folder as well.
  left(removed[0]);
  // The save above left a valid preset under this name, which the edit needs to succeed.
  ASSERT_TRUE(update_preset_meta(dir / "Dawn.qlr2", PresetMeta{}).ok());
  EXPECT_FALSE(fs::exists(dir / removed[0]));
}

TEST_F(PresetFiles, EditsRefuseFilesOfOtherKinds) {
  // A bare engine state, another format and a document that is no object: valid JSON in each case,
  // so the refusal rests on the format alone.
  const struct {
    const char* text;
  } others[] = {{R"({"quick": []})"}, {R"({"format": "quillora-v1", "meta": {}})"}, {"[1, 2]"}};
  const auto file = dir / "Old.qlr2";
  const std::uint8_t png[] = {0x89, 'P', 'N', 'G'};
  for (const auto& o : others) {
    write_file(file, o.text);
    EXPECT_EQ(store_preset_thumbnail(file, png).error(), "non è un preset V2");
    EXPECT_EQ(update_preset_meta(file, PresetMeta{}).error(), "Metadata can only be edited on V2 presets");
    // The refusal must come before anything is written, so the file is the same to the byte.
    EXPECT_EQ(read_file(file), o.text);
  }
  // The format is right this time, but the metadata is a number that a thumbnail cannot be added
  // to. The edit fails instead of replacing it.
  write_file(file, R"({"format": "quillora-preset", "meta": 5})");
  EXPECT_FALSE(store_preset_thumbnail(file, png).ok());
  EXPECT_EQ(read_file(file), R"({"format": "quillora-preset", "meta": 5})");
}

TEST_F(PresetFiles, EditsKeepTheRestOfTheFile) {
  QuilloraState state = quillora_state_default();
  // A table without a path is embedded on saving, so the edits also have an entry of the
  // wavetables list to carry over.
  state.custom_wavetables[0] = SampleList{1.0f};
  const auto file = dir / "Keep.qlr2";
  ASSERT_TRUE(
      save_preset_file(state, VisualSettings{}, std::nullopt, file, PresetMeta{}, parse("{\"x\": 1}")).ok());
  json::Value root = parse(read_file(file));
  // A key this program does not know stands for data of another writer; an edit must keep it.
  root.set("later_key", parse(R"({"b": 1, "a": 2})"));
  write_file(file, json::write_value(root, json::Style::Indented));
  const auto before = load_v2_preset(file);
  ASSERT_TRUE(before.ok());

  const std::uint8_t png[] = {0x89, 'P', 'N', 'G'};
  ASSERT_TRUE(store_preset_thumbnail(file, png).ok());
  const std::string text = read_file(file);
  // An edit writes the keys in sorted order, so engine now comes first where a save puts format.
  // The same goes for nested objects: b and a come back as a and b. The values are unchanged.
  EXPECT_EQ(text.substr(0, 14), "{\n  \"engine\": ");
  EXPECT_NE(text.find("\"later_key\": {\n    \"a\": 2,\n    \"b\": 1\n  },"), std::string::npos);
  EXPECT_EQ(read_preset_meta_file(file)->thumb, "iVBORw==");

  // A record without a thumbnail keeps the file's; one with a thumbnail replaces it.
  PresetMeta edited;
  edited.name = "Kept";
  edited.tags = {"pad", "warm"};
  ASSERT_TRUE(update_preset_meta(file, edited).ok());
  auto meta = read_preset_meta_file(file);
  EXPECT_EQ(meta->name, "Kept");
  EXPECT_EQ(meta->tags, edited.tags);
  // Unlike a save, an edit stores the date it is given, here an empty one. The thumbnail is the
  // one field that is carried over from the file when the record has none.
  EXPECT_EQ(meta->created, "");
  EXPECT_EQ(meta->thumb, "iVBORw==");
  edited.thumb = "AAAA";
  ASSERT_TRUE(update_preset_meta(file, edited).ok());
  EXPECT_EQ(read_preset_meta_file(file)->thumb, "AAAA");

  // Compared after three edits in a row, so a loss in any of them would show.
  const auto after = load_v2_preset(file);
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(after->state, before->state);
  EXPECT_EQ(after->visual, before->visual);
  EXPECT_EQ(after->host, before->host);
  EXPECT_EQ(after->liquid_lab, before->liquid_lab);
}

TEST_F(PresetFiles, RewritesTakeTurns) {
  const auto file = save_default("Turns.qlr2");
  const std::string before = read_file(file);
  // Declared outside the block because the thread has to outlive the lock.
  std::thread edit;
  {
    // Stands in for a rewrite by another thread. The block must end before the join below: the
    // edit waits for this mutex, so joining while it is held would never return.
    std::lock_guard held(preset_rewrite_mutex());  // a rewrite in progress
    edit = std::thread([&] {
      const std::uint8_t png[] = {0x89, 'P', 'N', 'G'};
      EXPECT_TRUE(store_preset_thumbnail(file, png).ok());
    });
    // Gives the thread time to reach the lock; without the pause the file could be unchanged
    // simply because the edit had not begun.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(read_file(file), before);  // the edit waits its turn
  }
  edit.join();
  // The waiting edit is delayed, not dropped: it is carried out once the lock is free.
  EXPECT_EQ(read_preset_meta_file(file)->thumb, "iVBORw==");
}

TEST_F(PresetFiles, ThumbnailWithoutMetaAndNullThumbnails) {
  const auto file = dir / "Bare.qlr2";
  // The copy is made within this statement, while the parsed tree that find points into still
  // exists.
  const json::Value engine = *parse(read_file(save_default())).find("engine");
  json::Value root = json::Value::object(
      {{"format", "quillora-preset"}, {"version", json::Value::uint(1)}, {"engine", engine}});
  write_file(file, json::write_value(root, json::Style::Indented));

  const std::uint8_t png[] = {0x89, 'P', 'N', 'G'};
  ASSERT_TRUE(store_preset_thumbnail(file, png).ok());
  // The edit creates the metadata with the thumbnail alone and adds no name or date of its own.
  // The name read below is supplied by the reader, from the file's stem.
  EXPECT_EQ(*parse(read_file(file)).find("meta"), parse(R"({"thumb": "iVBORw=="})"));
  const auto meta = read_preset_meta_file(file);
  EXPECT_EQ(meta->name, "Bare");
  EXPECT_EQ(meta->thumb, "iVBORw==");

  // root still lacks the thumbnail stored above, so this write starts again from a file whose only
  // thumbnail is a null.
  root.set("meta", parse(R"({"name": "x", "thumb": null})"));
  write_file(file, json::write_value(root, json::Style::Indented));
  ASSERT_TRUE(update_preset_meta(file, PresetMeta{}).ok());
  // Neither the record nor the file has a thumbnail, so the key is dropped and the null is not
  // copied.
  EXPECT_EQ(parse(read_file(file)).find("meta")->find("thumb"), nullptr);
}

TEST_F(PresetFiles, SavedReferencesAndEmbeddedSamples) {
  write_file(wavetables / "Glass.wav", tiny_wav());
  QuilloraState state = quillora_state_default();
  // Each slot has samples, so what differs between the four is only whether a usable reference
  // exists.
  for (auto& t : state.custom_wavetables) t = SampleList{1.0f};
  state.custom_wavetable_paths = {std::string("pack:acme.waves/A.wav"), std::string("Glass.wav"),
                                  std::string("Gone.wav"), std::nullopt};
  state.custom_wavetable_names = {std::string("A"), std::string("Glass"), std::string("Gone"), std::nullopt};
  const auto file = dir / "Refs.qlr2";
  ASSERT_TRUE(save_preset_file(state, std::nullopt, std::nullopt, file, PresetMeta{}, json::Value()).ok());
  // A reference is written without samples when it names a package, which is not checked for
  // presence, or a file found in the folder. Gone.wav is not there, so its reference is dropped
  // and the samples are embedded, or the table would be lost. The last slot has neither path nor
  // name and is stored as custom_4.
  EXPECT_EQ(*parse(read_file(file)).find("wavetables"), parse(R"([
    {"slot": 4, "name": "A", "ref": "pack:acme.waves/A.wav", "embedded": null},
    {"slot": 5, "name": "Glass", "ref": "Glass.wav", "embedded": null},
    {"slot": 6, "name": "Gone", "ref": null, "embedded": "AACAPw=="},
    {"slot": 7, "name": "custom_4", "ref": null, "embedded": "AACAPw=="}])"));
}

TEST_F(PresetFiles, SaveRefusesNumbersThatCouldNotBeReadBack) {
  QuilloraState state = quillora_state_default();
  // The writer would turn this into null, which the reader refuses, so the save has to notice it
  // first.
  state.quick[0].gain = std::numeric_limits<float>::quiet_NaN();
  const auto file = dir / "Nan.qlr2";
  const auto r = save_preset_file(state, std::nullopt, std::nullopt, file, PresetMeta{}, json::Value());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "cannot save a number that is not finite: `engine` field `quick`");
  // The check comes before the file is made, so no partial preset is left behind.
  EXPECT_FALSE(fs::exists(file));
  // The folder does not exist, and a save reports that rather than creating it.
  EXPECT_FALSE(save_preset_file(quillora_state_default(), std::nullopt, std::nullopt, dir / "no" / "x.qlr2",
                                PresetMeta{}, json::Value())
                   .ok());
}

// Thumbnails and embedded samples are stored as base64, and each byte string has exactly one
// accepted text.
TEST(PresetBase64, StrictDecoding) {
  EXPECT_EQ(encode_base64(std::string("\x89PNG")), "iVBORw==");
  EXPECT_EQ(*decode_base64("iVBORw=="), "\x89PNG");
  EXPECT_EQ(*decode_base64(""), "");
  // In turn: no padding, half the padding, bits set that the padding discards, a blank inside, a
  // newline at the end, a character of the URL alphabet, and data after the padding. In the third,
  // x has the value 49 where w has 48; the extra 1 falls in the four unused bits, which must be
  // zero.
  for (const char* bad :
       {"iVBORw", "iVBORw=", "iVBORx==", "iVBO Rw==", "iVBORw==\n", "iV-ORw==", "iVBORw==AA"}) {
    EXPECT_FALSE(decode_base64(bad).ok()) << bad;
  }
}

}  // namespace
}  // namespace qlr
