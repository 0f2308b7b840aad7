#pragma once
// A throwaway data folder (APPDATA) with its Scales folder made, for the tuning pages' tests.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "files/temp_env.hpp"
#include "gui/tuning/tuning_library.hpp"

namespace qlr::testing {

/// The Scales folder of the data folder, made.
inline std::filesystem::path make_scales_folder(const TempDir& appdata) {
  const std::filesystem::path scales = appdata.path() / "Orvendel" / "Scales";
  std::filesystem::create_directories(scales);
  return scales;
}

/// The Scales list once its worker has read it (asked for again until then, for up to 20 s).
inline const std::vector<TuningFileEntry>& scanned_tuning_files(GuiState& state) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  scan_tuning_files(state);
  while (!scale_list_ready(state) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    scan_tuning_files(state);
  }
  return scan_tuning_files(state);
}

/// A Scales folder in a throwaway APPDATA.
struct ScalesFolder {
  TempDir appdata;
  ScopedEnv env;
  std::filesystem::path scales;
  ScalesFolder() {
    env.set("APPDATA", appdata.path().string());
    scales = make_scales_folder(appdata);
  }
  /// A file of that name in the Scales folder.
  void touch(const std::string& name) const { std::ofstream(scales / name) << "x"; }
};

}  // namespace qlr::testing
