#pragma once

#include <json/json.h>

#include <cstdint>
#include <optional>
#include <string>

namespace veltrin {

// A JSON value of the record machinery. Moved rather than copied; a value moved into a
// dictionary or a list becomes type none. Reads check types first: jsoncpp throws on a
// wrong-typed access, and server and file JSON may have any shape.
class JSONValue {
 public:
  enum Type : uint8_t {
    kNone = 0,
    kBoolean = 1,
    kString = 2,
    kDictionary = 3,
    kList = 4,
  };

  // kDictionary and kList give an empty object or array; other types give none.
  explicit JSONValue(Type type);
  explicit JSONValue(bool value);
  explicit JSONValue(const std::string& value);
  explicit JSONValue(const char* value) : JSONValue(std::string(value ? value : "")) {}
  // Objects become dictionaries, arrays lists, anything else none.
  explicit JSONValue(const Json::Value& tree);
  JSONValue(JSONValue&& other) noexcept;
  JSONValue& operator=(JSONValue&& other) noexcept;
  JSONValue(const JSONValue&) = delete;
  JSONValue& operator=(const JSONValue&) = delete;

  Type type() const { return type_; }
  bool is_dictionary() const { return type_ == kDictionary; }
  bool is_list() const { return type_ == kList; }
  const Json::Value& tree() const { return tree_; }

  void SetStringMember(const std::string& key, const std::string& value);
  void SetBoolMember(const std::string& key, bool value);
  void SetMember(const std::string& key, JSONValue&& value);
  void Append(JSONValue&& value);

  std::optional<std::string> GetStringMember(const std::string& key) const;
  std::optional<bool> GetBoolMember(const std::string& key) const;
  std::optional<JSONValue> FindKey(const std::string& key) const;
  std::optional<bool> GetBool() const;

 private:
  void _Reset();
  // The value as a jsoncpp value, or null for none.
  Json::Value _AsTree() const;
  const Json::Value* _Member(const std::string& key) const;

  Type type_ = kNone;
  bool boolean_ = false;
  std::string string_;
  Json::Value tree_;
};

// Nothing when the text does not parse; a root that is neither object nor array gives a
// none value.
std::optional<JSONValue> ParseJson(const std::string& text);
// The same without comments or text after the root: for texts passed on to other readers.
std::optional<JSONValue> ParseStrictJson(const std::string& text);

// The compact form: no line breaks or blanks, members in ascending name order.
class JSONWriter {
 public:
  // Dictionaries only; out is replaced only on success.
  static bool Write(const JSONValue& value, std::string* out);
};

}  // namespace veltrin
