/*
 * Builds the body for one upload batch. It makes a header dictionary from the batch header, the
 * aid and the SDK version text, and a list of every record that parses as strict JSON. Both go
 * into one root object, which is written as JSON text and gzip-compressed. A record that fails to
 * parse is logged by its length and left out, so the rest of the batch still goes.
 */
#include "monitor_sdk/records/record_upload_body.h"

#include <optional>

#include "monitor_sdk/base/gzip.h"
#include "monitor_sdk/base/log_message.h"
#include "monitor_sdk/util/json_value.h"
#include "monitor_sdk/util/sdk_utils.h"

namespace veltrin {

std::string BuildRecordUploadBody(const std::vector<std::string>& records,
                                  const RecordBatchHeader& header, int64_t aid) {
  JSONValue head(JSONValue::kDictionary);
  head.SetStringMember("aid", std::to_string(aid));
  head.SetStringMember("channel", header.channel);
  head.SetStringMember("device_id", header.device_id);
  head.SetStringMember("user_id", header.user_id);
  head.SetStringMember("os_version", header.os_version);
  head.SetStringMember("veltrin_version", GetSdkVersionText());
  head.SetStringMember("os", "windows");
  // The context is kept only when it parses to an object or an array. An empty, malformed or
  // scalar context leaves the member out of the header.
  std::optional<JSONValue> context = ParseJson(header.context);
  if (context && (context->is_dictionary() || context->is_list()))
    head.SetMember("context", std::move(*context));

  JSONValue root(JSONValue::kDictionary);
  root.SetMember("header", std::move(head));
  JSONValue data(JSONValue::kList);
  for (const std::string& record : records) {
    // Strict parsing drops a record that has a comment or text after its object. The warning gives
    // only the record's length, never its content.
    std::optional<JSONValue> parsed = ParseStrictJson(record);
    if (parsed) {
      data.Append(std::move(*parsed));
    } else {
      VLT_LOG(veltrin_base::kLogWarning)
          << "[Veltrin] Leave out a record that is not JSON, length " << record.size();
    }
  }
  root.SetMember("data", std::move(data));

  std::string text;
  JSONWriter::Write(root, &text);
  return veltrin_base::GzipCompress(text);
}

}  // namespace veltrin
