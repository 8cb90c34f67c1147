#include "launcher/trusted_publishers.h"

// A test build links its own definition of this function (with its test certificates'
// names) ahead of the library, so the linker never takes this one there.
#ifndef ORVEL_TRUSTED_PUBLISHER_1
#error ORVEL_TRUSTED_PUBLISHER_1 must be set by the build
#endif
#ifndef ORVEL_TRUSTED_PUBLISHER_2
#error ORVEL_TRUSTED_PUBLISHER_2 must be set by the build
#endif

#define ORVEL_WIDEN2(text) L##text
#define ORVEL_WIDEN(text) ORVEL_WIDEN2(text)

std::vector<std::wstring> GetTrustedPublishers() {
  return {ORVEL_WIDEN(ORVEL_TRUSTED_PUBLISHER_1), ORVEL_WIDEN(ORVEL_TRUSTED_PUBLISHER_2)};
}
