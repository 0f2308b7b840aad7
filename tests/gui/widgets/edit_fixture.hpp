#pragma once
// What the edit-path tests share: a real parameter set, a real message ring that the tests drain, and a
// parameter setter that records every call with the parameter's host id.

#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "core/engine_messages.hpp"
#include "gui/state/gui_state.hpp"
#include "params/synth_params.hpp"

namespace qlr::testing {

struct GestureCall {
  char what;  // 'b' begin, 's' set, 'e' end
  std::string id;
  float value = 0;
  bool operator==(const GestureCall&) const = default;
};

class RecordingGestures final : public framework::ParamGestures {
 public:
  explicit RecordingGestures(SynthParams& params) {
    for (const auto& e : params.parameter_id_table()) ids_[&e.param.param()] = e.id;
  }
  void begin_set_parameter(framework::Param& p) override { calls.push_back({'b', ids_.at(&p)}); }
  void set_parameter_normalized(framework::Param& p, float v) override {
    calls.push_back({'s', ids_.at(&p), v});
    p.set_normalized(v);
  }
  void end_set_parameter(framework::Param& p) override { calls.push_back({'e', ids_.at(&p)}); }
  std::vector<GestureCall> calls;

 private:
  std::map<const framework::Param*, std::string> ids_;
};

/// One complete gesture as the recorder sees it.
inline std::vector<GestureCall> one_gesture(const std::string& id, float v) {
  return {{'b', id}, {'s', id, v}, {'e', id}};
}

struct EditFixture {
  std::shared_ptr<SynthParams> params = params_default();
  std::unique_ptr<engine::SynthEngine> engine = engine::synth_engine_new();
  std::unique_ptr<core::EngineMessageSender> sender;
  RecordingGestures host{*params};
  GuiState state;

  EditFixture() {
    engine->message_ring = std::make_shared<engine::EngineMessageRing>(core::ENGINE_MESSAGE_CAPACITY);
    sender = std::make_unique<core::EngineMessageSender>(*engine);
  }
  /// Everything pushed since the last call, in order.
  std::vector<engine::EngineMessage> drain() {
    std::vector<engine::EngineMessage> out;
    engine::EngineMessage m;
    while (engine->message_ring->try_pop(m)) out.push_back(std::move(m));
    return out;
  }
};

}  // namespace qlr::testing
