#pragma once

#include <cstddef>
#include <string>

namespace veltrin {

// A URL longer than this is not matched against the blocklist (the request is recorded):
// the time of a match grows with the URL's length, and it is spent on the host's thread.
// The bounds of ApiPatternRefusal hold for URLs up to it.
constexpr size_t kMaxMatchedUrlLength = 2048;

// Why matching a URL against this api_blocklist pattern could stall the calling thread or
// exhaust a thread's stack, or empty when its cost is bounded. A pattern that does not
// parse is left to the compiler, which refuses it.
std::string ApiPatternRefusal(const std::string& pattern);

}  // namespace veltrin
