/*
 * Holds a JSON value as a bool, a string, or a jsoncpp object or array in tree_, with type_ saying
 * which field counts. Setters and Append convert the incoming value through _AsTree, then empty
 * it, so the value passes into the container. Getters reach members only through _Member, which
 * refuses anything but a dictionary, and then check the member's type before reading. ParseJson
 * and ParseStrictJson wrap ParseJsonText's root, and JSONWriter serialises dictionaries.
 */
#include "monitor_sdk/util/json_value.h"

#include <exception>
#include <memory>
#include <utility>

#include "monitor_sdk/base/log_message.h"
#include "monitor_sdk/util/json_reads.h"

namespace veltrin {

using veltrin_base::kLogInfo;

JSONValue::JSONValue(Type type) {
  if (type == kDictionary) {
    type_ = kDictionary;
    tree_ = Json::Value(Json::objectValue);
  } else if (type == kList) {
    type_ = kList;
    tree_ = Json::Value(Json::arrayValue);
  }
}

JSONValue::JSONValue(bool value) : type_(kBoolean), boolean_(value) {}

JSONValue::JSONValue(const std::string& value) : type_(kString), string_(value) {}

// Only containers are kept: a parsed root that is a string, bool, number or null gives kNone, not
// kString or kBoolean.
JSONValue::JSONValue(const Json::Value& tree) {
  if (tree.isObject()) {
    type_ = kDictionary;
    tree_ = tree;
  } else if (tree.isArray()) {
    type_ = kList;
    tree_ = tree;
  }
}

// The source is reset after its fields are taken, so a moved-from value reads as kNone with an
// empty string and a null tree.
JSONValue::JSONValue(JSONValue&& other) noexcept
    : type_(other.type_),
      boolean_(other.boolean_),
      string_(std::move(other.string_)),
      tree_(std::move(other.tree_)) {
  other._Reset();
}

JSONValue& JSONValue::operator=(JSONValue&& other) noexcept {
  if (this != &other) {
    type_ = other.type_;
    boolean_ = other.boolean_;
    string_ = std::move(other.string_);
    tree_ = std::move(other.tree_);
    other._Reset();
  }
  return *this;
}

void JSONValue::_Reset() {
  type_ = kNone;
  boolean_ = false;
  string_.clear();
  tree_ = Json::Value();
}

// Bool and string values are built fresh; containers come back as a copy of tree_, which _Reset
// then clears in the source.
Json::Value JSONValue::_AsTree() const {
  switch (type_) {
    case kBoolean:
      return Json::Value(boolean_);
    case kString:
      return Json::Value(string_);
    case kDictionary:
    case kList:
      return tree_;
    default:
      return Json::Value();
  }
}

// The pointer points into tree_ and stays valid only until tree_ is changed.
const Json::Value* JSONValue::_Member(const std::string& key) const {
  if (type_ != kDictionary || !tree_.isObject()) return nullptr;
  return tree_.find(key.data(), key.data() + key.size());
}

void JSONValue::SetStringMember(const std::string& key, const std::string& value) {
  if (type_ != kDictionary) return;
  tree_[key] = value;
}

void JSONValue::SetBoolMember(const std::string& key, bool value) {
  if (type_ != kDictionary) return;
  tree_[key] = value;
}

// A refused call returns before _Reset, so a value set on a non-dictionary keeps its contents; a
// none value is skipped, so no null member is written.
void JSONValue::SetMember(const std::string& key, JSONValue&& value) {
  if (type_ != kDictionary || value.type_ == kNone) return;
  tree_[key] = value._AsTree();
  value._Reset();
}

void JSONValue::Append(JSONValue&& value) {
  if (type_ != kList) return;
  tree_.append(value._AsTree());
  value._Reset();
}

std::optional<std::string> JSONValue::GetStringMember(const std::string& key) const {
  const Json::Value* member = _Member(key);
  if (!member || !member->isString()) return std::nullopt;
  return member->asString();
}

std::optional<bool> JSONValue::GetBoolMember(const std::string& key) const {
  const Json::Value* member = _Member(key);
  if (!member || !member->isBool()) return std::nullopt;
  return member->asBool();
}

// Numbers and nulls give nothing, as JSONValue has no type for them: {"n":5} finds nothing for
// "n". Found containers are copied out of the tree.
std::optional<JSONValue> JSONValue::FindKey(const std::string& key) const {
  const Json::Value* member = _Member(key);
  if (!member) return std::nullopt;
  if (member->isBool()) return JSONValue(member->asBool());
  if (member->isString()) return JSONValue(member->asString());
  if (member->isObject() || member->isArray()) return JSONValue(*member);
  return std::nullopt;
}

std::optional<bool> JSONValue::GetBool() const {
  if (type_ != kBoolean) return std::nullopt;
  return boolean_;
}

// A scalar root such as "12" still parses, so the result is present but of type none.
std::optional<JSONValue> ParseJson(const std::string& text) {
  Json::Value root;
  if (!ParseJsonText(text, &root)) return std::nullopt;
  return JSONValue(root);
}

std::optional<JSONValue> ParseStrictJson(const std::string& text) {
  Json::Value root;
  if (!ParseJsonText(text, &root, JsonSyntax::kStrict)) return std::nullopt;
  return JSONValue(root);
}

bool JSONWriter::Write(const JSONValue& value, std::string* out) {
  if (!value.is_dictionary()) {
    VLT_DLOG(kLogInfo) << "[Veltrin] JSONWriter write non-dictionary value";
    return false;
  }
  Json::StreamWriterBuilder builder;
  // An empty indentation string writes the compact form, with no line breaks or spaces.
  builder["indentation"] = "";
  // Comments the reader kept from its input would make the text invalid JSON for peers.
  builder["commentStyle"] = "None";
  std::string text;
  try {
    text = Json::writeString(builder, value.tree());
  } catch (const std::exception&) {
    return false;
  }
  // Empty output counts as a failure, so out keeps its old text.
  if (text.empty()) return false;
  *out = std::move(text);
  return true;
}

}  // namespace veltrin
