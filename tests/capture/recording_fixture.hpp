#pragma once
// Starting a recording in a test that needs it to run.

#include <gtest/gtest.h>

#include <memory>

#include "capture/recording.hpp"

namespace qlr::capture {

/// The started recording, or none with the reason as a test failure.
inline std::shared_ptr<Recording> started(RecordingRequest request) {
  Result<std::shared_ptr<Recording>> start = start_recording(std::move(request));
  if (!start) {
    ADD_FAILURE() << start.error();
    return nullptr;
  }
  return std::move(start).value();
}

}  // namespace qlr::capture
