#pragma once
// An open file descriptor that closes itself, and reading one to its end in chunks.

#include <functional>
#include <string_view>
#include <utility>

namespace qlr {

/// Owns an open file descriptor (or -1) and closes it when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) noexcept : fd_(fd) {}
  ~FileDescriptor();
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const noexcept { return fd_; }
  /// Gives the descriptor up without closing it.
  int release() noexcept { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

/// Reads an open file to its end, handing each chunk to `take`, and reads again after an interrupted
/// read. False when a read fails (errno then tells why) or when `take` says stop.
bool read_chunks(int fd, const std::function<bool(std::string_view)>& take);

/// Writes all of `bytes`, again after an interrupted write. False when a write fails. [thread-safe]
bool write_all(int fd, std::string_view bytes) noexcept;

}  // namespace qlr
