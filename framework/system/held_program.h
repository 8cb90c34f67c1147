#pragma once

#include <windows.h>

#include <string>

#include "framework/system/scoped_handle.h"

// A program file held open for reading without write or delete sharing until
// CreateProcessW has started it: in between nobody can change, replace, rename or delete
// it, so the program that starts is the one that was checked (or written) through the
// hold. Programs started with more rights than their folder's writers need this.
class CHeldProgram {
 public:
  // Holds an existing file. False, with the last error kept, when it does not open.
  bool Hold(const std::wstring& path);
  // Writes source's bytes into a new file at target and holds it. The writing handle
  // shares no writing or deleting either; the hold cannot be taken while it is open, so
  // what the hold reads back is compared with what was written, and a file changed in
  // between fails with ERROR_FILE_INVALID.
  bool HoldCopy(const std::wstring& source, const std::wstring& target);

  HANDLE file() const { return file_.get(); }
  const std::wstring& path() const { return path_; }

  // CreateProcessW with the held path as the application name, never a search through
  // the command line's first word; the hold ends once the process exists. False, with
  // the last error kept, when it does not start.
  bool Start(std::wstring command_line, const std::wstring& current_dir,
             CScopedKernelHandle* process);

 private:
  std::wstring path_;
  CScopedKernelHandle file_;
};
