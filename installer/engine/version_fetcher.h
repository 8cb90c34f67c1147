#pragma once

#include <string>

#include "installer/engine/url_base.h"

// The version service's answer: which package to install and where it is.
struct LatestVersionInfo {
  int code = -1;
  std::wstring msg;
  std::wstring packageUrl;
  std::wstring host;  // from packageUrl
  std::wstring path;  // from packageUrl, without a leading "/"
  std::wstring version;
  std::wstring packageMd5;
  std::wstring channelId;

  // Version, package URL and MD5 are all present; the code is not looked at.
  bool IsValid() const;
};

// Host of the version service: the product's own or its sister product's, both set at
// build time.
std::wstring GetUpdateHost();
// Path and query of the version request, with the install channel when there is one.
std::wstring GetVersionUrlPath();

class CVersionFetcher : public CUrlBase {
 public:
  CVersionFetcher(const std::wstring& host, const std::wstring& path);
  ~CVersionFetcher() override;

  // An empty (invalid) record when the fetch fails.
  LatestVersionInfo GetVersionInfo();
  // Fills info as far as the answer allows, logging where it stopped.
  static void ParseVersionJson(const std::string& answer, LatestVersionInfo* info);
};
