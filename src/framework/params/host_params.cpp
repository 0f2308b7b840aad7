/*
 * Translates between a parameter's normalized value and the units a host works in. to_normalized
 * and in_host_units are the two directions, both built on host_min and host_max, and values,
 * defaults and texts pass through them. Modulation is the exception: it is a difference, so it is
 * scaled but not shifted.
 */
#include "framework/params/host_params.hpp"

#include <cmath>

#include "common/numeric.hpp"
#include "common/utf8.hpp"

namespace qlr::framework {
namespace {

float to_normalized(const Param& param, double value) noexcept {
  // For an integer range of -4 to 4, host value 1 gives (1 + 4) / 8 = 0.625, and in_host_units
  // turns that back into 0.625 * 8 - 4 = 1. A result that is not finite, as from a NaN, counts as
  // 0, the minimum.
  const double n = (value - host_min(param)) / (host_max(param) - host_min(param));
  return safe_clamp(static_cast<float>(std::isfinite(n) ? n : 0.0), 0.0f, 1.0f);
}

// A normalized value in host units; stepped kinds give a whole number.
double in_host_units(const Param& param, float normalized) noexcept {
  const double v = static_cast<double>(normalized) * (host_max(param) - host_min(param));
  return host_min(param) + (param.step_count() == 0 ? v : std::round(v));
}

}  // namespace

double host_min(const Param& param) noexcept {
  if (param.kind() != ParamKind::Int) return 0.0;
  // The cast relies on the kind check above: IntParam is the class that passes ParamKind::Int to
  // its base.
  return static_cast<double>(static_cast<const IntParam&>(param).range().min);
}

double host_max(const Param& param) noexcept {
  const std::uint32_t steps = param.step_count();
  return steps == 0 ? 1.0 : host_min(param) + static_cast<double>(steps);
}

HostParamInfo host_param_info(const ParamIdEntry& entry) {
  const Param& p = entry.param.param();
  HostParamInfo info;
  info.id = host_param_id(entry.id);
  info.name = cut_utf8(p.name(), kMaxHostNameBytes);
  info.module = cut_utf8(entry.group, kMaxHostModuleBytes);
  info.min_value = host_min(p);
  info.max_value = host_max(p);
  info.default_value = in_host_units(p, p.default_normalized());
  HostParamFlags flags = HostParamFlags::None;
  // Hidden wins over the automation flags: such a parameter is not offered for automation or
  // modulation even when NonAutomatable is not set.
  if (has_flag(p.flags(), ParamFlags::Hidden)) {
    flags = flags | HostParamFlags::Hidden | HostParamFlags::ReadOnly;
  } else if (!has_flag(p.flags(), ParamFlags::NonAutomatable)) {
    flags = flags | HostParamFlags::Automatable | HostParamFlags::Modulatable;
  }
  if (p.step_count() != 0) flags = flags | HostParamFlags::Stepped;
  if (has_flag(p.flags(), ParamFlags::Bypass)) flags = flags | HostParamFlags::Bypass;
  info.flags = flags;
  return info;
}

double host_value(const Param& param) noexcept {
  return in_host_units(param, param.unmodulated_normalized());
}

void set_host_value(Param& param, double value) noexcept {
  param.set_normalized(to_normalized(param, value));
}

void set_host_modulation(Param& param, double amount) noexcept {
  // The minimum is not subtracted: on a range of -4 to 4, an amount of 2 becomes 2 / 8 = 0.25
  // wherever the value stands.
  const double offset = amount / (host_max(param) - host_min(param));
  param.set_modulation_offset(static_cast<float>(std::isfinite(offset) ? offset : 0.0));
}

std::string host_value_to_text(const Param& param, double value) {
  return param.normalized_to_text(to_normalized(param, value), true);
}

std::optional<double> host_text_to_value(const Param& param, std::string_view text) {
  const auto n = param.text_to_normalized(text);
  if (!n) return std::nullopt;
  return in_host_units(param, *n);
}

}  // namespace qlr::framework
