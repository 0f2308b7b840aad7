/*
 * Collects appended bytes in memory and passes them to the descriptor in larger writes. Both
 * append() and flush() go through write_out(), where committed_ grows after a complete write and
 * error_ keeps the first failure. cut_to_committed() uses that count to remove a partly written
 * tail.
 */
#include "capture/buffered_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>

#include "common/file_descriptor.hpp"

namespace qlr::capture {

std::optional<BufferedFile> BufferedFile::create(const std::filesystem::path& path) {
  // Never through a link: a take's files are made in a folder the recording has just made.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return std::nullopt;
  BufferedFile file(fd);
  file.buffer_.reserve(kBufferBytes);
  return file;
}

BufferedFile::BufferedFile(BufferedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      buffer_(std::move(other.buffer_)),
      committed_(other.committed_),
      error_(other.error_) {}

BufferedFile& BufferedFile::operator=(BufferedFile&& other) noexcept {
  if (this != &other) {
    // Flushes this object's own bytes to its old descriptor before both are replaced.
    close();
    fd_ = std::exchange(other.fd_, -1);
    buffer_ = std::move(other.buffer_);
    committed_ = other.committed_;
    error_ = other.error_;
  }
  return *this;
}

BufferedFile::~BufferedFile() { close(); }

void BufferedFile::close() noexcept {
  if (fd_ < 0) return;
  flush();
  ::close(fd_);
  fd_ = -1;
}

bool BufferedFile::write_out(std::string_view bytes) {
  if (error_ != 0) return false;
  // Cleared so that a stale errno is not recorded as the reason for this failure.
  errno = 0;
  if (write_all(fd_, bytes)) {
    committed_ += bytes.size();
    return true;
  }
  error_ = errno != 0 ? errno : EIO;  // a write that took nothing says no more
  return false;
}

bool BufferedFile::flush() {
  if (error_ != 0) return false;
  if (buffer_.empty()) return true;
  const bool ok = write_out(buffer_);
  buffer_.clear();
  return ok;
}

bool BufferedFile::append(std::span<const std::uint8_t> bytes) {
  if (error_ != 0) return false;
  // With 8000 bytes held, 300 more would make 8300, so the 8000 go out first; a sum of exactly
  // 8192 needs no flush.
  if (buffer_.size() + bytes.size() > kBufferBytes && !flush()) return false;
  // The buffer is empty by now, so writing directly keeps the order.
  if (bytes.size() >= kBufferBytes)
    return write_out(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  buffer_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return true;
}

bool BufferedFile::append(std::string_view bytes) {
  return append(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

bool BufferedFile::cut_to_committed() {
  buffer_.clear();
  // ftruncate() does not move the offset; without the seek a later write would leave a hole.
  return ::ftruncate(fd_, static_cast<off_t>(committed_)) == 0 &&
         ::lseek(fd_, static_cast<off_t>(committed_), SEEK_SET) >= 0;
}

}  // namespace qlr::capture
