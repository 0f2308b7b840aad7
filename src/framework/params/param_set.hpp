#pragma once
// What the framework needs of a plug-in's parameter set: its id table (the host's parameter list, in
// order), and its persisted fields (texts that travel with the host's project beside the parameters).

#include <map>
#include <string>
#include <vector>

#include "framework/params/param.hpp"

namespace qlr::framework {

/// A parameter of the set, with its kind. Valid as long as the set it points into.
class ParamRef {
 public:
  ParamRef(Param& param) noexcept : param_(&param) {}

  ParamKind kind() const noexcept { return param_->kind(); }
  Param& param() const noexcept { return *param_; }
  Param* operator->() const noexcept { return param_; }

  /// The parameter as its own kind, or nullptr for another kind.
  FloatParam* as_float() const noexcept {
    return kind() == ParamKind::Float ? static_cast<FloatParam*>(param_) : nullptr;
  }
  IntParam* as_int() const noexcept {
    return kind() == ParamKind::Int ? static_cast<IntParam*>(param_) : nullptr;
  }
  BoolParam* as_bool() const noexcept {
    return kind() == ParamKind::Bool ? static_cast<BoolParam*>(param_) : nullptr;
  }
  EnumParam* as_enum() const noexcept {
    return kind() == ParamKind::Enum ? static_cast<EnumParam*>(param_) : nullptr;
  }

  friend bool operator==(const ParamRef& a, const ParamRef& b) noexcept { return a.param_ == b.param_; }

 private:
  Param* param_;
};

/// One entry of a parameter id table.
struct ParamIdEntry {
  std::string id;     ///< the identity under which the host stores automation and saved values
  ParamRef param;     ///< the parameter's definition and value
  std::string group;  ///< the group the host shows it under; empty at the top level
};

/// Persisted field texts by key, in byte order of the keys.
using PersistedFieldMap = std::map<std::string, std::string>;

/// A plug-in's parameter set as the framework uses it.
class ParamSet {
 public:
  virtual ~ParamSet() = default;
  /// [main-thread] A new list of every host parameter, in host order; built afresh on each call.
  virtual std::vector<ParamIdEntry> parameter_id_table() = 0;
  /// [main-thread] The persisted fields as texts.
  virtual PersistedFieldMap save_persisted_fields() = 0;
  /// [main-thread] Takes the persisted fields back; a text that does not read changes nothing.
  virtual void load_persisted_fields(const PersistedFieldMap& fields) = 0;
};

/// How the editor changes a parameter so that the host records it: one gesture is begin, any number
/// of sets, end. The plug-in wrapper forwards these to the host; without a host they just set values.
class ParamGestures {
 public:
  virtual ~ParamGestures() = default;
  /// [main-thread]
  virtual void begin_set_parameter(Param& param) = 0;
  /// [main-thread] Sets the parameter's normalized value (without modulation).
  virtual void set_parameter_normalized(Param& param, float normalized) = 0;
  /// [main-thread]
  virtual void end_set_parameter(Param& param) = 0;

  /// [main-thread] The saved state changed beside the parameters (a sound, a table, the look): the
  /// host is told that it has something new to save. Nothing without a host.
  virtual void mark_state_dirty() {}

  /// [main-thread] One complete gesture: begin, set, end.
  void set_in_one_gesture(Param& param, float normalized) {
    begin_set_parameter(param);
    set_parameter_normalized(param, normalized);
    end_set_parameter(param);
  }
};

/// Gestures with no host to tell: a set writes the value, begin and end do nothing.
class DirectParamGestures final : public ParamGestures {
 public:
  void begin_set_parameter(Param&) override {}
  void set_parameter_normalized(Param& param, float normalized) override { param.set_normalized(normalized); }
  void end_set_parameter(Param&) override {}
};

}  // namespace qlr::framework
