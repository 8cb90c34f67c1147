/*
 * Finds the product's processes, both from an older install and from the current one, and logs
 * each. It then asks the user through the replaceable g_question and, on yes, kills every process
 * it found. g_question starts as the skinned message box, and tests swap it through
 * SetCloseAppQuestionForTesting.
 */
#include "installer/ask_to_close_running_app.h"

#include <windows.h>

#include "framework/app/orvel_app.h"
#include "framework/log/log.h"
#include "framework/system/process_finders.h"
#include "framework/system/process_utils.h"
#include "framework/text/string_utils.h"
#include "installer/windows/message_box.h"

namespace {

// The skinned error box, with the "no" button hidden: modal, topmost, without a parent
// window (no install window exists in the quiet mode).
bool AskWithMessageBox(const std::wstring& message, const std::wstring& yes_text) {
  auto* box = new CMessageBoxV2(1, L"", true);
  box->SetMessage(message);
  box->SetYesText(yes_text);
  box->SetHiddenButton(1);
  // Any result other than kYes, such as closing the box, counts as a refusal.
  return box->ShowModal(nullptr, nullptr, true) == CMessageBoxV2::kYes;
}

CloseAppQuestion g_question = AskWithMessageBox;

}  // namespace

void SetCloseAppQuestionForTesting(CloseAppQuestion question) {
  // Null restores the message box, so a test can undo its replacement.
  g_question = question ? question : AskWithMessageBox;
}

bool AskToCloseRunningApp() {
  const COrvelApp* app = COrvelApp::Instance();
  ProductProcesses found;
  ProjUtils::FindProductProcesses(app->GetProductInfo(), &found, L"");
  LogInfo(L"InstallUtils::Install, find process finish");
  // When nothing runs, no question is asked and false is returned, the same as a refusal.
  if (found.old_install.empty() && found.running.empty()) return false;
  for (const CFoundProcess& process : found.old_install) {
    LogWarn(L"InstallUtils::Install, old running pid=%d, %s", static_cast<int>(process.pid), process.image_path.c_str());
  }
  for (const CFoundProcess& process : found.running) {
    LogWarn(L"InstallUtils::Install, new running pid=%d, %s", static_cast<int>(process.pid), process.image_path.c_str());
  }
  const std::wstring name = app->GetProductName();
  // With only old-install processes, the default note is used; otherwise the note fills two
  // placeholders with the product name.
  const std::wstring message =
      found.running.empty()
          ? app->GetText("Orvel_Installer_ProgramOpenNoteDefault")
          : Utils::FormatString(app->GetText("Orvel_Installer_ProgramOpenNote").c_str(), name.c_str(), name.c_str());
  if (!g_question(message, app->GetText("Orvel_Installer_InstallNowButton"))) {
    return false;
  }
  LogInfo(L"InstallUtils::Install, user choose kill");
  // Old-install processes are ended first. KillOtherProcess's result is not checked, so true means
  // the user agreed.
  for (const CFoundProcess& process : found.old_install) Utils::KillOtherProcess(process.pid);
  for (const CFoundProcess& process : found.running) Utils::KillOtherProcess(process.pid);
  return true;
}
