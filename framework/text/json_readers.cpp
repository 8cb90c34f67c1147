/*
 * Reads typed values from cJSON objects and arrays and falls back to a caller's default. The
 * fallback covers a null input, a missing member or element, or a value of the wrong type. Object
 * readers look a member up by key and array readers by index, then share the same type checks.
 * Strings use the default when they are empty. The loose integer reader also accepts a number
 * written as text.
 */
#include "framework/text/json_readers.h"

#include <climits>

namespace {

const cJSON* Member(const cJSON* object, const char* key) {
  // A null object, null key or empty key all count as missing.
  if (!object || !key || !*key) return nullptr;
  return cJSON_GetObjectItem(object, key);
}

const cJSON* Element(const cJSON* array, int index) {
  // A non-array or a negative index gives null, so the caller's default applies.
  if (!cJSON_IsArray(array) || index < 0) return nullptr;
  return cJSON_GetArrayItem(array, index);
}

std::string TextOr(const cJSON* item, const std::string& default_value) {
  // An empty string counts as absent: {"k": ""} yields default_value.
  if (!cJSON_IsString(item) || !item->valuestring || !*item->valuestring) return default_value;
  return item->valuestring;
}

bool BoolOr(const cJSON* item, bool default_value) {
  return cJSON_IsBool(item) ? cJSON_IsTrue(item) != 0 : default_value;
}

// The decimal integer at the start of text: leading blanks and a sign accepted, stops at
// the first non-digit, 0 when there is none. Saturates instead of overflowing.
int LeadingInt(const char* text) {
  while (*text == ' ') ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = (*text++ == '-');
  long long value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    // Capping at INT_MAX + 1 lets "-2147483648" come back exactly as INT_MIN, while "99999999999"
    // becomes INT_MAX.
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) return static_cast<int>(-value);
  return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

}  // namespace

std::string GetJsonString(const cJSON* object, const char* key, const std::string& default_value) {
  return TextOr(Member(object, key), default_value);
}

int GetJsonInt(const cJSON* object, const char* key, int default_value) {
  const cJSON* item = Member(object, key);
  if (!cJSON_IsNumber(item)) return default_value;
  return item->valueint;
}

int GetJsonIntLoose(const cJSON* object, const char* key, int default_value) {
  const cJSON* item = Member(object, key);
  if (cJSON_IsNumber(item)) return item->valueint;
  // A string with no leading digits gives 0, not default_value: "abc" reads as 0 and "12px" as 12.
  if (cJSON_IsString(item) && item->valuestring) return LeadingInt(item->valuestring);
  return default_value;
}

bool GetJsonBool(const cJSON* object, const char* key, bool default_value) {
  return BoolOr(Member(object, key), default_value);
}

double GetJsonDouble(const cJSON* object, const char* key, double default_value) {
  const cJSON* item = Member(object, key);
  // Integers in the JSON also count as numbers here and are read as doubles.
  return cJSON_IsNumber(item) ? item->valuedouble : default_value;
}

bool GetJsonArrayBool(const cJSON* array, int index, bool default_value) {
  return BoolOr(Element(array, index), default_value);
}

double GetJsonArrayNumber(const cJSON* array, int index, double default_value) {
  const cJSON* item = Element(array, index);
  return cJSON_IsNumber(item) ? item->valuedouble : default_value;
}

int GetJsonArrayInt(const cJSON* array, int index, int default_value) {
  const cJSON* item = Element(array, index);
  return cJSON_IsNumber(item) ? item->valueint : default_value;
}

std::string GetJsonArrayString(const cJSON* array, int index, const std::string& default_value) {
  return TextOr(Element(array, index), default_value);
}
