/*
 * Tests how COrvelApp picks its UI language and looks up its texts. CTestApp fills in the command
 * line and product info, then calls _InitLanguage with a chosen resource id. The tests cover how
 * the command line, product setting and system locale decide the language. They check that every
 * shipped key has en, jp and cn texts whose printf conversions match what callers pass. They also
 * cover case-insensitive lookup with fallback to the key, GetErrorText's mapping of codes, and the
 * log written when the table is missing or broken.
 */
#include <windows.h>

#include <cstdlib>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "framework/app/orvel_app.h"
#include "framework/app/resource_data.h"
#include "framework/files/file_utils.h"
#include "framework/log/log.h"
#include "framework/testing/test_scratch_dir.h"
#include "framework/text/json_readers.h"

namespace {

class CTestApp : public COrvelApp {
 public:
  int Run(const std::wstring&) override { return 0; }

  bool InitTexts(const std::wstring& command_line, const std::wstring& product_language,
                 int resource_id = 110) {
    command_line_.Parse(command_line);
    product_info_.language = product_language;
    // GetProductName picks among these three names by the resolved language, as the lookup and
    // error tests check.
    product_info_.name_en = L"Mivo";
    product_info_.name_jp = L"\x30df\x30fc\x30dc";
    product_info_.name_cn = L"\x7c73\x6ce2";
    return _InitLanguage(resource_id);
  }
};

// What the system's UI language gives: ctest runs this program under several LC_ALL
// values and says what to expect; the default run is English.
std::wstring ExpectedSystemLanguage() {
  // Without the variable, English is expected, the default run's language.
  const char* expected = getenv("ORVEL_EXPECTED_SYSTEM_LANGUAGE");
  return expected ? Utils::Utf8ToWide(expected) : L"en";
}

TEST(UiLanguage, SystemLanguageFollowsTheLocale) {
  if (const char* id = getenv("ORVEL_EXPECTED_UI_LANGID")) {
    // The variable holds a hex language id; checking it first makes a locale that did not take
    // effect fail here rather than give misleading results below.
    ASSERT_EQ(strtoul(id, nullptr, 16), GetUserDefaultUILanguage()) << "LC_ALL did not take effect";
  }
  const std::wstring system = ExpectedSystemLanguage();
  // The rules seen here: only lowercase en, jp or cn counts. A valid --lang value wins over the
  // product language; otherwise a valid product language is used; "auto", empty, unknown or
  // uppercase values fall through to the system. "--lang=JP" falls to the product's "cn", and
  // "--lang" with no value is ignored.
  const struct {
    const wchar_t* command_line;
    const wchar_t* product_language;
    std::wstring language;
  } cases[] = {
      {L"", L"auto", system},
      {L"--lang=auto", L"cn", system},
      {L"", L"", system},
      {L"", L"JP", system},
      {L"--lang=jp", L"cn", L"jp"},
      {L"--lang=JP", L"cn", L"cn"},
      {L"--lang=fr", L"en", L"en"},
      {L"--lang=fr", L"fr", system},
      {L"--lang", L"jp", L"jp"},
      {L"", L"cn", L"cn"},
  };
  for (const auto& c : cases) {
    // A fresh app for each case, so no language chosen earlier carries over.
    CTestApp app;
    ASSERT_TRUE(app.InitTexts(c.command_line, c.product_language));
    EXPECT_EQ(c.language, app.GetLanguage()) << c.command_line << " / " << c.product_language;
  }
}

// The conversions of a printf-style text, "%%" skipped: "%s and %d%%" gives "sd".
std::string Conversions(const std::wstring& text) {
  // Worked example for "%s and %d%%": the first '%' adds 's', the second adds 'd', and the third
  // finds '%' next, adds nothing, and skips it.
  std::string found;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != L'%') continue;
    size_t j = i + 1;
    while (j < text.size() && wcschr(L"-+ #0123456789.lhI", text[j])) ++j;
    // A lone '%' at the end of the text adds nothing.
    if (j < text.size() && text[j] != L'%') found += static_cast<char>(text[j]);
    // Setting i to j makes the loop's ++i step past the conversion letter, or past the second '%'
    // of "%%".
    i = j;
  }
  return found;
}

// Every key of the shipped table, with the arguments its callers pass when they use the
// text as a format; where only some languages name the product, those languages.
const struct {
  const char* key;
  const char* arguments;
  // Null, as in every two-field entry, means every language must carry the conversions in
  // arguments; otherwise only the listed languages do and the rest must have none.
  const wchar_t* named_in;
} kShippedKeys[] = {
    {"Orvel_Installer_LaterButton", ""},
    {"Orvel_Installer_ProgramUninstalled", "s"},
    {"Orvel_Installer_OpenOnLogin", "s", L"jp"},
    {"Orvel_Installer_CreateDesktopShortcut", ""},
    {"Orvel_Installer_ProgramOpenNoteDefault", ""},
    {"Orvel_Installer_WrongFolderError", "s"},
    {"Orvel_Installer_InvalidSignature", ""},
    {"Orvel_Installer_FolderNotWritable", ""},
    {"Orvel_Installer_FolderPathTooLong", ""},
    {"Orvel_Installer_ExitButton", ""},
    {"Orvel_Installer_WrongDiskError", "s"},
    {"Orvel_Installer_PercentInstalled", "d"},
    {"Orvel_Installer_ProgramOpenNote", "ss"},
    {"Orvel_Installer_InstallNowButton", ""},
    {"Orvel_Installer_ExistStopsInstallDesc", ""},
    {"Orvel_Installer_CloseAntivirusNote", ""},
    {"Orvel_Installer_NoSpaceDiskError", ""},
    {"Orvel_Installer_ContinueInstallButton", ""},
    {"Orvel_Installer_AlreadyInstallingNote", "s"},
    {"Orvel_Installer_UninstallProgramNote", "s"},
    {"Orvel_Installer_UninstallTitle", "s"},
    {"Orvel_Installer_WhatFolderInstall", "s"},
    {"Orvel_Installer_RetryNote", ""},
    {"Orvel_Installer_TaskScheduleDescription", "ss"},
    {"Orvel_Installer_FetchVersionFail", ""},
    {"Orvel_Installer_DownloadPackageFail", ""},
    {"Orvel_Installer_DownloadPrepare", ""},
    {"Orvel_Installer_DownloadProgress", "ssss"},
    {"Orvel_Installer_Installing", ""},
    {"Orvel_Installer_ExistStopsInstallTitle", ""},
    {"Orvel_Installer_InstallError", ""},
};

TEST(UiTexts, EveryShippedKeyHasItsTextsWithTheirArguments) {
  size_t keys = 0;
  for (const wchar_t* language : {L"en", L"jp", L"cn"}) {
    CTestApp app;
    ASSERT_TRUE(app.InitTexts(std::wstring(L"--lang=") + language, L"auto"));
    // Reset per language, so it ends as the count for the last language and can be compared with
    // the table's size.
    keys = 0;
    for (const auto& entry : kShippedKeys) {
      const std::wstring text = app.GetText(entry.key);
      // GetText gives the key back when it has no text, so a result equal to the key means the
      // text is missing.
      EXPECT_NE(Utils::Utf8ToWide(entry.key), text) << entry.key << " has no " << language << " text";
      // wcsstr matches the language as a substring of named_in; a language not listed must yield
      // an empty conversion string.
      const bool named = !entry.named_in || wcsstr(entry.named_in, language);
      EXPECT_EQ(named ? entry.arguments : "", Conversions(text)) << entry.key << " in " << language;
      ++keys;
    }
  }
  // The table above names every key the resource ships, no more and no fewer.
  std::string shipped;
  // A null module makes FindResourceW search the program itself; the mark is skipped so the parser
  // sees only JSON.
  ASSERT_GT(Utils::LoadResourceData(nullptr, 110, L"BIN", &shipped, true), 0);
  ScopedJson json(cJSON_ParseWithLength(shipped.data(), shipped.size()));
  ASSERT_TRUE(json);
  std::set<std::string> shipped_keys, table_keys;
  // The table is one JSON object; each member's name is a key.
  for (const cJSON* item = json.get()->child; item; item = item->next)
    shipped_keys.insert(item->string);
  for (const auto& entry : kShippedKeys) table_keys.insert(entry.key);
  EXPECT_EQ(shipped_keys, table_keys);
  // table_keys is a set, so a key listed twice in kShippedKeys would make it smaller than keys and
  // fail here.
  EXPECT_EQ(table_keys.size(), keys);
  CTestApp app;
  ASSERT_TRUE(app.InitTexts(L"--lang=jp", L"auto"));
  EXPECT_EQ(L"\x30a4\x30f3\x30b9\x30c8\x30fc\x30eb", app.GetText("Orvel_Installer_InstallNowButton"));
  // Formatting the jp text with the jp product name checks that the name lands where the %s is.
  EXPECT_EQ(L"\x30df\x30fc\x30dc \x3092\x30a2\x30f3\x30a4\x30f3\x30b9\x30c8\x30fc\x30eb\x3057\x307e\x3059\x304b\xff1f",
            Utils::FormatString(app.GetText("Orvel_Installer_UninstallProgramNote").c_str(),
                                app.GetProductName().c_str()));
  EXPECT_EQ(L"\x8d77\x52d5\x6642\x306b \x30df\x30fc\x30dc \x3092\x81ea\x52d5\x8d77\x52d5",
            Utils::FormatString(app.GetText("Orvel_Installer_OpenOnLogin").c_str(), app.GetProductName().c_str()));
}

TEST(UiTexts, LookUpAndFallBackToTheKey) {
  CTestApp app;
  ASSERT_TRUE(app.InitTexts(L"--lang=cn", L"auto"));
  // A key in lowercase still finds the cn text.
  EXPECT_EQ(L"\x7acb\x5373\x5b89\x88c5", app.GetText("orvel_installer_installnowbutton"));  // ASCII case ignored
  EXPECT_EQ(L"No_Such_Key", app.GetText("No_Such_Key"));
  EXPECT_EQ(L"\x7c73\x6ce2", app.GetProductName());

  CTestApp gaps;
  // Table 901 has a key with an empty jp text, a key whose value is not an object and one whose
  // value is a number; each gives the key back.
  ASSERT_TRUE(gaps.InitTexts(L"--lang=jp", L"auto", 901));
  EXPECT_EQ(L"Present", gaps.GetText("Present"));  // empty jp text, no English fallback
  EXPECT_EQ(L"NotObject", gaps.GetText("NotObject"));
  EXPECT_EQ(L"Number", gaps.GetText("Number"));
  // The product name follows the language even when the table lacks texts.
  EXPECT_EQ(L"\x30df\x30fc\x30dc", gaps.GetProductName());
}

TEST(UiTexts, ErrorTexts) {
  CTestApp app;
  ASSERT_TRUE(app.InitTexts(L"--lang=en", L"auto"));
  EXPECT_EQ(L"Mivo", app.GetProductName());
  const std::wstring antivirus = app.GetText("Orvel_Installer_CloseAntivirusNote");
  const std::wstring retry = app.GetText("Orvel_Installer_RetryNote");
  const struct {
    int code;
    std::wstring text;
  } cases[] = {
      {-10000, antivirus}, {-9997, antivirus}, {-9996, antivirus}, {-1, antivirus},
      {-9999, app.GetText("Orvel_Installer_FetchVersionFail")},
      {-9998, app.GetText("Orvel_Installer_DownloadPackageFail")},
      {-9995, retry}, {-9990, retry}, {0, retry}, {7, retry},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, app.GetErrorText(c.code)) << c.code;
}

TEST(UiTexts, MissingOrBrokenTableFails) {
  CTestScratchDir dir;
  OpenLogFile(dir.path(), L"texts.log");
  // The log is read back below as plain text, so encoding is switched off first.
  SetLogEncodeDisabled(true);
  {
    CTestApp app;
    EXPECT_FALSE(app.InitTexts(L"--lang=en", L"auto", 999));
  }
  {
    CTestApp app;
    EXPECT_FALSE(app.InitTexts(L"--lang=en", L"auto", 902));
  }
  std::string log;
  Utils::ReadFileToString(dir.Join(L"texts.log"), &log);
  EXPECT_NE(std::string::npos, log.find("[ERRO]"));
  EXPECT_NE(std::string::npos, log.find("CInstallWindow::_InitConfigInfo, read locale json failed, error="));
  EXPECT_NE(std::string::npos,
            log.find("CInstallWindow::_InitConfigInfo, parse locale json failed, json={\"Truncated\""));
  // The language taken from the command line is logged even though loading the table then fails.
  EXPECT_NE(std::string::npos, log.find("CApplication::_InitLanguage, use cmdline lauguage 'en'"));
}

}  // namespace
