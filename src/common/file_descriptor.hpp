#pragma once
// An open file descriptor that closes itself, and reading one to its end in chunks.

#include <functional>
#include <string_view>

namespace qlr {

/// Owns an open file descriptor (or -1) and closes it when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
  ~FileDescriptor();
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const noexcept { return fd_; }

 private:
  int fd_;
};

/// Reads an open file to its end, handing each chunk to `take`, and reads again after an interrupted
/// read. False when a read fails (errno then tells why) or when `take` says stop.
bool read_chunks(int fd, const std::function<bool(std::string_view)>& take);

}  // namespace qlr
