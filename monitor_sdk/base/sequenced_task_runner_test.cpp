#include "monitor_sdk/base/sequenced_task_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

namespace veltrin_base {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Records what ran, and signals when a given count is reached.
class Journal {
 public:
  void Add(int value) {
    std::lock_guard<std::mutex> lock(mutex_);
    values_.push_back(value);
    changed_.notify_all();
  }
  bool WaitFor(size_t count, milliseconds timeout = milliseconds(10000)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return values_.size() >= count; });
  }
  std::vector<int> values() {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int> values_;
};

TEST(SequencedTaskRunnerTest, ThousandImmediatePostsRunInOrder) {
  auto runner = std::make_shared<SequencedTaskRunner>();
  Journal journal;
  for (int i = 0; i < 1000; ++i) runner->PostTask([&journal, i] { journal.Add(i); });
  runner->PostDelayedTask([&journal] { journal.Add(1000); }, 0);
  ASSERT_TRUE(journal.WaitFor(1001));
  const std::vector<int> values = journal.values();
  for (int i = 0; i <= 1000; ++i) ASSERT_EQ(i, values[i]);
}

TEST(SequencedTaskRunnerTest, DelayedTasksRunByDueTimeNotBefore) {
  auto runner = std::make_shared<SequencedTaskRunner>();
  Journal journal;
  std::vector<milliseconds> ran_after(4);
  const auto start = Clock::now();
  for (int delay : {300, 100, 200}) {
    runner->PostDelayedTask(
        [&, delay] {
          ran_after[delay / 100] = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
          journal.Add(delay);
        },
        delay);
  }
  ASSERT_TRUE(journal.WaitFor(3));
  EXPECT_EQ((std::vector<int>{100, 200, 300}), journal.values());
  for (int k = 1; k <= 3; ++k) EXPECT_GE(ran_after[k].count(), k * 100);
}

TEST(SequencedTaskRunnerTest, ImmediatePostOvertakesLongDelay) {
  auto runner = std::make_shared<SequencedTaskRunner>();
  Journal journal;
  runner->PostDelayedTask([&journal] { journal.Add(2); }, 300);
  runner->PostDelayedTask([&journal] { journal.Add(9); }, 10 * 60 * 1000);
  // A delay that would wrap into the past must not run at once.
  runner->PostDelayedTask([&journal] { journal.Add(8); }, UINT64_MAX);
  const auto start = Clock::now();
  runner->PostTask([&journal] { journal.Add(1); });
  ASSERT_TRUE(journal.WaitFor(1));
  EXPECT_LT(Clock::now() - start, milliseconds(250));
  ASSERT_TRUE(journal.WaitFor(2));
  EXPECT_GE(Clock::now() - start, milliseconds(290));
  EXPECT_EQ((std::vector<int>{1, 2}), journal.values());
  runner->StopAndJoin();
  EXPECT_EQ((std::vector<int>{1, 2}), journal.values());
}

TEST(SequencedTaskRunnerTest, StopWhileWaitingEndsWorkerAtOnce) {
  auto runner = std::make_shared<SequencedTaskRunner>();
  std::atomic<bool> ran{false};
  runner->PostDelayedTask([&ran] { ran = true; }, 500);
  std::this_thread::sleep_for(milliseconds(20));
  const auto start = Clock::now();
  runner->StopAndJoin();
  EXPECT_LT(Clock::now() - start, milliseconds(100));
  EXPECT_FALSE(runner->IsRunning());
  std::this_thread::sleep_for(milliseconds(600));
  EXPECT_FALSE(ran);
}

TEST(SequencedTaskRunnerTest, StopDuringTaskLetsItFinishAndDropsTheRest) {
  auto runner = std::make_shared<SequencedTaskRunner>();
  std::promise<void> started;
  std::atomic<bool> finished{false};
  std::atomic<bool> later_ran{false};
  runner->PostTask([&] {
    started.set_value();
    std::this_thread::sleep_for(milliseconds(200));
    finished = true;
  });
  runner->PostTask([&later_ran] { later_ran = true; });
  started.get_future().wait();
  runner->Stop();
  EXPECT_FALSE(runner->IsRunning());
  runner->StopAndJoin();
  EXPECT_TRUE(finished);
  EXPECT_FALSE(later_ran);

  // Posting after Stop queues a task that never runs and is destroyed with the runner.
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> weak = token;
  runner->PostTask([token] {});
  token.reset();
  EXPECT_FALSE(weak.expired());
  runner.reset();
  EXPECT_TRUE(weak.expired());
}

TEST(SequencedTaskRunnerTest, EmptyTaskIsSkipped) {
  auto runner = std::make_shared<SequencedTaskRunner>();
  Journal journal;
  runner->PostTask(SequencedTaskRunner::Task());
  runner->PostTask([&journal] { journal.Add(1); });
  EXPECT_TRUE(journal.WaitFor(1));
}

TEST(SequencedTaskRunnerTest, TaskMayPostToItsOwnRunner) {
  auto runner = std::make_shared<SequencedTaskRunner>();
  Journal journal;
  runner->PostTask([&journal, runner] {
    journal.Add(1);
    runner->PostTask([&journal] { journal.Add(2); });
  });
  EXPECT_TRUE(journal.WaitFor(2));
}

// The last reference dropped by a task on the runner's own thread must not join itself.
TEST(SequencedTaskRunnerTest, LastReferenceDroppedOnOwnThread) {
  for (int i = 0; i < 50; ++i) {
    auto runner = std::make_shared<SequencedTaskRunner>();
    std::promise<void> go;
    std::shared_future<void> gate = go.get_future().share();
    std::promise<void> released;
    auto holder = std::make_shared<std::shared_ptr<SequencedTaskRunner>>(runner);
    runner->PostTask([gate] { gate.wait(); });
    runner->PostDelayedTask([] {}, 60000);  // queued, dropped with the runner
    runner->PostTask([holder, &released] {
      holder->reset();
      released.set_value();
    });
    runner.reset();
    holder.reset();
    go.set_value();
    ASSERT_EQ(std::future_status::ready,
              released.get_future().wait_for(std::chrono::seconds(10)));
  }
  // Let the workers that were left to end by themselves finish.
  std::this_thread::sleep_for(milliseconds(100));
}

TEST(SequencedTaskRunnerTest, LastReferenceHeldByTaskItself) {
  std::promise<void> go;
  std::shared_future<void> gate = go.get_future().share();
  std::promise<void> done;
  {
    auto runner = std::make_shared<SequencedTaskRunner>();
    runner->PostTask([runner, gate, &done] {
      gate.wait();
      done.set_value();
    });
  }
  // The task's copy of the pointer is the last one; it is released on the worker.
  go.set_value();
  EXPECT_EQ(std::future_status::ready, done.get_future().wait_for(std::chrono::seconds(10)));
  std::this_thread::sleep_for(milliseconds(100));
}

}  // namespace
}  // namespace veltrin_base
