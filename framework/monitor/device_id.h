#pragma once

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <string>

// The id the monitoring SDK attaches to every record: the MD5 of the first active
// adapter's physical address, computed once per process; a fresh GUID text when the
// machine has no such adapter.
std::string GetDeviceId();

// The id that a list of adapters gives, or empty text when none qualifies.
std::string DeviceIdFromAdapters(const IP_ADAPTER_ADDRESSES* adapters);
