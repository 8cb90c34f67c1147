#pragma once

#include <string>

namespace veltrin_base {

// One gzip member of the input (the upload bodies' encoding); empty on any failure.
std::string GzipCompress(const std::string& input);

}  // namespace veltrin_base
