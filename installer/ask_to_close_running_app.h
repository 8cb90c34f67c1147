#pragma once

#include <string>

// Asks the user to let the installer end the running application; ends it when the
// user agrees. False when nothing runs or the user declines.
bool AskToCloseRunningApp();

// The question itself: true when the user pressed the yes button. Tests replace it.
using CloseAppQuestion = bool (*)(const std::wstring& message, const std::wstring& yes_text);
void SetCloseAppQuestionForTesting(CloseAppQuestion question);
