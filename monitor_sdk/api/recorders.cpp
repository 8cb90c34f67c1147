/*
 * Collects the fields of one event, log or custom record through chained setters and, on Commit,
 * passes them to the bound Veltrin instance's RecordEvent, RecordLog or RecordCustom. Each
 * recorder keeps its fields behind a pimpl that holds a shared_ptr to that instance, so the
 * instance stays alive while any recorder bound to it does. A null instance makes Commit record
 * nothing. Event and log recorders made one-shot delete themselves at the end of Commit.
 */
#include "monitor_sdk/api/recorders.h"

#include <cstring>

#include "monitor_sdk/api/veltrin.h"

namespace veltrin {

namespace {

// Null becomes an empty string, so SetCategory(nullptr) on an event or log recorder clears a value
// set earlier.
std::string Text(const char* text) { return text ? std::string(text) : std::string(); }

}  // namespace

struct EventRecorder::Impl {
  std::shared_ptr<Veltrin> instance;
  int32_t record_type;
  std::string service_name;
  std::string category;
  std::string metrics;
  std::string extra;
};

// The aggregate initializer follows Impl's field order; the three text fields start empty until a
// setter fills them.
EventRecorder::EventRecorder(std::shared_ptr<Veltrin> instance, int32_t record_type,
                             const std::string& service_name, bool one_shot)
    : impl_(new Impl{std::move(instance), record_type, service_name, {}, {}, {}}),
      one_shot_(one_shot) {}

EventRecorder::~EventRecorder() = default;

EventRecorder* EventRecorder::SetCategory(const char* text) {
  impl_->category = Text(text);
  return this;
}

EventRecorder* EventRecorder::SetMetrics(const char* text) {
  impl_->metrics = Text(text);
  return this;
}

EventRecorder* EventRecorder::SetExtra(const char* text) {
  impl_->extra = Text(text);
  return this;
}

// Nothing here clears the fields, so a second Commit of a recorder that is not one-shot sends the
// same values again.
void EventRecorder::Commit() {
  if (impl_->instance) {
    impl_->instance->RecordEvent(impl_->record_type, impl_->service_name, impl_->metrics,
                                 impl_->category, impl_->extra);
  }
  // Must stay the last statement: after delete this, neither impl_ nor the caller's pointer may be
  // used.
  if (one_shot_) delete this;
}

struct LogRecorder::Impl {
  std::shared_ptr<Veltrin> instance;
  int32_t record_type;
  int32_t level;
  std::string category;
  std::string content;
};

LogRecorder::LogRecorder(std::shared_ptr<Veltrin> instance, int32_t record_type, int32_t level,
                         bool one_shot)
    : impl_(new Impl{std::move(instance), record_type, level, {}, {}}), one_shot_(one_shot) {}

LogRecorder::~LogRecorder() = default;

LogRecorder* LogRecorder::SetCategory(const char* text) {
  impl_->category = Text(text);
  return this;
}

LogRecorder* LogRecorder::SetContent(const char* text) {
  impl_->content = Text(text);
  return this;
}

void LogRecorder::Commit() {
  if (impl_->instance) {
    impl_->instance->RecordLog(impl_->record_type, impl_->level, impl_->content,
                               impl_->category);
  }
  if (one_shot_) delete this;
}

struct UserDefinedRecorder::Impl {
  std::shared_ptr<Veltrin> instance;
  int32_t record_type;
  std::string type_name;
  std::string content;
};

UserDefinedRecorder::UserDefinedRecorder(std::shared_ptr<Veltrin> instance, int32_t record_type,
                                         const std::string& type_name)
    : impl_(new Impl{std::move(instance), record_type, type_name, {}}) {}

UserDefinedRecorder::~UserDefinedRecorder() = default;

UserDefinedRecorder* UserDefinedRecorder::SetContent(const char* text) {
  if (text) impl_->content = text;
  return this;
}

// Never deletes itself, unlike the one-shot recorders; whether the content is JSON is decided only
// inside RecordCustom.
void UserDefinedRecorder::Commit() {
  if (impl_->instance) {
    impl_->instance->RecordCustom(impl_->record_type, impl_->type_name, impl_->content);
  }
}

// An exact, case-sensitive strcmp match against the list: "flexible" passes, while "Flexible" and
// null do not.
bool UserDefinedRecorder::IsValidTypeName(const char* type_name) {
  static const char* const kNames[] = {"launch", "active",  "exit",     "flexible",
                                       "log",    "api_all", "pc_crash", "pc_jank"};
  if (!type_name) return false;
  for (const char* name : kNames) {
    if (std::strcmp(name, type_name) == 0) return true;
  }
  return false;
}

}  // namespace veltrin
