#include "monitor_sdk/base/timer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "monitor_sdk/base/process_state.h"
#include "monitor_sdk/base/veltrin_log.h"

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

// Thread start-up under Wine can take tens of milliseconds, so waits poll for a state.
bool WaitUntil(const std::function<bool()>& done) {
  const auto deadline = Clock::now() + milliseconds(10000);
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(1));
  }
  return true;
}

TEST(TimerTest, FixedIntervalRunsAtStartThenRepeatsUntilStop) {
  std::atomic<int> runs{0};
  Timer timer([&runs] { ++runs; }, 50, true);
  const auto start = Clock::now();
  timer.Start();
  timer.Start();  // already running: no second thread
  ASSERT_TRUE(WaitUntil([&runs] { return runs.load() >= 3; }));
  std::this_thread::sleep_for(milliseconds(100));
  timer.Stop();
  const int after_stop = runs.load();
  // One thread runs at start and then at most once per full interval; a second thread
  // would double that.
  const auto elapsed = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
  EXPECT_LE(after_stop, 1 + elapsed.count() / 50);
  std::this_thread::sleep_for(milliseconds(150));
  EXPECT_EQ(after_stop, runs.load());

  timer.Start();  // a stopped timer starts again
  EXPECT_TRUE(WaitUntil([&] { return runs.load() > after_stop; }));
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
