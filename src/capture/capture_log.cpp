#include "capture/capture_log.hpp"

#include <cstdlib>

namespace qlr::capture {

void tell(std::FILE* stream, fw::log::Level level, std::string_view line) {
  std::fprintf(stream, "%.*s\n", static_cast<int>(line.size()), line.data());
  std::fflush(stream);
  // A log without a file of its own is standard error: the line is there already.
  const char* file = std::getenv(fw::log::LOG_FILE_VARIABLE);
  if (file && *file) fw::log::write(level, "quillora_v2::capture", line);
}

}  // namespace qlr::capture
