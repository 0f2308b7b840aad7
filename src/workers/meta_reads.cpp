#include "workers/meta_reads.hpp"

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "workers/file_workers.hpp"

namespace qlr {

namespace {

namespace fs = std::filesystem;

/// Which version of a file an answer belongs to.
struct FileVersion {
  std::uintmax_t size = 0;
  fs::file_time_type modified{};
  bool operator==(const FileVersion&) const = default;
};

std::optional<FileVersion> version_of(const fs::path& path) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) return std::nullopt;
  const fs::file_time_type modified = fs::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return FileVersion{size, modified};
}

struct Reading {
  FileVersion version;
  bool done = false;
  std::optional<PresetMeta> meta;
};

/// Answers the workers gave, by path; the library lists a few thousand files at most.
constexpr std::size_t kKeptAnswers = 256;

struct Readings {
  std::mutex mutex;
  std::map<std::string, Reading> by_path;  // guarded by mutex
};

const std::shared_ptr<Readings>& readings() {
  // Shared with the workers, which may outlive any caller.
  static const std::shared_ptr<Readings> r = std::make_shared<Readings>();
  return r;
}

}  // namespace

ListedMeta listed_preset_meta(const fs::path& path) {
  const std::shared_ptr<Readings>& all = readings();
  const std::string key = path.string();
  const std::optional<FileVersion> version = version_of(path);
  {
    std::lock_guard lock(all->mutex);
    const auto it = all->by_path.find(key);
    if (it != all->by_path.end() && version && it->second.version == *version) {
      if (!it->second.done) return ListedMeta{true, std::nullopt};
      return ListedMeta{false, it->second.meta};
    }
  }
  PresetMetaFront front = read_preset_meta_front_within(path);
  if (!front.further || !version) return ListedMeta{false, std::move(front.meta)};
  std::lock_guard lock(all->mutex);
  if (all->by_path.size() >= kKeptAnswers) {
    for (auto it = all->by_path.begin(); it != all->by_path.end();)
      it = it->second.done ? all->by_path.erase(it) : std::next(it);
  }
  all->by_path[key] = Reading{*version, false, std::nullopt};
  try {
    std::thread([all, key, path, version = *version] {
      std::optional<PresetMeta> meta = read_preset_meta_front(path);
      std::lock_guard worker_lock(all->mutex);
      const auto it = all->by_path.find(key);
      if (it != all->by_path.end() && it->second.version == version) {
        it->second.done = true;
        it->second.meta = std::move(meta);
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the file shows without metadata rather than stall the frame.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(kSpawnFailureText.size()), kSpawnFailureText.data());
    all->by_path.erase(key);
    return ListedMeta{false, std::nullopt, true};
  }
  return ListedMeta{true, std::nullopt};
}

}  // namespace qlr
