#pragma once

#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace veltrin {

// A record body in the styled form of StyledJson (UTF-8), written member by member
// straight into one text. A JSON tree and its stream writer cost several heap blocks per
// member, the heap is slow and shared with the application's threads, and the record core
// writes one body for every event of a burst.
// Members come out in ascending name order, as a JSON object holds them. Names are
// literals, each given once.
class StyledBodyWriter {
 public:
  StyledBodyWriter() = default;
  StyledBodyWriter(const StyledBodyWriter&) = delete;
  StyledBodyWriter& operator=(const StyledBodyWriter&) = delete;

  void AddString(const char* name, const std::string& value);
  void AddInt(const char* name, int64_t value);
  // An object, each member written as the text to_text gives for it.
  void AddTexts(const char* name, const Json::Value& object,
                std::string (*to_text)(const Json::Value&));
  // Any value, through StyledJson, one level in.
  void AddValue(const char* name, const Json::Value& value);
  std::string Finish();

 private:
  struct Member {
    const char* name = nullptr;
    std::string written;
  };
  static constexpr size_t kMaxMembers = 16;

  Member* _Next(const char* name);

  Member members_[kMaxMembers];
  size_t count_ = 0;
};

}  // namespace veltrin
