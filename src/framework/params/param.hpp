#pragma once
// The four parameter kinds: float, integer, boolean and enumeration.
//
// A parameter holds its value in atomic cells, so the host's threads, the editor and the audio thread
// may read and write it at any time without a lock. Each keeps:
//   - the plain value and the normalized value (0 to 1) without host modulation: what the host
//     automates and saves and what the editor edits;
//   - the host's monophonic modulation offset, in normalized units;
//   - the modulated plain value, which is what the audio side reads through value().
// Everything else (name, unit, range, default, texts, flags) is fixed when the parameter is built, before
// it is shared. A parameter is built with the with_...() calls and never moves once shared.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "framework/params/range.hpp"
#include "framework/params/smoother.hpp"

namespace qlr::framework {

// The audio thread reads these cells; they must never fall back to a hidden lock.
static_assert(std::atomic<float>::is_always_lock_free);
static_assert(std::atomic<std::int32_t>::is_always_lock_free);

enum class ParamKind : std::uint8_t { Float, Int, Bool, Enum };

/// What a parameter tells the host besides its range.
enum class ParamFlags : std::uint32_t {
  None = 0,
  NonAutomatable = 1u << 0,  ///< neither automatable nor modulatable
  Hidden = 1u << 1,          ///< hidden and read-only for the host
  Bypass = 1u << 2,          ///< the host's designated bypass switch
};
constexpr ParamFlags operator|(ParamFlags a, ParamFlags b) noexcept {
  return static_cast<ParamFlags>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr bool has_flag(ParamFlags set, ParamFlags flag) noexcept {
  return (static_cast<std::uint32_t>(set) & static_cast<std::uint32_t>(flag)) != 0;
}

/// What the kinds share: identity, normalized values, modulation and texts.
class Param {
 public:
  Param(const Param&) = delete;
  Param& operator=(const Param&) = delete;
  Param& operator=(Param&&) = delete;
  virtual ~Param() = default;

  ParamKind kind() const noexcept { return kind_; }
  const std::string& name() const noexcept { return name_; }
  /// Appended to the value text (" Hz", "%"); empty for most.
  const std::string& unit() const noexcept { return unit_; }
  ParamFlags flags() const noexcept { return flags_; }
  /// Whole steps above the minimum for integer, boolean and enumeration parameters; 0 for a float.
  virtual std::uint32_t step_count() const noexcept = 0;

  /// [thread-safe] The normalized value without host modulation.
  float unmodulated_normalized() const noexcept { return unmodulated_normalized_.load(kOrder); }
  /// [thread-safe] The normalized value with the host's modulation offset applied.
  float modulated_normalized() const noexcept { return modulated_normalized_.load(kOrder); }
  /// [thread-safe] The normalized value of the default.
  float default_normalized() const noexcept { return default_normalized_; }
  /// [thread-safe] The host's monophonic modulation offset in normalized units.
  float modulation_offset() const noexcept { return modulation_offset_.load(kOrder); }

  /// [thread-safe] Sets the value from a normalized one (clamped to 0..1; stepped kinds take the
  /// nearest step). The modulation offset stays.
  virtual void set_normalized(float normalized) noexcept = 0;
  /// [thread-safe] Sets the host's modulation offset; the modulated value follows at once.
  void set_modulation_offset(float offset) noexcept;

  /// [main-thread] The current value (with modulation) through the formatter, followed by the unit.
  virtual std::string display_text() const { return normalized_to_text(modulated_normalized(), true); }
  /// [main-thread] The value text of a normalized value, with the unit appended when asked.
  virtual std::string normalized_to_text(float normalized, bool include_unit) const = 0;
  /// [main-thread] The normalized value that typed text stands for; nothing when the text is refused.
  /// Surrounding white space is ignored; the value is clamped into the range.
  virtual std::optional<float> text_to_normalized(std::string_view text) const = 0;

 protected:
  static constexpr auto kOrder = std::memory_order_relaxed;

  Param(ParamKind kind, std::string name) : kind_(kind), name_(std::move(name)) {}
  // Parameters move only while they are being built.
  Param(Param&& other) noexcept;

  /// Stores the unmodulated normalized value and recomputes the modulated one.
  void store_normalized(float unmodulated) noexcept;
  /// Sets the modulated plain value from the modulated normalized one (offset non-zero) or to the
  /// unmodulated plain value (offset zero, so an unmodulated value is kept exactly).
  virtual void update_modulated_plain(float modulated_normalized, bool modulated) noexcept = 0;

  ParamKind kind_;
  std::string name_;
  std::string unit_;
  ParamFlags flags_ = ParamFlags::None;
  float default_normalized_ = 0.0f;

 private:
  std::atomic<float> unmodulated_normalized_{0.0f};
  std::atomic<float> modulated_normalized_{0.0f};
  std::atomic<float> modulation_offset_{0.0f};
};

/// A float parameter over a linear or skewed range, optionally smoothed.
class FloatParam final : public Param {
 public:
  using ValueToText = std::function<std::string(float plain)>;
  using TextToValue = std::function<std::optional<float>(std::string_view text)>;

  FloatParam(std::string name, float default_value, FloatRange range);
  FloatParam(FloatParam&& other) noexcept;

  FloatParam&& with_unit(std::string unit) &&;
  FloatParam&& with_smoother(SmoothingStyle style) &&;
  /// Formats the plain value (without the unit). Default: the shortest text that reads back.
  FloatParam&& with_value_to_text(ValueToText f) &&;
  /// Reads typed text as a plain value. Default: the number parse with the unit.
  FloatParam&& with_text_to_value(TextToValue f) &&;
  FloatParam&& with_flags(ParamFlags flags) &&;

  const FloatRange& range() const noexcept { return range_; }
  float default_value() const noexcept { return default_value_; }
  SmoothingStyle smoothing() const noexcept { return smoother_.style(); }

  /// [thread-safe] The plain value with host modulation: what the audio side reads.
  float value() const noexcept { return value_.load(kOrder); }
  /// [thread-safe] The plain value without host modulation: what is saved.
  float unmodulated_value() const noexcept { return unmodulated_value_.load(kOrder); }
  /// [thread-safe] Sets the plain value without modulation, clamped into the range.
  void set_value(float plain) noexcept;
  void set_normalized(float normalized) noexcept override;
  std::uint32_t step_count() const noexcept override { return 0; }

  float preview_normalized(float plain) const noexcept { return range_.normalize(plain); }
  float preview_plain(float normalized) const noexcept { return range_.unnormalize(normalized); }

  /// [main-thread] The text of a plain value, with the unit when asked.
  std::string value_text(float plain, bool include_unit) const;
  /// [main-thread] The plain value that typed text stands for (not yet clamped).
  std::optional<float> parse_text(std::string_view text) const;
  std::string display_text() const override { return value_text(value(), true); }
  std::string normalized_to_text(float normalized, bool include_unit) const override;
  std::optional<float> text_to_normalized(std::string_view text) const override;

  /// [audio-thread] Puts the smoother at the current value; later targets use this sample rate.
  void reset_smoother(float sample_rate) noexcept { smoother_.reset(sample_rate, value()); }
  /// [audio-thread] The next smoothed value toward the current value (the value itself when the
  /// parameter has no smoother).
  float smoothed_next() noexcept { return smoother_.next(value()); }
  /// [audio-thread] The same toward a value read earlier instead of the current one.
  float smoothed_toward(float target) noexcept { return smoother_.next(target); }
  /// [audio-thread] The smoothed value last returned.
  float smoothed_current() const noexcept { return smoother_.current(); }

 private:
  void update_modulated_plain(float modulated_normalized, bool modulated) noexcept override;

  FloatRange range_;
  float default_value_;
  ValueToText value_to_text_;
  TextToValue text_to_value_;
  Smoother smoother_;
  std::atomic<float> value_;
  std::atomic<float> unmodulated_value_;
};

/// The shared body of integer, boolean and enumeration parameters: a whole number within a range.
class SteppedParam : public Param {
 public:
  const IntRange& range() const noexcept { return range_; }
  std::uint32_t step_count() const noexcept override { return range_.step_count(); }
  void set_normalized(float normalized) noexcept override;

  float preview_normalized(std::int32_t plain) const noexcept { return range_.normalize(plain); }
  std::int32_t preview_plain(float normalized) const noexcept { return range_.unnormalize(normalized); }

 protected:
  SteppedParam(ParamKind kind, std::string name, std::int32_t default_value, IntRange range);
  SteppedParam(SteppedParam&& other) noexcept;

  std::int32_t step_value() const noexcept { return value_.load(kOrder); }
  std::int32_t unmodulated_step_value() const noexcept { return unmodulated_value_.load(kOrder); }
  std::int32_t default_step_value() const noexcept { return default_value_; }
  void set_step_value(std::int32_t plain) noexcept;

 private:
  void update_modulated_plain(float modulated_normalized, bool modulated) noexcept override;

  IntRange range_;
  std::int32_t default_value_;
  std::atomic<std::int32_t> value_;
  std::atomic<std::int32_t> unmodulated_value_;
};

/// A whole number within an inclusive range.
class IntParam final : public SteppedParam {
 public:
  using ValueToText = std::function<std::string(std::int32_t plain)>;
  using TextToValue = std::function<std::optional<std::int32_t>(std::string_view text)>;

  IntParam(std::string name, std::int32_t default_value, IntRange range);
  IntParam(IntParam&& other) noexcept = default;

  IntParam&& with_unit(std::string unit) &&;
  /// Default: the whole number in decimal.
  IntParam&& with_value_to_text(ValueToText f) &&;
  /// Default: the number parse with the unit, for a whole number.
  IntParam&& with_text_to_value(TextToValue f) &&;
  IntParam&& with_flags(ParamFlags flags) &&;

  std::int32_t default_value() const noexcept { return default_step_value(); }
  /// [thread-safe] The value with host modulation.
  std::int32_t value() const noexcept { return step_value(); }
  /// [thread-safe] The value without host modulation.
  std::int32_t unmodulated_value() const noexcept { return unmodulated_step_value(); }
  /// [thread-safe] Sets the value without modulation, clamped into the range.
  void set_value(std::int32_t plain) noexcept { set_step_value(plain); }

  std::string value_text(std::int32_t plain, bool include_unit) const;
  std::optional<std::int32_t> parse_text(std::string_view text) const;
  std::string normalized_to_text(float normalized, bool include_unit) const override;
  std::optional<float> text_to_normalized(std::string_view text) const override;

 private:
  ValueToText value_to_text_;
  TextToValue text_to_value_;
};

/// Off or on. Its text is "On" when the normalized value is above 0.5, otherwise "Off"; typed "on" or
/// "true" in any letter case sets it on, any other text off.
class BoolParam final : public SteppedParam {
 public:
  BoolParam(std::string name, bool default_value);
  BoolParam(BoolParam&& other) noexcept = default;

  BoolParam&& with_flags(ParamFlags flags) &&;

  bool default_value() const noexcept { return default_step_value() != 0; }
  /// [thread-safe] The value with host modulation.
  bool value() const noexcept { return step_value() != 0; }
  /// [thread-safe] The value without host modulation.
  bool unmodulated_value() const noexcept { return unmodulated_step_value() != 0; }
  /// [thread-safe] Sets the value without modulation.
  void set_value(bool on) noexcept { set_step_value(on ? 1 : 0); }

  std::string normalized_to_text(float normalized, bool include_unit) const override;
  std::optional<float> text_to_normalized(std::string_view text) const override;
};

/// A choice from a fixed list of names, held as its index; normalized = index / (count - 1).
/// Its text is the choice's name; typed text must equal a name exactly, letter case included.
class EnumParam final : public SteppedParam {
 public:
  EnumParam(std::string name, std::size_t default_index, std::vector<std::string> choices);
  EnumParam(EnumParam&& other) noexcept = default;

  EnumParam&& with_flags(ParamFlags flags) &&;

  const std::vector<std::string>& choices() const noexcept { return choices_; }
  std::size_t default_index() const noexcept { return static_cast<std::size_t>(default_step_value()); }
  /// [thread-safe] The chosen index with host modulation.
  std::size_t index() const noexcept { return static_cast<std::size_t>(step_value()); }
  /// [thread-safe] The chosen index without host modulation.
  std::size_t unmodulated_index() const noexcept {
    return static_cast<std::size_t>(unmodulated_step_value());
  }
  /// [thread-safe] The choice as an enumeration whose values are the indices.
  template <typename E>
  requires std::is_enum_v<E> E value_as()
  const noexcept { return static_cast<E>(index()); }
  /// [thread-safe] Chooses by index, clamped to the list.
  void set_index(std::size_t index) noexcept;

  std::string normalized_to_text(float normalized, bool include_unit) const override;
  std::optional<float> text_to_normalized(std::string_view text) const override;

 private:
  std::vector<std::string> choices_;
};

}  // namespace qlr::framework
