#pragma once

#include <windows.h>

#include <string>

#include "framework/system/scoped_handle.h"

// The tag code's own small log: "zqsetup.log" in the temporary folder once opened,
// standard output until then (no program of the suite opens it).
class CSetupLog {
 public:
  static CSetupLog& Instance();

  // Creates the file (replacing it); an empty name is "zqsetup.log".
  bool Open(const std::wstring& file_name);
  // printf-style, UTF-8 (narrow) or wide ("%s" takes a wide string) messages.
  void Write(const char* format, ...);
  void WriteW(const wchar_t* format, ...);

 private:
  void _WriteLine(const std::string& message);

  CScopedKernelHandle file_;
};
