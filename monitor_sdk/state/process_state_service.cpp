/*
 * Writes the process's launch, exit and daily active records through an injected record service,
 * and drives the active check with a timer whose delay it computes itself. ReportLaunch saves a
 * launch record and starts the timer once; the timer then calls ReportActive and asks
 * NextDetectionDelay for each wait. The first wait runs to five minutes past the next local
 * midnight, and later waits count a day on the steady clock. ReportActive stores current_tick_,
 * which NextDetectionDelay compares with last_active_tick_. ReportExit or the destructor stops the
 * timer and saves the exit record.
 */
#include "monitor_sdk/state/process_state_service.h"

#include <chrono>
#include <string>

#include "monitor_sdk/base/veltrin_log.h"
#include "monitor_sdk/records/record_bodies.h"
#include "monitor_sdk/records/record_service.h"

namespace veltrin {

using veltrin_base::kVltDebug;
using veltrin_base::kVltError;
using veltrin_base::kVltInfo;
using veltrin_base::VeltrinLog;

namespace {

constexpr char kTag[] = "vlt_prostate";
constexpr int64_t kDayMs = 86400000;
// Five minutes past midnight, so a check at 23:00 waits 60 + 5 = 65 minutes.
constexpr int64_t kAfterMidnightMs = 300000;

}  // namespace

ProcessStateService::ProcessStateService(std::shared_ptr<VeltrinEnv> env, ProcessStateClock clock)
    : env_(std::move(env)), clock_(std::move(clock)) {}

ProcessStateService::~ProcessStateService() {
  VeltrinLog(kVltInfo, "veltrin", "~ProcessStateService start");
  // A launched process that never reported its exit still gets its exit record.
  if (state_.load() == kLaunched) {
    if (timer_) timer_->Stop();
    state_.store(kExited);
    _Save(kExit);
  }
  VeltrinLog(kVltInfo, "veltrin", "~ProcessStateService end");
  timer_.reset();
  records_.reset();
}

void ProcessStateService::Inject(std::shared_ptr<RecordService> records) {
  records_ = std::move(records);
}

void ProcessStateService::_Save(Kind kind) {
  // Without an injected service every report is dropped, though the callers still change state_.
  if (!records_) return;
  const std::string body = ConvertProcessStateLogToBody(*env_, kind);
  switch (kind) {
    case kLaunch: records_->RecordRealtime(body); break;
    case kActive: records_->Record(0, body); break;
    case kExit: records_->RecordOnExit(body); break;
  }
}

void ProcessStateService::ReportLaunch() {
  VeltrinLog(kVltInfo, kTag, "Reports launch log.");
  _Save(kLaunch);
  state_.store(kLaunched);
  // A second launch saves another record but keeps the running timer.
  if (!timer_) {
    VeltrinLog(kVltInfo, kTag, "Begins to detect cross day behavior.");
    timer_ = std::make_unique<veltrin_base::Timer>([this] { ReportActive(); },
                                                   [this] { return NextDetectionDelay(); }, false);
    timer_->Start();
  }
}

void ProcessStateService::ReportExit() {
  VeltrinLog(kVltInfo, kTag, "Reports exit log.");
  if (timer_) timer_->Stop();
  state_.store(kExited);
  _Save(kExit);
}

int64_t ProcessStateService::NextDetectionDelay() {
  const WallClock::time_point now = clock_.wall_now();
  const WallClock::time_point midnight = NextLocalMidnight(now);
  int64_t result = 0;
  if (first_interval_) {
    VeltrinLog(kVltDebug, kTag, "It is first time to calculate detection interval.");
    result = std::chrono::duration_cast<std::chrono::milliseconds>(midnight - now).count() +
             kAfterMidnightMs;
    first_interval_ = false;
  } else {
    const int64_t tick = current_tick_;
    const int64_t last = last_active_tick_;
    // When a day or more has passed since last_active_tick_, the mark moves to now and the next
    // wait is a full day. Otherwise the wait is what remains of that day. For example, tick
    // 172799999 and last 86400000 give 86400000 - 172799999 + 86400000 = 1.
    if (tick - last > kDayMs - 1) {
      last_active_tick_ = clock_.steady_ms();
      VeltrinLog(kVltDebug, kTag, "Excepted behavior. Progame continues to detect state.");
      result = kDayMs;
    } else {
      result = last - tick + kDayMs;
      VeltrinLog(kVltDebug, kTag,
                 "Unexcepted behavior. Progame can record active after %lld ms. current tick: "
                 "%lld, last tick: %lld.",
                 static_cast<long long>(result), static_cast<long long>(tick),
                 static_cast<long long>(last));
    }
  }
  const std::string line = "Cross day detection: current ts: " + FormatLocalTime(now) +
                           ", next midnight ts: " + FormatLocalTime(midnight) +
                           ", diff_ms:" + std::to_string(result);
  VeltrinLog(kVltDebug, kTag, "%s", line.c_str());
  if (result == 0) {
    VeltrinLog(kVltDebug, kTag, "Invalid duration, change value to 24 hours.");
    result = kDayMs;
  }
  return result;
}

void ProcessStateService::ReportActive() {
  const int64_t tick = clock_.steady_ms();
  current_tick_ = tick;
  // last_active_tick_ is moved only by NextDetectionDelay; while the mark is zero, the active
  // record goes through.
  if (last_active_tick_ != 0 && tick - last_active_tick_ < kDayMs) {
    VeltrinLog(kVltError, kTag,
               "Not yet 24 hours so can't record active log. current tick: %lld, last tick: %lld.",
               static_cast<long long>(tick), static_cast<long long>(last_active_tick_));
    return;
  }
  VeltrinLog(kVltInfo, kTag, "Reports active log.");
  _Save(kActive);
}

}  // namespace veltrin
