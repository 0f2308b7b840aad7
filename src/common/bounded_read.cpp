#include "common/bounded_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/file_descriptor.hpp"

namespace qlr {

Result<CappedRead> read_regular_file_chunks(const std::filesystem::path& path, std::uintmax_t cap,
                                            const std::function<bool(std::string_view)>& take) {
  // Without O_NONBLOCK the open of a FIFO waits for a writer, for ever.
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return fail(std::strerror(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  if (static_cast<std::uintmax_t>(st.st_size) > cap) return fail("file too large");
  std::uintmax_t total = 0;
  bool too_large = false;
  bool stopped = false;
  const bool complete = read_chunks(fd.get(), [&](std::string_view chunk) {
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
  if (too_large) return fail("file too large");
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

}  // namespace qlr
