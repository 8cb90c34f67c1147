#pragma once

#include <string>

#include "framework/log/install_events.h"
#include "installer/engine/package_file.h"

// The package stored in the installer as resource ZIP 133 (none in the shipped build).
namespace InstallUtils {

// Unpacks the embedded package into destination, progress in start..end. 0, -7 when
// unpacking failed, -9 when the fallback folder cannot be made, -10 when the package
// cannot be written anywhere (also: the installer carries none).
int ReleasePackageZip(const std::wstring& destination, ProgressCallback callback, int start, int end);
int ReleaseAndUnzip(const std::wstring& destination, ProgressCallback callback, int start, int end);

// Puts the uninstaller and the launcher into destination\launch, each replaced whole.
void ReleaseLaunchFiles(const std::wstring& destination);

// Writes the embedded package into out: 0; -4 the installer carries none; -5 it cannot
// be locked; -6 the write failed.
int ReleaseEmbeddedPackage(CPackageFile* out);

}  // namespace InstallUtils
