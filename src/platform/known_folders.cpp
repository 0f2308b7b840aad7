#include "platform/known_folders.hpp"

#include <cstdlib>

namespace qlr::platform {
namespace {

/// The variable's value when it is set and not empty.
std::optional<std::filesystem::path> non_empty_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::filesystem::path(value);
}

/// An XDG base-directory variable, else `fallback_below_home` under $HOME.
std::optional<std::filesystem::path> xdg_folder(const char* xdg_variable, const char* fallback_below_home) {
  if (auto xdg = non_empty_env(xdg_variable); xdg && xdg->is_absolute()) return xdg;
  auto home = non_empty_env("HOME");
  if (!home) return std::nullopt;
  return *home / fallback_below_home;
}

}  // namespace

std::string_view known_folder_variable(KnownFolder folder) noexcept {
  switch (folder) {
    case KnownFolder::AppData:
      return "APPDATA";
    case KnownFolder::LocalAppData:
      return "LOCALAPPDATA";
    case KnownFolder::ProgramData:
      return "PROGRAMDATA";
  }
  return {};
}

std::optional<std::filesystem::path> known_folder(KnownFolder folder) {
  if (auto set = non_empty_env(known_folder_variable(folder).data())) return set;
  switch (folder) {
    case KnownFolder::AppData:
      return xdg_folder("XDG_DATA_HOME", ".local/share");
    case KnownFolder::LocalAppData:
      return xdg_folder("XDG_STATE_HOME", ".local/state");
    case KnownFolder::ProgramData:
      return std::filesystem::path("/usr/local/share");
  }
  return std::nullopt;
}

}  // namespace qlr::platform
