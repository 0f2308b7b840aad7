/*
 * Pins down the take format byte by byte and the way recordings claim their names. The timeline
 * tests build records with the append functions or TimelineWriter, then compare raw bytes or read
 * them back through parse_timeline and read_timeline. A timeline is a JSON header line followed by
 * tagged records: a state record carries a look, and the frames after it use that look until
 * another one comes. Several tests work out file sizes from these parts, so a change in the layout
 * shows up in many places. Files are written to temporary directories.
 */
#include "capture/take_format.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

#include "files/temp_env.hpp"
#include "state/records_json.hpp"

namespace qlr::capture {
namespace {

// Replaces whatever the file held. The stream is a temporary that closes at the end of the
// statement, so the bytes can be read back as soon as this returns.
void spit(const std::filesystem::path& p, std::string_view bytes) {
  std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Gives each part a recognisable value: the matrix entries differ, the four bytes of the trace
// length differ and so reveal byte order, and `fill` tells one frame's field from another's.
TimelineFrameRecord frame_at(double t, std::uint8_t fill) {
  TimelineFrameRecord f;
  f.time = t;
  for (int i = 0; i < 16; ++i) f.view_projection[i] = static_cast<float>(i) * 0.5f;
  f.lissajous = true;
  f.trace_length = 0x01020304;
  f.field.fill(fill);
  return f;
}

std::string look_text(const VisualSettings& look) {
  std::string out;
  write_visual_settings_compact(look, out);
  return out;
}

TEST(TakeJson, ExactTextWithSortedKeys) {
  EXPECT_EQ(take_json_text({1.25, "/home/u/Snapshots/quillora_17.mp4", 48000.0}),
            "{\n"
            "  \"audio_format\": \"f32le x2 interleaved\",\n"
            "  \"cym_format\": \"f32le x3 interleaved\",\n"
            "  \"duration\": 1.25,\n"
            "  \"preview\": \"/home/u/Snapshots/quillora_17.mp4\",\n"
            "  \"sample_rate\": 48000.0,\n"
            "  \"version\": 1\n"
            "}");
  // Whole numbers keep their decimal point, and a missing preview is written as null instead of
  // leaving out the key.
  const std::string no_preview = take_json_text({0.0, std::nullopt, 44100.0});
  EXPECT_NE(no_preview.find("\"duration\": 0.0,\n  \"preview\": null,"), std::string::npos);
  // The byte 0xff cannot occur in UTF-8, so this path has no text form to put into the JSON.
  EXPECT_EQ(preview_text(std::filesystem::path("/tmp/\xff.mp4")), std::nullopt);
  // A timeline cut short is marked, in sorted place, without touching the other keys.
  TakeJson marked{2.0, "p", 48000.0, true};
  EXPECT_NE(take_json_text(marked).find("48000.0,\n  \"timeline_incomplete\": true,\n  \"version\": 1\n}"),
            std::string::npos);
}

TEST(TakeJson, ReadersOfDurationAndSampleRate) {
  testing::TempDir dir;
  struct Case {
    const char* text;
    double duration;  // as the takes list reads it
    // Empty means the timing must read; "?" accepts any error text. `rate` is compared just for
    // the cases that read.
    std::string timing_error;
    double rate;
  };
  // A rate of 4000 is raised to 8000 and a missing one becomes 44100. A duration that is zero,
  // missing or not a number counts as too short.
  const Case cases[] = {
      {"{\"duration\": 3, \"sample_rate\": 4000}", 3.0, "", 8000.0},
      {"{\"duration\": 0.5}", 0.5, "", 44100.0},
      {"{\"duration\": 0.0, \"sample_rate\": 48000.0}", 0.0, "take too short (or empty)", 0},
      {"{\"duration\": \"long\"}", 0.0, "take too short (or empty)", 0},
      {"{\"sample_rate\": 48000.0}", 0.0, "take too short (or empty)", 0},
      {"{", 0.0, "?", 0},
  };
  for (const Case& c : cases) {
    spit(dir / "take.json", c.text);
    // The two readers treat bad input differently: this one falls back to 0.0, while
    // read_take_timing reports an error.
    EXPECT_EQ(read_take_duration(dir.path()), c.duration) << c.text;
    Result<TakeTiming> timing = read_take_timing(dir.path());
    if (c.timing_error.empty()) {
      ASSERT_TRUE(timing.ok()) << c.text << ": " << timing.error();
      EXPECT_EQ(timing->sample_rate, c.rate);
      EXPECT_EQ(timing->duration, c.duration);
    } else if (c.timing_error != "?") {
      EXPECT_EQ(timing.error(), c.timing_error) << c.text;
    } else {
      EXPECT_FALSE(timing.ok());
    }
  }
  std::filesystem::remove(dir / "take.json");
  EXPECT_EQ(read_take_duration(dir.path()), 0.0);
  EXPECT_EQ(read_take_timing(dir.path()).error(), "No such file or directory");
}

TEST(TakeFolder, RecognisedByExactExtensionAndDescriptor) {
  testing::TempDir dir;
  struct Case {
    const char* name;
    bool descriptor;
    bool take;
  };
  // Just the last extension counts, so a.b.take passes. The name .take fails because
  // std::filesystem sees it as a stem with no extension.
  for (const Case& c : {Case{"quillora_1.take", true, true}, Case{"quillora_2.TAKE", true, false},
                        Case{"quillora_3.take", false, false}, Case{"a.b.take", true, true},
                        Case{".take", true, false}, Case{"quillora_4.takes", true, false}}) {
    std::filesystem::create_directory(dir / c.name);
    if (c.descriptor) spit(dir / c.name / "take.json", "{}");
    EXPECT_EQ(is_take_folder(dir / c.name), c.take) << c.name;
  }
  // The right extension is not enough: a regular file is refused.
  spit(dir / "file.take", "{}");
  EXPECT_FALSE(is_take_folder(dir / "file.take"));
}

TEST(Timeline, HeaderAndRecordBytes) {
  EXPECT_EQ(timeline_header(48000.0), "{\"field_bytes\":4304,\"sample_rate\":48000.0,\"version\":1}\n");

  std::string state;
  append_state_record(state, "{\"a\":1}");
  // Tag 1, the length 7 as four little-endian bytes, then the JSON: 1 + 4 + 7 = 12. The size is
  // passed explicitly because the literal contains zero bytes, which would otherwise end the
  // string.
  EXPECT_EQ(state, std::string("\x01\x07\x00\x00\x00{\"a\":1}", 12));

  std::string bytes;
  append_frame_record(bytes, frame_at(0.5, 0xAB));
  // Tag 1, time 8, matrix 64, lissajous 1, trace length 4 and field 4304 bytes make 4382. The
  // offsets checked below follow from this order: the matrix starts at 9, the flag is at 73, the
  // trace length at 74 and the field at 78.
  ASSERT_EQ(bytes.size(), 4382u);
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes.substr(1, 8), std::string("\x00\x00\x00\x00\x00\x00\xe0\x3f", 8));  // 0.5 as f64
  EXPECT_EQ(bytes.substr(9 + 4, 4), std::string("\x00\x00\x00\x3f", 4));              // matrix[1] = 0.5f
  EXPECT_EQ(bytes[73], 1);
  EXPECT_EQ(bytes.substr(74, 4), "\x04\x03\x02\x01");
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[78]), 0xAB);
  EXPECT_EQ(static_cast<std::uint8_t>(bytes.back()), 0xAB);
}

TEST(Timeline, TraceLengthSaturates) {
  struct Case {
    float in;
    std::uint32_t out;
  };
  // Converting a float outside the target's range is undefined in C++, so these inputs need their
  // own handling. NaN and negatives give 0, fractions are cut off, and 5e9 stops at the largest
  // 32-bit value. 4294967040 is the largest float below 2^32 and passes unchanged.
  for (const Case& c : {Case{std::numeric_limits<float>::quiet_NaN(), 0}, Case{-3.0f, 0}, Case{2047.9f, 2047},
                        Case{4294967040.0f, 4294967040u}, Case{5e9f, 4294967295u}}) {
    EXPECT_EQ(stored_trace_length(c.in), c.out) << c.in;
  }
}

TEST(Timeline, WriterKeepsOneLookUntilItChanges) {
  testing::TempDir dir;
  const auto path = dir / "timeline.bin";
  VisualSettings look;
  VisualSettings brighter = look;
  brighter.exposure = 1.2f;
  {
    Result<TimelineWriter> w = TimelineWriter::create(path, 44100.0);
    ASSERT_TRUE(w);
    w->append_frame(look, frame_at(0.0, 1));
    w->append_frame(look, frame_at(0.1, 2));
    w->append_frame(brighter, frame_at(0.2, 3));
    w->close();
  }
  const std::string bytes = testing::read_file(path);
  const std::string header = timeline_header(44100.0);
  const std::string look_json = look_text(look);
  const std::string brighter_json = look_text(brighter);
  // Three frames but two state records, each with 5 bytes of tag and length: the second frame has
  // the same look as the first, so nothing is written between them.
  ASSERT_EQ(bytes.size(), header.size() + 2 * 5 + look_json.size() + brighter_json.size() + 3 * 4382);
  EXPECT_EQ(bytes.substr(0, header.size()), header);
  EXPECT_EQ(bytes[header.size()], 1);
  EXPECT_EQ(bytes.substr(header.size() + 5, look_json.size()), look_json);
  EXPECT_EQ(bytes[header.size() + 5 + look_json.size()], 0);  // the first frame follows directly

  Result<std::vector<TimelineEntry>> read = read_timeline(path);
  ASSERT_TRUE(read.ok()) << read.error();
  ASSERT_EQ(read->size(), 3u);
  EXPECT_EQ((*read)[1].frame.time, 0.1);
  // No state record stands directly before this frame; the reader carries the look over from the
  // first one.
  EXPECT_EQ((*read)[1].look, look);
  EXPECT_EQ((*read)[2].look, brighter);
  EXPECT_EQ((*read)[2].frame.view_projection, frame_at(0, 0).view_projection);
  EXPECT_TRUE((*read)[2].frame.lissajous);
  EXPECT_EQ((*read)[2].frame.trace_length, 0x01020304u);
  EXPECT_EQ((*read)[2].frame.field, frame_at(0, 3).field);
}

TEST(Timeline, NanLookIsWrittenBeforeEveryFrame) {
  testing::TempDir dir;
  VisualSettings look;
  // NaN is not equal to itself, so a look containing it differs even from its own copy. The writer
  // therefore sees a change at every frame, and the size below counts three state records.
  look.caustics = std::numeric_limits<float>::quiet_NaN();
  Result<TimelineWriter> w = TimelineWriter::create(dir / "t.bin", 48000.0);
  ASSERT_TRUE(w);
  for (int i = 0; i < 3; ++i) w->append_frame(look, frame_at(i, 0));
  w->close();
  const std::string text = look_text(look);
  EXPECT_EQ(testing::read_file(dir / "t.bin").size(),
            timeline_header(48000.0).size() + 3 * (5 + text.size() + 4382));
}

TEST(Timeline, WriteFailureStopsAtTheLastWholeRecordAndMarksTheTake) {
  testing::TempDir dir;
  const auto path = dir / "t.bin";
  // Writing past the file size limit raises SIGXFSZ, which ends the process by default. With the
  // signal ignored, the write fails with an error that the writer can handle.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  Result<TimelineWriter> w = TimelineWriter::create(path, 48000.0);
  ASSERT_TRUE(w);
  // The bytes before the first frame. All frames below share the default look, so there is one
  // state record and everything after `head` is whole frames.
  const std::size_t head = timeline_header(48000.0).size() + 5 + look_text(VisualSettings{}).size();
  rlimit small = old;
  small.rlim_cur = head + 4 * 4382 + 1000;  // room for four frames and part of a fifth
  // The limit holds for the whole process, so it is lowered after the last check that could leave
  // the test early and restored before the next one.
  setrlimit(RLIMIT_FSIZE, &small);
  for (int i = 0; i < 10; ++i) w->append_frame(VisualSettings{}, frame_at(i, 7));
  w->close();
  setrlimit(RLIMIT_FSIZE, &old);

  EXPECT_TRUE(w->incomplete_flag()->load());
  const std::string bytes = testing::read_file(path);
  // The 1000 spare bytes could hold the start of a fifth frame; a remainder of 0 shows that no
  // such fragment stays in the file.
  EXPECT_EQ((bytes.size() - head) % 4382, 0u);
  Result<std::vector<TimelineEntry>> read = parse_timeline(bytes);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_GE(read->size(), 1u);
  EXPECT_LE(read->size(), 4u);
  // Frame i has time i, so if n frames survive, the last must be at n - 1. A gap in the sequence
  // would give a later time.
  EXPECT_EQ(read->back().frame.time, static_cast<double>(read->size() - 1));
}

std::string timeline_bytes(std::string_view header, std::initializer_list<std::string> records) {
  std::string out(header);
  for (const std::string& r : records) out += r;
  return out;
}

std::string state_record(std::string_view json) {
  std::string r;
  append_state_record(r, json);
  return r;
}

std::string frame_record(double t) {
  std::string r;
  append_frame_record(r, frame_at(t, 9));
  return r;
}

TEST(Timeline, ReaderErrorsAndPartialFiles) {
  const std::string header = timeline_header(48000.0);
  const std::string look = state_record(look_text(VisualSettings{}));
  // Valid JSON whose exposure has the wrong type, which makes the look unusable although the
  // record itself is intact.
  const std::string bad_look = state_record("{\"exposure\":\"bright\"}");
  struct Case {
    std::string bytes;
    // A leading "?" means that the rest is just the beginning of the expected message.
    std::string error;  // empty: reads
    std::size_t frames;
  };
  // The first 100 bytes of a 4382-byte frame, as if writing had stopped in the middle.
  const std::string cut = frame_record(2.0).substr(0, 100);
  // The size of the field must be an integer, so 4304.0 is reported as 0. An unknown tag fails the
  // whole file even after a good frame, whereas a last record cut short, in its length or its
  // content, is dropped and the frames before it are kept. Frames with no usable look before them
  // are skipped: with a bad look, a frame, a good look and a frame, one frame is left.
  const Case cases[] = {
      {"{\"field_bytes\":4304}", "timeline: no header", 0},
      {"{field\n", "?timeline header: ", 0},
      {"{\"sample_rate\":48000.0}\n",
       "timeline from a different build (FieldUniforms 0 vs 4304 or legacy 976)", 0},
      {"{\"field_bytes\":1000}\n",
       "timeline from a different build (FieldUniforms 1000 vs 4304 or legacy 976)", 0},
      {"{\"field_bytes\":4304.0}\n",
       "timeline from a different build (FieldUniforms 0 vs 4304 or legacy 976)", 0},
      {timeline_bytes(header, {look, frame_record(0), std::string(1, '\x07')}), "timeline: unknown record",
       0},
      {timeline_bytes(header, {look}), "timeline: no frames", 0},
      {timeline_bytes(header, {bad_look, frame_record(0), frame_record(1)}), "timeline: no frames", 0},
      {timeline_bytes(header, {bad_look, frame_record(0), look, frame_record(1)}), "", 1},
      {timeline_bytes(header, {look, frame_record(0), frame_record(1), cut}), "", 2},
      {timeline_bytes(header, {look, frame_record(0), look.substr(0, 8)}), "", 1},
      {timeline_bytes(header, {look, frame_record(0), std::string("\x01\x00\x00", 3)}), "", 1},
  };
  for (const Case& c : cases) {
    Result<std::vector<TimelineEntry>> read = parse_timeline(c.bytes);
    if (c.error.empty()) {
      ASSERT_TRUE(read.ok()) << read.error();
      EXPECT_EQ(read->size(), c.frames);
    } else if (c.error[0] == '?') {
      ASSERT_FALSE(read.ok());
      EXPECT_EQ(read.error().rfind(c.error.substr(1), 0), 0u) << read.error();
    } else {
      // The word "read" stands in when parsing succeeds, so error() is not called on a good result
      // and the mismatch is clear in the output.
      EXPECT_EQ(read.ok() ? std::string("read") : read.error(), c.error);
    }
  }
}

TEST(Timeline, LegacyFieldRecordsAreWidened) {
  std::array<std::uint8_t, kLegacyFieldBytes> legacy{};
  // Values run from 1 to 251 and are never 0, so copied bytes cannot be mistaken for the zero
  // filling checked below.
  for (std::size_t i = 0; i < legacy.size(); ++i) legacy[i] = static_cast<std::uint8_t>(1 + i % 251);

  std::string record(1, '\0');
  const double t = 0.25;
  record.append(reinterpret_cast<const char*>(&t), 8);
  // Matrix, lissajous flag and trace length, all zero. With tag and time before them, the field
  // again starts at byte 78.
  record.append(64 + 1 + 4, '\0');
  record.append(reinterpret_cast<const char*>(legacy.data()), legacy.size());
  const std::string bytes = "{\"field_bytes\":976,\"sample_rate\":48000.0,\"version\":1}\n" +
                            state_record(look_text(VisualSettings{})) + record + record;

  Result<std::vector<TimelineEntry>> read = parse_timeline(bytes);
  ASSERT_TRUE(read.ok()) << read.error();
  ASSERT_EQ(read->size(), 2u);
  // The second record is checked because finding it requires steps of 78 + 976 = 1054 bytes; a
  // reader using the current field size would miss it.
  const FieldBytes& wide = (*read)[1].frame.field;
  EXPECT_EQ((*read)[1].frame.time, 0.25);
  // The first 592 bytes stay in place and the remaining 384 move to 2256, so legacy byte 592 lands
  // at 2256 and byte 975 at 2639. Everything else must be zero.
  for (std::size_t i = 0; i < kFieldBytes; ++i) {
    std::uint8_t expected = 0;
    if (i < 592) expected = legacy[i];
    if (i >= 2256 && i < 2640) expected = legacy[i - 2256 + 592];
    ASSERT_EQ(wide[i], expected) << "byte " << i;
  }
}

TEST(RecordingNames, EachClaimTakesAFreeStemForTheMp4AndItsTake) {
  testing::TempDir dir;
  const auto takes = dir / "Takes";
  Result<RecordingPaths> first = claim_recording_paths(dir.path(), takes, true, 1700000000);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->mp4, dir / "quillora_1700000000.mp4");
  EXPECT_EQ(first->take_folder, takes / "quillora_1700000000.take");
  EXPECT_TRUE(std::filesystem::is_regular_file(first->mp4)) << "claimed at once";
  EXPECT_TRUE(std::filesystem::is_directory(first->take_folder));
  EXPECT_GE(first->mp4_file.get(), 0);

  // The mp4 of the first claim already exists, so the same second gives _2. The take folder's path
  // is filled in but, with `false`, not created.
  Result<RecordingPaths> second = claim_recording_paths(dir.path(), takes, false, 1700000000);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->mp4, dir / "quillora_1700000000_2.mp4");
  EXPECT_FALSE(std::filesystem::exists(second->take_folder)) << "no take kept";

  std::filesystem::create_directories(takes / "quillora_1700000000_3.take");  // a take alone takes a stem
  // exists() follows links and returns false for a dangling one, so a claim relying on it would
  // wrongly take _4.
  std::filesystem::create_symlink(dir / "nowhere", dir / "quillora_1700000000_4.mp4");
  Result<RecordingPaths> third = claim_recording_paths(dir.path(), takes, true, 1700000000);
  ASSERT_TRUE(third);
  // The plain name and _2 belong to earlier claims, _3 to the take folder and _4 to the link,
  // which leaves _5.
  EXPECT_EQ(third->mp4, dir / "quillora_1700000000_5.mp4");
  EXPECT_FALSE(std::filesystem::exists(dir / "quillora_1700000000_3.mp4")) << "a passed-over claim is undone";
  EXPECT_FALSE(std::filesystem::exists(dir / "nowhere")) << "a dangling link is not followed";

  Result<RecordingPaths> early = claim_recording_paths(dir.path(), takes, false, -5);
  ASSERT_TRUE(early);
  EXPECT_EQ(early->mp4, dir / "quillora_0.mp4");
  // The folder for the mp4 must already exist; it is not created on demand.
  EXPECT_FALSE(claim_recording_paths(dir / "missing", takes, false, 1).ok());
}

}  // namespace
}  // namespace qlr::capture
