#include "uninstaller/temp_uninstaller.h"

#include <windows.h>

#include <cwchar>

#include "framework/app/command_line.h"
#include "framework/app/command_line_quoting.h"
#include "framework/files/elevated_work_folder.h"
#include "framework/files/known_folders.h"
#include "framework/files/path_utils.h"
#include "framework/log/log.h"
#include "framework/system/held_program.h"
#include "framework/text/string_utils.h"
#include "framework/text/text_conversion.h"

namespace ProjUtils {

namespace {

const wchar_t kCopySuffix[] = L"-copied.exe";
const int kFolderAttempts = 5;

// A folder nobody else has put anything in: the copy may run elevated, and Windows loads
// DLLs from the folder of the program before System32.
std::wstring MakeFreshFolder(const std::wstring& name) {
  for (int attempt = 0; attempt < kFolderAttempts; ++attempt) {
    const std::wstring folder = Utils::GetTempDirPath(
        GetCopyFolderPrefix(name) + Utils::Utf8ToWide(Utils::CreateGuidString()));
    if (CreateDirectoryW(folder.c_str(), nullptr)) return folder;
    LogError(L"ProjUtils::EnsureRunAsTempUninstaller, create folder %s failed, error=%d",
             folder.c_str(), GetLastError());
  }
  return std::wstring();
}

const wchar_t kSourcePathSwitch[] = L"--source_path=";

// Whether the switch map reads the argument as source_path (in any of its spellings).
bool NamesSourcePath(const std::wstring& argument) {
  CCommandLine parsed;
  parsed.Parse(Utils::QuoteCommandLineArgument(argument));
  return parsed.Has(L"source_path");
}

void ReportFailure(const std::wstring& text, bool quiet) {
  LogError(L"ProjUtils::EnsureRunAsTempUninstaller, %s", text.c_str());
  if (!quiet) MessageBoxW(nullptr, text.c_str(), nullptr, MB_ICONWARNING);
}

}  // namespace

bool IsTempUninstallerPath(const std::wstring& path) { return Utils::EndsWith(path, kCopySuffix); }

std::wstring BuildTempUninstallerParams(const std::vector<std::wstring>& argv,
                                        const std::wstring& own) {
  std::vector<std::wstring> arguments;
  const std::wstring own_name = Utils::GetFileNamePart(own, true);
  for (size_t i = 0; i < argv.size(); ++i) {
    if (i == 0 && _wcsicmp(Utils::GetFileNamePart(argv[0], true).c_str(), own_name.c_str()) == 0)
      continue;
    if (NamesSourcePath(argv[i])) {
      LogWarn(L"ProjUtils::EnsureRunAsTempUninstaller, argument '%s' not handed on", argv[i].c_str());
      continue;
    }
    arguments.push_back(argv[i]);
  }
  // source_path leads and is the only one: no argument handed on can hide or replace it.
  std::wstring params = kSourcePathSwitch + Utils::QuoteCommandLineText(own);
  if (!arguments.empty()) params += L" " + Utils::JoinCommandLineArguments(arguments);
  return params;
}

std::wstring EnsureRunAsTempUninstaller(const std::wstring& name, bool quiet,
                                       Utils::CElevatedWorkFolder* work_folder) {
  const std::wstring own = Utils::GetModulePath();
  if (IsTempUninstallerPath(own)) return std::wstring();

  // Elevated, the copy goes where only administrators write: the user's temporary folder,
  // and every folder above it, is the user's to turn elsewhere between writing and start.
  std::wstring folder;
  if (!work_folder) {
    folder = MakeFreshFolder(name);
  } else if (work_folder->get() || work_folder->Create(GetCopyFolderPrefix(name))) {
    folder = work_folder->path();
  }
  const std::wstring copy = Utils::JoinPath(folder, name + kCopySuffix);
  // Held from its writing until it runs: the copy may be the one that runs elevated, and
  // the temporary folder is the user's to write.
  CHeldProgram program;
  if (folder.empty() || !program.HoldCopy(own, copy)) {
    ReportFailure(Utils::FormatString(L"copy %s -> %s failed, error = %d", own.c_str(),
                                      copy.c_str(), GetLastError()),
                  quiet);
    if (!folder.empty()) {
      DeleteFileW(copy.c_str());
      if (!work_folder) RemoveDirectoryW(folder.c_str());
    }
    return std::wstring();
  }
  const std::wstring params = BuildTempUninstallerParams(Utils::SplitCommandLine(GetCommandLineW()), own);
  CScopedKernelHandle process;
  if (program.Start(Utils::QuoteCommandLineText(copy) + L" " + params, Utils::GetDirectoryPart(own),
                    &process)) {
    // The copy registers its folder for removal at the next restart.
    if (work_folder) work_folder->Keep();
    return own;
  }
  ReportFailure(Utils::FormatString(L"CreateProcessW(%s '%s') failed, error=%d", copy.c_str(),
                                    params.c_str(), GetLastError()),
                quiet);
  DeleteFileW(copy.c_str());
  if (!work_folder) RemoveDirectoryW(folder.c_str());
  return std::wstring();
}

std::wstring GetCopyFolderPrefix(const std::wstring& name) { return name + L"-"; }

}  // namespace ProjUtils
