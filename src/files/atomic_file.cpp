/*
 * Content goes out in a loop that copes with short writes, and the target's name is touched only
 * by the final rename, so a failure before that costs just the temporary file.
 */
#include "files/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace qlr::files {
namespace {

Error os_error(const std::string& what, int err) { return fail(what + ": " + std::strerror(err)); }

bool write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t put = ::write(fd, content.data(), content.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    // A write may take only part of the bytes: with 4 of 10 taken, the next turn sends the other
    // 6.
    content.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

}  // namespace

Result<void> replace_file_atomically(const std::filesystem::path& path, std::string_view content) {
  // Staying in the target's folder keeps both names on one file system, which rename needs;
  // "a/x.json" gives "a/.x.json.tmp-XXXXXX".
  std::string temp = (path.parent_path() / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return os_error("cannot create a file beside " + path.string(), errno);
  ::fchmod(fd, 0644);
  const bool written = write_all(fd, content) && ::fsync(fd) == 0;
  // Saved now because close may overwrite errno.
  const int write_err = errno;
  if (::close(fd) != 0 || !written) {
    ::unlink(temp.c_str());
    return os_error("cannot write " + path.string(), written ? errno : write_err);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return os_error("cannot replace " + path.string(), err);
  }
  return {};
}

}  // namespace qlr::files
