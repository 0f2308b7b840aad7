/*
 * Defines write, rename and pthread_create itself, so calls that resolve to these symbols arrive
 * here first. Each asks whether a FailingCalls object has armed its kind of call, then reports the
 * chosen error or forwards to the next definition. The settings are one set for the whole process,
 * so overlapping objects overwrite each other and the first one destroyed disarms both.
 */
#include "capture/failing_calls.hpp"

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qlr::capture::test {
namespace {

// Set before arming and left alone while armed, so the interposed calls read them without a lock.
std::atomic<bool> g_armed{false};
FailingCall g_call = FailingCall::ThreadStart;
int g_error = 0;
std::string g_path_part;
std::atomic<long> g_hits{0};

bool fails(FailingCall call, const char* path) {
  if (!g_armed.load(std::memory_order_acquire) || g_call != call) return false;
  // A thread start passes a null path, so it matches only when the path part is empty.
  if (!g_path_part.empty() && (!path || !std::strstr(path, g_path_part.c_str()))) return false;
  g_hits.fetch_add(1, std::memory_order_relaxed);
  return true;
}

bool write_fails(int fd) {
  // Descriptors 0 to 2 are let through, and these checks come before readlink so that unarmed
  // writes skip it.
  if (fd <= 2 || !g_armed.load(std::memory_order_acquire) || g_call != FailingCall::Write) return false;
  char link[64], path[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = '\0';
  return fails(FailingCall::Write, path);
}

template <typename F>
F* real(const char* name) {
  // RTLD_NEXT skips the definition in this program; a default lookup could return the wrapper
  // itself, which would then call itself without end.
  return reinterpret_cast<F*>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

FailingCalls::FailingCalls(FailingCall call, int error, std::string path_part) {
  g_call = call;
  g_error = error;
  g_path_part = std::move(path_part);
  g_hits = 0;
  // Armed last: the release store pairs with the acquire load in fails, so a thread that sees true
  // also sees the settings.
  g_armed.store(true, std::memory_order_release);
}

FailingCalls::~FailingCalls() { g_armed.store(false, std::memory_order_release); }

long FailingCalls::hits() const { return g_hits.load(std::memory_order_relaxed); }

}  // namespace qlr::capture::test

using qlr::capture::test::FailingCall;

extern "C" ssize_t write(int fd, const void* bytes, size_t n) {
  static auto* const next = qlr::capture::test::real<ssize_t(int, const void*, size_t)>("write");
  if (qlr::capture::test::write_fails(fd)) {
    errno = qlr::capture::test::g_error;
    return -1;
  }
  return next(fd, bytes, n);
}

extern "C" int rename(const char* from, const char* to) noexcept {
  static auto* const next = qlr::capture::test::real<int(const char*, const char*)>("rename");
  if (qlr::capture::test::fails(FailingCall::Rename, to)) {
    errno = qlr::capture::test::g_error;
    return -1;
  }
  return next(from, to);
}

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*body)(void*),
                              void* arg) noexcept {
  static auto* const next =
      qlr::capture::test::real<int(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)>(
          "pthread_create");
  // pthread_create returns its error number instead of setting errno.
  if (qlr::capture::test::fails(FailingCall::ThreadStart, nullptr)) return qlr::capture::test::g_error;
  return next(thread, attr, body, arg);
}
