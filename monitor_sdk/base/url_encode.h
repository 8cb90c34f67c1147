#pragma once

#include <string>

namespace veltrin_base {

// Percent-encodes every byte but ASCII letters, digits and "&-.=_~"; "&" and "=" stay
// because callers encode a whole query string at once.
std::string UrlEncode(const std::string& text);

}  // namespace veltrin_base
