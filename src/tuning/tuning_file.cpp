#include "tuning/tuning_file.hpp"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "common/file_descriptor.hpp"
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
  // Non-blocking open so that a FIFO or device path cannot stall the caller; it is refused below.
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return system_error(errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return system_error(errno);
  if (S_ISDIR(info.st_mode)) return system_error(EISDIR);
  if (!S_ISREG(info.st_mode)) return fail("not a regular file");
  if (static_cast<unsigned long long>(info.st_size) > kMaxTuningFileBytes) {
    return too_large();
  }
  std::string bytes;
  bool over_cap = false;
  const bool complete = read_chunks(fd.get(), [&](std::string_view chunk) {
    // The file may grow between fstat and read; the cap holds for what is read too.
    over_cap = bytes.size() + chunk.size() > kMaxTuningFileBytes;
    if (!over_cap) bytes.append(chunk);
    return !over_cap;
  });
  if (over_cap) return too_large();
  if (!complete) return system_error(errno);
  if (qlr::is_valid_utf8(bytes)) return bytes;
  // Scales from the public archives often carry Latin-1 comments: such a file is read byte by byte as
  // Latin-1 (every byte one character) instead of being refused.
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const char c : bytes) append_utf8(text, static_cast<unsigned char>(c));
  return text;
}

}  // namespace qlr::tuning
