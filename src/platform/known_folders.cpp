#include "platform/known_folders.hpp"

#include <cstdlib>

namespace qlr::platform {
namespace {

/// The variable's value when it is set to an absolute path. A relative one would make the program
/// write into whatever folder it was started from (a host's working folder), so it counts as unset.
std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::filesystem::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

/// An XDG base-directory variable, else `fallback_below_home` under $HOME.
std::optional<std::filesystem::path> xdg_folder(const char* xdg_variable, const char* fallback_below_home) {
  if (auto xdg = absolute_env(xdg_variable)) return xdg;
  auto home = absolute_env("HOME");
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
  if (auto set = absolute_env(known_folder_variable(folder).data())) return set;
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
