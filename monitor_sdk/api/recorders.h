#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace veltrin {

class Veltrin;

// An application's stream of records of one type, bound to the instance it was created
// with. One recorder is used by one thread at a time.
class EventRecorder {
 public:
  // instance may be null: commits then record nothing. A one-shot recorder deletes itself
  // after its commit.
  EventRecorder(std::shared_ptr<Veltrin> instance, int32_t record_type,
                const std::string& service_name, bool one_shot);
  ~EventRecorder();
  EventRecorder(const EventRecorder&) = delete;
  EventRecorder& operator=(const EventRecorder&) = delete;

  EventRecorder* SetCategory(const char* text);
  EventRecorder* SetMetrics(const char* text);
  EventRecorder* SetExtra(const char* text);
  void Commit();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  bool one_shot_;
};

class LogRecorder {
 public:
  LogRecorder(std::shared_ptr<Veltrin> instance, int32_t record_type, int32_t level,
              bool one_shot);
  ~LogRecorder();
  LogRecorder(const LogRecorder&) = delete;
  LogRecorder& operator=(const LogRecorder&) = delete;

  LogRecorder* SetCategory(const char* text);
  LogRecorder* SetContent(const char* text);
  void Commit();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  bool one_shot_;
};

class UserDefinedRecorder {
 public:
  UserDefinedRecorder(std::shared_ptr<Veltrin> instance, int32_t record_type,
                      const std::string& type_name);
  ~UserDefinedRecorder();
  UserDefinedRecorder(const UserDefinedRecorder&) = delete;
  UserDefinedRecorder& operator=(const UserDefinedRecorder&) = delete;

  // Null keeps the earlier content.
  UserDefinedRecorder* SetContent(const char* text);
  void Commit();

  // One of the eight record kinds the service knows.
  static bool IsValidTypeName(const char* type_name);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace veltrin
