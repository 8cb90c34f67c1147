#pragma once

#include <string>

// The C library's text for the current errno, or "errno(<n>)" when it has none.
std::string GetErrnoText();
