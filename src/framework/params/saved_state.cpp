#include "framework/params/saved_state.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <unordered_map>
#include <vector>

#include "common/numeric.hpp"
#include "framework/log/log.hpp"
#include "json/json.hpp"
#include "json/room_ahead.hpp"

namespace qlr::framework {
namespace {

constexpr std::string_view kF32 = "f32";
constexpr std::string_view kI32 = "i32";
constexpr std::string_view kBool = "bool";

void write_param_value(json::Writer& w, const ParamRef& ref) {
  w.begin_object();
  switch (ref.kind()) {
    case ParamKind::Float:
      w.key(kF32);
      w.f32(ref.as_float()->unmodulated_value());
      break;
    case ParamKind::Int:
      w.key(kI32);
      w.integer(ref.as_int()->unmodulated_value());
      break;
    case ParamKind::Enum:
      w.key(kI32);
      w.integer(static_cast<std::int64_t>(ref.as_enum()->unmodulated_index()));
      break;
    case ParamKind::Bool:
      w.key(kBool);
      w.boolean(ref.as_bool()->unmodulated_value());
      break;
  }
  w.end_object();
}

using StoredValue = StoredParamValue;

std::optional<StoredValue> read_stored_value(const json::Value& v) {
  if (!v.is_object() || v.as_object().size() != 1) return std::nullopt;
  const auto& [key, value] = v.as_object().front();
  StoredValue out{};
  if (key == kF32) {
    if (!value.is_number()) return std::nullopt;
    out.type = StoredValue::Type::F32;
    out.f = nearest_f32(value.as_double());
  } else if (key == kI32) {
    out.type = StoredValue::Type::I32;
    if (value.kind() == json::Value::Kind::UInt &&
        value.as_uint() <= std::numeric_limits<std::int32_t>::max()) {
      out.i = static_cast<std::int32_t>(value.as_uint());
    } else if (value.kind() == json::Value::Kind::NegInt &&
               value.as_negint() >= std::numeric_limits<std::int32_t>::min()) {
      out.i = static_cast<std::int32_t>(value.as_negint());
    } else {
      return std::nullopt;
    }
  } else if (key == kBool) {
    if (!value.is_bool()) return std::nullopt;
    out.type = StoredValue::Type::Bool;
    out.b = value.as_bool();
  } else {
    return std::nullopt;
  }
  return out;
}

// Sets the parameter when the stored type fits its kind; other pairs are skipped.
void apply_stored_value(const ParamRef& ref, const StoredValue& v) {
  switch (ref.kind()) {
    case ParamKind::Float:
      if (v.type == StoredValue::Type::F32) ref.as_float()->set_value(v.f);
      break;
    case ParamKind::Int:
      if (v.type == StoredValue::Type::I32) ref.as_int()->set_value(v.i);
      break;
    case ParamKind::Enum:
      if (v.type == StoredValue::Type::I32)
        ref.as_enum()->set_index(v.i < 0 ? 0 : static_cast<std::size_t>(v.i));
      break;
    case ParamKind::Bool:
      if (v.type == StoredValue::Type::Bool) ref.as_bool()->set_value(v.b);
      break;
  }
}

// Writes all of `data`, repeating short writes.
bool write_all(ByteSink& sink, const char* data, std::size_t size) {
  while (size > 0) {
    const std::int64_t n = sink.write(data, size);
    if (n <= 0) return false;
    const auto taken = std::min(static_cast<std::size_t>(n), size);
    data += taken;
    size -= taken;
  }
  return true;
}

// Reads exactly `size` bytes, repeating short reads; false when the source ends or fails first.
bool read_exact(ByteSource& source, char* data, std::size_t size) {
  while (size > 0) {
    const std::int64_t n = source.read(data, size);
    if (n <= 0) return false;
    const auto got = std::min(static_cast<std::size_t>(n), size);
    data += got;
    size -= got;
  }
  return true;
}

}  // namespace

std::string saved_state_text(ParamSet& set, std::string_view version) {
  std::vector<ParamIdEntry> table = set.parameter_id_table();
  std::sort(table.begin(), table.end(),
            [](const ParamIdEntry& a, const ParamIdEntry& b) { return a.id < b.id; });
  const PersistedFieldMap fields = set.save_persisted_fields();

  json::Writer w(json::Style::Compact);
  w.begin_object();
  w.key("version");
  w.string(version);
  w.key("params");
  w.begin_object();
  for (const ParamIdEntry& e : table) {
    w.key(e.id);
    write_param_value(w, e.param);
  }
  w.end_object();
  w.key("fields");
  w.begin_object();
  for (const auto& [key, text] : fields) {
    w.key(key);
    w.string(text);
  }
  w.end_object();
  w.end_object();
  return w.take();
}

Result<void> write_saved_state(ParamSet& set, std::string_view version, ByteSink& sink) {
  return write_saved_state_text(saved_state_text(set, version), sink);
}

Result<void> write_saved_state_text(std::string_view text, ByteSink& sink) {
  std::array<char, 8> length{};
  const std::uint64_t l = text.size();
  for (std::size_t i = 0; i < length.size(); ++i) length[i] = static_cast<char>((l >> (8 * i)) & 0xFF);
  if (!write_all(sink, length.data(), length.size()) || !write_all(sink, text.data(), text.size())) {
    return fail("the state could not be written");
  }
  return {};
}

Result<ReadSavedState> parse_saved_state_text(std::string_view text) {
  auto root = json::parse_json_value_text(text);
  if (!root) return fail("the state is not readable: " + root.error());
  if (!root->is_object()) return fail("the state is not an object");
  const json::Value* version = root->find("version");
  const json::Value* params = root->find("params");
  const json::Value* fields = root->find("fields");
  if (version == nullptr || !version->is_string()) return fail("the state has no version");
  if (params == nullptr || !params->is_object()) return fail("the state has no parameters");
  if (fields == nullptr || !fields->is_object()) return fail("the state has no fields");

  ReadSavedState read;
  read.params.reserve(params->as_object().size());
  for (const auto& [id, value] : params->as_object()) {
    const auto stored = read_stored_value(value);
    if (!stored) {
      // One value of a form this version does not know costs that parameter, not the whole state.
      fw::log::warn("state", "skipped the stored value of \"" + id + "\": not one f32, i32 or bool");
      continue;
    }
    read.params.emplace_back(id, *stored);
  }
  for (auto& [key, value] : root->find("fields")->as_object()) {
    if (!value.is_string()) return fail("the state holds a field that is not a text: \"" + key + "\"");
    read.fields.emplace(key, std::move(value.as_string()));
  }
  return read;
}

void apply_read_saved_state(ParamSet& set, const ReadSavedState& state) {
  const std::vector<ParamIdEntry> table = set.parameter_id_table();
  std::unordered_map<std::string_view, ParamRef> by_id;
  by_id.reserve(table.size());
  for (const ParamIdEntry& e : table) by_id.emplace(e.id, e.param);
  for (const auto& [id, stored] : state.params) {
    const auto it = by_id.find(id);
    if (it != by_id.end()) apply_stored_value(it->second, stored);
  }
  set.load_persisted_fields(state.fields);
}

Result<void> apply_saved_state_text(ParamSet& set, std::string_view text) {
  Result<ReadSavedState> read = parse_saved_state_text(text);
  if (!read) return std::move(read).take_error();
  apply_read_saved_state(set, read.value());
  return {};
}

Result<std::string> read_saved_state_text(ByteSource& source) {
  std::array<char, 8> length_bytes{};
  if (!read_exact(source, length_bytes.data(), length_bytes.size()))
    return fail("the state ends before its length");
  std::uint64_t length = 0;
  for (std::size_t i = 0; i < length_bytes.size(); ++i) {
    length |= static_cast<std::uint64_t>(static_cast<unsigned char>(length_bytes[i])) << (8 * i);
  }
  if (length > kMaxSavedStateLength) return fail("the state is too large");

  // The text grows as it arrives, so a damaged length costs little more memory than the data itself:
  // the room it is read into is only reserved, and its pages are taken a step ahead of the data.
  // Reserved at once, the text is not copied over as it grows (fresh pages are dear, every copy takes a
  // new set).
  constexpr std::size_t kChunk = 64 * 1024;
  constexpr std::uint64_t kReservedAtOnce = 256 * 1024 * 1024;
  std::string text;
  text.reserve(static_cast<std::size_t>(std::min(length, kReservedAtOnce)));
  json::RoomAhead room;
  while (text.size() < length) {
    const std::size_t want = std::min<std::uint64_t>(kChunk, length - text.size());
    const std::size_t old = text.size();
    room.take(text, old + want);
    text.resize(old + want);
    if (!read_exact(source, text.data() + old, want)) return fail("the state ends before its text");
  }
  return text;
}

Result<ReadSavedState> parse_saved_state(ByteSource& source) {
  Result<std::string> text = read_saved_state_text(source);
  if (!text) return std::move(text).take_error();
  return parse_saved_state_text(text.value());
}

Result<void> read_saved_state(ParamSet& set, ByteSource& source) {
  Result<ReadSavedState> read = parse_saved_state(source);
  if (!read) return std::move(read).take_error();
  apply_read_saved_state(set, read.value());
  return {};
}

}  // namespace qlr::framework
