/*
 * Decodes PNG and JPEG bytes through stb_image, built here for those two formats only and without
 * file I/O, into premultiplied BGRA pixels.
 */
#include "uikit/image_decoder.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#endif
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace uikit {

bool DecodeImage(const std::string& bytes, std::vector<uint8_t>* bgra, int* width, int* height) {
  // Input that is empty or too long for an int is refused, since stb_image takes the length as an
  // int.
  if (bytes.empty() || bytes.size() > 0x7fffffff) return false;
  int w = 0, h = 0, channels = 0;
  // Requesting 4 channels makes stb_image return RGBA whatever the file holds.
  stbi_uc* rgba = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                        static_cast<int>(bytes.size()), &w, &h, &channels, 4);
  if (!rgba) return false;
  bgra->resize(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < bgra->size(); i += 4) {
    // Red and blue are swapped and each colour is premultiplied by alpha, rounding down: RGBA
    // (200,100,50,128) becomes BGRA (25,50,100,128).
    const unsigned a = rgba[i + 3];
    (*bgra)[i + 0] = static_cast<uint8_t>(rgba[i + 2] * a / 255);
    (*bgra)[i + 1] = static_cast<uint8_t>(rgba[i + 1] * a / 255);
    (*bgra)[i + 2] = static_cast<uint8_t>(rgba[i + 0] * a / 255);
    (*bgra)[i + 3] = static_cast<uint8_t>(a);
  }
  // The outputs are written only after a successful decode.
  stbi_image_free(rgba);
  *width = w;
  *height = h;
  return true;
}

}  // namespace uikit
