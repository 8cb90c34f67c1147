#pragma once

#include <string>

#include "installer/engine/in_use_folder.h"

// Where the online installation downloads its package. An elevated run makes a folder of
// its own, writable by administrators only, in the run's work folder (run_work_folder.h),
// since whatever it finds in the user's temporary folder the user may have made (a link
// on the way turns the download's delete and create into a delete or truncation of any
// file); a run without elevation keeps the product's folder there, made when missing.
// Either is removed again when it is left empty. Earlier versions' elevated runs left
// their folders, partial package and all, in the user's temporary folder: an elevated
// run removes those, unless a running installer still marks one as in use.
class CDownloadFolder {
 public:
  CDownloadFolder() = default;
  ~CDownloadFolder();
  CDownloadFolder(const CDownloadFolder&) = delete;
  CDownloadFolder& operator=(const CDownloadFolder&) = delete;

  // product_name names the folder. An elevated run first removes the folders of killed
  // runs. False, with the last error kept, when none can be made.
  bool Make(const std::wstring& product_name);
  // With a trailing backslash.
  const std::wstring& path() const { return path_; }
  // Made for this run alone: nothing in it outlives the run.
  bool fresh() const { return !held_.path().empty(); }

 private:
  std::wstring path_;
  CInUseFolder held_;
};
