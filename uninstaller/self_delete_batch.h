#pragma once

namespace UninstallUtils {

// Leaves a hidden batch behind that, about a second later, deletes the running executable
// and removes its folder. Not for a program in a drive's root, nor for one running with
// administrator rights (the batch would be started from the user's temporary folder).
// True when the batch started.
bool DeleteSelfByBatch();

}  // namespace UninstallUtils
