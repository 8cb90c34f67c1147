#pragma once

#include <cjson/cJSON.h>

#include "framework/command_line.h"
#include "framework/product_info.h"
#include "installer/windows/download_window.h"

namespace InstallerSkin {

// Gives the window kit the DPI settings of the switches (dpiaware, dpi, scale) and its
// skin: the embedded skin zip (resource 111), or a folder with skin_dir. False when the
// zip resource is missing or empty.
bool Init(const CCommandLine& command_line, const ProductInfo& info);

// The product configuration's "installer_ui" object: control name -> attribute ->
// value, for members that are objects with string attributes.
CDownloadWindow::UiOverrides ReadUiOverrides(const cJSON* config);

}  // namespace InstallerSkin
