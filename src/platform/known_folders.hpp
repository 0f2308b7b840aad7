#pragma once
// The three per-user and machine-wide base folders that the data-folder helpers build on.
//
// Each has a Windows-style name, and the environment variable of that name wins when it is set to an
// absolute path (tests and portable set-ups use this). Otherwise the usual Linux locations stand in:
//
//   AppData       $XDG_DATA_HOME, else ~/.local/share
//   LocalAppData  $XDG_STATE_HOME, else ~/.local/state
//   ProgramData   /usr/local/share
//
// A variable (the Windows-style ones, the XDG ones and HOME alike) that is empty or not an absolute
// path is ignored, as the XDG rules say of theirs: a relative one would put the user's files in the
// working folder of whatever program loaded us. With neither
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
