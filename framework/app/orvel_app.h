#pragma once

#include <cjson/cJSON.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "framework/app/command_line.h"
#include "framework/app/product_info.h"

// Base of the three programs' application objects. One instance per process, created on
// the entry function's stack; framework code reaches it through COrvelApp::Instance().
// "cn", "en" or "jp", exactly.
bool IsSupportedLanguage(const std::wstring& language);

namespace Utils {
enum class UserFolder;
}  // namespace Utils

class COrvelApp {
 public:
  COrvelApp();
  // Not virtual: the object is never deleted through a base pointer.
  ~COrvelApp();
  COrvelApp(const COrvelApp&) = delete;
  COrvelApp& operator=(const COrvelApp&) = delete;

  static COrvelApp* Instance();
  // The end of a road that does not come back through Run (a window's end, a kit that
  // cannot go on): the monitoring client is released first, within the SDK's bound, as the
  // destructor would release it; then the process ends at once (TerminateProcess) with the
  // code. The destructor's release afterwards, should one run, does nothing.
  static void EndProcess(unsigned exit_code);

  // The program's whole run; the result is the exit code of the installer and launcher.
  virtual int Run(const std::wstring& command_line) = 0;

  const CCommandLine& GetCmdLine() const { return command_line_; }
  const std::wstring& GetLanguage() const { return language_; }
  const ProductInfo& GetProductInfo() const { return product_info_; }
  ProductInfo& MutableProductInfo() { return product_info_; }
  const cJSON* GetConfigJson() const { return config_json_; }
  const std::wstring& GetCommand() const { return command_; }
  const std::wstring& GetRawCmdLine() const { return raw_command_line_; }

  int GetInstallMode() const { return install_mode_; }
  void SetInstallMode(int mode) { install_mode_ = mode; }
  int GetInstallStage() const { return install_stage_.load(); }
  // Stores the stage, then sends its event; the stage is current even when the event is lost.
  void SetInstallStage(int stage);
  // Sends the error event of an install result code; stores nothing.
  void ReportError(int code);
  uint64_t GetTotalBytes() const { return total_bytes_.load(); }
  void SetTotalBytes(uint64_t bytes) { total_bytes_.exchange(bytes); }
  uint64_t GetDownloadedBytes() const { return downloaded_bytes_.load(); }
  void SetDownloadedBytes(uint64_t bytes) { downloaded_bytes_.exchange(bytes); }

  // The UI text of a key in the chosen language; the key itself when the table has none.
  std::wstring GetText(const std::string& key) const;
  // The same in another language ("en", "cn", "jp").
  std::wstring GetTextIn(const std::string& key, const std::string& language) const;
  std::wstring GetProductName() const;
  // The message shown for an install result code.
  std::wstring GetErrorText(int code) const;

  bool InitLog(const std::wstring& directory, const std::wstring& tag, bool append_subfolder);
  // The log in a folder of the user's, sub below the local application-data or the
  // temporary folder: reached by the folder walk, so that an elevated run writes there
  // only. sub is relative, like the configuration's data directory.
  bool InitLog(Utils::UserFolder where, const std::wstring& sub, const std::wstring& tag, bool append_subfolder);
  // The same log, its folder reached and its file opened only at ReleaseLogLines; the lines
  // are held until then.
  bool InitLogAtRelease(Utils::UserFolder where, const std::wstring& sub, const std::wstring& tag,
                        bool append_subfolder);
  void SuppressCompatAssistant();
  void ResetDllDirectory();

 protected:
  bool _InitConfigInfo(int resource_id);
  // Chooses the UI language (switch, then configuration, then system) and loads the texts.
  bool _InitLanguage(int resource_id);

  CCommandLine command_line_;
  std::wstring language_;
  std::string language_utf8_;
  std::wstring command_;
  std::wstring raw_command_line_;
  ProductInfo product_info_;
  cJSON* config_json_ = nullptr;
  cJSON* text_json_ = nullptr;
  std::string config_text_;
  int install_mode_ = 0;
  std::atomic<int> install_stage_{0};
  std::atomic<uint64_t> total_bytes_{0};
  std::atomic<uint64_t> downloaded_bytes_{0};
};
