#pragma once

// For test programs built with ORVEL_TEST_TRSK_PRIVATE_KEY, the private key of the SDK's
// built-in trsk server key: what an SDK trsk log says.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "monitor_sdk/base/file_path.h"
#include "monitor_sdk/base/file_util.h"
#include "monitor_sdk/trsk/trsk.h"
#include "monitor_sdk/trsk/trsk_config.h"
#include "monitor_sdk/trsk/trsk_decoder.h"

namespace veltrin {

// A decoder of the logs the SDK writes with its built-in server key.
inline trsk::CTrskDecoder SdkLogDecoder() {
  trsk::CTrskDecoder decoder;
  std::vector<uint8_t> key;
  const char* hex = ORVEL_TEST_TRSK_PRIVATE_KEY;
  EXPECT_TRUE(trsk::DecodeHex(hex, std::strlen(hex), &key));
  decoder.SetPrivateKey(TRSK_CURVE_SECP256K1, key);
  return decoder;
}

// Every line of one log file.
inline std::vector<std::string> DecodeLogFileLines(const std::wstring& path) {
  std::vector<trsk::DecodedRecord> records;
  std::string error;
  EXPECT_TRUE(SdkLogDecoder().DecodeLogFile(path, &records, &error)) << error;
  std::vector<std::string> lines;
  for (const auto& record : records) {
    lines.insert(lines.end(), record.lines.begin(), record.lines.end());
  }
  return lines;
}

// Every line of the log files in log_dir, oldest file first.
inline std::vector<std::string> DecodeLogLines(const veltrin_base::FilePath& log_dir) {
  std::vector<std::string> lines;
  for (const std::wstring& name :
       veltrin_base::ListDirectoryNames(log_dir, veltrin_base::kListFiles)) {
    const std::vector<std::string> file = DecodeLogFileLines(log_dir.Append(name).value());
    lines.insert(lines.end(), file.begin(), file.end());
  }
  return lines;
}

}  // namespace veltrin
