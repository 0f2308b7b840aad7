/*
 * Turns oscillator enumeration values into their text names and back. The public functions only
 * pick a name table; two templates do the work, and a value and its name are linked solely by
 * position in that table. An enumeration must therefore count up from 0 without gaps, in the order
 * of its table.
 */
#include "state/osc_config.hpp"

#include <cstddef>

namespace qlr {

namespace {
template <typename E, std::size_t N>
std::string_view name_of(E v, const std::array<std::string_view, N>& names) noexcept {
  const auto i = static_cast<std::size_t>(v);
  // The bound check keeps a stray value from indexing past the table: FollowMode 7 against 4 names
  // gives names[0], "None".
  return i < N ? names[i] : names[0];
}

// The index of the match becomes the value: "Ratio" is found at 2, giving FollowMode::kRatio.
template <typename E, std::size_t N>
std::optional<E> from_name(std::string_view name, const std::array<std::string_view, N>& names) noexcept {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == name) return static_cast<E>(i);
  }
  return std::nullopt;
}
}  // namespace

std::string_view channel_target_name(ChannelTarget v) noexcept { return name_of(v, CHANNEL_TARGET_NAMES); }
std::string_view cymatics_source_name(CymaticsSource v) noexcept { return name_of(v, CYMATICS_SOURCE_NAMES); }
std::string_view follow_mode_name(FollowMode v) noexcept { return name_of(v, FOLLOW_MODE_NAMES); }
std::string_view math_op_name(MathOp v) noexcept { return name_of(v, MATH_OP_NAMES); }

std::optional<ChannelTarget> channel_target_from_name(std::string_view name) noexcept {
  return from_name<ChannelTarget>(name, CHANNEL_TARGET_NAMES);
}
std::optional<CymaticsSource> cymatics_source_from_name(std::string_view name) noexcept {
  return from_name<CymaticsSource>(name, CYMATICS_SOURCE_NAMES);
}
std::optional<FollowMode> follow_mode_from_name(std::string_view name) noexcept {
  return from_name<FollowMode>(name, FOLLOW_MODE_NAMES);
}
std::optional<MathOp> math_op_from_name(std::string_view name) noexcept {
  return from_name<MathOp>(name, MATH_OP_NAMES);
}

}  // namespace qlr
