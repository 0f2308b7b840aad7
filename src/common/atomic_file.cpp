#include "common/atomic_file.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "common/file_descriptor.hpp"
#include "common/number_text.hpp"

namespace qlr {
namespace {

std::string errno_text(const char* what, const std::filesystem::path& path, int err) {
  std::string out = what;
  out += " ";
  out += path.string();
  out += ": ";
  out += std::strerror(err);
  return out;
}

// A name in the target's folder that no other writer uses: the target's name, the process id and a
// counter, so that two threads or processes writing the same file never share a temporary file.
std::filesystem::path temporary_name(const std::filesystem::path& path) {
  static std::atomic<unsigned> counter{0};
  std::string name = ".";
  name += path.filename().string();
  name += ".tmp-";
  append_integer(name, static_cast<long>(::getpid()));
  name += "-";
  append_integer(name, counter.fetch_add(1, std::memory_order_relaxed));
  return path.parent_path() / name;
}

// Puts the finished temporary file in place: renamed over the target, or, when nothing may be
// replaced, linked to the target's name (which fails when a file has that name) and then let go of.
int publish(const std::filesystem::path& tmp, const std::filesystem::path& path, bool replace) {
  if (replace) return ::rename(tmp.c_str(), path.c_str());
  if (::link(tmp.c_str(), path.c_str()) != 0) {
    // File systems without hard links: a rename that refuses to replace.
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) return -1;
    return ::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
  }
  ::unlink(tmp.c_str());
  return 0;
}

Result<void> write_file(const std::filesystem::path& path, std::string_view bytes, FileAccess access,
                        bool replace) {
  if (path.filename().empty()) return fail("Cannot write " + path.string() + ": not a file name");
  const mode_t mode = access == FileAccess::Private ? 0600 : 0644;
  const std::filesystem::path tmp = temporary_name(path);
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) return fail(errno_text("Cannot create", tmp, errno));
  auto abandon = [&](const char* what, int err) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return fail(errno_text(what, path, err));
  };
  // The umask may have taken bits away; the caller asked for exactly these.
  if (::fchmod(fd, mode) != 0) return abandon("Cannot set permissions of", errno);
  if (!write_all(fd, bytes)) return abandon("Cannot write", errno);
  if (::fsync(fd) != 0) return abandon("Cannot flush", errno);
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return fail(errno_text("Cannot write", path, err));
  }
  if (publish(tmp, path, replace) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return fail(errno_text(replace ? "Cannot replace" : "Cannot write", path, err));
  }
  // Make the rename itself durable.
  const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace

Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes, FileAccess access) {
  return write_file(path, bytes, access, true);
}

Result<void> write_new_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                                   FileAccess access) {
  return write_file(path, bytes, access, false);
}

bool something_at(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

}  // namespace qlr
