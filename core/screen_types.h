// The value records the engine and the screen exchange: points, rectangles
// and colours in engine units, and the screen's own handles for windows,
// displays and cursors.
//
// KyPoint, KyRectangle and KyColor are plain data here; their operations (text
// forms, geometry, colour parsing) live with the geometry and colour units.
#ifndef KY_CORE_SCREEN_TYPES_H
#define KY_CORE_SCREEN_TYPES_H

#include <cstdint>

// Engine coordinates are signed 16-bit; sizes unsigned 16-bit. In a point
// list, a point whose x is -32768 separates polygons.
struct KyPoint {
  int16_t x;
  int16_t y;
};

// Empty when width or height is 0; right and bottom edges are exclusive.
struct KyRectangle {
  int16_t x;
  int16_t y;
  uint16_t width;
  uint16_t height;
};

// pixel is 0xRRGGBB; the components are 16-bit (byte x 257).
struct KyColor {
  uint32_t pixel;
  uint16_t red;
  uint16_t green;
  uint16_t blue;
  uint8_t flags;
};

// Names a window or an offscreen bitmap between the runtime and the screen.
// The windowless screen hands out the token value 1 (kKyWindowlessWindow),
// which is never dereferenced.
enum KyWindowKind : uint32_t {
  kKyWindowKindWindow = 0,
  kKyWindowKindBitmap = 1,
};
typedef uintptr_t KyNativeWindow;
struct KyWindowRecord {
  KyWindowKind kind;
  KyNativeWindow handle;
};
typedef KyWindowRecord *KyWindow;
#define kKyWindowlessWindow (reinterpret_cast<KyWindow>(static_cast<uintptr_t>(1)))

// One display, primary first. The record has no padding, so two lists can be
// compared bytewise.
struct KyDisplayInfo {
  uint32_t index;
  KyRectangle viewport;
  KyRectangle workarea;
  float pixel_scale;
};

// One cursor: a system cursor by id (core/cursors.h), a handle made from an
// image and owned by the record, or no cursor at all (hidden).
enum KyCursorKind : uint32_t {
  kKyCursorKindNone = 0,
  kKyCursorKindSystem = 1,
  kKyCursorKindCustom = 2,
};
struct KyCursor {
  KyCursorKind kind;
  uintptr_t handle;
};

#endif
