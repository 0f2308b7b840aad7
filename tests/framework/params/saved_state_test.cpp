/*
 * Checks the saved plugin state from end to end, and the small JSON text that keeps the editor
 * window's size. A parameter set is written as JSON behind an eight-byte length, read back through
 * a source that gives short reads, and applied to another set. Two rules run through the tests: a
 * fault in the text as a whole is refused before anything is changed, while a value that does not
 * suit its parameter costs that parameter alone. The window tests cover the text reader and how a
 * pending size request outranks the current size.
 */
#include "framework/params/saved_state.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "framework/log/log.hpp"
#include "framework/params/editor_window_state.hpp"

namespace qlr::framework {
namespace {

// A small set: one parameter of each kind, ids out of byte order, and two persisted fields.
class TinySet final : public ParamSet {
 public:
  FloatParam gain{"Gain", 0.5f, FloatRange::skewed(0.001f, 2.0f, 0.3f)};
  IntParam octave{"Octave", 0, IntRange{-4, 4}};
  BoolParam on{"On", true};
  EnumParam shape{"Shape", 0, {"Sine", "Saw", "Square"}};
  // Both values contain quotes, so the fields have to be escaped on the way out and restored on
  // the way in.
  PersistedFieldMap fields{{"alpha", "{\"a\":1}"}, {"beta", "x\"y"}};
  // Counts load calls, so a test can prove that a refused state was turned down before the fields
  // were touched.
  int loads = 0;

  std::vector<ParamIdEntry> parameter_id_table() override {
    return {{"zeta-gain", gain, ""}, {"octave", octave, "G"}, {"on", on, ""}, {"Shape", shape, ""}};
  }
  PersistedFieldMap save_persisted_fields() override { return fields; }
  // Merges instead of replacing: keys absent from the state keep their old text, and unknown keys
  // are taken in.
  void load_persisted_fields(const PersistedFieldMap& f) override {
    ++loads;
    for (const auto& [k, v] : f) fields[k] = v;
  }
};

// Takes at most five bytes a call and returns how many it took, so a writer that ignores the
// returned count loses data and fails the comparison.
class StringSink final : public ByteSink {
 public:
  std::string bytes;
  std::int64_t write(const void* data, std::uint64_t size) override {
    const auto n = std::min<std::uint64_t>(size, 5);  // short writes
    bytes.append(static_cast<const char*>(data), n);
    return static_cast<std::int64_t>(n);
  }
};

// Hands out at most seven bytes a call, fewer than the eight-byte length, so even the length needs
// more than one read. It returns 0 once the data has run out, and pos tells how far the reader
// went.
class StringSource final : public ByteSource {
 public:
  explicit StringSource(std::string b) : bytes(std::move(b)) {}
  std::string bytes;
  std::size_t pos = 0;
  std::int64_t read(void* data, std::uint64_t size) override {
    const auto n = std::min<std::uint64_t>({size, bytes.size() - pos, 7});  // short reads
    std::memcpy(data, bytes.data() + pos, n);
    pos += n;
    return static_cast<std::int64_t>(n);
  }
};

// Builds the expected stream by hand, independent of the writer: eight length bytes, lowest first,
// then the text. A text of 300 bytes, 0x012C, starts with 2C 01 and six zero bytes.
std::string with_length(const std::string& text) {
  std::string out(8, '\0');
  std::uint64_t l = text.size();
  for (int i = 0; i < 8; ++i) out[i] = static_cast<char>((l >> (8 * i)) & 0xFF);
  return out + text;
}

TEST(SavedState, TextListsParamsInIdOrderWithTheirTypes) {
  TinySet set;
  set.octave.set_value(-2);
  set.shape.set_index(2);
  // Ids are sorted by byte, so the capital in "Shape" puts it before "octave". Values are stored
  // plain, not normalized: gain is 0.5 here, although its range is skewed.
  EXPECT_EQ(saved_state_text(set, "2.2.4b"),
            "{\"version\":\"2.2.4b\",\"params\":{\"Shape\":{\"i32\":2},\"octave\":{\"i32\":-2},"
            "\"on\":{\"bool\":true},\"zeta-gain\":{\"f32\":0.5}},"
            "\"fields\":{\"alpha\":\"{\\\"a\\\":1}\",\"beta\":\"x\\\"y\"}}");
}

TEST(SavedState, StreamHasLittleEndianLengthAndRoundTripsByteForByte) {
  TinySet set;
  // A value with a long fraction shows that the number's text is precise enough to give back the
  // same float; the comparison below is exact.
  set.gain.set_normalized(0.123456f);
  StringSink sink;
  ASSERT_TRUE(write_saved_state(set, "v", sink).ok());
  const std::string text = saved_state_text(set, "v");
  ASSERT_EQ(sink.bytes, with_length(text));
  EXPECT_EQ(static_cast<unsigned char>(sink.bytes[0]), text.size() & 0xFF);

  TinySet other;
  StringSource source(sink.bytes);
  ASSERT_TRUE(read_saved_state(other, source).ok());
  EXPECT_EQ(other.gain.value(), set.gain.value());
  StringSink again;
  ASSERT_TRUE(write_saved_state(other, "v", again).ok());
  EXPECT_EQ(again.bytes, sink.bytes);
}

// A state of megabytes (a sound with its wavetables) arrives in short reads into a room whose pages are
// taken ahead of it; its bytes and its long field, escapes and all, come through whole.
TEST(SavedState, AStateOfMegabytesReadsBackWhole) {
  TinySet set;
  std::string sound;
  // Fills just over 3 MiB, mostly with numbers. One item in 997 holds quotes, a two-byte character
  // and a line break, so escapes occur at many different offsets from the short reads.
  for (std::size_t i = 0; sound.size() < (std::size_t{3} << 20); ++i)
    sound += i % 997 == 0 ? "{\"k\":\"\xC3\xA9\\n\"}," : std::to_string(i) + ",";
  set.fields["beta"] = sound;
  const std::string bytes = with_length(saved_state_text(set, "v"));

  StringSource source(bytes);
  const Result<StateText> text = read_saved_state_text(source);
  ASSERT_TRUE(text.ok()) << text.error();
  // Compared inside EXPECT_TRUE so that a failure does not print megabytes of text; the field
  // check below does the same.
  EXPECT_TRUE(with_length(std::string(text->view())) == bytes);

  TinySet other;
  StringSource again(bytes);
  ASSERT_TRUE(read_saved_state(other, again).ok());
  EXPECT_EQ(other.fields["beta"].size(), sound.size());
  EXPECT_TRUE(other.fields["beta"] == sound);
}

TEST(SavedState, RestoreSetsWhatFitsAndSkipsTheRest) {
  TinySet set;
  set.octave.set_value(3);
  // The old version string, the extra key and the unknown parameter do not make the restore fail.
  // Numbers of the right type are clamped: 1e30 becomes the gain's top, 2.0, and -7 becomes index
  // 0.
  const auto r = apply_saved_state_text(
      set,
      R"({"version":"old","extra":[1],"params":{"zeta-gain":{"f32":1e30},"on":{"i32":0},"Shape":{"i32":-7},)"
      R"("nobody":{"f32":1}},"fields":{"beta":"new","gamma":"g"}})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(set.gain.value(), 2.0f);  // clamped
  EXPECT_TRUE(set.on.value());        // wrong type: skipped
  EXPECT_EQ(set.shape.index(), 0u);   // clamped
  EXPECT_EQ(set.octave.value(), 3);   // not named: kept
  EXPECT_EQ(set.fields.at("beta"), "new");
  EXPECT_EQ(set.fields.at("gamma"), "g");
}

// A value of a form this version does not read costs only its own parameter, and says so in the log.
TEST(SavedState, AValueOfAnUnknownFormIsSkippedWithALogLine) {
  const std::string log_path = ::testing::TempDir() + "saved_state_skip.log";
  // The logger appends to an existing file, so lines left by an earlier run would spoil the count
  // at the end.
  std::remove(log_path.c_str());
  setenv(fw::log::LOG_FILE_VARIABLE, log_path.c_str(), 1);
  // An earlier test may have initialised the logger; the reset, made after the variable is set,
  // lets init_logger succeed and pick up this path.
  fw::log::reset_for_tests();
  ASSERT_TRUE(fw::log::init_logger(nullptr));
  // In turn: an unknown type tag, a fraction for an integer, 2^32, which does not fit in 32 bits,
  // no tag at all, and two tags at once.
  const char* forms[] = {R"({"u8":1})", R"({"i32":1.5})", R"({"i32":4294967296})", R"({})",
                         R"({"i32":1,"f32":1})"};
  for (const char* form : forms) {
    TinySet set;
    set.octave.set_value(3);
    const std::string text = std::string(R"({"version":"v","params":{"octave":)") + form +
                             R"(,"on":{"bool":false}},"fields":{"beta":"b"}})";
    const auto r = apply_saved_state_text(set, text);
    ASSERT_TRUE(r.ok()) << form << ": " << r.error();
    EXPECT_EQ(set.octave.value(), 3) << form;
    EXPECT_FALSE(set.on.value()) << form;
    EXPECT_EQ(set.fields.at("beta"), "b") << form;
  }
  fw::log::reset_for_tests();
  unsetenv(fw::log::LOG_FILE_VARIABLE);
  std::ifstream in(log_path);
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t lines = 0;
  // Moving on by one after a hit keeps find from returning the same place again. The total must
  // equal the number of forms, so a skipped value names its id once in the log.
  for (std::size_t at = 0; (at = log.find("\"octave\"", at)) != std::string::npos; ++at) ++lines;
  EXPECT_EQ(lines, std::size(forms)) << log;
}

TEST(SavedState, RefusedTextChangesNothing) {
  // Two of the texts hold a valid "on":false and go wrong only after it, one with trailing text
  // and one with a missing brace. Applying values while parsing would switch the parameter off
  // before the fault was found.
  const char* bad[] = {
      "",
      "[]",
      "{\"params\":{},\"fields\":{}}",
      "{\"version\":1,\"params\":{},\"fields\":{}}",
      "{\"version\":\"v\",\"params\":[],\"fields\":{}}",
      "{\"version\":\"v\",\"params\":{},\"fields\":{\"a\":1}}",
      "{\"version\":\"v\",\"params\":{\"on\":{\"bool\":false}},\"fields\":{}} x",
      "{\"version\":\"v\",\"params\":{\"on\":{\"bool\":false}},\"fields\":{\"a\":\"b\"}",
      // A key given twice counts with its later value.
      "{\"version\":\"v\",\"params\":{},\"fields\":{},\"fields\":1}",
      "{\"version\":\"v\",\"params\":{},\"fields\":{\"a\":\"b\",\"a\":1}}",
  };
  for (const char* text : bad) {
    TinySet set;
    EXPECT_FALSE(apply_saved_state_text(set, text).ok()) << text;
    EXPECT_TRUE(set.on.value()) << text;
    EXPECT_EQ(set.loads, 0) << text;
  }
}

// The long field is checked with the rest but left escaped when its text (not its escaped form) is
// longer than allowed; what it stands for comes back whole, and a fault in it refuses the state.
TEST(SavedState, ALongFieldIsCheckedButLeftEscaped) {
  // The literal is split before "ab" because a and b are hex digits and would otherwise be read as
  // part of \x80. One unit is 13 bytes, so 77 of them make a text of 1001 bytes.
  const std::string unit =
      "\xC3\xA9\n\"\\/\t\xF0\x9F\x98\x80"
      "ab";
  std::string text;
  while (text.size() < 1000) text += unit;
  TinySet set;
  set.fields["beta"] = text;
  std::string state = saved_state_text(set, "v");
  // Escapes of every width, as another writer may have put them.
  const auto replace_all = [&state](const std::string& from, const std::string& to) {
    // Continues behind the inserted text, so a replacement is not searched again.
    for (std::size_t at = 0; (at = state.find(from, at)) != std::string::npos; at += to.size())
      state.replace(at, from.size(), to);
  };
  // The first becomes a single escape; the second lies beyond 16 bits and needs a surrogate pair.
  // Both are longer escaped than as text, which keeps the two lengths well apart.
  replace_all("\xC3\xA9", "\\u00e9");
  replace_all("\xF0\x9F\x98\x80", "\\ud83d\\ude00");
  struct Case {
    std::size_t longest;
    bool left_escaped;
  };
  // The limit is inclusive and counts unescaped bytes: 1001 still delivers the text in fields,
  // 1000 leaves it escaped. The escaped form is over the limit in both cases.
  for (const Case c : {Case{text.size(), false}, Case{text.size() - 1, true}}) {
    SCOPED_TRACE(c.longest);
    const Result<ReadSavedState> read = parse_saved_state_text(state, LongField{"beta", c.longest});
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->fields.at("alpha"), "{\"a\":1}");
    ASSERT_EQ(read->long_field.has_value(), c.left_escaped);
    if (!c.left_escaped) {
      EXPECT_TRUE(read->fields.at("beta") == text);
      continue;
    }
    // A field left escaped is absent from fields, so a caller has to look in long_field too. Its
    // text is obtained by passing in the same state string that was parsed.
    EXPECT_EQ(read->fields.count("beta"), 0u);
    EXPECT_EQ(read->long_field->text_size, text.size());
    EXPECT_TRUE(escaped_field_text(read->long_field->in(state)) == text);
  }
  // Before the field is cut short, a byte of its escaped form is spoilt.
  for (const std::string& spoilt : {std::string("\\q"), std::string("\xFF"), std::string("\x01"),
                                    std::string("\\udc00"), std::string("\\u12")}) {
    SCOPED_TRACE(spoilt);
    std::string bad = state;
    // The first "ab" comes after 11 bytes of text, past the limit of 10. The fault is therefore
    // found only if checking goes on after the field is known to be too long.
    bad.replace(bad.find("ab", bad.find("\"beta\"")), 2, spoilt);
    EXPECT_FALSE(parse_saved_state_text(bad, LongField{"beta", 10}).ok());
  }
}

TEST(SavedState, RefusesShortStreamsAndHugeLengthsBeforeReadingOn) {
  TinySet set;
  const std::string good = with_length(saved_state_text(set, "v"));
  // The saved copy has this parameter on. Switching it off here means that a partial restore from
  // a cut stream would show.
  set.on.set_value(false);
  // The cuts leave no length, part of the length, the length without text, and a text lacking its
  // last byte.
  for (std::size_t cut : {std::size_t{0}, std::size_t{5}, std::size_t{8}, good.size() - 1}) {
    StringSource source(good.substr(0, cut));
    EXPECT_FALSE(read_saved_state(set, source).ok()) << cut;
    EXPECT_FALSE(set.on.value()) << cut;
  }

  // Byte 3 counts in units of 2^24, so 0x40 there is 2^30, and 1 in byte 0 takes it one over the
  // limit. The position of 8 afterwards shows that nothing past the length was read.
  std::string huge(8, '\0');
  huge[3] = 0x40;  // 2^30: still accepted as a length
  huge[0] = 0x01;  // 2^30 + 1: refused
  huge += "{}";
  StringSource source(huge);
  EXPECT_FALSE(read_saved_state(set, source).ok());
  EXPECT_EQ(source.pos, 8u);
  EXPECT_EQ(set.loads, 0);

  // A length of exactly 2^30 over a short stream fails when the data runs out, not by allocating 1 GiB.
  std::string max(8, '\0');
  max[3] = 0x40;
  StringSource max_source(max + "{}");
  EXPECT_FALSE(read_saved_state(set, max_source).ok());
}

TEST(EditorWindowState, SizeTextAndItsReader) {
  EXPECT_EQ(editor_window_state_text({1180, 760}), "{\"size\":[1180,760]}");
  struct Case {
    const char* text;
    std::optional<WindowSize> expected;
  };
  // The size must be exactly two whole numbers from 0 to 4294967295. Other keys and outer spaces
  // are ignored, and an array in place of the object is read by position. A repeated "size" is
  // refused, whereas in a saved state the later value counts.
  const Case cases[] = {
      {"{\"size\":[1180,760]}", WindowSize{1180, 760}},
      {" {\"other\":true,\"size\":[1,2]}\n", WindowSize{1, 2}},
      {"[[640,480]]", WindowSize{640, 480}},
      {"{\"size\":[4294967295,0]}", WindowSize{4294967295u, 0}},
      {"{}", std::nullopt},
      {"{\"size\":[1,2],\"size\":[3,4]}", std::nullopt},
      {"{\"size\":[1,2,3]}", std::nullopt},
      {"{\"size\":[1]}", std::nullopt},
      {"{\"size\":[-1,2]}", std::nullopt},
      {"{\"size\":[1.5,2]}", std::nullopt},
      {"{\"size\":[4294967296,2]}", std::nullopt},
      {"{\"size\":[1,2]}x", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_editor_window_state_text(c.text), c.expected) << c.text;
}

TEST(EditorWindowState, SizeAndRequestAreReadWhole) {
  EditorWindowState s({1180, 760});
  EXPECT_EQ(s.size(), (WindowSize{1180, 760}));
  // A width with all 32 bits set beside a height of 1 would show either number spilling into the
  // other.
  s.set_size({0xFFFFFFFFu, 1});
  EXPECT_EQ(s.size(), (WindowSize{0xFFFFFFFFu, 1}));
  EXPECT_EQ(s.requested_size(), std::nullopt);
  s.request_size({800, 600});
  EXPECT_EQ(s.requested_size(), (WindowSize{800, 600}));
  s.clear_requested_size();
  EXPECT_EQ(s.requested_size(), std::nullopt);
  EXPECT_FALSE(s.is_open());
  s.set_open(true);
  EXPECT_TRUE(s.is_open());
}

// A pending request decides the target size until it is cleared; set_size changes the current size
// alone and leaves the request in place.
TEST(EditorWindowState, RequestedSizeTakesPrecedence) {
  EditorWindowState s({1180, 760});
  EXPECT_EQ(s.target_size(), (WindowSize{1180, 760}));
  s.set_size({1300, 760});
  EXPECT_EQ(s.target_size(), (WindowSize{1300, 760}));
  s.request_size({2000, 1000});
  EXPECT_EQ(s.target_size(), (WindowSize{2000, 1000}));
  s.set_size({1400, 800});
  EXPECT_EQ(s.target_size(), (WindowSize{2000, 1000})) << "a window resize leaves a pending request";
  EXPECT_EQ(s.size(), (WindowSize{1400, 800}));
}

}  // namespace
}  // namespace qlr::framework
