#include "framework/files/data_dir_files.h"

#include <windows.h>

#include "framework/app/orvel_app.h"
#include "framework/files/directory_utils.h"
#include "framework/files/file_utils.h"
#include "framework/files/known_folders.h"
#include "framework/files/no_follow_file.h"
#include "framework/files/path_utils.h"
#include "framework/files/user_folders.h"
#include "framework/files/walked_folder.h"
#include "framework/log/log.h"
#include "framework/system/scoped_handle.h"
#include "framework/text/json_readers.h"
#include "framework/text/text_conversion.h"
#include "framework/text/time_utils.h"

namespace ProjUtils {

namespace {

const wchar_t kDeleteDataMarker[] = L"delete_electron_data.task";
const wchar_t kUpdateReportName[] = L"update_report.json";

std::wstring DataDirFile(const std::wstring& data_dir, const std::wstring& name, bool create) {
  const std::wstring dir = Utils::GetLocalAppDataPathEx(data_dir, create);
  // Without the data directory the bare name would be taken from the current directory.
  return dir.empty() ? std::wstring() : Utils::JoinPath(dir, name);
}

// Both names lead to one file (the same path in another spelling, or a link).
bool IsSameFile(const std::wstring& a, const std::wstring& b) {
  CScopedKernelHandle files[2];
  const std::wstring* paths[2] = {&a, &b};
  for (int i = 0; i < 2; ++i) {
    files[i].reset(CreateFileW(paths[i]->c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, 0, nullptr));
    if (!files[i].valid()) return false;
  }
  BY_HANDLE_FILE_INFORMATION info = {};
  return GetFileInformationByHandle(files[0].get(), &info) && Utils::IsSameFile(files[1].get(), info);
}

}  // namespace

std::wstring ReadInstallChannel() {
  const ProductInfo& info = COrvelApp::Instance()->GetProductInfo();
  // The data directory is made by the folder walk: an elevated installer reads here too.
  Utils::CWalkedFolder data_dir;
  std::string bytes;
  if (Utils::OpenUserFolder(Utils::UserFolder::kLocal, info.data_dir, true, &data_dir) == Utils::WalkResult::kOpened) {
    Utils::ReadFileToString(data_dir.Join(L"channel_name"), &bytes);
  }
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

std::string MakeUpdateReportLine(const std::string& event_name, const std::string& fail_reason,
                                 const std::string& extra1_key, const std::string& extra1_value,
                                 const std::string& extra2_key, const std::string& extra2_value) {
  ScopedJson event(cJSON_CreateObject());
  if (!event) return std::string();
  cJSON_AddStringToObject(event.get(), "event_name", event_name.c_str());
  cJSON_AddStringToObject(event.get(), "fail_reason", fail_reason.c_str());
  cJSON_AddStringToObject(event.get(), "extra1_key", extra1_key.c_str());
  cJSON_AddStringToObject(event.get(), "extra1_val", extra1_value.c_str());
  cJSON_AddStringToObject(event.get(), "extra2_key", extra2_key.c_str());
  cJSON_AddStringToObject(event.get(), "extra2_val", extra2_value.c_str());
  cJSON_AddNumberToObject(event.get(), "timestamp", Utils::GetCurrentTimeMs() / 1000.0);
  char* printed = cJSON_PrintUnformatted(event.get());
  if (!printed) return std::string();
  const std::string line = std::string(printed) + "\n";
  cJSON_free(printed);
  return line;
}

void AppendUpdateReportLine(const std::wstring& data_dir, const std::string& line) {
  if (line.empty()) return;
  // Also written by elevated runs, in a folder of the user's: through the folder walk.
  Utils::CWalkedFolder update_dir;
  const Utils::WalkResult walked =
      Utils::OpenUserFolder(Utils::UserFolder::kLocal, Utils::JoinPath(data_dir, L"update"), true, &update_dir);
  if (walked != Utils::WalkResult::kOpened) {
    LogError(L"AppendUpdateReport folder '%s' refused: %s, error=%d", update_dir.path().c_str(),
             Utils::DescribeWalkResult(walked), GetLastError());
    return;
  }
  CScopedKernelHandle file;
  const Utils::NoFollowOpen opened = update_dir.OpenFileForAppend(kUpdateReportName, &file);
  if (opened != Utils::NoFollowOpen::kOpened) {
    LogError(L"AppendUpdateReport open '%s' refused: %s, error=%d", update_dir.Join(kUpdateReportName).c_str(),
             Utils::DescribeNoFollowOpen(opened), GetLastError());
    return;
  }
  DWORD written = 0;
  WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

void AppendUpdateReport(const std::wstring& data_dir, const std::string& event_name,
                        const std::string& fail_reason, const std::string& extra1_key,
                        const std::string& extra1_value, const std::string& extra2_key,
                        const std::string& extra2_value) {
  AppendUpdateReportLine(data_dir, MakeUpdateReportLine(event_name, fail_reason, extra1_key, extra1_value,
                                                        extra2_key, extra2_value));
}

bool MarkDeleteElectronData(const std::wstring& data_dir, const std::wstring& old_data_dir_name) {
  if (old_data_dir_name.empty()) return false;
  const std::wstring path = DataDirFile(data_dir, kDeleteDataMarker, true);
  const std::string name = Utils::WideToUtf8(old_data_dir_name);
  if (path.empty() || Utils::WriteStringToFile(path, name, false) != static_cast<int>(name.size())) {
    LogError(L"MarkDeleteElectronData, write '%s' failed, error=%d", path.c_str(), GetLastError());
    return false;
  }
  LogInfo(L"MarkDeleteElectronData, %s", old_data_dir_name.c_str());
  return true;
}

std::wstring FindDeleteElectronDataTask(const std::wstring& data_dir, bool remove_marker) {
  const std::wstring path = DataDirFile(data_dir, kDeleteDataMarker, false);
  std::string bytes;
  if (path.empty() || Utils::ReadFileToString(path, &bytes) < 0) return std::wstring();
  if (remove_marker && !DeleteFileW(path.c_str())) {
    LogError(L"FindDeleteElectronDataTask, delete '%s' failed, error=%d", path.c_str(), GetLastError());
  }
  return Utils::Utf8ToWide(bytes);
}

bool MoveUpdateReport(const std::wstring& data_dir, const std::wstring& target_dir) {
  const std::wstring source = DataDirFile(Utils::JoinPath(data_dir, L"update"), kUpdateReportName, false);
  std::string lines;
  if (source.empty() || Utils::ReadFileToString(source, &lines) < 0) return false;
  if (!Utils::EnsureDirectory(target_dir, false)) {
    LogError(L"MoveUpdateReport, create '%s' failed, error=%d", target_dir.c_str(), GetLastError());
    return false;
  }
  const std::wstring target = Utils::JoinPath(target_dir, kUpdateReportName);
  if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_COPY_ALLOWED)) return true;
  if (GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS) {
    LogError(L"MoveUpdateReport, move '%s' to '%s' failed, error=%d", source.c_str(), target.c_str(),
             GetLastError());
    return false;
  }
  if (IsSameFile(source, target)) return true;
  if (Utils::WriteStringToFile(target, lines, true) != static_cast<int>(lines.size())) {
    LogError(L"MoveUpdateReport, append to '%s' failed, error=%d", target.c_str(), GetLastError());
    return false;
  }
  if (!DeleteFileW(source.c_str())) {
    LogError(L"MoveUpdateReport, delete '%s' failed, error=%d", source.c_str(), GetLastError());
  }
  return true;
}

}  // namespace ProjUtils
