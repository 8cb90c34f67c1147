#pragma once

#include <string>

#include "framework/files/made_folders.h"
#include "framework/system/scoped_handle.h"

// A run that makes the install folder marks it in use (framework/files/in_use_mark.h: a
// file in it that the run holds shared with nobody) until the run ends. A run killed
// before that leaves its mark, and the next run can tell the folder for that run's: when
// the next run fails too and the mark was all the folder held, the folder goes. A folder
// that no run made keeps whatever it holds, even nothing.
class CInstallDirMark {
 public:
  CInstallDirMark() = default;
  CInstallDirMark(const CInstallDirMark&) = delete;
  CInstallDirMark& operator=(const CInstallDirMark&) = delete;

  // Marks the folder of made's last Make, when this run made one.
  void MarkMade(const Utils::CMadeFolders& made);
  // At the run's end: its own mark goes, and a killed run's found in install_dir. After a
  // failure, the levels this run made and the folder a killed run made go too, each only
  // while empty and through its own handle.
  void Finish(const std::wstring& install_dir, Utils::CMadeFolders* made, bool failed);

 private:
  CScopedKernelHandle mark_;
};
