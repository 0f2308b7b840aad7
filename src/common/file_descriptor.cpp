/*
 * Closes descriptors with their owner and carries raw reads and writes through interruptions and
 * short transfers.
 */
#include "common/file_descriptor.hpp"

#include <unistd.h>

#include <cerrno>

namespace qlr {

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  // Without this check a self-move would close the descriptor and keep its number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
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

bool write_all(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    // Writing nothing counts as a failure, since trying again could loop for ever.
    if (put <= 0) return false;
    // A write may take only a part: 4 of 10 bytes leave 6 for the next round.
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

}  // namespace qlr
