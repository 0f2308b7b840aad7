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
  if (!prefs.update_check || !prefs.update_notice_shown) return;
  std::lock_guard lock(mutex_);
  if (state_.started || state_.status.kind == CheckStatus::Kind::Running) return;
  load_update_cache();
  const std::uint64_t now = settings_.clock();
  const std::uint64_t last = state_.cache.last_check_ms;
  const std::uint64_t age = last > now ? 0 : now - last;
  if (age > kAutomaticIntervalMs) {
    start_locked(false);
  } else {
    state_.started = true;
  }
}

void UpdateService::start_update_check(bool manual) {
  std::lock_guard lock(mutex_);
  start_locked(manual);
}

UpdateStatus UpdateService::update_status_snapshot() {
  std::lock_guard lock(mutex_);
  load_update_cache();
  return UpdateStatus{state_.cache.latest, state_.status, state_.cache.last_check_ms,
                      state_.cache.last_ok_ms};
}

void UpdateService::load_update_cache() {
  if (state_.cache_loaded) return;
  state_.cache_loaded = true;
  if (auto folder = settings_.cache_folder()) state_.cache = load_update_cache_file(*folder);
}

void UpdateService::start_locked(bool manual) {
  if (state_.status.kind == CheckStatus::Kind::Running || stopping_) return;
  state_.status = CheckStatus{CheckStatus::Kind::Running, {}};
  state_.started = true;
  // A previous check has stored its result (the status is not Running) and is ending: reap it.
  if (thread_.joinable()) thread_.join();
  try {
    thread_ = std::thread([this, manual] { update_check_thread(manual); });
  } catch (const std::system_error&) {
    state_.status = CheckStatus::failed(std::string(kNoThreadFailure));
  }
}

void UpdateService::update_check_thread(bool manual) {
  // The kernel keeps 15 bytes of a thread name.
  const std::string name(kUpdateThreadName);
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());

  if (!manual) {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, settings_.automatic_delay, [this] { return stopping_; });
    if (stopping_) return;
  }
  Result<Latest> fetched = settings_.fetch(cancel_);

  std::lock_guard lock(mutex_);
  if (stopping_) return;
  load_update_cache();
  const std::uint64_t finished = settings_.clock();
  state_.cache.last_check_ms = finished;
  if (fetched.ok()) {
    state_.cache.last_ok_ms = finished;
    state_.cache.latest = std::move(fetched).value();
    state_.status = CheckStatus{CheckStatus::Kind::Done, {}};
  } else {
    state_.status = CheckStatus::failed(fetched.error());
  }
  if (auto folder = settings_.cache_folder()) save_update_cache(*folder, state_.cache);
}

UpdateService& process_update_service() {
  static UpdateService service(default_update_check_settings());
  return service;
}

void update_check_at_start(const files::Prefs& prefs) {
  process_update_service().update_check_at_start(prefs);
}
void start_update_check(bool manual) { process_update_service().start_update_check(manual); }
UpdateStatus update_status_snapshot() { return process_update_service().update_status_snapshot(); }

}  // namespace qlr::updates
