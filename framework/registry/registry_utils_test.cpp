/*
 * Tests for the registry wrappers. Each test runs under a registry override that must report ok in
 * SetUp, and the tests expect their keys to be absent at the start. Values are written through the
 * wrappers and checked both through them and through raw advapi32 calls. The tests cover round
 * trips, empty and oversized data, rejected arguments, the default value, recursive key deletion,
 * the Run key, the compatibility mark and the vendor-key check.
 */
#include "framework/registry/registry_utils.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/testing/scoped_registry_override.h"

namespace {

const wchar_t kKey[] = L"Software\\OrvelRegistryTest\\Sub";

class RegistryUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(override_.ok()); }

  // Type and size as stored, read without the shell's helpers.
  static bool RawValue(HKEY root, const wchar_t* subkey, const wchar_t* name, DWORD* type,
                       DWORD* size) {
    *size = 0;
    HKEY key = nullptr;
    // With a null data pointer, only the type and the byte count come back.
    if (RegOpenKeyExW(root, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    LONG ret = RegQueryValueExW(key, name, nullptr, type, nullptr, size);
    RegCloseKey(key);
    return ret == ERROR_SUCCESS;
  }
  // Opens the key and closes it at once; used to prove that failed calls created no key.
  static bool KeyExists(HKEY root, const wchar_t* subkey) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }

  CScopedRegistryOverride override_;
};

TEST_F(RegistryUtilsTest, StringRoundTripAndEmptyTextIsZeroBytes) {
  // Three cases: a path with a space, one character, and the empty text. Each write overwrites the
  // one before.
  const std::wstring cases[] = {L"C:\\Program Files\\Mivo", L"x", L""};
  for (const auto& text : cases) {
    ASSERT_TRUE(Utils::SetRegistryString(HKEY_LOCAL_MACHINE, kKey, L"InstallDir", text));
    DWORD type = 0, size = 0;
    ASSERT_TRUE(RawValue(HKEY_LOCAL_MACHINE, kKey, L"InstallDir", &type, &size));
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
    // RegSetValueExW itself appends a terminator it finds right after the data, so only
    // the empty text shows the length passed.
    if (text.empty()) {
      EXPECT_EQ(0u, size);
    }
    // The value is read back through the shell helper, which terminates the data itself.
    EXPECT_EQ(text, Utils::GetRegistryString(HKEY_LOCAL_MACHINE, kKey, L"InstallDir", L"dflt"));
  }
}

TEST_F(RegistryUtilsTest, LongestStringThatFitsTheReadBuffer) {
  // The read buffer holds 20482 bytes, which is 10241 wide characters, so 10240 characters plus
  // the terminator is the most that comes back whole.
  const std::wstring longest(10240, L'v');
  ASSERT_TRUE(Utils::SetRegistryString(HKEY_CURRENT_USER, kKey, L"Long", longest));
  EXPECT_EQ(longest.size(),
            Utils::GetRegistryString(HKEY_CURRENT_USER, kKey, L"Long", L"").size());
}

TEST_F(RegistryUtilsTest, MissingOrUnusableAddressGivesDefaultOrFalse) {
  EXPECT_EQ(L"", Utils::GetRegistryString(HKEY_CURRENT_USER, kKey, L"Missing", L""));
  EXPECT_EQ(L"dflt", Utils::GetRegistryString(HKEY_CURRENT_USER, kKey, L"Missing", L"dflt"));
  // A null root and an empty subkey both hit the shared guard and give the default.
  EXPECT_EQ(L"dflt", Utils::GetRegistryString(nullptr, kKey, L"Name", L"dflt"));
  EXPECT_EQ(L"dflt", Utils::GetRegistryString(HKEY_CURRENT_USER, L"", L"Name", L"dflt"));
  EXPECT_EQ(7u, Utils::GetRegistryDword(HKEY_CURRENT_USER, kKey, L"Missing", 7));
  EXPECT_EQ(7u, Utils::GetRegistryDword(nullptr, kKey, L"Name", 7));
  // An empty name is refused for DWORD reads, unlike string reads, which take it as the default
  // value.
  EXPECT_EQ(7u, Utils::GetRegistryDword(HKEY_CURRENT_USER, kKey, L"", 7));

  EXPECT_FALSE(Utils::SetRegistryString(nullptr, kKey, L"Name", L"v"));
  EXPECT_FALSE(Utils::SetRegistryString(HKEY_CURRENT_USER, L"", L"Name", L"v"));
  EXPECT_FALSE(Utils::SetRegistryString(HKEY_CURRENT_USER, kKey, L"", L"v"));
  EXPECT_FALSE(Utils::SetRegistryDword(HKEY_CURRENT_USER, kKey, L"", 1));
  EXPECT_FALSE(Utils::DeleteRegistryValue(HKEY_CURRENT_USER, kKey, L""));
  EXPECT_FALSE(Utils::DeleteRegistryKey(HKEY_CURRENT_USER, L""));
  EXPECT_FALSE(Utils::DeleteRegistryKey(nullptr, kKey));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kKey)) << "failed calls create nothing";
}

TEST_F(RegistryUtilsTest, EmptyNameReadsTheKeysDefaultValue) {
  const std::wstring data = L"default data";
  ASSERT_EQ(ERROR_SUCCESS,
            RegSetKeyValueW(HKEY_CURRENT_USER, kKey, nullptr, REG_SZ, data.c_str(),
                            static_cast<DWORD>((data.size() + 1) * 2)));
  EXPECT_EQ(data, Utils::GetRegistryString(HKEY_CURRENT_USER, kKey, L"", L"dflt"));
}

TEST_F(RegistryUtilsTest, HasRegistryValueSeesAnyStoredValueAndNothingElse) {
  // There is no key yet, so the open fails before any query is made.
  EXPECT_FALSE(Utils::HasRegistryValue(HKEY_CURRENT_USER, kKey, L"Layers")) << "no key";
  ASSERT_TRUE(Utils::SetRegistryString(HKEY_CURRENT_USER, kKey, L"Layers", L""));
  // The empty string is stored as zero bytes, yet it still counts as present.
  EXPECT_TRUE(Utils::HasRegistryValue(HKEY_CURRENT_USER, kKey, L"Layers")) << "zero bytes";
  EXPECT_FALSE(Utils::HasRegistryValue(HKEY_CURRENT_USER, kKey, L"Other"));
  EXPECT_FALSE(Utils::HasRegistryValue(HKEY_LOCAL_MACHINE, kKey, L"Layers")) << "other root";
  // The key exists now but has no default value.
  EXPECT_FALSE(Utils::HasRegistryValue(HKEY_CURRENT_USER, kKey, L"")) << "no default value";
  // Four bytes: L"d" and its terminator.
  ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(HKEY_CURRENT_USER, kKey, nullptr, REG_SZ, L"d", 4));
  EXPECT_TRUE(Utils::HasRegistryValue(HKEY_CURRENT_USER, kKey, L""));
  EXPECT_FALSE(Utils::HasRegistryValue(nullptr, kKey, L"Layers"));
  EXPECT_FALSE(Utils::HasRegistryValue(HKEY_CURRENT_USER, L"", L"Layers"));
}

TEST_F(RegistryUtilsTest, DwordRoundTripAndOversizedValue) {
  ASSERT_TRUE(Utils::SetRegistryDword(HKEY_CURRENT_USER, kKey, L"Flag", 0xFFFFFFFEu));
  // A value near the top of the DWORD range survives the round trip.
  EXPECT_EQ(0xFFFFFFFEu, Utils::GetRegistryDword(HKEY_CURRENT_USER, kKey, L"Flag", 0));
  ULONGLONG big = 0x100000001ull;
  ASSERT_EQ(ERROR_SUCCESS,
            RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"Big", REG_QWORD, &big, sizeof(big)));
  // The eight bytes of the QWORD do not fit the four-byte read buffer, so the default 5 comes
  // back.
  EXPECT_EQ(5u, Utils::GetRegistryDword(HKEY_CURRENT_USER, kKey, L"Big", 5));
}

TEST_F(RegistryUtilsTest, DeleteValueAndWholeKey) {
  ASSERT_TRUE(Utils::SetRegistryString(HKEY_CURRENT_USER, kKey, L"A", L"1"));
  // Writing under Deeper creates the missing subkey on the way.
  ASSERT_TRUE(Utils::SetRegistryDword(HKEY_CURRENT_USER, std::wstring(kKey) + L"\\Deeper", L"B",
                                      2));
  EXPECT_TRUE(Utils::DeleteRegistryValue(HKEY_CURRENT_USER, kKey, L"A"));
  EXPECT_FALSE(Utils::DeleteRegistryValue(HKEY_CURRENT_USER, kKey, L"A")) << "already gone";
  // Deletes the parent together with its value and the Deeper subkey in one call.
  EXPECT_TRUE(Utils::DeleteRegistryKey(HKEY_CURRENT_USER, L"Software\\OrvelRegistryTest"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"Software\\OrvelRegistryTest"));
  // A second delete of the vanished key fails.
  EXPECT_FALSE(Utils::DeleteRegistryKey(HKEY_CURRENT_USER, L"Software\\OrvelRegistryTest"));
}

TEST_F(RegistryUtilsTest, RunValueLivesUnderTheUsersRunKey) {
  const wchar_t run_key[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
  ASSERT_TRUE(Utils::SetRunValue(L"Mivo", L"\"C:\\Mivo\\Mivo.exe\" --autorun"));
  EXPECT_EQ(L"\"C:\\Mivo\\Mivo.exe\" --autorun",
            Utils::GetRegistryString(HKEY_CURRENT_USER, run_key, L"Mivo", L""));
  EXPECT_TRUE(Utils::DeleteRunValue(L"Mivo"));
  // A distinct default shows the value was removed rather than emptied.
  EXPECT_EQ(L"gone", Utils::GetRegistryString(HKEY_CURRENT_USER, run_key, L"Mivo", L"gone"));
}

TEST_F(RegistryUtilsTest, CompatibilityAssistantMarkNeedsAnExistingKey) {
  const wchar_t key[] =
      L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Compatibility "
      L"Assistant\\Persisted";
  // Without the key, the mark fails and does not create the key.
  EXPECT_FALSE(Utils::MarkCompatibilityAssistantPersisted());
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, key));

  HKEY created = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS,
                                           nullptr, &created, nullptr));
  RegCloseKey(created);
  EXPECT_TRUE(Utils::MarkCompatibilityAssistantPersisted());
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  // The value name is this test program's full path.
  EXPECT_EQ(1u, Utils::GetRegistryDword(HKEY_CURRENT_USER, key, self, 0));
}

TEST_F(RegistryUtilsTest, OtherVendorsAreFoundByEitherKey) {
  // Neither vendor key exists yet, and creating only the second one is enough to give true.
  EXPECT_FALSE(Utils::IsNexwellOrKelvoInstalled());
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Kelvo", 0, nullptr, 0,
                                           KEY_ALL_ACCESS, nullptr, &key, nullptr));
  RegCloseKey(key);
  EXPECT_TRUE(Utils::IsNexwellOrKelvoInstalled());
}

}  // namespace
