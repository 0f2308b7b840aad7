#pragma once
// A parameter as a plug-in host sees it. The host's numeric id is made from the id text. An integer
// parameter is shown in its own numbers (an octave of -4 to 4 is -4 to 4 in the host's controls and
// automation, its default 0); boolean and enumeration parameters run from 0 to their step count, which
// is their own value or choice index; floats run from 0 to 1, their normalized value.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/params/param_set.hpp"

namespace qlr::framework {

/// What the host is told about a parameter's behaviour.
enum class HostParamFlags : std::uint32_t {
  None = 0,
  Stepped = 1u << 0,
  Hidden = 1u << 1,
  ReadOnly = 1u << 2,
  Bypass = 1u << 3,
  Automatable = 1u << 4,
  Modulatable = 1u << 5,
};
constexpr HostParamFlags operator|(HostParamFlags a, HostParamFlags b) noexcept {
  return static_cast<HostParamFlags>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr bool has_flag(HostParamFlags set, HostParamFlags flag) noexcept {
  return (static_cast<std::uint32_t>(set) & static_cast<std::uint32_t>(flag)) != 0;
}

/// The host's numeric id of an id text: h = h * 31 + byte over the UTF-8 bytes, wrapping at 32 bits,
/// then the top bit cleared.
constexpr std::uint32_t host_param_id(std::string_view id) noexcept {
  std::uint32_t h = 0;
  for (char c : id) h = h * 31u + static_cast<unsigned char>(c);
  return h & 0x7FFF'FFFFu;
}

/// Longest name and module texts a host takes, in bytes.
inline constexpr std::size_t kMaxHostNameBytes = 255;
inline constexpr std::size_t kMaxHostModuleBytes = 1023;

/// One entry of the host's parameter list.
struct HostParamInfo {
  std::uint32_t id = 0;
  std::string name;    ///< the display name, at most kMaxHostNameBytes (cut between characters)
  std::string module;  ///< the group path, at most kMaxHostModuleBytes; empty at the top level
  double min_value = 0.0;
  double max_value = 1.0;
  double default_value = 0.0;
  HostParamFlags flags = HostParamFlags::None;
};

/// The host's view of one id-table entry.
HostParamInfo host_param_info(const ParamIdEntry& entry);

/// The host's minimum for the parameter: an integer's own minimum, else 0.
double host_min(const Param& param) noexcept;
/// The host's maximum for the parameter: an integer's own maximum, the step count of a boolean or an
/// enumeration, 1 for a float.
double host_max(const Param& param) noexcept;
/// [thread-safe] The parameter's value without modulation, in host units.
double host_value(const Param& param) noexcept;
/// [thread-safe] Sets the value (without modulation) from host units.
void set_host_value(Param& param, double value) noexcept;
/// [thread-safe] Sets the host's modulation offset from host units.
void set_host_modulation(Param& param, double amount) noexcept;
/// [main-thread] The value text (unit included) of a value in host units.
std::string host_value_to_text(const Param& param, double value);
/// [main-thread] The host value of typed text; nothing when the text is refused.
std::optional<double> host_text_to_value(const Param& param, std::string_view text);

}  // namespace qlr::framework
