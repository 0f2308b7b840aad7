#pragma once
// What the test hosts hand a plug-in: input event lists built from owned records, memory streams for
// its state, and the numeric parameter id of an id text.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "framework/clap/abi.hpp"

namespace qlr::test {

struct Events {
  std::vector<std::vector<uint8_t>> storage;
  clap_input_events_t list{this, size, get};
  template <typename T>
  void add(const T& ev) {
    const auto* b = reinterpret_cast<const uint8_t*>(&ev);
    storage.emplace_back(b, b + sizeof(T));
  }
  static uint32_t size(const clap_input_events_t* l) {
    return static_cast<uint32_t>(static_cast<Events*>(l->ctx)->storage.size());
  }
  static const clap_event_header_t* get(const clap_input_events_t* l, uint32_t i) {
    return reinterpret_cast<const clap_event_header_t*>(static_cast<Events*>(l->ctx)->storage.at(i).data());
  }
};

struct Stream {
  std::string bytes;
  std::size_t pos = 0;
  clap_ostream_t out{this, [](const clap_ostream_t* s, const void* b, uint64_t n) -> int64_t {
                       static_cast<Stream*>(s->ctx)->bytes.append(static_cast<const char*>(b), n);
                       return static_cast<int64_t>(n);
                     }};
  clap_istream_t in{this, [](const clap_istream_t* s, void* b, uint64_t n) -> int64_t {
                      auto* self = static_cast<Stream*>(s->ctx);
                      const std::size_t k = std::min<std::size_t>(n, self->bytes.size() - self->pos);
                      std::memcpy(b, self->bytes.data() + self->pos, k);
                      self->pos += k;
                      return static_cast<int64_t>(k);
                    }};
};

/// A host that offers no extension and asks for nothing back, for programs that only drive a plug-in.
inline clap_host_t quiet_host(const char* name, const char* vendor) {
  return {CLAP_VERSION,
          nullptr,
          name,
          vendor,
          "",
          "1.0",
          [](const clap_host_t*, const char*) -> const void* { return nullptr; },
          [](const clap_host_t*) {},
          [](const clap_host_t*) {},
          [](const clap_host_t*) {}};
}

inline uint32_t host_id(const char* text) {
  uint32_t h = 0;
  for (const char* c = text; *c; ++c) h = h * 31u + static_cast<unsigned char>(*c);
  return h & 0x7FFFFFFFu;
}

}  // namespace qlr::test
