#include "common/file_descriptor.hpp"

#include <unistd.h>

#include <cerrno>

namespace qlr {

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

bool read_chunks(int fd, const std::function<bool(std::string_view)>& take) {
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (!take(std::string_view(buffer, static_cast<std::size_t>(got)))) return false;
  }
}

}  // namespace qlr
