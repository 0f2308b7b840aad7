/*
 * Runs update checks on one background thread that is started on demand and ends when no work is
 * left. Callers record their wishes in the shared state under the mutex and wake the thread; it
 * loads the cache once, settles a waiting automatic decision, then runs at most one check.
 * `thread_busy` ties both sides together: it is set before a thread starts and cleared in that
 * thread's last locked step.
 */
#include "updates/update_check.hpp"

#include <pthread.h>

#include <string>
#include <system_error>

#include "files/folders.hpp"
#include "updates/release_fetch.hpp"
#include "updates/update_cache.hpp"

namespace qlr::updates {

std::uint64_t now_ms() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // 1 rather than 0, because version_label takes a last success time of 0 to mean there was none.
  if (since_epoch.count() < 0) return 1;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds);
  return static_cast<std::uint64_t>(seconds.count()) * 1000 +
         static_cast<std::uint64_t>(nanos.count()) / 1'000'000;
}

UpdateCheckSettings default_update_check_settings() {
  UpdateCheckSettings settings;
  settings.fetch = [](const std::atomic<bool>& cancel) {
    return fetch_latest_release(default_update_endpoint(), &cancel);
  };
  settings.cache_folder = [] { return files::app_data_root(); };
  settings.clock = now_ms;
  return settings;
}

UpdateService::UpdateService(UpdateCheckSettings settings) : settings_(std::move(settings)) {}

// The flag is set under the mutex so that a thread about to wait cannot miss it. `cancel_` reaches
// a running fetch and the notification ends the delay. The join must come after the lock is
// released, because the thread needs the mutex to finish.
UpdateService::~UpdateService() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cancel_.store(true, std::memory_order_relaxed);
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void UpdateService::update_check_at_start(const files::Prefs& prefs) {
  // Returning here leaves `started` unset, so a later caller with both preferences on can still
  // take the decision.
  if (!prefs.update_check || !prefs.update_notice_shown) return;
  std::lock_guard lock(mutex_);
  if (state_.started || state_.status.kind == CheckStatus::Kind::Running || stopping_) return;
  state_.started = true;
  if (state_.cache_loaded) {
    if (automatic_check_due()) start_locked(false);
    return;
  }
  // The cache is not read yet: the check thread reads it and takes the decision there.
  state_.decide_pending = true;
  wake_thread_locked();
}

void UpdateService::start_update_check(bool manual) {
  std::lock_guard lock(mutex_);
  start_locked(manual);
}

UpdateStatus UpdateService::update_status_snapshot() {
  std::lock_guard lock(mutex_);
  if (!state_.cache_loaded && !stopping_) wake_thread_locked();
  return UpdateStatus{state_.cache.latest, state_.status, state_.cache.last_check_ms,
                      state_.cache.last_ok_ms};
}

// A last check in the future gives age 0, so a clock that was set back does not trigger a check.
// An age of 86,399,999 ms is not yet due, 86,400,000 is.
bool UpdateService::automatic_check_due() const {
  const std::uint64_t now = settings_.clock();
  const std::uint64_t last = state_.cache.last_check_ms;
  const std::uint64_t age = last > now ? 0 : now - last;
  return age > kAutomaticIntervalMs;
}

void UpdateService::start_locked(bool manual) {
  if (state_.status.kind == CheckStatus::Kind::Running || stopping_) return;
  // Set before the thread runs, so a second request is turned away at once. Setting `started` also
  // means that a manual check uses up this process's automatic decision.
  state_.status = CheckStatus{CheckStatus::Kind::Running, {}};
  state_.started = true;
  // Having a value means a check is wanted, and the value tells which kind: false still requests a
  // check, an automatic one.
  state_.check_pending = manual;
  wake_thread_locked();
}

void UpdateService::wake_thread_locked() {
  if (state_.thread_busy) return;  // it takes the pending work before it ends
  // A thread that is not busy has finished its last locked step and is ending: reap it.
  if (thread_.joinable()) thread_.join();
  state_.thread_busy = true;
  try {
    thread_ = std::thread([this] { update_check_thread(); });
  } catch (const std::system_error&) {
    // Undoes the busy mark so that a later request can try again. Only a requested check turns
    // into a visible failure; a plain cache read or a waiting decision is dropped quietly.
    state_.thread_busy = false;
    state_.cache_loaded = true;  // nothing can read it: the defaults stand
    state_.decide_pending = false;
    if (state_.check_pending) state_.status = CheckStatus::failed(std::string(kNoThreadFailure));
    state_.check_pending.reset();
  }
}

void UpdateService::update_check_thread() {
  // The kernel keeps 15 bytes of a thread name.
  const std::string name(kUpdateThreadName);
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());

  bool need_cache = false;
  {
    std::lock_guard lock(mutex_);
    need_cache = !state_.cache_loaded;
  }
  if (need_cache) {
    const std::optional<std::filesystem::path> folder = settings_.cache_folder();
    Cache read = folder ? load_update_cache_file(*folder) : Cache{};
    std::lock_guard lock(mutex_);
    if (!state_.cache_loaded) {
      state_.cache = std::move(read);
      state_.cache_loaded = true;
    }
  }

  bool manual = false;
  {
    std::lock_guard lock(mutex_);
    if (state_.decide_pending && !stopping_) {
      state_.decide_pending = false;
      // A manual check requested while the cache was being read has already set Running; it then
      // goes ahead and the automatic decision lapses.
      if (state_.status.kind != CheckStatus::Kind::Running && automatic_check_due()) {
        state_.status = CheckStatus{CheckStatus::Kind::Running, {}};
        state_.check_pending = false;
      }
    }
    // Looking for work and clearing `thread_busy` share one lock. A request therefore arrives
    // either before, and is seen here, or after, and starts a new thread; none is lost.
    if (stopping_ || !state_.check_pending) {
      state_.thread_busy = false;
      return;
    }
    manual = *state_.check_pending;
    state_.check_pending.reset();
  }
  run_check(manual);
}

void UpdateService::run_check(bool manual) {
  auto end_cancelled = [this] { state_.thread_busy = false; };  // requires mutex_
  if (!manual) {
    std::unique_lock lock(mutex_);
    // The predicate guards against spurious wake-ups and returns at once if stopping was set
    // before the wait began.
    wake_.wait_for(lock, settings_.automatic_delay, [this] { return stopping_; });
    if (stopping_) return end_cancelled();
  }
  Result<Latest> fetched = settings_.fetch(cancel_);

  Cache to_save;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return end_cancelled();
    const std::uint64_t finished = settings_.clock();
    // A failed check also moves this time, so the next automatic one waits a full day, while the
    // last success and its release stay as they were.
    state_.cache.last_check_ms = finished;
    if (fetched.ok()) {
      state_.cache.last_ok_ms = finished;
      state_.cache.latest = std::move(fetched).value();
    }
    to_save = state_.cache;
  }
  // Written without the lock, so that no caller waits for the disk; the status turns only once the
  // file is written. Only this thread writes the file, and a new thread starts only after this one.
  if (auto folder = settings_.cache_folder()) save_update_cache(*folder, to_save);

  std::lock_guard lock(mutex_);
  state_.status =
      fetched.ok() ? CheckStatus{CheckStatus::Kind::Done, {}} : CheckStatus::failed(fetched.error());
  // Has to be the last locked step: once it is visible, wake_thread_locked may join this thread
  // while holding the mutex.
  state_.thread_busy = false;
}

UpdateService& process_update_service() {
  // Concurrent first calls construct the static only once; its destructor stops and joins the
  // thread.
  static UpdateService service(default_update_check_settings());
  return service;
}

void update_check_at_start(const files::Prefs& prefs) {
  process_update_service().update_check_at_start(prefs);
}
void start_update_check(bool manual) { process_update_service().start_update_check(manual); }
UpdateStatus update_status_snapshot() { return process_update_service().update_status_snapshot(); }

}  // namespace qlr::updates
