#pragma once
// The update check: once a day, or when the user asks, a thread "qlr2-update-check" asks the update
// service for the newest release; the answer is kept in a process-wide state and in "updates.json".
//
// All plug-in instances of a host process share one state, so the automatic check happens at most
// once per process: the first caller of update_check_at_start that finds both preferences on takes
// the decision, and nobody after it. A manual check (CHECK NOW) may be started at any time except
// while one runs. The editor reads copies of the state (update_status_snapshot) every frame.
//
// Locking: one mutex guards the state. It is held only for short field updates: never while
// "updates.json" is read or written and never during the request, so neither the host's main thread
// (the plug-in's activation) nor the editor's frame ever waits for the disk or the network. No other
// lock is taken under it.
//
// The cache is read on the check thread: the first call that needs it (the start rule or the editor's
// snapshot) starts that thread, which reads the file, takes the automatic decision when one waits for
// the cache, and runs a check when one is due or was asked for. Until the file is read, snapshots show
// the defaults; the cached release appears once it is there.
//
// Lifetime: the check thread belongs to its UpdateService. Destroying the service (for the process-wide
// one: unloading the library or ending the process) cancels a waiting or running request and joins
// the thread, so no thread ever runs code of an unloaded library. A cancelled check stores nothing.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "common/result.hpp"
#include "files/prefs.hpp"
#include "updates/update_types.hpp"

namespace qlr::updates {

inline constexpr const char* kUpdateThreadName = "qlr2-update-check";
/// An automatic check is due when more than this many milliseconds passed since the last one.
inline constexpr std::uint64_t kAutomaticIntervalMs = 86'399'999;
inline constexpr std::chrono::milliseconds kAutomaticDelay{3000};
inline constexpr std::string_view kNoThreadFailure = "no thread";

/// The system clock in milliseconds since the Unix epoch; 1 when the clock reads earlier. [thread-safe]
std::uint64_t now_ms();

/// What an UpdateService talks to; the process-wide service uses default_update_check_settings().
struct UpdateCheckSettings {
  /// One request; should return soon after `cancel` turns true.
  std::function<Result<Latest>(const std::atomic<bool>& cancel)> fetch;
  /// The folder of "updates.json"; nothing: results are not remembered across processes.
  std::function<std::optional<std::filesystem::path>()> cache_folder;
  std::function<std::uint64_t()> clock;
  std::chrono::milliseconds automatic_delay = kAutomaticDelay;
};

/// The build's update service, the program's data folder, now_ms and the 3-second delay.
UpdateCheckSettings default_update_check_settings();

/// The update state of one process and its check thread.
class UpdateService {
 public:
  explicit UpdateService(UpdateCheckSettings settings);
  ~UpdateService();
  UpdateService(const UpdateService&) = delete;
  UpdateService& operator=(const UpdateService&) = delete;

  /// Starts the automatic check when both preferences are on, no decision was taken in this process
  /// yet, and more than a day passed since the last check. Never waits for the disk or the network:
  /// before the cache is read the decision is left to the check thread. [thread-safe]
  void update_check_at_start(const files::Prefs& prefs);

  /// Starts a check unless one is running; a manual one skips the delay. [thread-safe]
  void start_update_check(bool manual);

  /// A copy of the cache and the status. Before the cache is read it shows the defaults and has the
  /// check thread read it. [thread-safe]
  UpdateStatus update_status_snapshot();

 private:
  /// The fields guarded by mutex_.
  struct UpdateState {
    Cache cache;
    bool cache_loaded = false;
    CheckStatus status;
    bool started = false;  // the automatic decision was taken (or left to the thread) or a check started
    bool decide_pending = false;        // the automatic decision waits for the cache
    std::optional<bool> check_pending;  // a check (manual or not) the thread starts once the cache is read
    bool thread_busy = false;           // thread_ runs and takes pending work before it ends
  };

  bool automatic_check_due() const;  // requires mutex_ and the cache
  void start_locked(bool manual);    // requires mutex_
  void wake_thread_locked();         // requires mutex_
  void update_check_thread();
  void run_check(bool manual);

  const UpdateCheckSettings settings_;
  std::mutex mutex_;
  std::condition_variable wake_;
  UpdateState state_;
  bool stopping_ = false;
  std::atomic<bool> cancel_{false};
  std::thread thread_;
};

/// The process-wide service, created on first use. [thread-safe]
UpdateService& process_update_service();

/// The calls of the plug-in initialisation, the editor's frame and CHECK NOW on the process-wide
/// service. [thread-safe]
void update_check_at_start(const files::Prefs& prefs);
void start_update_check(bool manual);
UpdateStatus update_status_snapshot();

}  // namespace qlr::updates
