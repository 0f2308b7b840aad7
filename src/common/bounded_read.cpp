#include "common/bounded_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qlr {

Result<RegularFile> open_regular_file(const std::filesystem::path& path, std::uintmax_t cap) {
  // Without O_NONBLOCK the open of a FIFO waits for a writer, for ever.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return fail(std::strerror(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return fail(std::string(kNotRegularFileText));
  const auto size = static_cast<std::uintmax_t>(st.st_size);
  if (size > cap) return fail(std::string(kFileTooLargeText));
  return RegularFile{std::move(fd), size};
}

Result<CappedRead> read_regular_file_chunks(const std::filesystem::path& path, std::uintmax_t cap,
                                            const std::function<bool(std::string_view)>& take) {
  Result<RegularFile> file = open_regular_file(path, cap);
  if (!file) return std::move(file).take_error();
  std::uintmax_t total = 0;
  bool too_large = false;
  bool stopped = false;
  const bool complete = read_chunks(file->fd.get(), [&](std::string_view chunk) {
    // The size seen at the open may grow while the file is read: the cap holds for what comes.
    total += chunk.size();
    if (total > cap) {
      too_large = true;
      return false;
    }
    if (take(chunk)) return true;
    stopped = true;
    return false;
  });
  if (too_large) return fail(std::string(kFileTooLargeText));
  if (stopped) return CappedRead::kStopped;
  if (!complete) return fail(std::strerror(errno));
  return CappedRead::kWhole;
}

Result<std::string> read_regular_file(const std::filesystem::path& path, std::uintmax_t cap) {
  std::string out;
  auto read = read_regular_file_chunks(path, cap, [&](std::string_view chunk) {
    out.append(chunk);
    return true;
  });
  if (!read) return std::move(read).take_error();
  return out;
}

Result<FileDescriptor> open_regular_file_for_append(const std::filesystem::path& path, mode_t mode) {
  // O_NONBLOCK: a FIFO with a reader is opened at once (and refused below), one without fails at
  // once; a blocking open would wait for a reader for ever.
  FileDescriptor fd(::open(
      path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode));
  if (fd.get() < 0) return fail(std::strerror(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return fail(std::string(kNotRegularFileText));
  if (st.st_uid != ::geteuid()) return fail(std::string(kNotOwnFileText));
  return fd;
}

}  // namespace qlr
