#pragma once
// The three per-user and machine-wide base folders that the data-folder helpers build on.
//
// Each has a Windows-style name, and the environment variable of that name wins when it is set and not
// empty (tests and portable set-ups use this). Otherwise the usual Linux locations stand in:
//
//   AppData       $XDG_DATA_HOME, else ~/.local/share
//   LocalAppData  $XDG_STATE_HOME, else ~/.local/state
//   ProgramData   /usr/local/share
//
// An XDG variable that is empty or not an absolute path is ignored, as the XDG rules say. With neither
// the variable nor a home folder there is no answer. The data-folder helpers (files/folders.hpp) and
// the program entry's log folder are its only callers; everything else asks the helpers.

#include <filesystem>
#include <optional>
#include <string_view>

namespace qlr::platform {

enum class KnownFolder {
  AppData,       // roaming per-user data: preferences, presets, shared maker content
  LocalAppData,  // per-user machine-local data: logs
  ProgramData,   // machine-wide data: system-wide content packages
};

/// The environment variable that overrides `folder` ("APPDATA", "LOCALAPPDATA", "PROGRAMDATA").
std::string_view known_folder_variable(KnownFolder folder) noexcept;

/// The base folder, or nothing when it cannot be determined. Read afresh at every call; nothing is
/// created. [thread-safe] as long as no thread changes the environment meanwhile.
std::optional<std::filesystem::path> known_folder(KnownFolder folder);

}  // namespace qlr::platform
