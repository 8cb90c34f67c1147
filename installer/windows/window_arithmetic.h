#pragma once

#include <windows.h>

#include <cstdint>

// The arithmetic of the skinned windows: one-shot timer ids and window rectangles that
// follow a new scale while the skins' transparent frame keeps its pixels.
namespace WindowArithmetic {

// The skins' transparent frame: 39 + 39 across, 27 + 51 down, never scaled.
constexpr int kFrame = 78;
// One-shot timer ids come after this one; lower ids belong to the windows' own timers.
constexpr uint64_t kFirstTimerId = 0x3000;

// The next one-shot timer id after *last (which follows it): 0x3001 first; an id that
// wraps below 0x3000 starts again at 0x3000.
UINT_PTR NextTimerId(uint64_t* last);

// The window rectangle at a new scale: left and top stay, the content part of the width
// and height (all but the frame) is multiplied by new / old, truncated to whole pixels.
// An unknown scale keeps the rectangle.
RECT RescaleWindowRect(const RECT& rect, int old_scale, int new_scale);

// Scaled content (layout units at scale percent) plus the frame: the client size a
// window of that content needs.
SIZE ClientSizeFor(int width, int height, int scale);

}  // namespace WindowArithmetic
