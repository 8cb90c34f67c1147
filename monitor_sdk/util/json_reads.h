#pragma once

#include <json/json.h>

#include <cstdint>
#include <optional>
#include <string>

namespace veltrin {

// Reads of JSON that came from a server or a file. jsoncpp throws on an access of the
// wrong type, and on an SDK thread that would end the host program, so every read checks
// the type first; a member of the wrong type reads as missing.

enum class JsonSyntax {
  kLenient,  // jsoncpp's default settings: comments allowed, text after the value ignored
  kStrict,   // neither: for texts passed on to other readers
};

// The SDK's one JSON reader: every text that a server, a file or the caller gives goes
// through it. False, and root untouched, when the text does not parse; a text nested past
// the reader's depth limit makes jsoncpp throw, and is refused here with a log line.
bool ParseJsonText(const std::string& text, Json::Value* root,
                   JsonSyntax syntax = JsonSyntax::kLenient);

// The member when object is an object holding it with a value other than null.
const Json::Value* FindMember(const Json::Value& object, const char* name);
// The same, only when the member is an object.
const Json::Value* FindObject(const Json::Value& object, const char* name);

// Integers only: a fraction, a text or a number out of range reads as missing.
std::optional<int64_t> ReadInt64(const Json::Value& object, const char* name);
std::optional<uint64_t> ReadUInt64(const Json::Value& object, const char* name);
std::optional<bool> ReadBool(const Json::Value& object, const char* name);
std::optional<std::string> ReadString(const Json::Value& object, const char* name);

// a × b, held at the int64 limits instead of overflowing.
int64_t SaturatingMultiply(int64_t a, int64_t b);

}  // namespace veltrin
