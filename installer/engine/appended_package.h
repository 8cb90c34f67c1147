#pragma once

#include <windows.h>

#include <string>

#include "framework/log/install_events.h"
#include "installer/engine/package_file.h"

// An offline installer is the installer's bytes, then a package, then the length of the
// program part as an unsigned 32-bit little-endian number (the package's offset).
namespace InstallUtils {

// Reads the trailer of an open file. The trailer is trusted only when the program part
// it names is not empty and leaves room for a package and the trailer itself. Each
// failure is reported to callback as (-1, message): -2 the size cannot be read or is
// below 10 bytes, -3 or -6 a seek failed, -4 a short read, -5 no package by the trailer.
// On success the offset, with the file positioned at the package's first byte.
int ReadAppendedPackageOffset(HANDLE file, const ProgressCallback& callback, DWORD* package_size);

// Whether the running program carries an appended package: 0, -1 when it cannot be
// opened, else the trailer's code. With a destination, the package is also copied there
// (-7 when that fails, and no partial file remains).
int CheckAppendedPackage(const std::wstring& destination, ProgressCallback callback);
// The same, copying the package into out, which its caller goes on holding.
int CopyAppendedPackage(CPackageFile* out, ProgressCallback callback);

// Writes output = program + package + trailer. 0, or the failing step's code -1 to -8
// (see the pack command), with an error line logged.
int PackAppendedPackage(const std::wstring& program, const std::wstring& package,
                        const std::wstring& output);

}  // namespace InstallUtils
