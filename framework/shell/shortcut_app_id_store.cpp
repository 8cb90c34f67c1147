/*
 * Reads and writes a shell link's application user model id through the link's own property store,
 * and hands out either a function-local real store or one installed for tests. Write succeeds only
 * when both SetValue and Commit do; Read accepts only a string value.
 */
#include "framework/shell/shortcut_app_id_store.h"

#include <propkey.h>
#include <propsys.h>
#include <propvarutil.h>
#include <wrl/client.h>

namespace {

// Not owned here; the test that installs a store keeps it alive and puts nullptr back.
CShortcutAppIdStore* g_store_for_testing = nullptr;

}  // namespace

bool CShortcutAppIdStore::Write(IShellLinkW* link, const std::wstring& app_id) {
  Microsoft::WRL::ComPtr<IPropertyStore> store;
  if (!link || FAILED(link->QueryInterface(IID_PPV_ARGS(&store)))) return false;
  PROPVARIANT value;
  if (FAILED(InitPropVariantFromString(app_id.c_str(), &value))) return false;
  HRESULT hr = store->SetValue(PKEY_AppUserModel_ID, value);
  PropVariantClear(&value);
  // Commit is only tried after SetValue succeeded, because of the short-circuit.
  return SUCCEEDED(hr) && SUCCEEDED(store->Commit());
}

bool CShortcutAppIdStore::Read(IShellLinkW* link, std::wstring* app_id) {
  Microsoft::WRL::ComPtr<IPropertyStore> store;
  if (!link || FAILED(link->QueryInterface(IID_PPV_ARGS(&store)))) return false;
  PROPVARIANT value;
  PropVariantInit(&value);
  if (FAILED(store->GetValue(PKEY_AppUserModel_ID, &value))) return false;
  // Only a non-null wide-string value counts; an empty or other-typed value makes Read fail and
  // leaves app_id unchanged.
  bool ok = value.vt == VT_LPWSTR && value.pwszVal;
  if (ok) *app_id = value.pwszVal;
  PropVariantClear(&value);
  return ok;
}

CShortcutAppIdStore* CShortcutAppIdStore::Get() {
  static CShortcutAppIdStore real;
  return g_store_for_testing ? g_store_for_testing : &real;
}

void CShortcutAppIdStore::SetForTesting(CShortcutAppIdStore* store) {
  g_store_for_testing = store;
}
