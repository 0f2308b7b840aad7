#pragma once
// A file written through a fixed 8192-byte buffer. Each append is kept whole in the buffer or written
// out at once, so after any failed write the file can be cut back to the end of the last whole append.
// The first failed write ends the writing: later appends and flushes fail at once, so nothing follows
// a gap, and error() says why.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace qlr::capture {

class BufferedFile {
 public:
  static constexpr std::size_t kBufferBytes = 8192;

  /// Creates (or truncates) the file; none when it cannot be created (errno says why). [thread-safe]
  static std::optional<BufferedFile> create(const std::filesystem::path& path);

  BufferedFile(BufferedFile&& other) noexcept;
  BufferedFile& operator=(BufferedFile&& other) noexcept;
  BufferedFile(const BufferedFile&) = delete;
  BufferedFile& operator=(const BufferedFile&) = delete;
  ~BufferedFile();  ///< flushes, ignoring a failure, and closes

  /// Appends the bytes; false when a write to the file failed.
  bool append(std::span<const std::uint8_t> bytes);
  bool append(std::string_view bytes);
  /// Writes out what the buffer holds; false on failure.
  bool flush();
  /// Bytes appended so far and still to be written: the file's size once flushed.
  std::uint64_t size() const noexcept { return committed_ + buffer_.size(); }
  /// The errno of the first failed write, 0 while none failed.
  int error() const noexcept { return error_; }
  /// Bytes known to be in the file: the end of the last append that was written completely.
  std::uint64_t committed() const noexcept { return committed_; }
  /// Drops whatever is buffered and cuts the file back to committed(); false on failure.
  bool cut_to_committed();
  /// The open file.
  int descriptor() const noexcept { return fd_; }

 private:
  explicit BufferedFile(int fd) noexcept : fd_(fd) {}
  void close() noexcept;
  bool write_out(std::string_view bytes);

  int fd_ = -1;
  std::string buffer_;
  std::uint64_t committed_ = 0;
  int error_ = 0;
};

}  // namespace qlr::capture
