#include "workers/meta_reads.hpp"

#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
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
/// Workers that read at once; the rest of the files wait in turn (a grid of late files holds memory
/// for a few reads, not for every file).
constexpr std::size_t kMetaWorkers = 3;

struct QueuedRead {
  std::string key;
  fs::path path;
  FileVersion version;
};

struct Readings {
  std::mutex mutex;
  std::map<std::string, Reading> by_path;  // guarded by mutex
  std::deque<QueuedRead> queue;            // guarded by mutex
  std::size_t workers = 0;                 // guarded by mutex
};

const std::shared_ptr<Readings>& readings() {
  // Shared with the workers, which may outlive any caller.
  static const std::shared_ptr<Readings> r = std::make_shared<Readings>();
  return r;
}

/// A worker's loop: reads the queued files one after another and ends when none is left.
void read_queued(const std::shared_ptr<Readings>& all) {
  std::unique_lock lock(all->mutex);
  while (!all->queue.empty()) {
    const QueuedRead next = std::move(all->queue.front());
    all->queue.pop_front();
    lock.unlock();
    std::optional<PresetMeta> meta = read_preset_meta_front(next.path);
    lock.lock();
    const auto it = all->by_path.find(next.key);
    if (it != all->by_path.end() && it->second.version == next.version) {
      it->second.done = true;
      it->second.meta = std::move(meta);
    }
  }
  --all->workers;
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
  all->queue.push_back(QueuedRead{key, path, *version});
  if (all->workers >= kMetaWorkers) return ListedMeta{true, std::nullopt};
  try {
    std::thread([all] { read_queued(all); }).detach();
    ++all->workers;
  } catch (...) {
    // No thread to spare: a running worker reads it in turn; with none, the file shows without
    // metadata rather than stall the frame.
    if (all->workers > 0) return ListedMeta{true, std::nullopt};
    std::fprintf(stderr, "%.*s\n", static_cast<int>(kSpawnFailureText.size()), kSpawnFailureText.data());
    all->queue.clear();
    all->by_path.erase(key);
    return ListedMeta{false, std::nullopt, true};
  }
  return ListedMeta{true, std::nullopt};
}

}  // namespace qlr
