#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "framework/log/install_events.h"
#include "framework/system/scoped_handle.h"
#include "installer/engine/install_options.h"
#include "installer/windows/base_window.h"

class CMessageBoxV2;

// The installer's main window: the start page (folder, desktop shortcut, install
// button), the checks before the user can act, the install worker and its progress
// page with the slide show, and the end of the process after success, failure or exit.
class CDownloadWindow : public CBaseWindow {
 public:
  // Control name -> attribute name -> value, set before the window is first shown.
  using UiOverrides = std::map<std::wstring, std::map<std::wstring, std::wstring>>;
  using InstallRoutine = std::function<int(InstallOptions, ProgressCallback)>;

  static constexpr UINT_PTR kSlideTimerId = 30;
  static constexpr UINT_PTR kAnimationTimerId = 31;

  CDownloadWindow(const UiOverrides& ui_overrides, int ignore_signature, bool disable_task_schedule);

  // The install procedure's progress callback; any thread.
  void OnProgress(int progress, const std::wstring& message);
  // The silent auto install (/S with an unpacked folder); true when it started one.
  bool OnUICreated();
  // The failure path: the error box, then the end of the process.
  void Install(int code, const std::wstring& message);
  void _OnInstallSuccess(const std::wstring& launcher_path);
  void _SetInstallDirUI(const std::wstring& folder);
  void _StartInstallThread(const InstallOptions& options);

  const InstallOptions& GetOptions() const { return options_; }
  bool IsExpanded() const { return expanded_; }
  int GetCurrentSlide() const { return current_index_; }
  bool IsSlideAnimating() const { return animation_timer_id_ != 0; }

  // Tests run the window against a stand-in procedure; null restores InstallUtils::Install.
  static void SetInstallRoutineForTesting(InstallRoutine routine);

 protected:
  const wchar_t* GetWindowClassName() const override { return L"OrvelInstallWindow"; }
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
  LRESULT OnDPIChanged(UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled) override;
  LRESULT OnWindowPosChanging(UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled) override;
  void InitControls() override;
  void Close() override;
  void Notify(uikit::TNotifyUI& msg) override;

 private:
  void _RunStartChecks();
  bool _CheckIsInstallerRunning();
  void _CheckOwnSignature();
  void _CheckRunningProduct();
  void _SetExpanded(bool expanded, bool force);
  void _FitParentWidth(const wchar_t* name);
  void _PickFolder();
  void _OnStart();
  void _OnFolderTyped(const std::wstring& typed);
  void _LaunchAgentAndQuit(const std::wstring& launcher_path);
  // Shows a box of this window modally; the worker's reports wait while it is open.
  int _ShowBox(int type, const std::wstring& message, const std::wstring& yes, const std::wstring& no,
               int hidden_button, bool cover, bool topmost);
  // Every end of the window road: the window hidden, the monitoring client released,
  // then the process ended with code 0.
  void _EndProcess();

  // Progress page and slide show.
  void _ShowProgressPage();
  void _UpdateStatusTexts();
  void _UpdateSpeed();
  void _HighlightDot(int index);
  void _NextSlide();
  void _GoToSlide(int index);
  void _BeginSlide(int index);
  void _AnimationStep();

  bool expanded_ = true;
  std::atomic<CMessageBoxV2*> open_box_{nullptr};
  InstallOptions options_;
  UiOverrides ui_overrides_;
  int ignore_signature_ = 0;
  std::wstring checked_folder_;  // the folder the last checks were made for
  bool folder_usable_ = false;   // and their verdict
  CScopedKernelHandle instance_mutex_;

  int64_t start_time_ = 0;
  uint64_t last_done_ = 0;
  int64_t last_time_ = 0;
  int32_t last_speed_ = 0;
  UINT_PTR slide_timer_id_ = 0;
  UINT_PTR animation_timer_id_ = 0;
  std::vector<std::wstring> slide_images_;
  uikit::CControlUI* visible_slide_ = nullptr;
  uikit::CControlUI* incoming_slide_ = nullptr;
  int current_index_ = 0;
};
