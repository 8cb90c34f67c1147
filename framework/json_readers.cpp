/*
 * Reads typed members of a cJSON object and falls back to the caller's default when the member is
 * absent or of the wrong kind. Every getter goes through Member, which also treats a null object
 * or an empty key as a missing member. GetJsonIntLoose also accepts numbers written as strings,
 * which LeadingInt parses.
 */
#include "framework/json_readers.h"

#include <climits>

namespace {

const cJSON* Member(const cJSON* object, const char* key) {
  if (!object || !key || !*key) return nullptr;
  return cJSON_GetObjectItem(object, key);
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
    // Capping at INT_MAX + 1 lets the negative branch still reach INT_MIN: "-99999999999" stops at
    // 2147483648 and returns -2147483648, while the positive branch returns INT_MAX.
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) return static_cast<int>(-value);
  return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

}  // namespace

std::string GetJsonString(const cJSON* object, const char* key, const std::string& default_value) {
  const cJSON* item = Member(object, key);
  if (!cJSON_IsString(item) || !item->valuestring || !*item->valuestring) return default_value;
  return item->valuestring;
}

int GetJsonInt(const cJSON* object, const char* key, int default_value) {
  const cJSON* item = Member(object, key);
  if (!cJSON_IsNumber(item)) return default_value;
  return item->valueint;
}

int GetJsonIntLoose(const cJSON* object, const char* key, int default_value) {
  const cJSON* item = Member(object, key);
  if (cJSON_IsNumber(item)) return item->valueint;
  // A string with no leading digits, such as "abc", yields 0 rather than default_value, and "42px"
  // yields 42.
  if (cJSON_IsString(item) && item->valuestring) return LeadingInt(item->valuestring);
  return default_value;
}
