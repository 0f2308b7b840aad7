#pragma once
// A value behind a read-write lock: many readers or one writer at a time. Never used on the audio
// thread; the per-block process gets these records by message, not by lock.

#include <mutex>
#include <shared_mutex>
#include <utility>

namespace qlr {

template <typename T>
class RwLocked {
 public:
  explicit RwLocked(T value) : value_(std::move(value)) {}
  RwLocked(const RwLocked&) = delete;
  RwLocked& operator=(const RwLocked&) = delete;

  /// Holds the read lock while it lives.
  class ReadGuard {
   public:
    const T& operator*() const noexcept { return value_; }
    const T* operator->() const noexcept { return &value_; }

   private:
    friend class RwLocked;
    ReadGuard(std::shared_mutex& m, const T& value) : lock_(m), value_(value) {}
    std::shared_lock<std::shared_mutex> lock_;
    const T& value_;
  };

  /// Holds the write lock while it lives.
  class WriteGuard {
   public:
    T& operator*() const noexcept { return value_; }
    T* operator->() const noexcept { return &value_; }

   private:
    friend class RwLocked;
    WriteGuard(std::shared_mutex& m, T& value) : lock_(m), value_(value) {}
    std::unique_lock<std::shared_mutex> lock_;
    T& value_;
  };

  /// [thread-safe] Takes the read lock (waits while a writer holds the lock).
  ReadGuard read() const { return ReadGuard(mutex_, value_); }
  /// [thread-safe] Takes the write lock (waits until the readers have left).
  WriteGuard write() { return WriteGuard(mutex_, value_); }

  /// [thread-safe] A copy made under the read lock.
  T copy() const { return *read(); }
  /// [thread-safe] Moves `value` in under the write lock; the old value is released while it is held.
  void replace(T value) {
    auto guard = write();
    *guard = std::move(value);
  }

 private:
  mutable std::shared_mutex mutex_;
  T value_;
};

}  // namespace qlr
