#include "installer/windows/window_arithmetic.h"

namespace WindowArithmetic {

UINT_PTR NextTimerId(uint64_t* last) {
  uint64_t id = *last + 1;
  if (id < kFirstTimerId) id = kFirstTimerId;
  *last = id;
  return static_cast<UINT_PTR>(id);
}

namespace {

// Exact integer arithmetic: a factor in double (1.8 is 1.79999...) would lose a pixel
// where the product is whole, and truncating an edge instead of a length would make the
// size depend on where the window stands.
LONG RescaleLength(LONG length, int old_scale, int new_scale) {
  const int64_t content = static_cast<int64_t>(length) - kFrame;
  return static_cast<LONG>(content * new_scale / old_scale + kFrame);
}

}  // namespace

RECT RescaleWindowRect(const RECT& rect, int old_scale, int new_scale) {
  if (old_scale <= 0 || new_scale <= 0) return rect;
  RECT scaled = rect;
  scaled.right = rect.left + RescaleLength(rect.right - rect.left, old_scale, new_scale);
  scaled.bottom = rect.top + RescaleLength(rect.bottom - rect.top, old_scale, new_scale);
  return scaled;
}

SIZE ClientSizeFor(int width, int height, int scale) {
  return SIZE{MulDiv(width, scale, 100) + kFrame, MulDiv(height, scale, 100) + kFrame};
}

}  // namespace WindowArithmetic
