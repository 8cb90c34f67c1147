#include "monitor_sdk/util/json_reads.h"

#include <exception>
#include <limits>
#include <memory>

#include "monitor_sdk/base/reuse_pool.h"
#include "monitor_sdk/base/veltrin_log.h"

namespace veltrin {

namespace {

std::unique_ptr<Json::CharReader> MakeReader(JsonSyntax syntax) {
  Json::CharReaderBuilder builder;
  if (syntax == JsonSyntax::kStrict) {
    builder["allowComments"] = false;
    builder["failIfExtra"] = true;
  }
  return std::unique_ptr<Json::CharReader>(builder.newCharReader());
}

// Building a reader reads its settings out of a JSON object, several times the cost of
// parsing a small record, which the record core does for every event of a burst. Readers
// are kept for the next text; a reader starts afresh at every parse.
veltrin_base::ReusePool<Json::CharReader>& ReaderPool(JsonSyntax syntax) {
  using Pool = veltrin_base::ReusePool<Json::CharReader>;
  // Never destroyed: a runner thread may still parse while the process exits.
  static Pool* const lenient = new Pool([] { return MakeReader(JsonSyntax::kLenient); });
  static Pool* const strict = new Pool([] { return MakeReader(JsonSyntax::kStrict); });
  return syntax == JsonSyntax::kStrict ? *strict : *lenient;
}

}  // namespace

bool ParseJsonText(const std::string& text, Json::Value* root, JsonSyntax syntax) {
  veltrin_base::ReusePool<Json::CharReader>::Lease reader = ReaderPool(syntax).Take();
  Json::Value parsed;
  std::string errors;
  // Past its nesting limit the reader throws; on an SDK thread that would end the host.
  try {
    if (!reader->parse(text.data(), text.data() + text.size(), &parsed, &errors)) return false;
  } catch (const std::exception& error) {
    veltrin_base::VeltrinLog(veltrin_base::kVltWarning, "vlt_json",
                             "Refused a JSON text of %lld bytes: %s",
                             static_cast<long long>(text.size()), error.what());
    return false;
  }
  *root = std::move(parsed);
  return true;
}

const Json::Value* FindMember(const Json::Value& object, const char* name) {
  if (!object.isObject()) return nullptr;
  const Json::Value* member = object.find(name, name + std::char_traits<char>::length(name));
  return member && !member->isNull() ? member : nullptr;
}

const Json::Value* FindObject(const Json::Value& object, const char* name) {
  const Json::Value* member = FindMember(object, name);
  return member && member->isObject() ? member : nullptr;
}

std::optional<int64_t> ReadInt64(const Json::Value& object, const char* name) {
  const Json::Value* member = FindMember(object, name);
  if (!member || !member->isInt64()) return std::nullopt;
  return member->asInt64();
}

std::optional<uint64_t> ReadUInt64(const Json::Value& object, const char* name) {
  const Json::Value* member = FindMember(object, name);
  if (!member || !member->isUInt64()) return std::nullopt;
  return member->asUInt64();
}

std::optional<bool> ReadBool(const Json::Value& object, const char* name) {
  const Json::Value* member = FindMember(object, name);
  if (!member || !member->isBool()) return std::nullopt;
  return member->asBool();
}

std::optional<std::string> ReadString(const Json::Value& object, const char* name) {
  const Json::Value* member = FindMember(object, name);
  if (!member || !member->isString()) return std::nullopt;
  return member->asString();
}

int64_t SaturatingMultiply(int64_t a, int64_t b) {
  int64_t product = 0;
  if (!__builtin_mul_overflow(a, b, &product)) return product;
  return (a < 0) != (b < 0) ? std::numeric_limits<int64_t>::min()
                            : std::numeric_limits<int64_t>::max();
}

}  // namespace veltrin
