#pragma once
// Stand-ins for the programs the file workers start (the dialog programs and the opener), for tests
// that put them first on PATH.

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/temp_env.hpp"

namespace qlr::testing {

// Stand-ins for the dialog programs and the opener, first on PATH. Each logs its arguments one per line
// and a "--" line after them, waits while a "hold" file exists, prints the "answer" file and exits
// with the number in the "status" file (0 without one). Only shell built-ins and /bin/sleep are used,
// so PATH may hold nothing else.
class FakePrograms {
 public:
  explicit FakePrograms(const std::filesystem::path& root, const std::vector<std::string>& programs = {"zenity", "xdg-open"})
      : dir_(root / "fake") {
    std::filesystem::create_directories(bin());
    for (const std::string& name : programs) {
      const std::filesystem::path script = bin() / name;
      write_file(script,
                 "#!/bin/sh\n"
                 "d='" +
                     dir_.string() +
                     "'\n"
                     "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$d/log\"; done\n"
                     "printf -- '--\\n' >> \"$d/log\"\n"
                     "while [ -e \"$d/hold\" ]; do /bin/sleep 0.02; done\n"
                     "if [ -f \"$d/answer\" ]; then while IFS= read -r l; do printf '%s\\n' \"$l\"; done < "
                     "\"$d/answer\"; fi\n"
                     "s=0; if [ -f \"$d/status\" ]; then read -r s < \"$d/status\"; fi\n"
                     "exit \"$s\"\n");
      ::chmod(script.c_str(), 0755);
    }
  }
  std::filesystem::path bin() const { return dir_ / "bin"; }
  void answer(const std::string& text, int status = 0) {
    write_file(dir_ / "answer", text + "\n");
    write_file(dir_ / "status", std::to_string(status) + "\n");
  }
  void cancel() { answer("", 1); }
  void hold() { write_file(dir_ / "hold", ""); }
  void release() { std::filesystem::remove(dir_ / "hold"); }
  // The argument lists of every call so far.
  std::vector<std::vector<std::string>> calls() const {
    std::vector<std::vector<std::string>> out(1);
    std::string text = read_file(dir_ / "log");
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find('\n', start);
      const std::string line = text.substr(start, end - start);
      start = end + 1;
      if (line == "--") {
        out.emplace_back();
      } else {
        out.back().push_back(line);
      }
    }
    out.pop_back();
    return out;
  }

 private:
  std::filesystem::path dir_;
};

}  // namespace qlr::testing
