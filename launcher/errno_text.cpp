/*
 * Turns the current errno into text, falling back to its number.
 */
#include "launcher/errno_text.h"

#include <cerrno>
#include <cstring>

std::string GetErrnoText() {
  const int error = errno;
  const char* text = strerror(error);
  if (text && *text) return text;
  return "errno(" + std::to_string(error) + ")";
}
