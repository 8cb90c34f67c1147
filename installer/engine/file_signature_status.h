#pragma once

#include <windows.h>

#include <string>

// A console diagnostic of a program's signature, beside the tag code that writes into
// signed programs: verifies the file (UTF-8 path) and prints one line to standard
// output; returns WinVerifyTrust's status.
LONG PrintFileSignatureStatus(const std::string& path);

// The line printed for a status and the last error the verification left.
std::string FileSignatureStatusText(LONG status, DWORD last_error, const std::string& path);
