/*
 * Builds one command line per dialog program from the same options, runs them in order and turns
 * exit status and printed text into an answer. Only a program that cannot be started hands over to
 * the next; one that ran settles the result, be it a path, a cancel or an error. Opening and
 * saving differ by a single flag carried down to the command builders.
 */
#include "platform/file_dialog.hpp"

#include "common/number_text.hpp"
#include "common/process.hpp"

namespace qlr::platform {

namespace fs = std::filesystem;

namespace {

// The path the dialog opens on: the start folder (a trailing "/" makes zenity open inside it), with the
// proposed name when there is one.
std::string start_path(const FileDialogOptions& o) {
  std::string out;
  if (o.start_folder) {
    out = o.start_folder->string();
    if (out.empty() || out.back() != '/') out += '/';
  }
  return out + o.file_name;
}

// Extensions "wav" and "flac" give "*.wav *.flac"; an empty list gives an empty text.
std::string patterns(const FileDialogFilter& f) {
  std::string out;
  for (const std::string& ext : f.extensions) {
    if (!out.empty()) out += ' ';
    out += "*." + ext;
  }
  return out;
}

std::vector<std::string> zenity_command(const FileDialogOptions& o, bool save) {
  // Joined to its option by "=", a title that starts with a dash is still read as the title.
  std::vector<std::string> argv{"zenity", "--file-selection", "--title=" + o.title};
  if (save) {
    argv.emplace_back("--save");
    argv.emplace_back("--confirm-overwrite");
  }
  const std::string start = start_path(o);
  if (!start.empty()) argv.push_back("--filename=" + start);
  for (const FileDialogFilter& f : o.filters) argv.push_back("--file-filter=" + f.name + " | " + patterns(f));
  return argv;
}

std::vector<std::string> kdialog_command(const FileDialogOptions& o, bool save) {
  std::vector<std::string> argv{"kdialog", "--title", o.title,
                                save ? "--getsavefilename" : "--getopenfilename"};
  const std::string start = start_path(o);
  // kdialog takes the start path and the filter by position, so "." holds the first place when
  // there is no path; otherwise the filter would be taken for it.
  argv.push_back(start.empty() ? std::string(".") : start);
  std::string filter;
  for (const FileDialogFilter& f : o.filters) {
    // kdialog gets all filters in one argument, a line each, where zenity gets one option per
    // filter.
    if (!filter.empty()) filter += '\n';
    filter += f.name + " (" + patterns(f) + ")";
  }
  if (!filter.empty()) argv.push_back(filter);
  return argv;
}

Result<FileDialogAnswer> run_dialog(const FileDialogOptions& options, bool save) {
  // Each failed start overwrites this, so the caller sees the error of the last program tried.
  std::string last_error = "no file dialog program";
  for (const auto& argv : file_dialog_commands(options, save)) {
    auto run = spawn_process(argv, SpawnOptions{.capture_stdout = true, .wait = true});
    if (!run) {
      last_error = run.error();
      continue;  // not installed: try the next program
    }
    if (run->exit_status == 1) return FileDialogAnswer{};  // cancelled
    if (run->exit_status != 0) {
      return fail(argv[0] + " ended with status " + integer_text(run->exit_status));
    }
    // The path is printed with a line break after it, which would otherwise become part of the
    // file name.
    std::string& out = run->output;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    // Success with nothing printed counts as a cancel, so an answer that holds a path never holds
    // an empty one.
    if (out.empty()) return FileDialogAnswer{};
    return FileDialogAnswer{fs::path(out)};
  }
  return fail(last_error);
}

}  // namespace

std::vector<std::vector<std::string>> file_dialog_commands(const FileDialogOptions& options, bool save) {
  return {zenity_command(options, save), kdialog_command(options, save)};
}

Result<FileDialogAnswer> pick_file(const FileDialogOptions& options) { return run_dialog(options, false); }

Result<FileDialogAnswer> pick_save_path(const FileDialogOptions& options) {
  return run_dialog(options, true);
}

}  // namespace qlr::platform
