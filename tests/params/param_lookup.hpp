#pragma once
// Finds a parameter of a set by its host id, as the host does.

#include <gtest/gtest.h>

#include <string_view>

#include "params/synth_params.hpp"

namespace qlr::test {

inline framework::Param& param_by_id(SynthParams& params, std::string_view id) {
  for (const auto& e : params.parameter_id_table()) {
    if (e.id == id) return e.param.param();
  }
  ADD_FAILURE() << "no parameter " << id;
  return params.volume;
}

}  // namespace qlr::test
