#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace veltrin {

// The header of one upload batch; UTF-8 texts.
struct RecordBatchHeader {
  std::string app_version;
  std::string os_version;
  std::string context;
  std::string channel;
  std::string device_id;
  std::string user_id;
  std::string upload_url;
};

// The gzip-compressed envelope {"data": [records], "header": {...}} of one batch. Records
// that are not JSON (a record cut at the end of a full file) are left out.
std::string BuildRecordUploadBody(const std::vector<std::string>& records,
                                  const RecordBatchHeader& header, int64_t aid);

}  // namespace veltrin
