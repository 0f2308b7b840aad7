/*
 * Keeps a parameter's plain and normalized values in step, applies the host's modulation offset
 * and converts values to and from text. A setter stores the unmodulated plain value first, then
 * calls store_normalized, which adds the offset and hands the result to update_modulated_plain of
 * the kind. A change of offset takes the same path from the normalized value already stored.
 * SteppedParam does this for integers, booleans and enumerations, which add their ranges and
 * texts.
 */
#include "framework/params/param.hpp"

#include <charconv>
#include <limits>
#include <utility>

#include "common/number_text.hpp"
#include "common/numeric.hpp"
#include "framework/params/value_text.hpp"

namespace qlr::framework {
namespace {

std::string shortest_text(float value) {
  char buf[32];
  // Without a precision argument, to_chars writes the shortest digits that read back as the same
  // float, and these fit in the buffer.
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

std::string with_unit_text(std::string text, const std::string& unit, bool include_unit) {
  if (include_unit) text += unit;
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Param

Param::Param(Param&& other) noexcept
    : kind_(other.kind_),
      name_(std::move(other.name_)),
      unit_(std::move(other.unit_)),
      flags_(other.flags_),
      default_normalized_(other.default_normalized_),
      unmodulated_normalized_(other.unmodulated_normalized_.load(kOrder)),
      modulated_normalized_(other.modulated_normalized_.load(kOrder)),
      modulation_offset_(other.modulation_offset_.load(kOrder)) {}

// The unmodulated plain value must already be stored, because update_modulated_plain copies it
// when the offset is zero.
void Param::store_normalized(float unmodulated) noexcept {
  unmodulated_normalized_.store(unmodulated, kOrder);
  const float offset = modulation_offset_.load(kOrder);
  // The sum is clamped, not the stored offset: 0.8 with an offset of 0.5 gives 1.0, and lowering
  // the value to 0.3 later gives 0.8.
  const float modulated = offset == 0.0f ? unmodulated : safe_clamp(unmodulated + offset, 0.0f, 1.0f);
  modulated_normalized_.store(modulated, kOrder);
  update_modulated_plain(modulated, offset != 0.0f);
}

void Param::set_modulation_offset(float offset) noexcept {
  // A non-finite offset from outside would poison the value; it counts as no modulation.
  modulation_offset_.store(std::isfinite(offset) ? offset : 0.0f, kOrder);
  store_normalized(unmodulated_normalized());
}

// ---------------------------------------------------------------------------------------------------
// FloatParam

FloatParam::FloatParam(std::string name, float default_value, FloatRange range)
    : Param(ParamKind::Float, std::move(name)),
      range_(range),
      default_value_(range.clamp(default_value)),
      value_(default_value_),
      unmodulated_value_(default_value_) {
  default_normalized_ = range_.normalize(default_value_);
  // Runs in the constructor body because it makes a virtual call to update_modulated_plain, which
  // has no implementation in Param and reads unmodulated_value_.
  store_normalized(default_normalized_);
}

// Atomics cannot be moved, so their values are loaded into new ones. The Param constructor takes
// only the base part of other, so the members read after it are still intact.
FloatParam::FloatParam(FloatParam&& other) noexcept
    : Param(std::move(other)),
      range_(other.range_),
      default_value_(other.default_value_),
      value_to_text_(std::move(other.value_to_text_)),
      text_to_value_(std::move(other.text_to_value_)),
      smoother_(other.smoother_),
      value_(other.value_.load(kOrder)),
      unmodulated_value_(other.unmodulated_value_.load(kOrder)) {}

// Returns a reference to this same object, so when a chain of with_ calls starts from a temporary,
// the result must be moved into a parameter before the statement ends.
FloatParam&& FloatParam::with_unit(std::string unit) && {
  unit_ = std::move(unit);
  return std::move(*this);
}

FloatParam&& FloatParam::with_smoother(SmoothingStyle style) && {
  smoother_ = Smoother(style);
  // Starts the smoother at the parameter's own value, so there is no glide up from zero;
  // reset_smoother supplies the sample rate later.
  smoother_.reset(0.0f, value());
  return std::move(*this);
}

FloatParam&& FloatParam::with_value_to_text(ValueToText f) && {
  value_to_text_ = std::move(f);
  return std::move(*this);
}

FloatParam&& FloatParam::with_text_to_value(TextToValue f) && {
  text_to_value_ = std::move(f);
  return std::move(*this);
}

FloatParam&& FloatParam::with_flags(ParamFlags flags) && {
  // Replaces the whole set, so several flags must be joined with | in one call.
  flags_ = flags;
  return std::move(*this);
}

void FloatParam::set_value(float plain) noexcept {
  const float clamped = range_.clamp(plain);
  // The clamped plain value is stored directly instead of being derived from the normalized one,
  // so rounding on the way there and back cannot shift it while there is no modulation.
  unmodulated_value_.store(clamped, kOrder);
  store_normalized(range_.normalize(clamped));
}

void FloatParam::set_normalized(float normalized) noexcept {
  const float n = safe_clamp(normalized, 0.0f, 1.0f);
  unmodulated_value_.store(range_.unnormalize(n), kOrder);
  store_normalized(n);
}

void FloatParam::update_modulated_plain(float modulated_normalized, bool modulated) noexcept {
  value_.store(modulated ? range_.unnormalize(modulated_normalized) : unmodulated_value_.load(kOrder),
               kOrder);
}

std::string FloatParam::value_text(float plain, bool include_unit) const {
  return with_unit_text(value_to_text_ ? value_to_text_(plain) : shortest_text(plain), unit_, include_unit);
}

std::optional<float> FloatParam::parse_text(std::string_view text) const {
  const std::string_view t = trim(text);
  // A custom parser gets the text trimmed but with a typed unit still on it; the default parse is
  // given the unit.
  return text_to_value_ ? text_to_value_(t) : number_parse(t, unit_);
}

std::string FloatParam::normalized_to_text(float normalized, bool include_unit) const {
  return value_text(preview_plain(normalized), include_unit);
}

std::optional<float> FloatParam::text_to_normalized(std::string_view text) const {
  const auto plain = parse_text(text);
  if (!plain) return std::nullopt;
  return preview_normalized(*plain);
}

// ---------------------------------------------------------------------------------------------------
// SteppedParam

SteppedParam::SteppedParam(ParamKind kind, std::string name, std::int32_t default_value, IntRange range)
    : Param(kind, std::move(name)),
      range_(range),
      default_value_(range.clamp(default_value)),
      value_(default_value_),
      unmodulated_value_(default_value_) {
  default_normalized_ = range_.normalize(default_value_);
  store_normalized(default_normalized_);
}

SteppedParam::SteppedParam(SteppedParam&& other) noexcept
    : Param(std::move(other)),
      range_(other.range_),
      default_value_(other.default_value_),
      value_(other.value_.load(kOrder)),
      unmodulated_value_(other.unmodulated_value_.load(kOrder)) {}

void SteppedParam::set_step_value(std::int32_t plain) noexcept {
  const std::int32_t clamped = range_.clamp(plain);
  unmodulated_value_.store(clamped, kOrder);
  store_normalized(range_.normalize(clamped));
}

void SteppedParam::set_normalized(float normalized) noexcept {
  // Going through the step makes the stored normalized value that of a whole step: in a range of 0
  // to 4, 0.6 takes step 2 and is stored as 0.5.
  set_step_value(range_.unnormalize(normalized));
}

void SteppedParam::update_modulated_plain(float modulated_normalized, bool modulated) noexcept {
  // An offset shows only once it reaches another step: at step 2 of a range of 0 to 4, an offset
  // of 0.1 gives 0.6 and still step 2, while 0.2 gives 0.7 and step 3.
  value_.store(modulated ? range_.unnormalize(modulated_normalized) : unmodulated_value_.load(kOrder),
               kOrder);
}

// ---------------------------------------------------------------------------------------------------
// IntParam

IntParam::IntParam(std::string name, std::int32_t default_value, IntRange range)
    : SteppedParam(ParamKind::Int, std::move(name), default_value, range) {}

IntParam&& IntParam::with_unit(std::string unit) && {
  unit_ = std::move(unit);
  return std::move(*this);
}

IntParam&& IntParam::with_value_to_text(ValueToText f) && {
  value_to_text_ = std::move(f);
  return std::move(*this);
}

IntParam&& IntParam::with_text_to_value(TextToValue f) && {
  text_to_value_ = std::move(f);
  return std::move(*this);
}

IntParam&& IntParam::with_flags(ParamFlags flags) && {
  flags_ = flags;
  return std::move(*this);
}

std::string IntParam::value_text(std::int32_t plain, bool include_unit) const {
  return with_unit_text(value_to_text_ ? value_to_text_(plain) : integer_text(plain), unit_, include_unit);
}

std::optional<std::int32_t> IntParam::parse_text(std::string_view text) const {
  const std::string_view t = trim(text);
  return text_to_value_ ? text_to_value_(t) : whole_number_parse(t, unit_);
}

std::string IntParam::normalized_to_text(float normalized, bool include_unit) const {
  return value_text(preview_plain(normalized), include_unit);
}

std::optional<float> IntParam::text_to_normalized(std::string_view text) const {
  const auto plain = parse_text(text);
  if (!plain) return std::nullopt;
  return preview_normalized(*plain);
}

// ---------------------------------------------------------------------------------------------------
// BoolParam

BoolParam::BoolParam(std::string name, bool default_value)
    : SteppedParam(ParamKind::Bool, std::move(name), default_value ? 1 : 0, IntRange{0, 1}) {}

BoolParam&& BoolParam::with_flags(ParamFlags flags) && {
  flags_ = flags;
  return std::move(*this);
}

std::string BoolParam::normalized_to_text(float normalized, bool include_unit) const {
  // Exactly 0.5 reads as "Off". BoolParam has no call that sets unit_, so include_unit adds
  // nothing here.
  return with_unit_text(normalized > 0.5f ? "On" : "Off", unit_, include_unit);
}

std::optional<float> BoolParam::text_to_normalized(std::string_view text) const {
  // Gives a value for every text, so a caller that checks for a refusal does not meet one with
  // this kind.
  return boolean_parse(trim(text)) ? 1.0f : 0.0f;
}

// ---------------------------------------------------------------------------------------------------
// EnumParam

namespace {
std::int32_t last_index(const std::vector<std::string>& choices) {
  // An empty list gets index 0 as its last; without the check, size() - 1 would wrap to a huge
  // number.
  return choices.empty() ? 0 : saturating_cast<std::int32_t>(static_cast<double>(choices.size() - 1));
}
}  // namespace

// The base is built before choices_, so last_index reads the list before it is moved away. Three
// choices give the range 0 to 2, with index 1 at 0.5.
EnumParam::EnumParam(std::string name, std::size_t default_index, std::vector<std::string> choices)
    : SteppedParam(ParamKind::Enum, std::move(name),
                   saturating_cast<std::int32_t>(static_cast<double>(default_index)),
                   IntRange{0, last_index(choices)}),
      choices_(std::move(choices)) {}

EnumParam&& EnumParam::with_flags(ParamFlags flags) && {
  flags_ = flags;
  return std::move(*this);
}

void EnumParam::set_index(std::size_t index) noexcept {
  // Limiting the index to 32 bits first keeps a huge one from wrapping to a negative number;
  // set_step_value then clamps it to the list.
  set_step_value(saturating_cast<std::int32_t>(static_cast<double>(index)));
}

std::string EnumParam::normalized_to_text(float normalized, bool include_unit) const {
  const auto i = static_cast<std::size_t>(preview_plain(normalized));
  // The bounds check covers an empty list, whose only index, 0, has no name; the text is then
  // empty.
  return with_unit_text(i < choices_.size() ? choices_[i] : std::string(), unit_, include_unit);
}

std::optional<float> EnumParam::text_to_normalized(std::string_view text) const {
  const auto i = choice_parse(trim(text), choices_);
  if (!i) return std::nullopt;
  return preview_normalized(static_cast<std::int32_t>(*i));
}

}  // namespace qlr::framework
