#pragma once

#include <cstdarg>
#include <string>

// The framework log: one file per run, process-wide, no object. Lines written before
// OpenLogFile go nowhere.

void OpenLogFile(const std::wstring& directory, const std::wstring& file_name);
void SetLogTag(const std::wstring& tag);
void SetLogEncodeDisabled(bool disabled);

// Wide printf-style formats, MSVC style: "%s" takes a wide string.
void LogWrite(const wchar_t* level, const wchar_t* format, va_list args);
void LogDebug(const wchar_t* format, ...);
void LogInfo(const wchar_t* format, ...);
void LogWarn(const wchar_t* format, ...);
void LogError(const wchar_t* format, ...);
