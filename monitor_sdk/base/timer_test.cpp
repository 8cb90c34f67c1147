#include "monitor_sdk/base/timer.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "monitor_sdk/base/process_state.h"
#include "monitor_sdk/base/scoped_handle.h"
#include "monitor_sdk/base/veltrin_log.h"
#include "monitor_sdk/testing/test_support.h"

namespace veltrin_base {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::vector<std::string> g_lines;
std::mutex g_lines_mutex;
void Collect(int level, const char*, const std::string& text) {
  std::lock_guard<std::mutex> lock(g_lines_mutex);
  g_lines.push_back(std::to_string(level) + " " + text);
}

using veltrin::WaitUntil;

TEST(TimerTest, FixedIntervalRunsAtStartThenRepeatsUntilStop) {
  std::mutex mutex;
  int runs = 0;
  std::vector<DWORD> thread_ids;
  ScopedKernelHandle first_thread;  // kept open: its end can be seen, and its id is not reused
  const auto count = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    return runs;
  };
  Timer timer(
      [&] {
        std::lock_guard<std::mutex> lock(mutex);
        ++runs;
        const DWORD id = ::GetCurrentThreadId();
        if (std::find(thread_ids.begin(), thread_ids.end(), id) != thread_ids.end()) return;
        thread_ids.push_back(id);
        if (!first_thread.is_valid()) first_thread.reset(::OpenThread(SYNCHRONIZE, FALSE, id));
      },
      50, true);
  const auto start = Clock::now();
  timer.Start();
  timer.Start();  // already running: no second thread
  ASSERT_TRUE(WaitUntil([&] { return count() >= 3; }));
  timer.Stop();
  const int after_stop = count();
  // At start and then at most once per full interval.
  const auto elapsed = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
  EXPECT_LE(after_stop, 1 + elapsed.count() / 50);
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(1u, thread_ids.size());
  }
  // The one thread that ran it has ended when Stop returns: no run can follow.
  ASSERT_TRUE(first_thread.is_valid());
  EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(first_thread.get(), 0));
  EXPECT_EQ(after_stop, count());

  timer.Start();  // a stopped timer starts again
  EXPECT_TRUE(WaitUntil([&] { return count() > after_stop; }));
  timer.Stop();
}

// The interval source runs between the thread's check of its flag and its wait, and
// lingers there for a few milliseconds: a Stop issued as soon as it has been asked lands
// in that window in most rounds, and during the wait in the others.
TEST(TimerTest, StopDuringWaitReturnsPromptly) {
  std::atomic<int> runs{0};
  std::atomic<int> asked{0};
  Timer timer([&runs] { ++runs; },
              [&asked]() -> int64_t {
                ++asked;
                std::this_thread::sleep_for(milliseconds(asked.load() % 4));
                return 60 * 60 * 1000;
              },
              false);
  std::vector<Clock::duration> stop_times;
  for (int i = 0; i < 300; ++i) {
    timer.Start();
    ASSERT_TRUE(WaitUntil([&] { return asked.load() > i; }));
    if (i % 3 == 1) std::this_thread::yield();
    if (i % 3 == 2) std::this_thread::sleep_for(milliseconds(1));
    const auto start = Clock::now();
    timer.Stop();
    stop_times.push_back(Clock::now() - start);
    // A missed wake-up would hold Stop for the hour-long interval.
    ASSERT_LT(stop_times.back(), milliseconds(5000)) << "round " << i;
  }
  EXPECT_EQ(0, runs.load());
  // Stop is prompt, not merely bounded; the median keeps one slow thread teardown on a
  // loaded machine from failing the run.
  std::sort(stop_times.begin(), stop_times.end());
  EXPECT_LT(stop_times[stop_times.size() / 2], milliseconds(100));
}

TEST(TimerTest, ComputedIntervalIsAskedBeforeEveryWait) {
  std::atomic<int> runs{0};
  std::atomic<int> asked{0};
  Timer timer([&runs] { ++runs; },
              [&asked]() -> int64_t { return ++asked < 3 ? 10 : 3600 * 1000; }, false);
  timer.Start();
  ASSERT_TRUE(WaitUntil([&asked] { return asked.load() >= 3; }));
  // Bounds the check that the hour asked for last is waited out: five of the earlier
  // intervals pass without a third run.
  std::this_thread::sleep_for(milliseconds(50));
  timer.Stop();
  EXPECT_EQ(2, runs.load());
  EXPECT_EQ(3, asked.load());
}

TEST(TimerTest, NonPositiveIntervalEndsThreadWithoutRunning) {
  SetTrskOpen(true);
  SetTrskLineWriter(&Collect);
  std::atomic<int> runs{0};
  auto lines_logged = [](size_t count) {
    return WaitUntil([count] {
      std::lock_guard<std::mutex> lock(g_lines_mutex);
      return g_lines.size() >= count;
    });
  };
  Timer timer([&runs] { ++runs; }, []() -> int64_t { return 0; }, false);
  timer.Start();
  ASSERT_TRUE(lines_logged(2));
  timer.Start();  // still marked running: does nothing until Stop
  timer.Stop();
  Timer fixed_zero([&runs] { ++runs; }, 0, false);
  fixed_zero.Start();
  ASSERT_TRUE(lines_logged(4));
  fixed_zero.Stop();
  SetTrskLineWriter(nullptr);
  SetTrskOpen(false);
  EXPECT_EQ(0, runs.load());
  std::lock_guard<std::mutex> lock(g_lines_mutex);
  EXPECT_EQ((std::vector<std::string>{
                "0 This timer interval is 0 ms which calculated by external.",
                "4 Timer wait time <= 0, which is illegal.",
                "0 This timer interval is fixed 0 ms.",
                "4 Timer wait time <= 0, which is illegal.",
            }),
            g_lines);
}

}  // namespace
}  // namespace veltrin_base
