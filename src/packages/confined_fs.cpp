/*
 * Answers what a path refers to and whether it stays below a given root, and reads regular files
 * with a size cap. Containment is a pure comparison of path components, so callers bring both
 * paths into the same form first, usually through canonical_path. Failures come back as empty
 * results, -1 or Missing.
 */
#include "packages/confined_fs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/file_descriptor.hpp"

namespace qlr::packages {
namespace fs = std::filesystem;

std::optional<fs::path> canonical_path(const fs::path& path) {
  std::error_code ec;
  fs::path out = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  return out;
}

bool path_within(const fs::path& root, const fs::path& path) {
  auto r = root.begin();
  auto p = path.begin();
  for (; r != root.end(); ++r, ++p) {
    // A root written "/a/b/" ends in an empty component, which must not count, or "/a/b" would
    // fall outside it. Whole components are compared, so "/a/bc" is not within "/a/b".
    if (r->empty() && std::next(r) == root.end()) break;  // a trailing separator of the root
    if (p == path.end() || *r != *p) return false;
  }
  return true;
}

EntryKind confined_kind(const fs::path& canonical_root, const fs::path& path, fs::path* resolved) {
  std::error_code ec;
  const fs::file_status link = fs::symlink_status(path, ec);
  if (ec || !fs::exists(link)) return EntryKind::Missing;
  fs::path target = path;
  if (fs::is_symlink(link)) {
    auto real = canonical_path(path);
    if (!real) return EntryKind::Missing;  // a dangling link
    if (!path_within(canonical_root, *real)) return EntryKind::Outside;
    target = *real;
  }
  // Left untouched for a dangling link or one that leads outside; a path that is no link is handed
  // back as given.
  if (resolved) *resolved = target;
  const fs::file_status st = fs::status(target, ec);
  if (ec) return EntryKind::Missing;
  if (fs::is_directory(st)) return EntryKind::Folder;
  if (fs::is_regular_file(st)) return EntryKind::File;
  return EntryKind::Other;
}

int open_regular_file(const fs::path& path) {
  // O_NONBLOCK keeps the open from waiting on a FIFO without a writer. The kind is then checked on
  // the descriptor, so it is that of the very file opened.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::optional<std::string> read_regular_file(const fs::path& path, std::size_t max_bytes) {
  const FileDescriptor fd(open_regular_file(path));
  if (fd.get() < 0) return std::nullopt;
  std::string out;
  const bool ok = read_chunks(fd.get(), [&](std::string_view chunk) {
    // Checked before each append, so the text never grows past the cap; a file of exactly
    // max_bytes still fits.
    if (out.size() + chunk.size() > max_bytes) return false;
    out.append(chunk);
    return true;
  });
  if (!ok) return std::nullopt;
  return out;
}

bool is_plain_relative_path(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  // A path handed to the system as a C string would end at the NUL and name another file than the
  // text checked.
  if (path.find('\0') != std::string_view::npos) return false;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace qlr::packages
