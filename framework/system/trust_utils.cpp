/*
 * Decides whether a file's Authenticode signature verifies, either embedded in the file or through
 * a system catalog listing the file's hash, and loads a System32 DLL only after that check passes.
 * Every check builds its request with MakeTrustData and runs it through VerifyTrust.
 * VerifyFileSignature also keeps the verification state open long enough to read the first
 * signer's name, then closes it.
 */
#include "framework/system/trust_utils.h"

#include <softpub.h>
#include <wintrust.h>
#include <mscat.h>

#include "framework/files/known_folders.h"
#include "framework/log/log.h"
#include "framework/system/dll_search.h"
#include "framework/system/scoped_handle.h"
#include "framework/text/string_utils.h"

namespace Utils {

namespace {

// When non-null, IsSystemFileTrusted returns this function's answer and neither real check runs.
SystemFileTrustCheck g_trust_for_testing = nullptr;

// Caps the catalogs tried for one hash, so the enumeration always ends.
const int kMaxCatalogs = 5;
const DWORD kMaxHashBytes = 100;
const DWORD kSignerNameChars = 512;

// No UI, no revocation check, only cached URLs.
WINTRUST_DATA MakeTrustData(WINTRUST_FILE_INFO* file, WINTRUST_CATALOG_INFO* catalog,
                            DWORD state_action) {
  WINTRUST_DATA data = {};
  data.cbStruct = sizeof(data);
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  if (file) {
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = file;
  } else {
    data.dwUnionChoice = WTD_CHOICE_CATALOG;
    data.pCatalog = catalog;
  }
  // IGNORE makes a one-shot check; VERIFY keeps state in hWVTStateData that a later CLOSE call
  // must release.
  data.dwStateAction = state_action;
  data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;
  return data;
}

LONG VerifyTrust(WINTRUST_DATA* data) {
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  return WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, data);
}

bool IsSystemFileTrusted(const std::wstring& path) {
  if (g_trust_for_testing) return g_trust_for_testing(path);
  // Short-circuits: the catalog lookup, which opens and hashes the file, runs only when the
  // embedded signature fails.
  return VerifyEmbeddedSignature(path) || VerifyCatalogSignature(path);
}

bool ReadFirstSignerName(HANDLE state, std::wstring* name) {
  CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(state);
  if (!provider) return false;
  CRYPT_PROVIDER_SGNR* signer = WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
  if (!signer || signer->csCertChain == 0 || !signer->pasCertChain ||
      !signer->pasCertChain[0].pCert)
    return false;
  wchar_t buffer[kSignerNameChars] = {};
  // A return of 1 means only the terminator was written, an empty name, which counts as no name.
  if (CertGetNameStringW(signer->pasCertChain[0].pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0,
                         nullptr, buffer, kSignerNameChars) <= 1)
    return false;
  *name = buffer;
  return true;
}

}  // namespace

HMODULE LoadMicrosoftSystem32Dll(const std::wstring& name) {
  // An empty path, meaning System32 could not be resolved, is refused and logged like an unsigned
  // file.
  const std::wstring path = GetSystem32Path(name);
  if (path.empty() || !IsSystemFileTrusted(path)) {
    LogError(L"Utils::LoadMicrosoftSystem32Dll, dll '%s' not signed", name.c_str());
    return nullptr;
  }
  return LoadSystem32Dll(name);
}

bool VerifyEmbeddedSignature(const std::wstring& path) {
  WINTRUST_FILE_INFO file = {};
  file.cbStruct = sizeof(file);
  file.pcwszFilePath = path.c_str();
  WINTRUST_DATA data = MakeTrustData(&file, nullptr, WTD_STATEACTION_IGNORE);
  return VerifyTrust(&data) == ERROR_SUCCESS;
}

bool VerifyCatalogSignature(const std::wstring& path) {
  HCATADMIN admin = nullptr;
  GUID driver_action = DRIVER_ACTION_VERIFY;
  if (!CryptCATAdminAcquireContext(&admin, &driver_action, 0)) return false;
  bool trusted = false;
  CScopedKernelHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, 0, nullptr));
  BYTE hash[kMaxHashBytes] = {};
  DWORD hash_size = kMaxHashBytes;
  if (file.valid() && CryptCATAdminCalcHashFromFileHandle(file.get(), &hash_size, hash, 0)) {
    std::wstring member_tag;
    // Catalog members are tagged by the uppercase hex of their hash, two digits per byte: a
    // 20-byte hash gives a 40-character tag.
    for (DWORD i = 0; i < hash_size; ++i) member_tag += FormatString(L"%02X", hash[i]);
    HCATINFO catalog = nullptr;
    for (int n = 0; n < kMaxCatalogs && !trusted; ++n) {
      // Each call releases the catalog it is given and returns the next one.
      HCATINFO previous = catalog;
      catalog = CryptCATAdminEnumCatalogFromHash(admin, hash, hash_size, 0,
                                                 previous ? &previous : nullptr);
      // Null ends the list, and the call has already released the previous context, so nothing is
      // left to release.
      if (!catalog) break;
      CATALOG_INFO info = {};
      info.cbStruct = sizeof(info);
      // catalog stays set, so the next call passes it as previous and the enumeration moves on.
      if (!CryptCATCatalogInfoFromContext(catalog, &info, 0)) continue;
      WINTRUST_CATALOG_INFO member = {};
      member.cbStruct = sizeof(member);
      member.pcwszCatalogFilePath = info.wszCatalogFile;
      member.pcwszMemberTag = member_tag.c_str();
      member.pcwszMemberFilePath = path.c_str();
      member.hMemberFile = file.get();
      member.pbCalculatedFileHash = hash;
      member.cbCalculatedFileHash = hash_size;
      WINTRUST_DATA data = MakeTrustData(nullptr, &member, WTD_STATEACTION_IGNORE);
      trusted = VerifyTrust(&data) == ERROR_SUCCESS;
    }
    // Releases the last context returned, whether it verified or the cap was reached.
    if (catalog) CryptCATAdminReleaseCatalogContext(admin, catalog, 0);
  }
  CryptCATAdminReleaseContext(admin, 0);
  return trusted;
}

LONG VerifyFileSignature(const std::wstring& path, SignerName* signer, HANDLE file_handle) {
  WINTRUST_FILE_INFO file = {};
  file.cbStruct = sizeof(file);
  file.pcwszFilePath = path.c_str();
  file.hFile = file_handle;
  WINTRUST_DATA data = MakeTrustData(&file, nullptr, WTD_STATEACTION_VERIFY);
  // Clears the cache-only flag MakeTrustData set, so this call may fetch URLs.
  data.dwProvFlags = 0;
  const LONG status = VerifyTrust(&data);
  // Saved because logging and the CLOSE call below may overwrite it; restored before returning.
  const DWORD error = GetLastError();
  if (status != ERROR_SUCCESS) LogError(L"WinVerifyTrust failed, error:%d", status);

  std::wstring name;
  const bool named = data.hWVTStateData && ReadFirstSignerName(data.hWVTStateData, &name);
  if (named && status != ERROR_SUCCESS)
    LogError(L"WinVerifyTrust invalid name:%s", name.c_str());
  // The name is written only when one was read, so an unsigned file keeps the caller's earlier
  // name; verified is written every time.
  if (signer) {
    if (named) signer->name = name;
    signer->verified = named && status == ERROR_SUCCESS;
  }
  // Releases the state the VERIFY call left open; done on every path.
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  VerifyTrust(&data);
  SetLastError(error);
  return status;
}

void SetSystemFileTrustForTesting(SystemFileTrustCheck check) { g_trust_for_testing = check; }

}  // namespace Utils
