#include "framework/monitor/device_id.h"

#include <cstdio>
#include <mutex>
#include <vector>

#include "framework/files/md5.h"
#include "framework/log/log.h"
#include "framework/text/string_utils.h"

std::string DeviceIdFromAdapters(const IP_ADAPTER_ADDRESSES* adapters) {
  for (const IP_ADAPTER_ADDRESSES* adapter = adapters; adapter; adapter = adapter->Next) {
    if (adapter->OperStatus != IfOperStatusUp || !adapter->FirstUnicastAddress) continue;
    // Wine lists a loopback adapter without a physical address first: hashing its empty
    // text would give every machine the same id.
    if (adapter->PhysicalAddressLength != 6) continue;
    const BYTE* mac = adapter->PhysicalAddress;
    char text[13];
    std::snprintf(text, sizeof(text), "%02hhx%02hhx%02hhx%02hhx%02hhx%02hhx", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    MD5 md5;
    md5.Update(std::string(text));
    md5.Finalize();
    return md5.HexDigest();
  }
  return std::string();
}

std::string GetDeviceId() {
  static std::string* const cached = new std::string();  // never freed
  static std::mutex* const mutex = new std::mutex();
  std::lock_guard<std::mutex> hold(*mutex);
  if (!cached->empty()) return *cached;
  *cached = Utils::CreateGuidString();
  ULONG size = 0;
  ULONG result = ::GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_INCLUDE_PREFIX, nullptr, nullptr, &size);
  std::vector<BYTE> buffer;
  if (result == ERROR_BUFFER_OVERFLOW) {
    buffer.resize(size);
    result = ::GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_INCLUDE_PREFIX, nullptr,
                                     reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (result != ERROR_SUCCESS) {
    LogError(L"GetAdaptersAddresses error: %ld", static_cast<long>(::GetLastError()));
    return *cached;
  }
  const std::string id = DeviceIdFromAdapters(reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()));
  if (!id.empty()) *cached = id;
  return *cached;
}
