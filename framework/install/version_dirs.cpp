/*
 * Reads the layout of an install directory and picks the version directory to start from it.
 * FindMainExe tries four sources in order: the backup alone while IsUpdateUnfinished holds, then
 * the ini's name, then info.version_dir_name, then the highest listed sub-directory by
 * CompareVersionDirNames. Each name passes the same filter of name form, set-aside name, real-path
 * containment and unpack marker before GetVersionDirMainExe looks for its executable. That lookup
 * takes manifest.json's launchName first, then exe_file_name, then Mivo.exe. Apart from the
 * constant names, no state is shared between calls.
 */
#include "framework/install/version_dirs.h"

#include <windows.h>
#include <shlwapi.h>

#include <cstdint>
#include <cwchar>
#include <functional>
#include <map>

#include "framework/files/file_utils.h"
#include "framework/files/find_files.h"
#include "framework/files/path_guards.h"
#include "framework/files/path_utils.h"
#include "framework/install/unpack_marker.h"
#include "framework/log/log.h"
#include "framework/system/trust_utils.h"
#include "framework/text/json_readers.h"
#include "framework/text/string_utils.h"
#include "framework/text/text_conversion.h"
#include "framework/text/version_utils.h"

namespace ProjUtils {

const wchar_t kLauncherIniName[] = L"Mivo.ini";

namespace {

const wchar_t kManifestName[] = L"manifest.json";
const wchar_t kDefaultMainExeName[] = L"Mivo.exe";
const wchar_t kSetAsideSuffix[] = L".todelete";

// Every find entry that is a directory is passed as its bare name, not a path. The callback
// returns true, so the listing never stops early.
void ForEachSubdirectory(const std::wstring& directory,
                         const std::function<void(const std::wstring& name)>& visit) {
  Utils::ForEachFile(Utils::JoinPath(directory, L"*"), [&](const WIN32_FIND_DATAW& data) {
    if (Utils::IsDirectoryEntry(data)) visit(data.cFileName);
    return true;
  });
}

// The test is case-sensitive and needs at least one character before the extension: "tool.EXE" and
// ".exe" both give false.
bool IsBinaryName(const std::wstring& name) {
  return name.size() > 4 && (name.compare(name.size() - 4, 4, L".exe") == 0 ||
                             name.compare(name.size() - 4, 4, L".dll") == 0);
}

// depth 1 checks only files directly in directory, and each level down costs one. Returning !found
// stops the listing at the first verified match. found is still false whenever the listing goes
// on, so storing a sub-directory's result never hides an earlier match.
bool HasSignedBinary(const std::wstring& directory, int depth, const std::wstring& signer) {
  bool found = false;
  Utils::ForEachFile(Utils::JoinPath(directory, L"*"), [&](const WIN32_FIND_DATAW& data) {
    const std::wstring path = Utils::JoinPath(directory, data.cFileName);
    if (Utils::IsDirectoryEntry(data)) {
      if (depth > 1) found = HasSignedBinary(path, depth - 1, signer);
    } else if (IsBinaryName(data.cFileName)) {
      // Only a signature that verifies vouches for the directory: a changed or
      // untrusted file still carries its signer's name.
      Utils::SignerName name;
      found = Utils::VerifyFileSignature(path, &name) == 0 && name.verified &&
              !name.name.empty() && _wcsicmp(name.name.c_str(), signer.c_str()) == 0;
    }
    return !found;
  });
  return found;
}

// Name up to the first '-' and the suffix after it.
void SplitVersionDirName(const std::wstring& name, std::wstring* version, std::wstring* suffix) {
  // The split is at the first dash only: "1.0-x-y" gives version "1.0" and suffix "x-y". A name
  // without a dash gives an empty suffix.
  const size_t dash = name.find(L'-');
  *version = name.substr(0, dash);
  *suffix = dash == std::wstring::npos ? std::wstring() : name.substr(dash + 1);
}

// "<name>.todelete", or that followed by "-" and the seconds the launcher formats (with
// "%d": a sign past 2038).
bool HasSetAsideSuffix(const std::wstring& name) {
  // Trace of "app.todelete-1700000000": rfind finds the suffix at 3 and end is 12. lower[12] is
  // '-' and only digits follow, so the result is true. at == 0 rejects a bare ".todelete", and a
  // trailing "-" alone fails the end + 1 < size test.
  const std::wstring lower = Utils::ToLower(name);
  const size_t at = lower.rfind(kSetAsideSuffix);
  if (at == std::wstring::npos || at == 0) return false;
  const size_t end = at + wcslen(kSetAsideSuffix);
  if (end == lower.size()) return true;
  return lower[end] == L'-' && end + 1 < lower.size() &&
         lower.find_first_not_of(L"-0123456789", end + 1) == std::wstring::npos;
}

// Keeps the path and its source together, so a listed candidate carries both into FindMainExe's
// outputs.
struct MainExe {
  std::wstring path;
  bool from_manifest = false;
};

struct HigherVersionFirst {
  bool operator()(const std::wstring& a, const std::wstring& b) const {
    return CompareVersionDirNames(a, b) > 0;
  }
};

}  // namespace

// The read's result is ignored: a missing or unreadable ini leaves bytes empty and yields an empty
// name.
std::wstring ReadLauncherIni(const std::wstring& directory) {
  std::string bytes;
  Utils::ReadFileToString(Utils::JoinPath(directory, kLauncherIniName), &bytes);
  return Utils::Utf8ToWide(bytes);
}

// Per the tests, a folder named like the ini does not count as one.
bool GetLauncherIniPath(const std::wstring& directory, std::wstring* path) {
  const std::wstring ini = Utils::JoinPath(directory, kLauncherIniName);
  if (!Utils::IsExistingFile(ini)) return false;
  if (path) *path = ini;
  return true;
}

// A failed read or parse is logged here and leaves error empty. Only a missing launchName fills
// error, so the caller logs that case only if its own fallbacks also fail. The containment check
// comes before the existence check, so a name that leaves the directory is refused even if its
// target exists.
bool GetManifestLaunchExe(const std::wstring& directory, const ProductInfo& /*info*/,
                          std::wstring* path, std::wstring* error) {
  const std::wstring manifest = Utils::JoinPath(directory, kManifestName);
  std::string text;
  if (Utils::ReadFileToString(manifest, &text) <= 0 || text.empty()) {
    LogError(L"Read manifest.json failed, path=%s", manifest.c_str());
    return false;
  }
  ScopedJson root(cJSON_Parse(text.c_str()));
  if (!root) {
    LogError(L"Parse manifest.json failed, text=%s", Utils::Utf8ToWide(text).c_str());
    return false;
  }
  const std::string launch_name = GetJsonString(root.get(), "launchName", "");
  if (launch_name.empty()) {
    if (error) *error = L"Not find launchName in manifest.json, text=" + Utils::Utf8ToWide(text);
    return false;
  }
  const std::wstring exe = Utils::JoinPath(directory, Utils::Utf8ToWide(launch_name));
  // The manifest names a file of its own version directory, never one elsewhere.
  if (!Utils::IsStrictlyInside(exe, directory)) {
    LogError(L"launchName leads out of the version directory, path=%s", exe.c_str());
    return false;
  }
  if (!Utils::IsExistingFile(exe)) {
    LogError(L"Not exists launchName file, path=%s", exe.c_str());
    return false;
  }
  if (path) *path = exe;
  return true;
}

bool GetVersionDirMainExe(const std::wstring& directory, const ProductInfo& info,
                          std::wstring* path, bool* from_manifest) {
  // Reset first so that every fallback return reports false.
  if (from_manifest) *from_manifest = false;
  std::wstring exe;
  std::wstring error;
  if (GetManifestLaunchExe(directory, info, &exe, &error)) {
    if (from_manifest) *from_manifest = true;
    if (path) *path = exe;
    return true;
  }
  // An empty exe_file_name is skipped, leaving Mivo.exe as the only fallback.
  for (const std::wstring& name : {info.exe_file_name, std::wstring(kDefaultMainExeName)}) {
    if (name.empty()) continue;
    exe = Utils::JoinPath(directory, name);
    if (Utils::IsExistingFile(exe)) {
      if (path) *path = exe;
      return true;
    }
  }
  if (!error.empty()) LogError(L"%s", error.c_str());
  return false;
}

// The executable and the ini must both sit in this same directory.
bool IsValidInstallDir(const std::wstring& directory, const ProductInfo& info) {
  return GetVersionDirMainExe(directory, info, nullptr, nullptr) &&
         GetLauncherIniPath(directory, nullptr);
}

// If the running program's own signature does not verify, every directory gives false.
bool HasSameSignerBinary(const std::wstring& directory, int depth) {
  Utils::SignerName own_signer;
  if (Utils::VerifyFileSignature(Utils::GetModulePath(), &own_signer) != 0 || !own_signer.verified ||
      own_signer.name.empty()) {
    return false;
  }
  return HasSignedBinary(directory, depth, own_signer.name);
}

// Example "2.0" against "2.0-rc1": the versions are equal, and _wcsicmp("", "rc1") is negative, so
// its negation makes the suffix-free name higher. For "2.0-a" against "2.0-b" the negative compare
// becomes positive, so the earlier suffix is higher. Letter case in the suffix is ignored.
int CompareVersionDirNames(const std::wstring& a, const std::wstring& b) {
  std::wstring version_a, suffix_a, version_b, suffix_b;
  SplitVersionDirName(a, &version_a, &suffix_a);
  SplitVersionDirName(b, &version_b, &suffix_b);
  uint32_t ms_a, ls_a, ms_b, ls_b;
  Utils::ParseVersion(version_a.c_str(), &ms_a, &ls_a);
  Utils::ParseVersion(version_b.c_str(), &ms_b, &ls_b);
  // Unsigned words: a signed difference wraps for parts of 32768 and up, and the order
  // of the directory map must stay transitive.
  if (ms_a != ms_b) return ms_a > ms_b ? 1 : -1;
  if (ls_a != ls_b) return ls_a > ls_b ? 1 : -1;
  return -_wcsicmp(suffix_a.c_str(), suffix_b.c_str());
}

std::wstring DiscardedVersionDirName(const std::wstring& version_dir_name) {
  return version_dir_name + L".discarded";
}

std::wstring BackupVersionDirName(const std::wstring& version_dir_name) {
  return version_dir_name + kSetAsideSuffix;
}

// The .discarded form counts only for the product's own version_dir_name: "1.0.0.discarded" is not
// set aside.
bool IsSetAsideDirName(const ProductInfo& info, const std::wstring& name) {
  if (HasSetAsideSuffix(name)) return true;
  return !info.version_dir_name.empty() &&
         _wcsicmp(name.c_str(), DiscardedVersionDirName(info.version_dir_name).c_str()) == 0;
}

// count grows even when names is null, so the call can serve as a plain count.
int ListSetAsideDirs(const ProductInfo& info, const std::wstring& install_dir, std::vector<std::wstring>* names) {
  int count = 0;
  ForEachSubdirectory(install_dir, [&](const std::wstring& name) {
    if (!IsSetAsideDirName(info, name)) return;
    if (names) names->push_back(name);
    ++count;
  });
  return count;
}

// The torn check comes first, since a marked tree may already hold its new executable. The backup
// test accepts any entry of that name. A whole version directory with a backup kept gives false.
bool IsUpdateUnfinished(const ProductInfo& info, const std::wstring& install_dir) {
  if (info.version_dir_name.empty()) return false;
  const std::wstring version_dir = Utils::JoinPath(install_dir, info.version_dir_name);
  if (IsTornVersionDir(version_dir)) return true;
  const std::wstring backup = Utils::JoinPath(install_dir, BackupVersionDirName(info.version_dir_name));
  if (GetFileAttributesW(backup.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  return !GetVersionDirMainExe(version_dir, info, nullptr, nullptr);
}

bool FindMainExe(const ProductInfo& info, const std::wstring& install_dir,
                 std::wstring* version_dir_name, std::wstring* main_exe, bool* from_manifest) {
  // A version directory is a real folder of the installation: the name is what the ini
  // (anyone who can write the install directory can change it) or a listing gives, and
  // a link found there may lead anywhere. What is found here is moved, started and
  // deleted, so nothing else is ever found. A tree set aside may be partly deleted, and a
  // marked one partly unpacked: neither is whole.
  const auto main_exe_of = [&](const std::wstring& name, bool set_aside, MainExe* exe) {
    // The checks run in this order: name form, set-aside name, real path, marker, executable. A
    // directory that does not exist skips the real-path check and then fails the executable
    // lookup.
    if (!Utils::IsSinglePathComponent(name)) {
      LogWarn(L"FindMainExe, '%s' is not a directory name, skip", name.c_str());
      return false;
    }
    if (!set_aside && IsSetAsideDirName(info, name)) {
      LogWarn(L"FindMainExe, '%s' is a set-aside version directory, skip", name.c_str());
      return false;
    }
    const std::wstring dir = Utils::JoinPath(install_dir, name);
    if (GetFileAttributesW(dir.c_str()) != INVALID_FILE_ATTRIBUTES &&
        !Utils::IsRealPathStrictlyInside(dir, install_dir)) {
      LogWarn(L"FindMainExe, '%s' leads out of the install directory, skip", dir.c_str());
      return false;
    }
    if (HoldsUnpackMarker(dir)) {
      LogWarn(L"FindMainExe, '%s' is not unpacked whole, skip", dir.c_str());
      return false;
    }
    return GetVersionDirMainExe(dir, info, &exe->path, &exe->from_manifest);
  };
  MainExe found;
  std::wstring name;
  if (IsUpdateUnfinished(info, install_dir)) {
    // What the installer's next run puts back, started where it is.
    const std::wstring backup = BackupVersionDirName(info.version_dir_name);
    LogWarn(L"FindMainExe, an update of '%s' is unfinished, only '%s' may start", info.version_dir_name.c_str(),
             backup.c_str());
    // set_aside true lets the backup name through the set-aside filter. A failure here returns
    // false with no fallback to the other sources.
    if (!main_exe_of(backup, true, &found)) return false;
    name = backup;
  } else if (const std::wstring ini_name = ReadLauncherIni(install_dir);
             !ini_name.empty() && main_exe_of(ini_name, false, &found)) {
    name = ini_name;
  } else if (!info.version_dir_name.empty() && main_exe_of(info.version_dir_name, false, &found)) {
    name = info.version_dir_name;
  } else {
    // Reached only when neither the ini nor version_dir_name yields a program.
    std::map<std::wstring, MainExe, HigherVersionFirst> candidates;
    ForEachSubdirectory(install_dir, [&](const std::wstring& subdir) {
      MainExe exe;
      if (main_exe_of(subdir, false, &exe)) {
        // An equal name keeps the first one seen with the last one's executable.
        candidates[subdir] = exe;
      }
    });
    if (candidates.empty()) return false;
    name = candidates.begin()->first;
    found = candidates.begin()->second;
  }
  // Outputs are written only on success; each return false leaves them as they were.
  if (version_dir_name) *version_dir_name = name;
  if (main_exe) *main_exe = found.path;
  if (from_manifest) *from_manifest = found.from_manifest;
  return true;
}

bool IsVersionDir(const ProductInfo& info, const std::wstring& directory) {
  // Depth 1: only binaries directly inside the directory are checked for the signer.
  return GetVersionDirMainExe(directory, info, nullptr, nullptr) || HasSameSignerBinary(directory, 1);
}

int ListVersionDirs(const ProductInfo& info, const std::wstring& install_dir,
                    std::vector<std::wstring>* dirs) {
  int count = 0;
  // Set-aside names are not filtered out here: a backup holding an executable is listed too.
  ForEachSubdirectory(install_dir, [&](const std::wstring& name) {
    const std::wstring path = Utils::JoinPath(install_dir, name);
    if (IsVersionDir(info, path)) {
      if (dirs) dirs->push_back(path);
      ++count;
    } else {
      LogDebug(L"Directory '%s' not orvel version dir, skip", path.c_str());
    }
  });
  return count;
}

int ListEmptySubdirs(const std::wstring& directory, std::vector<std::wstring>* dirs) {
  int count = 0;
  ForEachSubdirectory(directory, [&](const std::wstring& name) {
    const std::wstring path = Utils::JoinPath(directory, name);
    // The callback stops the listing at the first entry. has_entries only tells whether anything
    // was found, and no nested folder is descended into.
    const bool has_entries = Utils::ForEachFile(Utils::JoinPath(path, L"*"),
                                                [](const WIN32_FIND_DATAW&) { return false; });
    if (has_entries) return;
    LogInfo(L"%s is empty.", path.c_str());
    if (dirs) dirs->push_back(path);
    ++count;
  });
  return count;
}

}  // namespace ProjUtils
