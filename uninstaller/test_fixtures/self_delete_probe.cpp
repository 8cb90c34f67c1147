// Asks for its own deletion by batch and exits: 0 when the batch started, 1 when not.
#include <windows.h>

#include "uninstaller/self_delete_batch.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  return UninstallUtils::DeleteSelfByBatch() ? 0 : 1;
}
