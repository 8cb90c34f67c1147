#include "monitor_sdk/rw_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace veltrin {
namespace {

void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }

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

  lock.LockShared();  // the first reader holds the lock
  std::thread writer1([&] {
    ExclusiveLockGuard hold(lock);
    note('W');
    Settle();
  });
  Settle();
  std::thread reader([&] {
    SharedLockGuard hold(lock);
    note('r');
  });
  Settle();
  std::thread writer2([&] {
    ExclusiveLockGuard hold(lock);
    note('V');
  });
  Settle();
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
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!second_inside && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(second_inside);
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
