#pragma once

// The installer's monitoring events as whole-program tests read them: what arrived at the
// monitoring stand-in, and what the SDK keeps on disk in the installer's work folder.

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>

#include <string>
#include <vector>

#include "framework/files/find_files.h"
#include "framework/monitor/monitor_client.h"
#include "framework/text/text_conversion.h"
#include "monitor_sdk/testing/sdk_service_test_support.h"
#include "tests/e2e/e2e_support.h"
#include "tests/servers/test_server.h"

namespace e2e {

// Where the installer keeps its SDK cache: the product's data folder (resources'
// product_config.json) under the common application data, as every run under Wine has
// administrator rights.
inline std::wstring InstallerSdkWorkDir() { return MonitorClient::ElevatedWorkDir(L"Mivo\\User Data"); }

// The members of each arrived event's category, as "name=value", in arrival order.
inline std::vector<std::string> ArrivedEvents(const CTestServer& server) {
  std::vector<std::string> events;
  for (const Json::Value& record : veltrin::ArrivedRecords(server)) {
    for (const std::string& name : record["category"].getMemberNames()) {
      events.push_back(name + "=" + record["category"][name].asString());
    }
  }
  return events;
}

// The files below the SDK's work folder (its logs aside) that hold an installer event not
// yet sent, or the one whose text is given.
inline int CachedEventFiles(const std::string& text = "downloader_version",
                            const std::wstring& dir = InstallerSdkWorkDir()) {
  int count = 0;
  Utils::ForEachFile(dir + L"\\*", [&](const WIN32_FIND_DATAW& found) {
    const std::wstring path = dir + L"\\" + found.cFileName;
    if (Utils::IsDirectoryEntry(found)) {
      if (_wcsicmp(found.cFileName, L"log") != 0) count += CachedEventFiles(text, path);
    } else if (ReadWholeFile(path).find(text) != std::string::npos) {
      ++count;
    }
    return true;
  });
  return count;
}

// The files of batches taken for sending and not given back (their folders' locks aside),
// below the SDK's sending folder: what a process that ended mid-upload leaves for the next.
inline std::vector<std::string> FilesTakenForSending(const std::wstring& dir = InstallerSdkWorkDir() + L"\\sending") {
  std::vector<std::string> taken;
  Utils::ForEachFile(dir + L"\\*", [&](const WIN32_FIND_DATAW& found) {
    const std::wstring path = dir + L"\\" + found.cFileName;
    if (Utils::IsDirectoryEntry(found)) {
      for (const std::string& below : FilesTakenForSending(path)) taken.push_back(below);
    } else if (path.size() < 5 || _wcsicmp(path.c_str() + path.size() - 5, L".lock") != 0) {
      taken.push_back(Utils::WideToUtf8(path));
    }
    return true;
  });
  return taken;
}

// An installer's last event ("name=value") after the installer has ended, among the
// events that arrived after the first arrived_before: answered once, and nothing left
// taken for sending; or, where the release judged that it could not be answered within its
// bound (a loaded machine, after slow answers), kept on disk, outside the sending folder,
// for the next run.
inline ::testing::AssertionResult LastEventAnsweredOrKept(const CTestServer& server, const std::string& event,
                                                          size_t arrived_before = 0) {
  std::vector<std::string> arrived = ArrivedEvents(server);
  arrived.erase(arrived.begin(), arrived.begin() + std::min(arrived_before, arrived.size()));
  const auto answers = std::count(arrived.begin(), arrived.end(), event);
  const std::vector<std::string> taken = FilesTakenForSending();
  if (!taken.empty()) {
    return ::testing::AssertionFailure() << event << ": batches left taken for sending: "
                                         << ::testing::PrintToString(taken);
  }
  const int kept = CachedEventFiles("\"" + event.substr(event.find('=') + 1) + "\"");
  if ((answers == 1 && kept == 0) || (answers == 0 && kept >= 1)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << event << " arrived " << answers << " times and is kept in " << kept
                                       << " files: " << ::testing::PrintToString(arrived);
}

}  // namespace e2e
