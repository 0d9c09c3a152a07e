// KyGradientFill and KyVectorPath as plain data: the gradient record of a
// fill and the path of commands and fixed-point points that graphics hand
// to the drawing context (setgradient, strokepath, fillpath). The controls
// own, build, copy and save them; the drawing context only reads them.
#ifndef KY_GRAPHICS_GRADIENT_FILL_RECORD_H
#define KY_GRAPHICS_GRADIENT_FILL_RECORD_H

#include <atomic>
#include <cstdint>

#include "core/screen_types.h"

// Bits of KyGradientFill::flags.
enum : uint32_t {
  kKyGradientFillKindMask = 0x0F,  // 0 none, 3 linear ... 9 sqrtxy
  kKyGradientFillQualityShift = 4,  // 2 bits: 0 normal, 1 good
  kKyGradientFillMirror = 0x40,
  kKyGradientFillWrap = 0x80,
};

struct KyGradientStop {
  uint32_t offset;  // 0-65535 along the ramp
  uint32_t colour;  // 0xAARRGGBB, not premultiplied
  uint32_t pixel;   // the same colour in the library's pixel order
  uint32_t step;    // 0xFF000000 / (next offset - offset), unset for the last stop
};

struct KyGradientFill {
  uint32_t flags;
  uint8_t repeat;
  uint8_t stop_count;
  KyPoint origin;
  KyPoint primary;
  KyPoint secondary;
  // Where the points were relative to a remembered box (x of the origin
  // 0x8000: unset).
  KyPoint relative_origin;
  KyPoint relative_primary;
  KyPoint relative_secondary;
  KyRectangle box;
  KyGradientStop *ramp;  // stop_count stops, ascending offsets
};

// Commands, one byte each, ended by kKyVectorPathEnd.
enum : uint8_t {
  kKyVectorPathEnd = 0,
  kKyVectorPathMove = 1,     // 1 point
  kKyVectorPathLine = 2,     // 1 point
  kKyVectorPathCubic = 3,    // 3 points: first control, second control, end
  kKyVectorPathQuadratic = 4,  // 2 points: control, end
  kKyVectorPathClose = 5,
};

// Points are (x, y) pairs of 32-bit fixed point with 8 fractional bits.
// Paths built by graphics/vector_path.h are shared between threads, so the
// count is atomic.
struct KyVectorPath {
  std::atomic<int32_t> references;
  const uint8_t *commands;
  const int32_t *points;
};

#endif
