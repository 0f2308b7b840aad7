#pragma once
// The state a plug-in hands to its host and takes back: an 8-byte little-endian length L, then L bytes
// of compact JSON, an object with
//   "version": the plug-in's version text (written, never consulted when reading),
//   "params":  every host parameter by id in byte order of the ids, each {"f32": number},
//              {"i32": integer} (integer and enumeration parameters) or {"bool": true/false}, the
//              value without host modulation,
//   "fields":  the persisted fields as an object of strings, in key order.
//
// A restore reads and checks everything before it changes anything: a stream that is short, a length
// above kMaxSavedStateLength, or a text that is not such an object changes nothing at all. Within a
// good text, a value whose type does not fit its parameter, an id that names none, and a value that is
// not one "f32", "i32" or "bool" (this one with a warning in the log) are skipped; parameters the text
// does not name keep their values.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "framework/params/param_set.hpp"

namespace qlr::framework {

/// Longest state text a restore accepts: 1 GiB.
inline constexpr std::uint64_t kMaxSavedStateLength = std::uint64_t{1} << 30;

/// Where a saved state goes, e.g. the host's output stream.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  /// Writes up to `size` bytes; returns how many were taken (may be fewer), or a negative number on error.
  virtual std::int64_t write(const void* data, std::uint64_t size) = 0;
};

/// Where a saved state comes from, e.g. the host's input stream.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  /// Reads up to `size` bytes; returns how many were read (may be fewer), 0 at the end, or a negative
  /// number on error.
  virtual std::int64_t read(void* data, std::uint64_t size) = 0;
};

/// [main-thread] The JSON text of the set's state: version, parameters, persisted fields.
std::string saved_state_text(ParamSet& set, std::string_view version);
/// [main-thread] Writes length and text to the sink, repeating short writes.
Result<void> write_saved_state(ParamSet& set, std::string_view version, ByteSink& sink);
/// [thread-safe] Writes a state text as a save writes it: its length, then the text.
Result<void> write_saved_state_text(std::string_view text, ByteSink& sink);

/// One stored parameter value, checked for its own form but not yet matched to a parameter.
struct StoredParamValue {
  enum class Type : std::uint8_t { F32, I32, Bool };
  Type type = Type::F32;
  float f = 0.0f;
  std::int32_t i = 0;
  bool b = false;
};

/// A field a read may leave as it stands in the state text when its text is longer than `longest` bytes:
/// a multi-megabyte text is then unescaped where it is wanted, not on the thread that reads the state.
struct LongField {
  std::string_view key;
  std::size_t longest = 0;
};

/// Where a field's text lies in the state text: its JSON string, quotes included, checked whole.
struct EscapedField {
  std::size_t offset = 0;
  std::size_t size = 0;
  /// The length of the text it stands for.
  std::size_t text_size = 0;
  /// The JSON string within the state text it was read from.
  std::string_view in(std::string_view state_text) const { return state_text.substr(offset, size); }
};

/// A state read and checked whole, not yet applied: what a restore stages before it changes anything.
struct ReadSavedState {
  std::vector<std::pair<std::string, StoredParamValue>> params;
  PersistedFieldMap fields;
  /// The long field, when the read left it escaped (it is then not among `fields`).
  std::optional<EscapedField> long_field;
};

/// [thread-safe] Reads and checks a state text; nothing is applied. A text that does not read (a bad
/// escape or UTF-8 sequence anywhere, the long field's included) fails the read.
Result<ReadSavedState> parse_saved_state_text(std::string_view text, const LongField& long_field = {});
/// [thread-safe] The text of a JSON string that a read has checked (e.g. the long field). Running out of
/// memory throws.
std::string escaped_field_text(std::string_view escaped);
/// A state text as a source gave it: its room is written once, by the bytes as they arrive.
class StateText {
 public:
  std::string_view view() const noexcept { return {data_.get(), size_}; }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }

 private:
  friend Result<StateText> read_saved_state_text(ByteSource& source);
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

/// [thread-safe] Reads length and text from the source, repeating short reads; the text is not checked.
/// The text is read in chunks as it arrives; nothing is sized by the announced length.
Result<StateText> read_saved_state_text(ByteSource& source);
/// [thread-safe] Reads length and text from the source and checks them; nothing is applied.
Result<ReadSavedState> parse_saved_state(ByteSource& source);
/// [main-thread] Applies a state that has read: parameters by id, then the persisted fields.
void apply_read_saved_state(ParamSet& set, const ReadSavedState& state);

/// [main-thread] Applies a state text: parameters by id, then the persisted fields.
Result<void> apply_saved_state_text(ParamSet& set, std::string_view text);
/// [main-thread] Reads length and text from the source and applies it.
Result<void> read_saved_state(ParamSet& set, ByteSource& source);

}  // namespace qlr::framework
