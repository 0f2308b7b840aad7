#pragma once
// A throwaway data folder (APPDATA) with its Scales folder made, for the tuning pages' tests.

#include <filesystem>
#include <fstream>
#include <string>

#include "files/temp_env.hpp"

namespace qlr::testing {

/// The Scales folder of the data folder, made.
inline std::filesystem::path make_scales_folder(const TempDir& appdata) {
  const std::filesystem::path scales = appdata.path() / "Orvendel" / "Scales";
  std::filesystem::create_directories(scales);
  return scales;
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
