// A minimal CLAP host: loads the built plug-in library with dlopen and checks what a host sees and
// hears. Only the ABI declarations are shared with the plug-in; everything else goes through the
// library's exported entry.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "framework/clap/abi.hpp"
#include "integration/host_streams.hpp"

namespace {

using qlr::test::Events;
using qlr::test::host_id;
using qlr::test::Stream;

// Ties the dlopen handle to an object's lifetime. RTLD_NOW resolves the library's functions while
// loading, so an unresolved one fails here and not at its first call. RTLD_LOCAL keeps its symbols
// out of the global lookup, which is why the entry has to be fetched with dlsym.
struct Library {
  void* handle = dlopen(QLR_CLAP_PATH, RTLD_NOW | RTLD_LOCAL);
  ~Library() {
    if (handle) dlclose(handle);
  }
};

// Both statics are set up once per process, so each test shares one loaded library and one init
// call. The handle is checked before the second static is reached, so dlsym never gets a null
// handle. Returns null when the library did not load or has no "clap_entry".
const clap_plugin_entry_t* entry() {
  static Library lib;
  if (!lib.handle) return nullptr;
  // The lambda runs on the spot and only for the first caller, which puts init ahead of any
  // get_factory call, as CLAP requires.
  static const auto* e = [] {
    auto* found = static_cast<const clap_plugin_entry_t*>(dlsym(lib.handle, "clap_entry"));
    if (found) found->init(QLR_CLAP_PATH);
    return found;
  }();
  return e;
}

// Needs a loaded library, because the result of entry() is dereferenced directly.
const clap_plugin_factory_t* factory() {
  return static_cast<const clap_plugin_factory_t*>(entry()->get_factory(CLAP_PLUGIN_FACTORY_ID));
}

// The host side: records latency notifications.
struct Host {
  int latency_changes = 0;
  // A lambda without captures converts to the plain C function pointer the ABI wants. The counter
  // is therefore reached through host_data.
  clap_host_latency_t latency{[](const clap_host_t* h) { static_cast<Host*>(h->host_data)->latency_changes++; }};
  // host_data and the address given to the plug-in both point into this object, so a Host must
  // stay where it was built: a copy's callbacks would still count in the original. The last three
  // callbacks (restart, process and main-thread requests) do nothing.
  clap_host_t host{CLAP_VERSION, this, "test host", "tests", "", "1.0", get_ext, [](const clap_host_t*) {},
                   [](const clap_host_t*) {}, [](const clap_host_t*) {}};
  // Latency is the one extension this host offers. Any other id gets null, timers included, and
  // the editor test below depends on that.
  static const void* get_ext(const clap_host_t* h, const char* id) {
    auto* self = static_cast<Host*>(h->host_data);
    return std::strcmp(id, CLAP_EXT_LATENCY) == 0 ? &self->latency : nullptr;
  }
};

// `time` is the frame within the block. Fields not set here stay 0, so a note lands on port 0,
// channel 0 unless the caller changes it, and note_id -1 means that no id is given.
clap_event_note_t note(uint16_t type, uint32_t time, int16_t key, double velocity = 1.0) {
  clap_event_note_t e{};
  e.header = {sizeof(e), time, CLAP_CORE_EVENT_SPACE_ID, type, 0};
  e.note_id = -1;
  e.key = key;
  e.velocity = velocity;
  return e;
}

// An instance that is created, initialised, activated and processing.
struct Instance {
  Host host;
  // Members are initialised in declaration order, so `host` must stay above `p`: its address is
  // handed over here. A refused id leaves `p` null, and the constructor and destructor then do
  // nothing.
  const clap_plugin_t* p = factory()->create_plugin(factory(), &host.host, "com.orvendel.quillora-v2");
  std::vector<float> left, right;
  float* channels[2] = {nullptr, nullptr};
  clap_audio_buffer_t out{};

  explicit Instance(double rate = 48000.0) {
    if (!p) return;
    p->init(p);
    // Blocks of 1 to 4096 frames are agreed here, so run() should not be asked for more than 4096.
    p->activate(p, rate, 1, 4096);
    p->start_processing(p);
  }
  // Undoes the constructor's steps in reverse, as CLAP's life cycle demands. A test that stops or
  // deactivates the instance itself must bring it back to processing before this runs.
  ~Instance() {
    if (!p) return;
    p->stop_processing(p);
    p->deactivate(p);
    p->destroy(p);
  }
  template <typename T>
  const T* ext(const char* id) const {
    // The cast is unchecked: T has to be the struct that belongs to `id`. The result is null when
    // the plug-in does not offer the extension.
    return static_cast<const T*>(p->get_extension(p, id));
  }
  // Renders one block into `left` and `right`, which are cleared and resized each time. After
  // several runs they hold the last block only.
  clap_process_status run(uint32_t frames, Events* events = nullptr, const clap_event_transport_t* t = nullptr) {
    left.assign(frames, 0.0f);
    right.assign(frames, 0.0f);
    // Taken again on each run, since assign may move the vectors' storage when the block grows.
    channels[0] = left.data();
    channels[1] = right.data();
    out = {channels, nullptr, 2, 0, 0};
    // Zeroed, so the plug-in sees no audio inputs and no output event list. Without `events` the
    // input list is null too.
    clap_process_t proc{};
    proc.frames_count = frames;
    proc.transport = t;
    proc.audio_outputs = &out;
    proc.audio_outputs_count = 1;
    proc.in_events = events ? &events->list : nullptr;
    return p->process(p, &proc);
  }
};

TEST(ClapHost, EntryAndFactoryAnswerOnlyTheirExactIds) {
  ASSERT_NE(entry(), nullptr) << dlerror();
  EXPECT_EQ(entry()->clap_version.major, 1u);
  EXPECT_EQ(entry()->clap_version.minor, 2u);
  EXPECT_EQ(entry()->clap_version.revision, 2u);
  EXPECT_NE(factory(), nullptr);
  // One character too many, wrong case, one too few, and another factory's id: a prefix or
  // case-blind comparison would let one of the first three through.
  for (const char* bad : {"clap.plugin-factoryx", "CLAP.PLUGIN-FACTORY", "clap.plugin-factor", "clap.preset-discovery-factory"}) {
    EXPECT_EQ(entry()->get_factory(bad), nullptr) << bad;
  }
  EXPECT_EQ(entry()->get_factory(nullptr), nullptr);

  const auto* f = factory();
  EXPECT_EQ(f->get_plugin_count(f), 1u);
  // The count is 1, so index 1 is the first one out of range.
  EXPECT_EQ(f->get_plugin_descriptor(f, 1), nullptr);
  const auto* d = f->get_plugin_descriptor(f, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d, f->get_plugin_descriptor(f, 0));
  EXPECT_STREQ(d->id, "com.orvendel.quillora-v2");
  EXPECT_STREQ(d->name, "Quillora V2");
  EXPECT_STREQ(d->vendor, "Orvendel");
  EXPECT_STREQ(d->version, "2.2.4b");
  EXPECT_STREQ(d->description, "Quillora V2 wavetable synthesizer with cymatics visualization");
  EXPECT_STREQ(d->manual_url, d->url);
  EXPECT_STREQ(d->support_url, d->url);
  ASSERT_NE(d->features, nullptr);
  EXPECT_STREQ(d->features[0], "instrument");
  EXPECT_STREQ(d->features[1], "synthesizer");
  EXPECT_STREQ(d->features[2], "stereo");
  // The feature list ends with a null pointer, which is how a host finds its length.
  EXPECT_EQ(d->features[3], nullptr);
}

TEST(ClapHost, CreatesOneInstancePerCallForTheExactIdOnly) {
  Host host;
  const auto* f = factory();
  for (const char* bad : {"com.orvendel.quillora-v", "com.orvendel.quillora-v2x", "COM.ORVENDEL.QUILLORA-V2"}) {
    EXPECT_EQ(f->create_plugin(f, &host.host, bad), nullptr) << bad;
  }
  EXPECT_EQ(f->create_plugin(f, &host.host, nullptr), nullptr);
  // Two live instances share one host and must be distinct objects. They are destroyed without
  // ever being initialised.
  const clap_plugin_t* a = f->create_plugin(f, &host.host, "com.orvendel.quillora-v2");
  const clap_plugin_t* b = f->create_plugin(f, &host.host, "com.orvendel.quillora-v2");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  a->destroy(a);
  b->destroy(b);
}

TEST(ClapHost, AnswersItsExtensionsWithTheirSettings) {
  Instance in;
  ASSERT_NE(in.p, nullptr);
  for (const char* id : {"clap.audio-ports-config", "clap.audio-ports", "clap.latency", "clap.note-ports",
                         "clap.params", "clap.remote-controls", "clap.render", "clap.state", "clap.tail",
                         "clap.timer-support", "clap.posix-fd-support"}) {
    EXPECT_NE(in.p->get_extension(in.p, id), nullptr) << id;
  }
  // The editor is offered to every host; this one has no timer to drive it with, so its window is
  // refused when it would be made, and nothing else is.
  const auto* gui = in.ext<clap_plugin_gui_t>(CLAP_EXT_GUI);
  ASSERT_NE(gui, nullptr);
  EXPECT_TRUE(gui->is_api_supported(in.p, CLAP_WINDOW_API_X11, false));
  EXPECT_FALSE(gui->create(in.p, CLAP_WINDOW_API_X11, false));
  EXPECT_EQ(in.p->get_extension(in.p, "clap.voice-info"), nullptr);

  auto* cfg = in.ext<clap_plugin_audio_ports_config_t>(CLAP_EXT_AUDIO_PORTS_CONFIG);
  ASSERT_EQ(cfg->count(in.p), 1u);
  clap_audio_ports_config_t c{};
  ASSERT_TRUE(cfg->get(in.p, 0, &c));
  EXPECT_STREQ(c.name, "Stereo");
  EXPECT_EQ(c.input_port_count, 0u);
  EXPECT_EQ(c.output_port_count, 1u);
  EXPECT_FALSE(c.has_main_input);
  EXPECT_TRUE(c.has_main_output);
  EXPECT_EQ(c.main_output_channel_count, 2u);
  EXPECT_STREQ(c.main_output_port_type, "stereo");
}

// A host that scans and plays the plug-in maps none of the media libraries that recordings use.
TEST(ClapHost, PlayingMapsNoMediaLibrary) {
  Instance in;
  ASSERT_NE(in.p, nullptr);
  // A block is rendered before the map is read, so a library loaded only on first use would show
  // up as well.
  ASSERT_EQ(in.run(256), CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);
  // Lists what the whole process has mapped, so anything the test program itself pulled in counts
  // too.
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    for (const char* media : {"libavcodec", "libavformat", "libavutil", "libswscale", "libswresample"})
      EXPECT_EQ(line.find(media), std::string::npos) << line;
  }
}

TEST(ClapHost, ReportsTheLimiterLatencyPerSampleRate) {
  // The expected counts fit 2 ms of samples, rounded down, less one: 44100 * 0.002 = 88.2 gives
  // 87, and 96000 * 0.002 = 192 gives 191.
  const std::pair<double, uint32_t> cases[] = {{44100.0, 87}, {48000.0, 95}, {96000.0, 191}};
  for (auto [rate, latency] : cases) {
    Instance in(rate);
    EXPECT_EQ(in.ext<clap_plugin_latency_t>(CLAP_EXT_LATENCY)->get(in.p), latency) << rate;
  }
  // A re-activation at another rate tells the host that the latency changed.
  Instance in(44100.0);
  // The rate can change only while the plug-in is inactive, hence stop and deactivate before the
  // second activate.
  in.p->stop_processing(in.p);
  in.p->deactivate(in.p);
  ASSERT_TRUE(in.p->activate(in.p, 96000.0, 1, 512));
  // The count starts when the host is built, so exactly 1 also means that the first activation at
  // 44100 Hz reported nothing.
  EXPECT_EQ(in.host.latency_changes, 1);
  EXPECT_EQ(in.ext<clap_plugin_latency_t>(CLAP_EXT_LATENCY)->get(in.p), 191u);
  // Back to processing, so that the destructor's stop and deactivate have something to match.
  in.p->start_processing(in.p);
}

TEST(ClapHost, ShowsEveryParameterWithItsIdRangeAndTexts) {
  Instance in;
  auto* params = in.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
  ASSERT_EQ(params->count(in.p), 187u);
  std::set<clap_id> ids;
  std::map<clap_id, clap_param_info_t> by_id;
  for (uint32_t i = 0; i < 187; ++i) {
    clap_param_info_t info{};
    ASSERT_TRUE(params->get_info(in.p, i, &info));
    // insert reports false for an id already in the set, so two parameters with the same id fail
    // here.
    EXPECT_TRUE(ids.insert(info.id).second) << info.name;
    EXPECT_LE(info.min_value, info.default_value);
    EXPECT_LE(info.default_value, info.max_value);
    by_id[info.id] = info;
  }
  // Index 187 is one past the last. With a null record the index has to be refused before anything
  // is written.
  EXPECT_FALSE(params->get_info(in.p, 187, nullptr));

  // An assertion, because operator[] below would quietly add an empty record for a missing id.
  ASSERT_TRUE(by_id.count(1336600346));  // "volume"
  EXPECT_EQ(host_id("volume"), 1336600346u);
  EXPECT_EQ(host_id("osc-gain_1"), 879632895u);
  const auto& volume = by_id[1336600346];
  EXPECT_EQ(volume.max_value, 1.0);
  EXPECT_STREQ(volume.module, "Output");
  EXPECT_TRUE(volume.flags & CLAP_PARAM_IS_AUTOMATABLE);
  EXPECT_FALSE(volume.flags & CLAP_PARAM_IS_STEPPED);
  ASSERT_TRUE(by_id.count(879632895));
  EXPECT_STREQ(by_id[879632895].module, "Oscillator 1");

  char text[256];
  double value = 0.0;
  ASSERT_TRUE(params->get_value(in.p, 1336600346, &value));
  EXPECT_TRUE(params->value_to_text(in.p, 1336600346, value, text, sizeof(text)));
  EXPECT_GT(std::strlen(text), 0u);
  double parsed = -1.0;
  ASSERT_TRUE(params->text_to_value(in.p, 1336600346, text, &parsed));
  // The text may round the value, so the way back is held to 0.001 and not to equality.
  EXPECT_NEAR(parsed, value, 1e-3);
  EXPECT_FALSE(params->get_value(in.p, 12345, &value));
  EXPECT_FALSE(params->value_to_text(in.p, 1336600346, value, nullptr, 0));
}

TEST(ClapHost, SavedStateHasItsLayoutAndRoundTripsByteForByte) {
  Instance in;
  auto* state = in.ext<clap_plugin_state_t>(CLAP_EXT_STATE);
  auto* params = in.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);

  // Move a parameter first so the round trip carries a non-default value.
  Events events;
  clap_event_param_value_t ev{};
  ev.header = {sizeof(ev), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
  ev.param_id = 1336600346;
  ev.note_id = -1;
  ev.value = 0.25;
  events.add(ev);
  // Sets the value through flush, with no audio block rendered.
  params->flush(in.p, &events.list, nullptr);

  Stream first;
  ASSERT_TRUE(state->save(in.p, &first.out));
  ASSERT_GE(first.bytes.size(), 8u);
  uint64_t len = 0;
  // The state opens with its text length as 64 bits, lowest byte first: bytes 2, 1, 0... read as 2
  // + 256 = 258. The cast to uint8_t keeps a byte above 127 from being sign-extended over the
  // higher ones.
  for (int i = 0; i < 8; ++i) len |= uint64_t(uint8_t(first.bytes[i])) << (8 * i);
  EXPECT_EQ(len, first.bytes.size() - 8);
  const std::string text = first.bytes.substr(8);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(text.rfind("{\"version\":\"2.2.4b\",\"params\":{", 0), 0u) << text.substr(0, 80);
  EXPECT_NE(text.find("\"fields\":{\"editor-state\":"), std::string::npos);

  Instance other;
  ASSERT_TRUE(other.ext<clap_plugin_state_t>(CLAP_EXT_STATE)->load(other.p, &first.in));
  double v = 0;
  other.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS)->get_value(other.p, 1336600346, &v);
  EXPECT_NEAR(v, 0.25, 1e-6);
  Stream second;
  ASSERT_TRUE(other.ext<clap_plugin_state_t>(CLAP_EXT_STATE)->save(other.p, &second.out));
  EXPECT_EQ(second.bytes, first.bytes);

  // Refused restores leave the state as it was.
  const std::string refused[] = {std::string("\x00\x00\x00\x40\x01\x00\x00\x00", 8) + "{}",
                                 std::string("\x05\x00\x00\x00\x00\x00\x00\x00", 8) + "{\"a\"",
                                 std::string("\x02\x00\x00\x00\x00\x00\x00\x00", 8) + "[]"};
  // The first announces 0x140000000 bytes (5 GiB) but carries two, the second announces 5 and
  // carries 4, and the third has the right length but holds an array, not an object.
  for (const auto& bytes : refused) {
    Stream s;
    s.bytes = bytes;
    EXPECT_FALSE(state->load(in.p, &s.in));
  }
  Stream after;
  ASSERT_TRUE(state->save(in.p, &after.out));
  EXPECT_EQ(after.bytes, first.bytes);
}

TEST(ClapHost, ProcessAnswersContinueIfNotQuietAndRefusesMissingRecords) {
  Instance in;
  EXPECT_EQ(in.p->process(in.p, nullptr), CLAP_PROCESS_ERROR);
  Events events;
  events.add(note(CLAP_EVENT_NOTE_ON, 0, 69));
  EXPECT_EQ(in.run(256, &events), CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);
  // A block of no frames and no events is answered like any other.
  EXPECT_EQ(in.run(0), CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(in.run(512), CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);
  for (float s : in.left) EXPECT_TRUE(std::isfinite(s));
  in.p->reset(in.p);
  EXPECT_EQ(in.run(64), CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);
}

}  // namespace

namespace {

// Largest absolute sample from `from` on, or 0 when nothing is there. A NaN loses the comparison
// and is skipped, so callers test isfinite separately.
float peak(const std::vector<float>& v, std::size_t from = 0) {
  float m = 0.0f;
  for (std::size_t i = from; i < v.size(); ++i) m = std::max(m, std::fabs(v[i]));
  return m;
}

TEST(ClapHost, ANoteFromTheHostSoundsAfterTheLatencyAndStopsAfterRelease) {
  Instance in(48000.0);
  const uint32_t latency = in.ext<clap_plugin_latency_t>(CLAP_EXT_LATENCY)->get(in.p);
  Events on;
  on.add(note(CLAP_EVENT_NOTE_ON, 37, 69, 1.0));
  in.run(512, &on);
  // Nothing reaches the output before the note's frame plus the limiter's look-ahead.
  for (uint32_t i = 0; i < 37 + latency && i < 512; ++i) EXPECT_EQ(in.left[i], 0.0f) << i;
  // With 95 frames of latency at 48 kHz, the first frame that may sound is 37 + 95 = 132.
  EXPECT_GT(peak(in.left, 37 + latency), 1e-4f);
  for (int i = 0; i < 20; ++i) in.run(512);
  EXPECT_GT(peak(in.left), 1e-3f);
  for (float s : in.left) ASSERT_TRUE(std::isfinite(s));

  Events off;
  off.add(note(CLAP_EVENT_NOTE_OFF, 0, 69, 0.0));
  in.run(512, &off);
  // 400 blocks of 512 frames are about 4.3 s at 48 kHz.
  for (int i = 0; i < 400; ++i) in.run(512);  // well past any release tail
  EXPECT_LT(peak(in.left), 1e-6f);
}

// After the last note-off, the tail the host reads covers the release it still hears.
TEST(ClapHost, TheTailCoversTheReleaseHeardAfterTheLastNote) {
  Instance in(48000.0);
  const auto* tail = in.ext<clap_plugin_tail_t>(CLAP_EXT_TAIL);
  ASSERT_NE(tail, nullptr);
  Events on;
  on.add(note(CLAP_EVENT_NOTE_ON, 0, 69, 1.0));
  in.run(512, &on);
  float held = 0.0f;
  for (int i = 0; i < 20; ++i) {
    in.run(512);
    // Keeps the loudest level over 20 blocks as the reference for the 60 dB limit.
    held = std::max(held, peak(in.left));
  }
  Events off;
  off.add(note(CLAP_EVENT_NOTE_OFF, 0, 69, 0.0));
  in.run(512, &off);
  const uint32_t reported = tail->get(in.p);
  // From the note-off's block on: the last frame still heard 60 dB under the held note.
  std::size_t last_heard = 0;
  // Each pass reads the block already in `left` and then renders the next, so frame 0 is the first
  // frame of the note-off's block. The 94 passes cover about one second.
  for (std::size_t frame = 0; frame < 48000; frame += 512) {
    for (std::size_t i = 0; i < 512; ++i)
      if (std::fabs(in.left[i]) > held * 1e-3f) last_heard = frame + i;
    in.run(512);
  }
  // Without this, a release that was never heard would satisfy the tail check with any reported
  // value.
  EXPECT_GT(last_heard, 0u);
  EXPECT_GE(reported, last_heard);
}

// A host's "all notes off" on stop: one note-off with key and channel -1 releases a chord struck on
// two channels.
TEST(ClapHost, AWildcardNoteOffReleasesEveryHeldKey) {
  Instance in(48000.0);
  Events on;
  for (int16_t key : {60, 64, 69}) {
    auto e = note(CLAP_EVENT_NOTE_ON, 0, key);
    // 60 and 64 stay on channel 0 and 69 goes to channel 1, so a note-off that matched one channel
    // alone would leave something sounding.
    e.channel = key == 69 ? 1 : 0;
    on.add(e);
  }
  in.run(512, &on);
  for (int i = 0; i < 10; ++i) in.run(512);
  EXPECT_GT(peak(in.left), 1e-3f);

  Events off;
  auto all = note(CLAP_EVENT_NOTE_OFF, 0, -1, 0.0);
  all.channel = -1;
  off.add(all);
  in.run(512, &off);
  for (int i = 0; i < 400; ++i) in.run(512);
  EXPECT_LT(peak(in.left), 1e-6f);
}

}  // namespace
