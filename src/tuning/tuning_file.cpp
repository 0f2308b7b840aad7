#include "tuning/tuning_file.hpp"

#include <string.h>

#include <cerrno>
#include <system_error>

#include "common/bounded_read.hpp"
#include "common/utf8.hpp"

namespace qlr::tuning {
namespace {

// The system's message for an error number (strerror_r: strerror may share one buffer between threads).
Error system_error(int code) {
  char buffer[256];
  return fail(::strerror_r(code, buffer, sizeof buffer));
}

Error too_large() {
  return fail("file is too large for a tuning file (over " + std::to_string(kMaxTuningFileBytes >> 20) +
              " MiB)");
}

}  // namespace

Result<std::string> read_tuning_text(const std::filesystem::path& path) {
  // The open never blocks (a FIFO or a device path is refused at once) and no read passes the cap.
  Result<std::string> read = read_regular_file(path, kMaxTuningFileBytes);
  if (!read) {
    if (read.error() == kFileTooLargeText) return too_large();
    std::error_code ec;
    if (read.error() == kNotRegularFileText && std::filesystem::is_directory(path, ec)) {
      return system_error(EISDIR);
    }
    return std::move(read).take_error();
  }
  std::string bytes = std::move(read).value();
  if (qlr::is_valid_utf8(bytes)) return bytes;
  // Scales from the public archives often carry Latin-1 comments: such a file is read byte by byte as
  // Latin-1 (every byte one character) instead of being refused.
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const char c : bytes) append_utf8(text, static_cast<unsigned char>(c));
  return text;
}

}  // namespace qlr::tuning
