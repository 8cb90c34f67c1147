/*
 * Builds the version service's request and turns its JSON answer into a LatestVersionInfo. The
 * host is chosen by the product's market, and the path carries the install channel,
 * percent-encoded. GetVersionInfo fetches through the inherited CUrlBase and hands the body to
 * ParseVersionJson. The parser fills fields in a fixed order and stops at the first one missing,
 * so fields set before that point stay filled while IsValid stays false.
 */
#include "installer/engine/version_fetcher.h"

#include <cjson/cJSON.h>

#include "framework/app/orvel_app.h"
#include "framework/log/log.h"
#include "framework/text/json_readers.h"
#include "framework/text/text_conversion.h"

#ifndef ORVEL_UPDATE_HOST
#define ORVEL_UPDATE_HOST L"localhost"
#endif
#ifndef ORVEL_SISTER_UPDATE_HOST
#define ORVEL_SISTER_UPDATE_HOST L"localhost"
#endif

namespace {

// Only the first 1024 bytes of an unparsable answer reach the log, however long the body is.
constexpr size_t kLoggedAnswerLimit = 1024;

// The channel comes from the PE tag, which lies outside the signature: encoded, it can
// add nothing to the query but its own value.
std::wstring EncodeQueryValue(const std::wstring& value) {
  // Each byte outside the unreserved set becomes "%" plus two upper-case hex digits, taken from
  // the UTF-8 form. For example, "&" gives "%26" and "é" (C3 A9) gives "%C3%A9".
  static const char kHex[] = "0123456789ABCDEF";
  std::wstring out;
  for (unsigned char c : Utils::WideToUtf8(value)) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += static_cast<wchar_t>(c);
    } else {
      out += L'%';
      out += static_cast<wchar_t>(kHex[c >> 4]);
      out += static_cast<wchar_t>(kHex[c & 15]);
    }
  }
  return out;
}

std::wstring StringMember(const cJSON* object, const char* name) {
  // Gives an empty string when the member is absent or not a string, so callers test emptiness
  // instead of presence.
  return Utils::Utf8ToWide(GetJsonString(object, name, ""));
}

void SplitPackageUrl(const std::wstring& url, std::wstring* host, std::wstring* path) {
  std::wstring rest = url;
  if (url.compare(0, 8, L"https://") == 0 || url.compare(0, 7, L"http://") == 0) {
    rest = url.substr(url.find(L"://") + 3);
  }
  const size_t slash = rest.find(L'/');
  // With no slash, host and path both get the whole rest, so "h" yields host "h" and path "h".
  if (slash == std::wstring::npos) {
    *host = rest;
    *path = rest;
  } else {
    *host = rest.substr(0, slash);
    *path = rest.substr(slash + 1);
  }
}

}  // namespace

bool LatestVersionInfo::IsValid() const {
  // The code and the channel id play no part: a non-zero code with the three fields still counts
  // as valid.
  return !version.empty() && !packageUrl.empty() && !packageMd5.empty();
}

std::wstring GetUpdateHost() {
  // Both hosts fall back to "localhost" when the build defines neither macro.
  return COrvelApp::Instance()->GetProductInfo().IsOverseasProduct() ? ORVEL_UPDATE_HOST
                                                                      : ORVEL_SISTER_UPDATE_HOST;
}

std::wstring GetVersionUrlPath() {
  std::wstring path = L"brenvik/desktop/get_latest_version?platform=win";
  const std::wstring& channel = COrvelApp::Instance()->GetProductInfo().install_channel;
  if (!channel.empty()) path += L"&channel_id=" + EncodeQueryValue(channel);
  return path;
}

CVersionFetcher::CVersionFetcher(const std::wstring& host, const std::wstring& path)
    : CUrlBase(host, path) {}

CVersionFetcher::~CVersionFetcher() = default;

LatestVersionInfo CVersionFetcher::GetVersionInfo() {
  LatestVersionInfo info;
  std::string answer;
  if (Fetch(&answer)) ParseVersionJson(answer, &info);
  return info;
}

void CVersionFetcher::ParseVersionJson(const std::string& answer, LatestVersionInfo* info) {
  // cJSON_GetObjectItem matches names in any case, so "CODE" and "Data" are read too.
  ScopedJson root(cJSON_Parse(answer.c_str()));
  if (!root) {
    LogError(L"Parse json failed, json: %s",
             Utils::AnsiToWide(answer.substr(0, kLoggedAnswerLimit)).c_str());
    return;
  }
  info->code = GetJsonInt(root.get(), "code", -1);
  // A missing or non-numeric code keeps the default -1, which the parser treats as absent.
  if (info->code == -1) {
    LogError(L"Get code failed.");
    return;
  }
  info->msg = StringMember(root.get(), "msg");
  const cJSON* data = cJSON_GetObjectItem(root.get(), "data");
  if (!cJSON_IsObject(data)) {
    LogError(L"Get data failed.");
    return;
  }
  info->version = StringMember(data, "version");
  if (info->version.empty()) {
    LogError(L"Get version failed.");
    return;
  }
  info->packageUrl = StringMember(data, "package_url");
  if (info->packageUrl.empty()) {
    LogError(L"Get url failed.");
    return;
  }
  // The URL is split before the MD5 is checked, so an answer with no MD5 still leaves host and
  // path filled.
  SplitPackageUrl(info->packageUrl, &info->host, &info->path);
  info->packageMd5 = StringMember(data, "package_md5");
  if (info->packageMd5.empty()) {
    LogError(L"Get md5 failed.");
    return;
  }
  info->channelId = StringMember(data, "channel_id");
  // The channel id is optional: its absence only warns, and the record's validity does not change.
  if (info->channelId.empty()) LogWarn(L"Get channel id failed");
}
