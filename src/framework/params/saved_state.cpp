#include "framework/params/saved_state.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "common/numeric.hpp"
#include "framework/log/log.hpp"
#include "json/json.hpp"
#include "json/room_ahead.hpp"
#include "json/text_reader.hpp"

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

namespace {

/// The top level of a state text as read: for a key given more than once, the later value is kept.
struct StateParts {
  std::optional<json::Value> version;
  std::optional<json::Value> params;
  /// Whether "fields" is an object (a value of any other kind is only read through).
  std::optional<bool> fields_object;
  PersistedFieldMap fields;
  std::optional<EscapedField> long_field;
  /// Fields whose value is not a string, in byte order of their keys.
  std::set<std::string> not_texts;
};

// Reads an object's members: `member` reads the value of each key in turn.
template <typename Member>
bool read_members(json::TextReader& r, Member&& member) {
  if (!r.begin_object()) return false;
  std::string key;
  bool more = true;
  for (std::size_t i = 0;; ++i) {
    if (!r.next_key(i, key, more)) return false;
    if (!more) return true;
    if (!member(key)) return false;
  }
}

// Reads the members of the "fields" object; a string is checked before a byte of it is copied, and the
// long field is left as it stands.
bool read_fields(json::TextReader& r, std::string_view text, const LongField& long_field, StateParts& into) {
  into.fields.clear();
  into.long_field.reset();
  into.not_texts.clear();
  if (r.peek() != json::TextReader::Next::Object) {
    json::Value ignored;
    into.fields_object = false;
    return r.parse_value(ignored);
  }
  into.fields_object = true;
  return read_members(r, [&](const std::string& key) {
    const bool is_long_key = !long_field.key.empty() && key == long_field.key;
    if (is_long_key) into.long_field.reset();
    if (r.peek() != json::TextReader::Next::String) {
      json::Value ignored;
      into.fields.erase(key);
      into.not_texts.insert(key);
      return r.parse_value(ignored);
    }
    into.not_texts.erase(key);
    const std::size_t start = r.offset();
    std::size_t size = 0;
    if (!r.check_string(size)) return false;
    const std::string_view escaped = text.substr(start, r.offset() - start);
    if (is_long_key && size > long_field.longest) {
      into.fields.erase(key);
      into.long_field = EscapedField{start, escaped.size(), size};
    } else {
      into.fields[key] = escaped_field_text(escaped);
    }
    return true;
  });
}

bool read_state_parts(json::TextReader& r, std::string_view text, const LongField& long_field,
                      StateParts& into) {
  return read_members(r, [&](const std::string& key) {
    if (key == "fields") return read_fields(r, text, long_field, into);
    if (key == "version" || key == "params")
      return r.parse_value((key == "version" ? into.version : into.params).emplace());
    return r.skip_value();
  });
}

}  // namespace

Result<ReadSavedState> parse_saved_state_text(std::string_view text, const LongField& long_field) {
  // Read straight from the text rather than through a value tree, so that the long field, once
  // checked, stays where it is.
  json::TextReader r(text);
  StateParts parts;
  const bool object = r.peek() == json::TextReader::Next::Object;
  json::Value other;
  if (!(object ? read_state_parts(r, text, long_field, parts) : r.parse_value(other)) || !r.finish())
    return fail("the state is not readable: " + r.error());
  if (!object) return fail("the state is not an object");
  if (!parts.version || !parts.version->is_string()) return fail("the state has no version");
  if (!parts.params || !parts.params->is_object()) return fail("the state has no parameters");
  if (!parts.fields_object.value_or(false)) return fail("the state has no fields");

  ReadSavedState read;
  read.params.reserve(parts.params->as_object().size());
  for (const auto& [id, value] : parts.params->as_object()) {
    const auto stored = read_stored_value(value);
    if (!stored) {
      // One value of a form this version does not know costs that parameter, not the whole state.
      fw::log::warn("state", "skipped the stored value of \"" + id + "\": not one f32, i32 or bool");
      continue;
    }
    read.params.emplace_back(id, *stored);
  }
  if (!parts.not_texts.empty())
    return fail("the state holds a field that is not a text: \"" + *parts.not_texts.begin() + "\"");
  read.fields = std::move(parts.fields);
  read.long_field = parts.long_field;
  return read;
}

std::string escaped_field_text(std::string_view escaped) {
  json::TextReader r(escaped);
  std::string text;
  r.read_string(text);
  return text;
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

Result<StateText> read_saved_state_text(ByteSource& source) {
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
  // new set), and no byte of the room is set before the data is read into it.
  constexpr std::size_t kChunk = 64 * 1024;
  constexpr std::uint64_t kReservedAtOnce = 256 * 1024 * 1024;
  StateText text;
  const auto grow = [&text](std::size_t capacity) {
    auto room = std::make_unique_for_overwrite<char[]>(capacity);
    if (text.size_ > 0) std::memcpy(room.get(), text.data_.get(), text.size_);
    text.data_ = std::move(room);
    text.capacity_ = capacity;
  };
  grow(static_cast<std::size_t>(std::min(length, kReservedAtOnce)));
  json::RoomAhead room;
  while (text.size_ < length) {
    const std::size_t want = std::min<std::uint64_t>(kChunk, length - text.size_);
    if (text.size_ + want > text.capacity_)
      grow(static_cast<std::size_t>(std::min<std::uint64_t>(length, std::uint64_t{text.capacity_} * 2)));
    room.take(text.data_.get(), text.capacity_, text.size_ + want);
    if (!read_exact(source, text.data_.get() + text.size_, want))
      return fail("the state ends before its text");
    text.size_ += want;
  }
  return text;
}

Result<ReadSavedState> parse_saved_state(ByteSource& source) {
  Result<StateText> text = read_saved_state_text(source);
  if (!text) return std::move(text).take_error();
  return parse_saved_state_text(text.value().view());
}

Result<void> read_saved_state(ParamSet& set, ByteSource& source) {
  Result<ReadSavedState> read = parse_saved_state(source);
  if (!read) return std::move(read).take_error();
  apply_read_saved_state(set, read.value());
  return {};
}

}  // namespace qlr::framework
