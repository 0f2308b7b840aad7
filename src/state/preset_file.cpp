/*
 * Maps preset records to and from JSON and wavetable samples to and from Base64 text. The
 * json_record declarations tie keys to members and serve reading, writing and key lookup alike, so
 * a change there affects all three. Metadata is written through its own codec, also when nested in
 * a whole preset. Embedding runs samples_to_embedded_bytes, then encode_base64; loading reverses
 * it with decode_base64, then embedded_bytes_to_samples. The functions keep no state and open no
 * files.
 */
#include "state/preset_file.hpp"

#include <sodium.h>

#include <bit>
#include <cstring>
#include <tuple>

#include "common/utf8.hpp"
#include "json/json.hpp"
#include "state/record_decls.hpp"

namespace qlr {

// Every field has a default, so metadata with missing keys still reads. The key texts are the file
// format: renaming one makes the value in existing files go unrecognised.
inline auto json_record(json::Tag<PresetMeta>) {
  using json::defaulted;
  using R = PresetMeta;
  return json::record("PresetMeta", defaulted("name", &R::name, ""), defaulted("author", &R::author, ""),
                      defaulted("category", &R::category, ""),
                      defaulted("tags", &R::tags, std::vector<std::string>{}),
                      defaulted("description", &R::description, ""), defaulted("created", &R::created, ""),
                      defaulted("app_version", &R::app_version, ""),
                      defaulted("thumb", &R::thumb, std::optional<std::string>{}));
}

// Only slot and name are required; an entry with neither ref nor embedded still reads, leaving
// both empty.
inline auto json_record(json::Tag<WavetableEntry>) {
  using json::required, json::defaulted;
  using R = WavetableEntry;
  return json::record("WavetableEntry", required("slot", &R::slot), required("name", &R::name),
                      defaulted("ref", &R::ref, std::optional<std::string>{}),
                      defaulted("embedded", &R::embedded, std::optional<std::string>{}));
}

namespace {

// The metadata's own form: every field by its declaration, but a thumbnail that is none leaves its key
// out instead of writing null.
struct PresetMetaCodec {
  static void write(json::Writer& w, const PresetMeta& m) {
    w.begin_object();
    // The fold over the comma operator visits the fields in declaration order, which fixes the
    // order of the written keys.
    std::apply(
        [&](const auto&... f) {
          (
              [&] {
                const auto& member = m.*f.member;
                // Only optional members, here thumb, compile this test; empty strings and an empty
                // tag list are still written.
                if constexpr (requires { member.has_value(); }) {
                  // Leaves only the small lambda of this one field, before its key is written; the
                  // fold then goes on with the next field.
                  if (!member) return;
                }
                w.key(f.key);
                json::write_json(w, member);
              }(),
              ...);
        },
        json::record_decl<PresetMeta>().fields);
    w.end_object();
  }
  // Reading needs no special form: a missing thumb key already takes its empty default.
  static bool read(const json::Value& v, PresetMeta& out, std::string& error) {
    return json::read_json(v, out, error);
  }
  static bool read(json::TextReader& r, PresetMeta& out) { return json::read_json(r, out); }
};

}  // namespace

// Stands after PresetMetaCodec because it names that type. Format, version and engine must be
// present; the other keys may be missing and take their defaults.
inline auto json_record(json::Tag<PresetFile>) {
  using json::required, json::defaulted;
  using R = PresetFile;
  return json::record("PresetFile", required("format", &R::format), required("version", &R::version),
                      defaulted<PresetMetaCodec>("meta", &R::meta, PresetMeta{}),
                      required("engine", &R::engine),
                      defaulted("visual", &R::visual, std::optional<VisualSettings>{}),
                      defaulted("host", &R::host, std::optional<HostSnapshot>{}),
                      defaulted("liquid_lab", &R::liquid_lab, std::optional<json::Value>{}),
                      defaulted("wavetables", &R::wavetables, std::vector<WavetableEntry>{}));
}

void write_preset_meta_pretty(const PresetMeta& meta, json::Writer& w) { PresetMetaCodec::write(w, meta); }

void write_wavetable_entry_pretty(const WavetableEntry& entry, json::Writer& w) {
  json::write_json(w, entry);
}

std::string preset_file_text(const PresetFile& file) { return json::to_json_indented(file); }

Result<PresetFile> read_preset_file_value(const json::Value& v) {
  return json::from_json_value<PresetFile>(v);
}
Result<PresetMeta> read_preset_meta_value(const json::Value& v) {
  return json::from_json_value<PresetMeta>(v);
}
Result<WavetableEntry> read_wavetable_entry_value(const json::Value& v) {
  return json::from_json_value<WavetableEntry>(v);
}
std::size_t preset_file_field_index(std::string_view key) noexcept {
  return json::record_decl<PresetFile>().index_of(key);
}
std::size_t preset_meta_field_index(std::string_view key) noexcept {
  return json::record_decl<PresetMeta>().index_of(key);
}

// Goes through compact text and parses it again, so the tree has exactly the keys the codec
// writes, and the parser is what rejects bad text.
Result<json::Value> preset_meta_to_value(const PresetMeta& meta) {
  json::Writer w(json::Style::Compact);
  PresetMetaCodec::write(w, meta);
  return json::parse_json_value_text(w.text());
}

std::string encode_base64(std::string_view bytes) {
  // The length from libsodium counts a terminating zero: 3 bytes need 5 characters, and no bytes
  // need 1, so the pop_back below always has something to remove.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating zero
  return out;
}

Result<std::string> decode_base64(std::string_view text) {
  // Four characters decode to at most 3 bytes; the extra 3 cover an incomplete last group, so 7
  // characters get 6 bytes of room.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  const int rc = sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                                   text.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL);
  const std::size_t used = end ? static_cast<std::size_t>(end - text.data()) : 0;
  // Because `end` is passed, libsodium can return 0 while text remains after the part it decoded,
  // so the consumed length is compared as well. "QUI=!" stops after 4 of 5 characters and is
  // refused.
  if (rc != 0 || used != text.size() || text.size() % 4 != 0) {
    return fail("invalid Base64 text at byte " + std::to_string(rc != 0 ? used : text.size() / 4 * 4));
  }
  // Cuts the buffer to the decoded size: "QUI=" had 6 bytes of room and keeps 2.
  out.resize(length);
  return out;
}

std::vector<float> embedded_bytes_to_samples(std::string_view bytes) {
  // Integer division ignores an incomplete last sample: 10 bytes give 2 samples, and the loop
  // never reads the last 2 bytes.
  std::vector<float> out(bytes.size() / 4);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + 4 * i);
    // Unsigned bytes avoid sign extension, and shifting makes the result independent of the host's
    // byte order: 00 00 80 3F becomes 0x3F800000, which is 1.0f.
    const std::uint32_t u = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                            (static_cast<std::uint32_t>(p[2]) << 16) |
                            (static_cast<std::uint32_t>(p[3]) << 24);
    out[i] = std::bit_cast<float>(u);
  }
  return out;
}

std::string samples_to_embedded_bytes(std::span<const float> samples) {
  std::string out(samples.size() * 4, '\0');
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const std::uint32_t u = std::bit_cast<std::uint32_t>(samples[i]);
    // Lowest byte first, mirroring the reader above: 0.5f is 0x3F000000 and is stored as 00 00 00
    // 3F.
    for (std::size_t b = 0; b < 4; ++b) out[4 * i + b] = static_cast<char>((u >> (8 * b)) & 0xFF);
  }
  return out;
}

bool is_blank_text(std::string_view text) noexcept { return trim_unicode(text).empty(); }

}  // namespace qlr
