#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace uikit {

// Decodes a PNG or JPEG into premultiplied BGRA rows (the layout of a 32-bit
// top-down DIB); false when the bytes are not an image stb_image reads.
bool DecodeImage(const std::string& bytes, std::vector<uint8_t>* bgra, int* width, int* height);

}  // namespace uikit
