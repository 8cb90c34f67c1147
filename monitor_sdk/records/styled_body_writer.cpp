/*
 * Writes a JSON object body member by member into fixed slots, then sorts them by name and joins
 * them in StyledJson's UTF-8 layout. Each member sits on its own tab-indented line as a quoted
 * name, space colon space, and its value. Each Add call formats its value into a slot at once, and
 * Finish only orders and joins the slots, so it belongs after the last add. A member beyond
 * kMaxMembers gets no slot and is not written.
 */
#include "monitor_sdk/records/styled_body_writer.h"

#include <algorithm>
#include <cstring>

#include "monitor_sdk/base/styled_json.h"

namespace veltrin {

namespace {

// Escaped as the styled writer escapes in its UTF-8 form: quote, backslash and control
// characters; everything else as it is.
void AppendQuoted(const char* text, size_t length, std::string* out) {
  static const char kHex[] = "0123456789abcdef";
  out->push_back('"');
  for (size_t i = 0; i < length; ++i) {
    const char c = text[i];
    switch (c) {
      case '"': out->append("\\\""); break;
      case '\\': out->append("\\\\"); break;
      case '\b': out->append("\\b"); break;
      case '\f': out->append("\\f"); break;
      case '\n': out->append("\\n"); break;
      case '\r': out->append("\\r"); break;
      case '\t': out->append("\\t"); break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out->append("\\u00");
          out->push_back(kHex[(c >> 4) & 0xF]);
          out->push_back(kHex[c & 0xF]);
        } else {
          out->push_back(c);
        }
    }
  }
  out->push_back('"');
}

void AppendQuoted(const std::string& text, std::string* out) {
  AppendQuoted(text.data(), text.size(), out);
}

}  // namespace

// Returns the next free slot with its name set, or null once all kMaxMembers slots are used; a
// caller that gets null writes nothing for that member.
StyledBodyWriter::Member* StyledBodyWriter::_Next(const char* name) {
  // Bodies have a fixed set of well under kMaxMembers members.
  if (count_ == kMaxMembers) return nullptr;
  Member* member = &members_[count_++];
  member->name = name;
  return member;
}

void StyledBodyWriter::AddString(const char* name, const std::string& value) {
  Member* member = _Next(name);
  if (!member) return;
  member->written.reserve(value.size() + 2);
  AppendQuoted(value, &member->written);
}

void StyledBodyWriter::AddInt(const char* name, int64_t value) {
  if (Member* member = _Next(name)) member->written = std::to_string(value);
}

void StyledBodyWriter::AddTexts(const char* name, const Json::Value& object,
                                std::string (*to_text)(const Json::Value&)) {
  // A value that is not an object is written exactly as AddValue would write it, so arrays and
  // scalars get the StyledJson layout.
  if (!object.isObject()) return AddValue(name, object);
  Member* member = _Next(name);
  if (!member) return;
  if (object.empty()) {
    member->written = "{}";
    return;
  }
  // A nested object opens on a line of its own, one level in.
  std::string& out = member->written;
  // Each inner member goes on its own two-tab line, and its value is always the quoted text from
  // to_text, whatever its JSON type. Keys are measured by their end pointer, so a key with an
  // embedded NUL keeps its full length.
  out = "\n\t{";
  bool first = true;
  for (auto it = object.begin(); it != object.end(); ++it) {
    out.append(first ? "\n\t\t" : ",\n\t\t");
    first = false;
    const char* end = nullptr;
    const char* key = it.memberName(&end);
    AppendQuoted(key, static_cast<size_t>(end - key), &out);
    out.append(" : ");
    AppendQuoted(to_text(*it), &out);
  }
  out.append("\n\t}");
}

void StyledBodyWriter::AddValue(const char* name, const Json::Value& value) {
  Member* member = _Next(name);
  if (!member) return;
  const std::string top = veltrin_base::StyledJson(value, veltrin_base::StyledJsonForm::kUtf8);
  // A one-line rendering, such as a number, a string or an empty container, is copied as it is.
  // Only text over several lines is re-indented.
  if (top.find('\n') == std::string::npos) {
    member->written = top;
    return;
  }
  // One level in, a value over several lines starts on a line of its own.
  std::string& out = member->written;
  out = "\n\t";
  // A tab after each newline moves every following line of the rendering one level deeper,
  // matching the member's depth inside the body.
  for (const char c : top) {
    out.push_back(c);
    if (c == '\n') out.push_back('\t');
  }
}

std::string StyledBodyWriter::Finish() {
  Member* const begin = members_;
  Member* const end = members_ + count_;
  // strcmp gives ascending byte order, as the object keys of a tree have. Added as log_type, log
  // and log_content, the members come out as log, log_content, log_type.
  std::sort(begin, end, [](const Member& a, const Member& b) {
    return std::strcmp(a.name, b.name) < 0;
  });
  // With no members the body is the two characters {}, the same as StyledJson writes for an empty
  // object.
  if (begin == end) return "{}";
  // The 3 covers the opening brace and the closing newline and brace. The 8 per member covers
  // comma, newline, tab, two quotes and " : ", so a 3-byte name with a 5-byte value adds 16.
  size_t size = 3;
  for (const Member* m = begin; m != end; ++m) {
    size += std::strlen(m->name) + 8 + m->written.size();
  }
  std::string out;
  out.reserve(size);
  out.push_back('{');
  for (const Member* m = begin; m != end; ++m) {
    out.append(m == begin ? "\n\t" : ",\n\t");
    AppendQuoted(m->name, std::strlen(m->name), &out);
    out.append(" : ");
    out.append(m->written);
  }
  out.append("\n}");
  return out;
}

}  // namespace veltrin
