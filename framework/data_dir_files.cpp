#include "framework/data_dir_files.h"

#include "framework/file_utils.h"
#include "framework/json_readers.h"
#include "framework/known_folders.h"
#include "framework/log.h"
#include "framework/orvel_app.h"
#include "framework/path_utils.h"
#include "framework/text_conversion.h"
#include "framework/time_utils.h"

namespace ProjUtils {

std::wstring ReadInstallChannel() {
  const ProductInfo& info = COrvelApp::Instance()->GetProductInfo();
  const std::wstring data_dir = Utils::GetLocalAppDataPathEx(info.data_dir, true);
  std::string bytes;
  // Without the data directory the bare name would be read from the current directory.
  if (!data_dir.empty()) Utils::ReadFileToString(Utils::JoinPath(data_dir, L"channel_name"), &bytes);
  const std::wstring text = Utils::Utf8ToWide(bytes);

  ScopedJson root(cJSON_Parse(bytes.c_str()));
  const std::string channel = GetJsonString(root.get(), "channel_name", "");
  if (!channel.empty()) return Utils::Utf8ToWide(channel);
  if (!text.empty()) {
    LogInfo(L"ReadInstallChannel return channel: %s ", text.c_str());
    return text;
  }
  LogError(L"Not find channel in setup file");
  return std::wstring();
}

void AppendUpdateReport(const std::wstring& data_dir, const std::string& event_name,
                        const std::string& fail_reason, const std::string& extra1_key,
                        const std::string& extra1_value, const std::string& extra2_key,
                        const std::string& extra2_value) {
  ScopedJson event(cJSON_CreateObject());
  if (!event) return;
  cJSON_AddStringToObject(event.get(), "event_name", event_name.c_str());
  cJSON_AddStringToObject(event.get(), "fail_reason", fail_reason.c_str());
  cJSON_AddStringToObject(event.get(), "extra1_key", extra1_key.c_str());
  cJSON_AddStringToObject(event.get(), "extra1_val", extra1_value.c_str());
  cJSON_AddStringToObject(event.get(), "extra2_key", extra2_key.c_str());
  cJSON_AddStringToObject(event.get(), "extra2_val", extra2_value.c_str());
  cJSON_AddNumberToObject(event.get(), "timestamp", Utils::GetCurrentTimeMs() / 1000.0);
  char* printed = cJSON_PrintUnformatted(event.get());
  if (!printed) return;
  const std::string line = std::string(printed) + "\n";
  cJSON_free(printed);

  const std::wstring update_dir = Utils::GetLocalAppDataPathEx(Utils::JoinPath(data_dir, L"update"), true);
  if (update_dir.empty()) return;
  Utils::WriteStringToFile(Utils::JoinPath(update_dir, L"update_report.json"), line, true);
}

}  // namespace ProjUtils
