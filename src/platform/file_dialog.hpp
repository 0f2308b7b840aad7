#pragma once
// The native file dialog: "zenity", or "kdialog" where zenity is missing, started with an argument
// vector (never a shell). Each call blocks until the user has answered, so callers run it on a worker
// thread.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace qlr::platform {

/// One entry of the dialog's type list: a display name and extensions without the dot.
struct FileDialogFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct FileDialogOptions {
  std::string title;
  std::vector<FileDialogFilter> filters;
  std::optional<std::filesystem::path> start_folder;  ///< set only when known
  std::string file_name;                              ///< proposed name of a file to save
};

/// The answer of a dialog: a path, or nothing when the user cancelled.
using FileDialogAnswer = std::optional<std::filesystem::path>;

/// Asks for one existing file. Fails when no dialog program could be run or it failed. [thread-safe]
Result<FileDialogAnswer> pick_file(const FileDialogOptions& options);

/// Asks for a path to save to. Fails as pick_file does. [thread-safe]
Result<FileDialogAnswer> pick_save_path(const FileDialogOptions& options);

/// The argument vectors tried in order for a dialog: zenity's, then kdialog's.
std::vector<std::vector<std::string>> file_dialog_commands(const FileDialogOptions& options, bool save);

}  // namespace qlr::platform
