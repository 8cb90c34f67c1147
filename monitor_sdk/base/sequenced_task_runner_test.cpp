#include "monitor_sdk/base/sequenced_task_runner.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

#include "monitor_sdk/base/scoped_handle.h"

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
  Journal journal;
  auto runner = std::make_shared<SequencedTaskRunner>();
  for (int i = 0; i < 1000; ++i) runner->PostTask([&journal, i] { journal.Add(i); });
  runner->PostDelayedTask([&journal] { journal.Add(1000); }, 0);
  ASSERT_TRUE(journal.WaitFor(1001));
  const std::vector<int> values = journal.values();
  for (int i = 0; i <= 1000; ++i) ASSERT_EQ(i, values[i]);
}

TEST(SequencedTaskRunnerTest, DelayedTasksRunByDueTimeNotBefore) {
  Journal journal;
  std::vector<milliseconds> ran_after(4);
  auto runner = std::make_shared<SequencedTaskRunner>();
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
  Journal journal;
  auto runner = std::make_shared<SequencedTaskRunner>();
  // Read before the delayed post, so that its due time can only lie later.
  const auto start = Clock::now();
  runner->PostDelayedTask([&journal] { journal.Add(2); }, 1000);
  runner->PostDelayedTask([&journal] { journal.Add(9); }, 10 * 60 * 1000);
  // A delay that would wrap into the past must not run at once.
  runner->PostDelayedTask([&journal] { journal.Add(8); }, UINT64_MAX);
  runner->PostTask([&journal] { journal.Add(1); });
  ASSERT_TRUE(journal.WaitFor(1));
  EXPECT_LT(Clock::now() - start, milliseconds(900));
  ASSERT_TRUE(journal.WaitFor(2));
  EXPECT_GE(Clock::now() - start, milliseconds(1000));
  EXPECT_EQ((std::vector<int>{1, 2}), journal.values());
  runner->StopAndJoin();
  EXPECT_EQ((std::vector<int>{1, 2}), journal.values());
}

TEST(SequencedTaskRunnerTest, StopWhileWaitingEndsWorkerAtOnce) {
  auto runner = std::make_shared<SequencedTaskRunner>();
  std::atomic<bool> ran{false};
  runner->PostDelayedTask([&ran] { ran = true; }, 60 * 1000);
  // Once this has run, the worker waits for the delayed task's due time.
  Journal journal;
  runner->PostTask([&journal] { journal.Add(1); });
  ASSERT_TRUE(journal.WaitFor(1));
  const auto start = Clock::now();
  runner->StopAndJoin();
  // Far below the delay; wide enough for a loaded machine's wake-up and thread exit.
  EXPECT_LT(Clock::now() - start, milliseconds(5000));
  EXPECT_FALSE(runner->IsRunning());
  EXPECT_FALSE(ran);
}

TEST(SequencedTaskRunnerTest, StopDuringTaskLetsItFinishAndDropsTheRest) {
  auto runner = std::make_shared<SequencedTaskRunner>();
  std::promise<void> started;
  std::promise<void> go;
  std::shared_future<void> gate = go.get_future().share();
  std::atomic<bool> finished{false};
  std::atomic<bool> later_ran{false};
  runner->PostTask([&, gate] {
    started.set_value();
    gate.wait();
    finished = true;
  });
  runner->PostTask([&later_ran] { later_ran = true; });
  started.get_future().wait();
  runner->Stop();
  EXPECT_FALSE(runner->IsRunning());
  go.set_value();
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
  Journal journal;
  auto runner = std::make_shared<SequencedTaskRunner>();
  runner->PostTask(SequencedTaskRunner::Task());
  runner->PostTask([&journal] { journal.Add(1); });
  EXPECT_TRUE(journal.WaitFor(1));
}

TEST(SequencedTaskRunnerTest, TaskMayPostToItsOwnRunner) {
  Journal journal;
  auto runner = std::make_shared<SequencedTaskRunner>();
  runner->PostTask([&journal, runner] {
    journal.Add(1);
    runner->PostTask([&journal] { journal.Add(2); });
  });
  EXPECT_TRUE(journal.WaitFor(2));
}

// The worker a task runs on, kept open so that a test can see it end.
ScopedKernelHandle CurrentThread() {
  return ScopedKernelHandle(::OpenThread(SYNCHRONIZE, FALSE, ::GetCurrentThreadId()));
}

// The last reference dropped by a task on the runner's own thread must not join itself.
TEST(SequencedTaskRunnerTest, LastReferenceDroppedOnOwnThread) {
  std::vector<ScopedKernelHandle> workers(50);
  for (size_t i = 0; i < workers.size(); ++i) {
    auto runner = std::make_shared<SequencedTaskRunner>();
    std::promise<void> go;
    std::shared_future<void> gate = go.get_future().share();
    // Shared with the task: the worker may still be inside set_value when this loop
    // round ends.
    auto released = std::make_shared<std::promise<void>>();
    std::future<void> released_future = released->get_future();
    auto holder = std::make_shared<std::shared_ptr<SequencedTaskRunner>>(runner);
    runner->PostTask([gate] { gate.wait(); });
    runner->PostDelayedTask([] {}, 60000);  // queued, dropped with the runner
    runner->PostTask([holder, released, worker = &workers[i]] {
      *worker = CurrentThread();
      holder->reset();
      released->set_value();
    });
    runner.reset();
    holder.reset();
    go.set_value();
    ASSERT_EQ(std::future_status::ready, released_future.wait_for(std::chrono::seconds(10)));
  }
  // The workers left to end by themselves do end.
  for (const ScopedKernelHandle& worker : workers) {
    ASSERT_TRUE(worker.is_valid());
    EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(worker.get(), 10000));
  }
}

TEST(SequencedTaskRunnerTest, LastReferenceHeldByTaskItself) {
  std::promise<void> go;
  std::shared_future<void> gate = go.get_future().share();
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> done_future = done->get_future();
  ScopedKernelHandle worker;
  {
    auto runner = std::make_shared<SequencedTaskRunner>();
    runner->PostTask([runner, gate, done, &worker] {
      worker = CurrentThread();
      gate.wait();
      done->set_value();
    });
  }
  // The task's copy of the pointer is the last one; it is released on the worker.
  go.set_value();
  EXPECT_EQ(std::future_status::ready, done_future.wait_for(std::chrono::seconds(10)));
  ASSERT_TRUE(worker.is_valid());
  EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(worker.get(), 10000));
}

}  // namespace
}  // namespace veltrin_base
