#pragma once

#include <windows.h>

#include <string>

namespace Utils {

// Values under an open root (HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE) and a subkey path,
// through the shell's registry functions, which create missing keys on write. None of
// them logs: a failure gives false or the caller's default.
DWORD GetRegistryDword(HKEY root, const std::wstring& subkey, const std::wstring& name,
                       DWORD default_value);
// Whether the value is there and readable, asked through advapi32 alone: a program on its
// way to a start can learn that there is nothing to read without loading the shell's DLL.
bool HasRegistryValue(HKEY root, const std::wstring& subkey, const std::wstring& name);
// An empty name reads the key's default value.
std::wstring GetRegistryString(HKEY root, const std::wstring& subkey, const std::wstring& name,
                               const std::wstring& default_value);
bool SetRegistryDword(HKEY root, const std::wstring& subkey, const std::wstring& name,
                      DWORD value);
// REG_SZ of characters x 2 bytes with no terminating zero; the suite's readers (and
// SHGetValueW) cope with that.
bool SetRegistryString(HKEY root, const std::wstring& subkey, const std::wstring& name,
                       const std::wstring& text);
bool DeleteRegistryValue(HKEY root, const std::wstring& subkey, const std::wstring& name);
// Deletes the key with all its subkeys and values.
bool DeleteRegistryKey(HKEY root, const std::wstring& subkey);

// The per-user Run key; GetRunValue gives empty when the value is absent.
std::wstring GetRunValue(const std::wstring& name);
bool SetRunValue(const std::wstring& name, const std::wstring& command);
bool DeleteRunValue(const std::wstring& name);

// Tells the Program Compatibility Assistant that it has dealt with the running program,
// so it asks nothing about it after it exits. The key is never created here.
bool MarkCompatibilityAssistantPersisted();

bool IsNexwellOrKelvoInstalled();

}  // namespace Utils
