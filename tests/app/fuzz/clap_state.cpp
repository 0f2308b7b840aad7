// Feeds arbitrary bytes as a host's state stream to the plug-in's own state-load entry, the instance
// made as the library's factory makes it, active and processing. A refused restore leaves the state the
// plug-in saves byte for byte as it was; an accepted one saves a state that restores to itself, and the
// restored sound renders finite samples.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/synth/identity.hpp"
#include "app/synth/synth_hooks.hpp"
#include "framework/clap/abi.hpp"
#include "framework/clap/wrapper.hpp"
#include "fuzz_support/fuzz_check.hpp"

using qlr::fuzz::check;

namespace {

// A host stream over bytes; reads come in short pieces of varying size, as hosts may deliver them.
struct InStream {
  std::string_view bytes;
  std::size_t pos = 0;
  std::size_t calls = 0;
  clap_istream_t stream{this, [](const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t {
                          auto* self = static_cast<InStream*>(s->ctx);
                          static constexpr std::size_t kPieces[] = {4096, 3, 1, 8, 511, 65536};
                          const std::size_t piece = kPieces[self->calls++ % std::size(kPieces)];
                          const std::size_t n = std::min<std::size_t>(
                              {static_cast<std::size_t>(size), piece, self->bytes.size() - self->pos});
                          std::memcpy(buffer, self->bytes.data() + self->pos, n);
                          self->pos += n;
                          return static_cast<int64_t>(n);
                        }};
};

struct OutStream {
  std::string bytes;
  clap_ostream_t stream{this, [](const clap_ostream_t* s, const void* buffer, uint64_t size) -> int64_t {
                          auto* self = static_cast<OutStream*>(s->ctx);
                          self->bytes.append(static_cast<const char*>(buffer), static_cast<std::size_t>(size));
                          return static_cast<int64_t>(size);
                        }};
};

struct Plugin {
  clap_host_t host{CLAP_VERSION, nullptr, "fuzz host", "tests", "", "1.0",
                   [](const clap_host_t*, const char*) -> const void* { return nullptr; },
                   [](const clap_host_t*) {}, [](const clap_host_t*) {}, [](const clap_host_t*) {}};
  qlr::fw::clap::Descriptor descriptor{qlr::app::plugin_identity()};
  const clap_plugin_t* p = nullptr;
  const clap_plugin_state_t* state = nullptr;
  std::vector<float> left = std::vector<float>(64), right = std::vector<float>(64);

  Plugin() {
    static const qlr::fuzz::ScratchDir scratch("clap-state");
    for (const char* var : {"APPDATA", "LOCALAPPDATA", "PROGRAMDATA"}) ::setenv(var, scratch.path().c_str(), 1);
    p = qlr::fw::clap::create_instance(&host, descriptor.get(),
                                       std::make_unique<qlr::app::SynthHooks>(qlr::params_default()));
    check(p && p->init(p) && p->activate(p, 48000.0, 1, 64) && p->start_processing(p), "the plug-in starts");
    state = static_cast<const clap_plugin_state_t*>(p->get_extension(p, CLAP_EXT_STATE));
    check(state != nullptr, "the plug-in offers its state");
  }

  std::string save() {
    OutStream out;
    check(state->save(p, &out.stream), "the plug-in saves its state");
    return out.bytes;
  }
  bool load(std::string_view bytes) {
    InStream in{bytes};
    return state->load(p, &in.stream);
  }
  // One short block with a note struck; every sample must be a finite number.
  void render() {
    struct Note {
      clap_event_note_t event{{sizeof(clap_event_note_t), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_ON, 0},
                              -1, 0, 0, 60, 1.0};
      clap_input_events_t list{this, [](const clap_input_events_t*) -> uint32_t { return 1; },
                               [](const clap_input_events_t* l, uint32_t) -> const clap_event_header_t* {
                                 return &static_cast<Note*>(l->ctx)->event.header;
                               }};
    } note;
    float* channels[2] = {left.data(), right.data()};
    clap_audio_buffer_t out{channels, nullptr, 2, 0, 0};
    clap_process_t proc{};
    proc.frames_count = static_cast<uint32_t>(left.size());
    proc.audio_outputs = &out;
    proc.audio_outputs_count = 1;
    proc.in_events = &note.list;
    p->process(p, &proc);
    for (std::size_t i = 0; i < left.size(); ++i) {
      check(std::isfinite(left[i]) && std::isfinite(right[i]), "a restored sound renders finite samples");
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Plugin plugin;
  const std::string before = plugin.save();
  if (!plugin.load(qlr::fuzz::as_text(data, size))) {
    check(plugin.save() == before, "a refused restore leaves the saved state as it was");
    return 0;
  }
  const std::string restored = plugin.save();
  check(plugin.load(restored), "a saved state restores");
  check(plugin.save() == restored, "a saved state restores to itself");
  plugin.render();
  return 0;
}
