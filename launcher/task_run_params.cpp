#include "launcher/task_run_params.h"

#include <vector>

#include "framework/app/command_line.h"
#include "framework/app/command_line_quoting.h"
#include "framework/files/path_utils.h"
#include "framework/log/log.h"
#include "framework/text/string_utils.h"

namespace {

enum class Kind {
  kValue,  // any value, or none (the booleans)
  kPath,   // the install directory or a path inside it
  kOneOf,  // one of the listed values
};

struct Switch {
  const wchar_t* name;
  Kind kind;
  std::vector<std::wstring> values;  // kOneOf
  bool required;
};

Switch Value(const wchar_t* name) { return {name, Kind::kValue, {}, false}; }
Switch Path(const wchar_t* name) { return {name, Kind::kPath, {}, false}; }

// What the installer's elevation relaunch hands on: its own command line, which starts a
// windowed or a quiet installation. The version service's test environment (tve) and the
// unpacking modes are not for a run another user asks for.
std::vector<Switch> InstallSwitches() {
  return {{L"command", Kind::kOneOf, {L"quiet_install"}, false},
          Value(L"install_mode"), Path(L"target_dir"), Value(L"show_quit_msg"), Value(L"run_on_done"),
          Value(L"disable_task_schedule"), Value(L"disable_desktop_shortcuts"), Value(L"lang"),
          Value(L"dpiaware"), Value(L"dpi"), Value(L"scale"), Path(L"skin_dir"), Path(L"log_dir"),
          Value(L"disallow_encode_log"), Value(L"ignore_signature"), Value(L"as_desktop_user"),
          Value(L"tried_desktop_user"), Value(L"as_admin_user"), Value(L"tried_admin_user")};
}

// The update installer unpacking its package into a folder of the installation.
std::vector<Switch> UnzipSwitches() {
  return {{L"command", Kind::kOneOf, {L"unzip"}, true}, Path(L"dest_dir"), Value(L"lang"),
          Path(L"log_dir"), Value(L"disallow_encode_log"), Value(L"tried_admin_user")};
}

// What the uninstaller's copy hands on: its own command line, source_path first.
std::vector<Switch> UninstallSwitches() {
  return {Path(L"source_path"), Value(L"quiet"), Value(L"lang"), Value(L"disallow_encode_log"),
          Value(L"wait_debug"), Value(L"command"), Value(L"as_admin_user"), Value(L"tried_admin_user")};
}

bool SwitchesOf(const std::wstring& run_type, std::vector<Switch>* list) {
  if (run_type == L"run_install" || run_type == L"run_update") {
    *list = InstallSwitches();
  } else if (run_type == L"run_unzip") {
    *list = UnzipSwitches();
  } else if (run_type == L"run_uninstall") {
    *list = UninstallSwitches();
  } else {
    return false;
  }
  return true;
}

const Switch* Find(const std::vector<Switch>& list, const std::wstring& name) {
  for (const Switch& entry : list) {
    if (name == entry.name) return &entry;
  }
  return nullptr;
}

bool Allows(const Switch& entry, const std::wstring& value, const std::wstring& install_dir) {
  switch (entry.kind) {
    case Kind::kValue:
      return true;
    case Kind::kPath:
      return IsInstallDirOrInside(value, install_dir);
    case Kind::kOneOf:
      for (const std::wstring& allowed : entry.values) {
        if (value == allowed) return true;
      }
      return false;
  }
  return false;
}

}  // namespace

bool IsInstallDirOrInside(const std::wstring& path, const std::wstring& install_dir) {
  const std::wstring dir = Utils::EnsureTrailingBackslash(install_dir);
  return Utils::IsNormalLocalPath(dir) && Utils::IsNormalLocalPath(path) &&
         Utils::StartsWithNoCase(Utils::EnsureTrailingBackslash(path), dir);
}

int RebuildRunParams(const std::wstring& run_type, const std::wstring& params,
                     const std::wstring& install_dir, std::wstring* rebuilt) {
  rebuilt->clear();
  std::vector<Switch> list;
  if (!SwitchesOf(run_type, &list)) {
    LogError(L"RunUpdate run type %s hands on no switches", run_type.c_str());
    return kRunRefused;
  }
  CCommandLine parsed;
  parsed.Parse(params);
  if (!parsed.positional().empty()) {
    LogError(L"RunUpdate run params argument '%s' is no switch, refused", parsed.positional()[0].c_str());
    return kRunRefused;
  }
  for (const auto& given : parsed.switches()) {
    const Switch* entry = Find(list, given.first);
    if (!entry) {
      LogError(L"RunUpdate run params switch '%s' is not one of run type %s, refused", given.first.c_str(),
               run_type.c_str());
      return kRunRefused;
    }
    if (parsed.Count(given.first) > 1) {
      LogError(L"RunUpdate run params switch '%s' given %d times, refused", given.first.c_str(),
               parsed.Count(given.first));
      return kRunRefused;
    }
    if (!Allows(*entry, given.second, install_dir)) {
      LogError(L"RunUpdate run params switch '%s' value '%s' is not allowed for run type %s, refused",
               given.first.c_str(), given.second.c_str(), run_type.c_str());
      return kRunRefused;
    }
  }
  std::vector<std::wstring> arguments;
  for (const Switch& entry : list) {
    std::wstring value;
    if (!parsed.GetValue(entry.name, &value)) {
      if (entry.required) {
        LogError(L"RunUpdate run params switch '%s' missing for run type %s, refused", entry.name,
                 run_type.c_str());
        return kRunRefused;
      }
      continue;
    }
    // A switch given without a value goes on as one: the booleans keep their form.
    const std::wstring name = std::wstring(L"--") + entry.name;
    arguments.push_back(value.empty() ? name : name + L"=" + value);
  }
  *rebuilt = Utils::JoinCommandLineArguments(arguments);
  return 0;
}
