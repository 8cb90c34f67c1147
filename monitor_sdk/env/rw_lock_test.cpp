#include "monitor_sdk/env/rw_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "monitor_sdk/testing/test_support.h"

namespace veltrin {
namespace {

// A writer that waits keeps new readers out, and a leaving writer hands over to the next
// writer before any reader.
TEST(RwLockTest, WritersGoBeforeReadersThatArriveLater) {
  RwLock lock;
  std::mutex order_mutex;
  std::string order;
  const auto note = [&](char c) {
    std::lock_guard<std::mutex> hold(order_mutex);
    order += c;
  };
  // Each thread is asleep in its Lock call before the next one starts.
  const auto asleep = [&lock](int32_t count) {
    return WaitUntil([&lock, count] { return lock.WaitingForTesting() == count; });
  };

  lock.LockShared();  // the first reader holds the lock
  std::thread writer1([&] {
    ExclusiveLockGuard hold(lock);
    note('W');
  });
  EXPECT_TRUE(asleep(1));
  std::thread reader([&] {
    SharedLockGuard hold(lock);
    note('r');
  });
  EXPECT_TRUE(asleep(2));
  std::thread writer2([&] {
    ExclusiveLockGuard hold(lock);
    note('V');
  });
  EXPECT_TRUE(asleep(3));
  EXPECT_EQ(order, "");  // all wait for the first reader
  lock.UnlockShared();
  writer1.join();
  writer2.join();
  reader.join();
  EXPECT_EQ(order, "WVr");
}

TEST(RwLockTest, ReadersShareAndExcludeWriters) {
  RwLock lock;
  // A second reader gets in while the first still holds the lock.
  lock.LockShared();
  std::atomic<bool> second_inside{false};
  std::thread second([&] {
    SharedLockGuard hold(lock);
    second_inside = true;
  });
  EXPECT_TRUE(WaitUntil([&] { return second_inside.load(); }));
  lock.UnlockShared();
  second.join();

  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  std::atomic<bool> overlap{false};
  std::thread threads[6];
  for (int i = 0; i < 6; ++i) {
    threads[i] = std::thread([&, i] {
      for (int round = 0; round < 200; ++round) {
        if (i < 4) {
          SharedLockGuard hold(lock);
          const int now = ++inside;
          if (now < 1) overlap = true;  // a writer is inside
          if (now > most) most = now;
          std::this_thread::yield();
          --inside;
        } else {
          ExclusiveLockGuard hold(lock);
          if (inside.exchange(-100) != 0) overlap = true;
          std::this_thread::yield();
          inside = 0;
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_FALSE(overlap);
  EXPECT_GE(most, 1);
}

}  // namespace
}  // namespace veltrin
