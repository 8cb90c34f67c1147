#include "monitor_sdk/base/styled_json.h"

#include <memory>
#include <sstream>

#include "monitor_sdk/base/reuse_pool.h"

namespace veltrin_base {

namespace {

constexpr size_t kLargestKeptText = 64 * 1024;

// A writer reads its settings out of a JSON object when it is built, and a string stream
// sets up its locale: together several times the writing of a small record, which the
// record core does for every event of a burst. Both are kept for the next text.
struct Writer {
  std::unique_ptr<Json::StreamWriter> writer;
  std::ostringstream stream;
};

std::unique_ptr<Writer> MakeWriter(bool utf8) {
  Json::StreamWriterBuilder builder;
  if (utf8) builder["emitUTF8"] = true;
  auto made = std::make_unique<Writer>();
  made->writer.reset(builder.newStreamWriter());
  return made;
}

ReusePool<Writer>& WriterPool(bool utf8) {
  // Never destroyed: a runner thread may still write while the process exits.
  static ReusePool<Writer>* const escaped = new ReusePool<Writer>([] { return MakeWriter(false); });
  static ReusePool<Writer>* const in_utf8 = new ReusePool<Writer>([] { return MakeWriter(true); });
  return utf8 ? *in_utf8 : *escaped;
}

std::string Write(const Json::Value& value, bool utf8) {
  ReusePool<Writer>::Lease writer = WriterPool(utf8).Take();
  writer->stream.str(std::string());
  writer->stream.clear();
  writer->writer->write(value, &writer->stream);
  std::string text = writer->stream.str();
  // A kept stream keeps its buffer: not one of a rare large text.
  if (text.size() > kLargestKeptText) writer->stream = std::ostringstream();
  return text;
}

}  // namespace

std::string StyledJson(const Json::Value& value, StyledJsonForm form) {
  if (form != StyledJsonForm::kStyledString) return Write(value, form == StyledJsonForm::kUtf8);
  std::string text = value.hasComment(Json::commentBefore) ? "\n" : "";
  text += Write(value, false);
  text += '\n';
  return text;
}

}  // namespace veltrin_base
