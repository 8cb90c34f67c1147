// The one translation unit that defines the interface identifiers of 7-Zip's headers.
#include <windows.h>
#include <ole2.h>

#include "Common/MyInitGuid.h"

#include "7zip/Archive/IArchive.h"
#include "7zip/IPassword.h"
