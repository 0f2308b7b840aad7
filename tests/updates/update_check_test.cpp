/*
 * Drives UpdateService through a scripted fetch, a settable clock and a temporary cache folder, so
 * the rules for checking, storing and cancelling run without the real network. A test starts a
 * check, the service calls the fetch on its own thread, and the test polls snapshots until the
 * status settles. It then compares the snapshot, the request count and the cache file. One test
 * swaps the scripted fetch for the real one against a local HTTPS server. Absence of a request is
 * shown by sleeping twice the automatic delay and finding the count unchanged.
 */
#include "updates/update_check.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <condition_variable>
#include <functional>
#include <thread>
#include <vector>

#include "files/temp_env.hpp"
#include "updates/release_fetch.hpp"
#include "updates/tls_test_server.hpp"
#include "updates/update_cache.hpp"
#include "updates/update_fixtures.hpp"

namespace qlr::updates {
namespace {

using namespace std::chrono_literals;
using qlr::testing::TempDir;
using Reply = qlr::testing::TlsTestServer::Reply;

using fixtures::kNow;
// Short enough to keep the tests quick, yet long enough to measure: tests sleep kDelay * 2, here
// 80 ms, before concluding that no automatic request was made.
constexpr auto kDelay = 40ms;

/// A scripted update service: counts requests, can hold a request until released.
struct FakeService {
  // Guards the plain fields below while a check thread may be inside fetch().
  std::mutex mutex;
  std::condition_variable changed;
  int requests = 0;
  bool hold = false;
  std::string thread_name;
  std::chrono::steady_clock::time_point first_request_at;
  Result<Latest> answer = Latest{"2.3.0", "", "", "", ""};

  // Runs on the service's check thread. It records the call, wakes wait_for_request(), then stays
  // here while hold is set. The wait wakes at least every 5 ms because setting cancel does not
  // signal the condition variable.
  Result<Latest> fetch(const std::atomic<bool>& cancel) {
    std::unique_lock lock(mutex);
    // Only the first request after a reset is timed, so setting requests back to 0 also re-arms
    // first_request_at.
    if (requests++ == 0) first_request_at = std::chrono::steady_clock::now();
    // Linux limits a thread name to 16 bytes including the terminating zero, so this buffer holds
    // any name.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    thread_name = name;
    changed.notify_all();
    while (hold && !cancel.load()) changed.wait_for(lock, 5ms);
    // Cancellation is tested after the wait, so a cancelled request fails even when an answer is
    // ready.
    if (cancel.load()) return fail("offline");
    return answer;
  }
  void release() {
    std::lock_guard lock(mutex);
    hold = false;
    changed.notify_all();
  }
  int count() {
    std::lock_guard lock(mutex);
    return requests;
  }
  // Returns once fetch() has been entered, which lets a test act while a check is certainly in
  // progress. The assertion ends only this helper, so after a timeout the test records a failure
  // and carries on.
  void wait_for_request() {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return requests > 0; }));
  }
};

class UpdateCheckTest : public ::testing::Test {
 protected:
  // The callbacks capture the fixture, so a service built from these settings must be destroyed
  // before it. Tests get this by holding the service as a local variable.
  UpdateCheckSettings settings() {
    UpdateCheckSettings s;
    s.fetch = [this](const std::atomic<bool>& cancel) { return fake_.fetch(cancel); };
    s.cache_folder = [this] { return std::optional(folder_.path()); };
    s.clock = [this] { return now_.load(); };
    s.automatic_delay = kDelay;
    return s;
  }
  void write_cache(const Cache& cache) { save_update_cache(folder_.path(), cache); }
  Cache cache_on_disk() { return load_update_cache_file(folder_.path()); }

  /// The first snapshot that `done` accepts, or the last one after 5 seconds.
  static UpdateStatus wait_for(UpdateService& service, const std::function<bool(const UpdateStatus&)>& done) {
    // The deadline turns a check that never finishes into a failed expectation instead of a hung
    // run.
    const auto give_up = std::chrono::steady_clock::now() + 5s;
    UpdateStatus s = service.update_status_snapshot();
    while (!done(s) && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(2ms);
      s = service.update_status_snapshot();
    }
    return s;
  }
  // Any state but Running counts as settled, Idle included. Tests that expect Done right after
  // start_update_check therefore depend on Running being visible by the time that call returns.
  static UpdateStatus wait_until_settled(UpdateService& service) {
    return wait_for(service,
                    [](const UpdateStatus& s) { return s.status.kind != CheckStatus::Kind::Running; });
  }

  static files::Prefs prefs(bool update_check, bool notice_shown) {
    files::Prefs p;
    p.update_check = update_check;
    p.update_notice_shown = notice_shown;
    return p;
  }

  FakeService fake_;
  TempDir folder_;
  // Atomic because tests move it forward while the service may read it through the clock callback.
  std::atomic<std::uint64_t> now_{kNow};
};

// Each preference is switched off in turn, and neither call may lead to a request. The manual
// check afterwards also shows that the refused calls did not use up the service.
TEST_F(UpdateCheckTest, AutomaticCheckNeedsBothPreferences) {
  UpdateService service(settings());
  service.update_check_at_start(prefs(true, false));
  service.update_check_at_start(prefs(false, true));
  std::this_thread::sleep_for(kDelay * 2);
  EXPECT_EQ(fake_.count(), 0);
  EXPECT_EQ(service.update_status_snapshot().status.kind, CheckStatus::Kind::Idle);

  // CHECK NOW ignores both preferences.
  service.start_update_check(true);
  EXPECT_EQ(wait_until_settled(service).status.kind, CheckStatus::Kind::Done);
  EXPECT_EQ(fake_.count(), 1);
  EXPECT_EQ(fake_.thread_name, "qlr2-update-che") << "the kernel keeps 15 bytes of the name";
}

TEST_F(UpdateCheckTest, DailyRule) {
  struct Case {
    const char* what;
    std::optional<std::uint64_t> last_check;  // nothing: no cache file
    bool checks;
  };
  // A check is due once exactly 24 hours, 86,400,000 ms, have passed; one millisecond less is too
  // early. A last check in the future counts as not due, so subtracting the unsigned times must
  // not wrap to a huge age.
  const Case cases[] = {
      {"no cache file", std::nullopt, true},
      {"a day ago", kNow - 86'400'000, true},
      {"one millisecond less", kNow - 86'399'999, false},
      {"in the future", kNow + 1'000'000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A completed check stores its result, so the file left by the previous case has to go before
    // this one sets its own starting point.
    std::filesystem::remove(folder_ / "updates.json");
    if (c.last_check) write_cache(Cache{*c.last_check, 0, std::nullopt});
    // Written without the lock because the previous iteration's service has already been
    // destroyed.
    fake_.requests = 0;
    UpdateService service(settings());
    const auto start = std::chrono::steady_clock::now();
    service.update_check_at_start(prefs(true, true));
    // The decision is taken on the check thread once it has read the cache.
    const UpdateStatus settled =
        c.checks ? wait_for(service,
                            [](const UpdateStatus& s) { return s.status.kind == CheckStatus::Kind::Done; })
                 : wait_until_settled(service);
    if (c.checks) {
      EXPECT_EQ(settled.status.kind, CheckStatus::Kind::Done);
      EXPECT_EQ(fake_.count(), 1);
      EXPECT_GE(fake_.first_request_at - start, kDelay) << "an automatic request waits first";
    } else {
      // Settling on Idle alone would not rule out a request still to come, so the delay is allowed
      // to pass before counting.
      std::this_thread::sleep_for(kDelay * 2);
      EXPECT_EQ(fake_.count(), 0);
      EXPECT_EQ(settled.status.kind, CheckStatus::Kind::Idle);
    }
  }
}

// The host's main thread (the plug-in's activation) and the editor's frame never wait for the disk:
// the data folder is asked for and the cache read on the check thread, and the cached release shows up
// once it is read.
TEST_F(UpdateCheckTest, TheCacheIsReadOffTheCallersThread) {
  write_cache(Cache{kNow - 1000, kNow - 1000, Latest{"2.3.0", "", "", "", ""}});  // no check due
  std::mutex gate_mutex;
  std::condition_variable gate_changed;
  bool gate_open = false;
  std::vector<std::thread::id> asked_on;
  UpdateCheckSettings s = settings();
  // Stands in for a slow disk: the folder lookup blocks until the gate opens and notes which
  // thread asked. The 20 second limit exceeds the 5 seconds the test gives the caller, so a lookup
  // on the caller's thread shows up as a failure, yet still ends.
  s.cache_folder = [&] {
    std::unique_lock lock(gate_mutex);
    asked_on.push_back(std::this_thread::get_id());
    gate_changed.wait_for(lock, 20s, [&] { return gate_open; });
    return std::optional(folder_.path());
  };
  UpdateService service(std::move(s));

  std::atomic<bool> returned{false};
  std::thread::id caller_id;
  std::thread caller([&] {
    caller_id = std::this_thread::get_id();
    service.update_check_at_start(prefs(true, true));
    EXPECT_FALSE(service.update_status_snapshot().latest) << "defaults until the file is read";
    returned = true;
  });
  const auto give_up = std::chrono::steady_clock::now() + 5s;
  while (!returned && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(2ms);
  // An expectation and not an assertion, because returning here would destroy a joinable
  // std::thread and terminate the process.
  EXPECT_TRUE(returned) << "the caller waited for the cache";
  {
    // Changing the flag under the mutex means the waiting callback either sees it open or is
    // already waiting for the notification.
    std::lock_guard lock(gate_mutex);
    gate_open = true;
  }
  gate_changed.notify_all();
  // After the join, caller_id can be read here without a race.
  caller.join();

  const UpdateStatus shown = wait_for(service, [](const UpdateStatus& u) { return u.latest.has_value(); });
  ASSERT_TRUE(shown.latest) << "the cached release is shown once read";
  EXPECT_EQ(shown.latest->version, "2.3.0");
  std::lock_guard lock(gate_mutex);
  ASSERT_FALSE(asked_on.empty());
  for (const std::thread::id id : asked_on) EXPECT_NE(id, caller_id);
  std::this_thread::sleep_for(kDelay * 2);
  EXPECT_EQ(fake_.count(), 0) << "the cache said a check ran a second ago";
}

TEST_F(UpdateCheckTest, AtMostOneAutomaticDecisionPerProcess) {
  UpdateService service(settings());
  service.start_update_check(true);  // a manual check first counts as the decision
  wait_until_settled(service);
  // Two days on, the daily rule alone would allow another check, so a count that stays at 1 can
  // only come from the limit of one automatic decision.
  now_ += 2 * 86'400'000ull;
  service.update_check_at_start(prefs(true, true));
  service.update_check_at_start(prefs(true, true));
  std::this_thread::sleep_for(kDelay * 2);
  EXPECT_EQ(fake_.count(), 1);
}

TEST_F(UpdateCheckTest, CheckNowWhileRunningDoesNothing) {
  // Set before the service exists, so the first request is sure to be held and the later calls
  // arrive while it runs.
  fake_.hold = true;
  UpdateService service(settings());
  service.start_update_check(true);
  fake_.wait_for_request();
  service.start_update_check(true);
  service.update_check_at_start(prefs(true, true));
  EXPECT_EQ(service.update_status_snapshot().status.kind, CheckStatus::Kind::Running);
  fake_.release();
  wait_until_settled(service);
  EXPECT_EQ(fake_.count(), 1);

  service.start_update_check(true);  // once finished, another may start
  wait_until_settled(service);
  EXPECT_EQ(fake_.count(), 2);
}

// A failed check moves last_check_ms to kNow but leaves last_ok_ms at kNow - 100 and the release
// as it was. Memory and file must agree on this.
TEST_F(UpdateCheckTest, FailureKeepsTheLastGoodAnswer) {
  const Latest good{"2.3.0", "", "notes", "", ""};
  write_cache(Cache{kNow - 100, kNow - 100, good});
  fake_.answer = fail("offline");
  UpdateService service(settings());
  service.start_update_check(true);
  const UpdateStatus s = wait_until_settled(service);
  EXPECT_EQ(s.status, CheckStatus::failed("offline"));
  EXPECT_EQ(s.latest, good);
  EXPECT_EQ(s.last_ok_ms, kNow - 100);
  EXPECT_EQ(s.last_check_ms, kNow);
  EXPECT_EQ(cache_on_disk(), (Cache{kNow, kNow - 100, good}));
}

// Covers both places where a check can be interrupted. The first service is destroyed inside a
// held fetch, which returns only because cancel is set; the second is destroyed during its 40 ms
// delay and must never reach fetch, so the count stays at 1.
TEST_F(UpdateCheckTest, DestroyingTheServiceStopsARunningCheck) {
  fake_.hold = true;
  {
    UpdateService service(settings());
    service.start_update_check(true);
    fake_.wait_for_request();
  }
  {
    UpdateService waiting(settings());
    waiting.start_update_check(false);  // still in its delay
  }
  EXPECT_FALSE(std::filesystem::exists(folder_ / "updates.json")) << "a cancelled check stores nothing";
  EXPECT_EQ(fake_.count(), 1);
}

TEST_F(UpdateCheckTest, WithoutDataFolderResultsStayInMemory) {
  UpdateCheckSettings s = settings();
  // An empty optional means there is no data folder. The result must still reach the snapshot, and
  // nothing may be written to the temporary folder.
  s.cache_folder = [] { return std::optional<std::filesystem::path>(); };
  UpdateService service(std::move(s));
  service.start_update_check(true);
  const UpdateStatus settled = wait_until_settled(service);
  EXPECT_EQ(settled.status.kind, CheckStatus::Kind::Done);
  EXPECT_EQ(settled.latest->version, "2.3.0");
  EXPECT_TRUE(std::filesystem::is_empty(folder_.path()));
}

// The whole path against a local HTTPS service: every failure still records the attempt.
TEST_F(UpdateCheckTest, EveryOutcomeAgainstALocalServiceIsRemembered) {
  qlr::testing::TlsTestServer server;
  qlr::testing::ScopedEnv no_proxy;
  // Both spellings are set so that a proxy configured in the environment does not take requests
  // meant for the local server.
  no_proxy.set("no_proxy", "127.0.0.1").set("NO_PROXY", "127.0.0.1");
  UpdateEndpoint endpoint;
  endpoint.base_url = server.base_url();
  endpoint.ca_file = server.ca_file().string();
  // Bounds the stalled reply, which the last case expects to be reported as offline.
  endpoint.timeout = 300ms;
  UpdateCheckSettings s = settings();
  // The endpoint is captured by reference; it is declared before the service and so outlives the
  // check thread's use of it.
  s.fetch = [&endpoint](const std::atomic<bool>& cancel) { return fetch_latest_release(endpoint, &cancel); };
  UpdateService service(std::move(s));

  struct Case {
    Reply reply;
    const char* failure;  // nullptr: success
  };
  // The success has to come first: the failures after it are checked for keeping its release and
  // its time. Its version is sent with spaces around it and stored without them.
  const Case cases[] = {
      {Reply::answer(200, R"({"ok": true, "latest": {"version": " 2.3.0 "}})"), nullptr},
      {Reply::answer(503, "busy"), "HTTP 503"},
      {Reply::answer(200, "<html></html>"), "bad reply"},
      {Reply::answer(200, R"({"ok": false, "error": {"code": "maintenance"}})"), "maintenance"},
      {Reply::answer(200, R"({"ok": "true"})"), "error"},
      {Reply::answer(200, R"({"ok": true})"), "no latest"},
      {Reply::answer(200, R"({"ok": true, "latest": null})"), "bad version"},
      {Reply::stalled(), "offline"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply.body);
    server.set_reply(c.reply);
    // Gives each attempt its own time, from kNow + 1000 for the first to kNow + 8000 for the
    // eighth, while last_ok_ms stays at kNow + 1000.
    now_ += 1000;
    service.start_update_check(true);
    const UpdateStatus settled = wait_until_settled(service);
    if (c.failure) {
      EXPECT_EQ(settled.status, CheckStatus::failed(c.failure));
    } else {
      EXPECT_EQ(settled.status.kind, CheckStatus::Kind::Done);
    }
    const Cache stored = cache_on_disk();
    EXPECT_EQ(stored.last_check_ms, now_.load());
    EXPECT_EQ(stored.last_ok_ms, kNow + 1000) << "only the first check succeeded";
    ASSERT_TRUE(stored.latest);
    EXPECT_EQ(stored.latest->version, "2.3.0");
  }
  // The total also shows that a failed request is not retried within a check.
  EXPECT_EQ(server.requests().size(), std::size(cases)) << "one request per check";
}

TEST(NowMs, IsTheSystemClock) {
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  const std::uint64_t now = now_ms();
  EXPECT_GE(now, static_cast<std::uint64_t>(before));
  // One second of slack allows for a slow machine, while a value in seconds or microseconds would
  // still fail.
  EXPECT_LT(now, static_cast<std::uint64_t>(before) + 1000);
}

}  // namespace
}  // namespace qlr::updates
