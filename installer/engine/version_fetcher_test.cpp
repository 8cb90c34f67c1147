/*
 * Table tests for ParseVersionJson and the request path. For each answer they check validity, the
 * code, the host and path split out of the package URL, and the channel id. Separately they check
 * how the install channel is encoded into the query. Parsing runs on strings alone and makes no
 * request.
 */
#include "installer/engine/version_fetcher.h"

#include <gtest/gtest.h>

#include "framework/testing/test_app_env.h"

namespace {

TEST(VersionFetcher, AnswersBecomeRecords) {
  struct Case {
    const char* answer;
    bool valid;
    int code;
    const wchar_t* host;
    const wchar_t* path;
    const wchar_t* channel;
  };
  // The cases that fail show how far the parser got. A missing version leaves host and path empty,
  // while a missing MD5 leaves them split, because the split happens before the MD5 check.
  const Case cases[] = {
      // Valid without a channel id; the package URL is split into host and path.
      {R"({"code": 0, "msg": "ok", "data": {"version": "2.0.0", "package_url": "https://h/p/a.7z", "package_md5": "0123456789abcdef0123456789abcdef"}})",
       true, 0, L"h", L"p/a.7z", L""},
      // A code other than 0 is not looked at; member names match in any case.
      {R"({"CODE": 7, "Data": {"Version": "1", "package_url": "http://h:8443/x", "package_md5": "m", "channel_id": "301"}})",
       true, 7, L"h:8443", L"x", L"301"},
      // No scheme and no slash: host and path are the same text.
      {R"({"code": 0, "data": {"version": "1", "package_url": "h", "package_md5": "m"}})", true, 0, L"h", L"h", L""},
      // An upper-case scheme is not recognised and stays in the host.
      {R"({"code": 0, "data": {"version": "1", "package_url": "HTTPS://h/p", "package_md5": "m"}})", true, 0,
       L"HTTPS:", L"/h/p", L""},
      {R"({"msg": "no code", "data": {"version": "1", "package_url": "h", "package_md5": "m"}})", false, -1, L"", L"", L""},
      {R"({"code": "0", "data": {"version": "1", "package_url": "h", "package_md5": "m"}})", false, -1, L"", L"", L""},
      {R"({"code": 0, "data": "none"})", false, 0, L"", L"", L""},
      {R"({"code": 0, "data": {"package_url": "h", "package_md5": "m"}})", false, 0, L"", L"", L""},
      {R"({"code": 0, "data": {"version": "1", "package_md5": "m"}})", false, 0, L"", L"", L""},
      {R"({"code": 0, "data": {"version": "1", "package_url": "https://h/p"}})", false, 0, L"h", L"p", L""},
      {R"({"code": 0, "data": {"version": 2, "package_url": "h", "package_md5": "m"}})", false, 0, L"", L"", L""},
      {"<html>Service unavailable</html>", false, -1, L"", L"", L""},
      {"", false, -1, L"", L"", L""},
  };
  // Each case starts from a fresh default record, so the code's -1 default shows wherever parsing
  // stopped before reading it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    LatestVersionInfo info;
    // Parsing is static and needs neither a fetcher object nor a server.
    CVersionFetcher::ParseVersionJson(c.answer, &info);
    EXPECT_EQ(c.valid, info.IsValid());
    EXPECT_EQ(c.code, info.code);
    EXPECT_EQ(c.host, info.host);
    EXPECT_EQ(c.path, info.path);
    EXPECT_EQ(c.channel, info.channelId);
  }
}

TEST(VersionFetcher, RequestPathCarriesTheChannelEncoded) {
  // The test app backs COrvelApp::Instance, so changing its product info changes what
  // GetVersionUrlPath reads.
  CTestOrvelApp app;
  // An empty channel adds no channel_id parameter at all.
  EXPECT_EQ(L"brenvik/desktop/get_latest_version?platform=win", GetVersionUrlPath());
  app.MutableProductInfo().install_channel = L"301";
  EXPECT_EQ(L"brenvik/desktop/get_latest_version?platform=win&channel_id=301", GetVersionUrlPath());
  // "&", "=" and "/" would otherwise split or extend the query, and the non-ASCII letter is
  // encoded as its two UTF-8 bytes.
  app.MutableProductInfo().install_channel = L"a&b=c/\u00e9";
  EXPECT_EQ(L"brenvik/desktop/get_latest_version?platform=win&channel_id=a%26b%3Dc%2F%C3%A9",
            GetVersionUrlPath());
  // This build defines neither host macro, so either market resolves to the default host.
  EXPECT_EQ(L"localhost", GetUpdateHost());
}

}  // namespace
