#include "monitor_sdk/base/timer.h"

#include <gtest/gtest.h>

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
  timer.Start();
  timer.Start();  // already running: no second thread
  ASSERT_TRUE(WaitUntil([&runs] { return runs.load() >= 1; }));
  std::this_thread::sleep_for(milliseconds(260));
  timer.Stop();
  const int after_stop = runs.load();
  EXPECT_GE(after_stop, 3);
  EXPECT_LE(after_stop, 8);  // one thread, not two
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
  for (int i = 0; i < 300; ++i) {
    timer.Start();
    ASSERT_TRUE(WaitUntil([&] { return asked.load() > i; }));
    if (i % 3 == 1) std::this_thread::yield();
    if (i % 3 == 2) std::this_thread::sleep_for(milliseconds(1));
    const auto start = Clock::now();
    timer.Stop();
    ASSERT_LT(Clock::now() - start, milliseconds(100)) << "round " << i;
  }
  EXPECT_EQ(0, runs.load());
}

TEST(TimerTest, ComputedIntervalIsAskedBeforeEveryWait) {
  std::atomic<int> runs{0};
  std::atomic<int> asked{0};
  Timer timer([&runs] { ++runs; },
              [&asked]() -> int64_t { return ++asked < 3 ? 10 : 3600 * 1000; }, false);
  timer.Start();
  const auto deadline = Clock::now() + milliseconds(5000);
  while (runs.load() < 2 && Clock::now() < deadline) std::this_thread::sleep_for(milliseconds(5));
  std::this_thread::sleep_for(milliseconds(50));
  timer.Stop();
  EXPECT_EQ(2, runs.load());
  EXPECT_EQ(3, asked.load());
}

TEST(TimerTest, NonPositiveIntervalEndsThreadWithoutRunning) {
  SetTrskOpen(true);
  SetTrskLineWriter(&Collect);
  std::atomic<int> runs{0};
  Timer timer([&runs] { ++runs; }, []() -> int64_t { return 0; }, false);
  timer.Start();
  std::this_thread::sleep_for(milliseconds(100));
  timer.Start();  // still marked running: does nothing until Stop
  timer.Stop();
  Timer fixed_zero([&runs] { ++runs; }, 0, false);
  fixed_zero.Start();
  std::this_thread::sleep_for(milliseconds(100));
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
