#pragma once

#include <cjson/cJSON.h>

#include <string>

// Readers of one member of a cJSON object. A null object or an empty key gives the
// default; member names match without regard to ASCII case (cJSON's lookup).
std::string GetJsonString(const cJSON* object, const char* key, const std::string& default_value);
int GetJsonInt(const cJSON* object, const char* key, int default_value);
// Like GetJsonInt, but a string member gives the decimal integer at its start.
int GetJsonIntLoose(const cJSON* object, const char* key, int default_value);
bool GetJsonBool(const cJSON* object, const char* key, bool default_value);
double GetJsonDouble(const cJSON* object, const char* key, double default_value);

// Readers of one element of a cJSON array. Anything but an array, an index outside it
// or an element of another type gives the default; an empty text counts as missing, as
// for GetJsonString.
bool GetJsonArrayBool(const cJSON* array, int index, bool default_value);
double GetJsonArrayNumber(const cJSON* array, int index, double default_value);
int GetJsonArrayInt(const cJSON* array, int index, int default_value);
std::string GetJsonArrayString(const cJSON* array, int index, const std::string& default_value);

// Owner of one cJSON tree.
class ScopedJson {
 public:
  explicit ScopedJson(cJSON* json = nullptr) : json_(json) {}
  ~ScopedJson() { Reset(); }
  ScopedJson(const ScopedJson&) = delete;
  ScopedJson& operator=(const ScopedJson&) = delete;

  void Reset(cJSON* json = nullptr) {
    if (json_) cJSON_Delete(json_);
    json_ = json;
  }
  cJSON* get() const { return json_; }
  explicit operator bool() const { return json_ != nullptr; }

 private:
  cJSON* json_;
};
