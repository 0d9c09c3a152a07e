// Pixel services: small conversions between the engine's bitmaps and the
// byte forms other programs read, offscreen drawing with its alpha
// recovered, the arc helper's points and text of a numbered encoding.
// Every function is pure (no display needed) and answers false or an empty
// block when memory runs out, having freed what it made.
//
// Bitmaps come premultiplied (graphics/bitmap.h). The forms other programs
// read as straight colour (the 24-bit DIB laid over white, the 32-bit V5
// DIB and the alpha drag image) are made from the colour divided by alpha
// first, or translucent pixels would come out too dark. The DIB forms stay
// byte-exact: little-endian headers, rows padded as BMP readers expect.
//
// Main thread or any: nothing here keeps state.
#ifndef KY_PLATFORM_WINDOWS_PIXEL_SERVICES_H
#define KY_PLATFORM_WINDOWS_PIXEL_SERVICES_H

#include <cstddef>
#include <cstdint>

#include "core/memory.h"
#include "graphics/bitmap.h"

struct KyGfxContext;

// DIB header sizes and the default colour space tag ("Win ").
enum : uint32_t {
  kKyDibInfoHeaderSize = 40,
  kKyDibV4HeaderSize = 108,
  kKyDibV5HeaderSize = 124,
  kKyDibColorSpaceWindows = 0x57696E20,
};

struct KyWindowsByteBlock {
  KyOwnedBlock<uint8_t> bytes;
  size_t length = 0;
};

// Draws twice through a graphics context, once over opaque black and once
// over opaque white, and recovers alpha from the difference of the red
// channels: the result holds the colour drawn over black (premultiplied)
// with that alpha, and its transparency flags set. The draw function gets
// a context of the size with the identity transform.
typedef void (*KyWindowsOffscreenDraw)(KyGfxContext *p_context, void *p_data);
bool KyWindowsRenderOffscreen(uint32_t p_width, uint32_t p_height, KyWindowsOffscreenDraw p_draw, void *p_data,
                              KyBitmap *&r_bitmap);

// The clipboard's 24-bit DIB: a 40-byte header (height positive) and the
// rows bottom up, each pixel laid over white.
bool KyWindowsBitmapToDib(const KyBitmap *p_bitmap, KyWindowsByteBlock &r_block);
// The clipboard's 32-bit DIB: a 124-byte V5 header with the four masks and
// the default colour space, the rows bottom up with straight alpha.
bool KyWindowsBitmapToDibV5(const KyBitmap *p_bitmap, KyWindowsByteBlock &r_block);
// A drag image: with p_alpha a 108-byte V4 header (height negated) and the
// pixels with straight alpha; without, a 40-byte header and the pixels
// colour-keyed over white (transparent pixels 0x010101, a colour that would
// equal the key 0x020202).
bool KyWindowsBitmapToDragDib(const KyBitmap *p_bitmap, bool p_alpha, KyWindowsByteBlock &r_block);
// One pixel of the colour-keyed form.
uint32_t KyWindowsDragKeyPixel(uint32_t p_pixel);
// One premultiplied pixel laid over white, as 0x00RRGGBB.
uint32_t KyWindowsPixelOverWhite(uint32_t p_pixel);

// A bitmap as a colour copy and a one-bit mask, for devices that draw
// through a mask: the mask rows ((width + 7) / 8 + 3 rounded down to a
// multiple of 4 bytes) have a bit set, most significant first, where alpha
// is above 0, and come only when the bitmap has transparency; with partial
// alpha the colour copy is laid over white (alpha 0 white), opaque pixels
// staying as they are.
struct KyWindowsMaskedBitmap {
  KyBitmap *color = nullptr;
  KyWindowsByteBlock mask;
  uint32_t mask_stride = 0;
};
bool KyWindowsBitmapToMasked(KyBitmap *p_bitmap, KyWindowsMaskedBitmap &r_result);
void KyWindowsMaskedBitmapFree(KyWindowsMaskedBitmap &x_result);

// The arc helper: what to draw for an arc or pie of the box from the start
// to the end angle (degrees, counter-clockwise from three o'clock).
enum KyWindowsArcKind : uint32_t {
  kKyWindowsArcNothing = 0,
  kKyWindowsArcEllipse = 1,
  kKyWindowsArcRadial = 2,
};
struct KyWindowsArc {
  KyWindowsArcKind kind;
  // The box (a pie's grows by 1 to the right and bottom).
  int32_t left, top, right, bottom;
  // The radial points the arc runs between, counter-clockwise.
  int32_t start_x, start_y, end_x, end_y;
};
KyWindowsArc KyWindowsArcPoints(bool p_pie, int32_t p_left, int32_t p_top, int32_t p_right, int32_t p_bottom,
                                int32_t p_start, int32_t p_end);

// Text of a numbered encoding to UTF-16: below 1024 nothing converts; 1024
// to 0xFFFF is the code page encoding + 8976 (so 1024 is Mac Roman, 10000);
// 0x10000 and above the code page encoding - 0x10000. Sizes are in bytes.
// False with the needed size in r_size when the buffer is too small; false
// with size 0 for a code page this system cannot convert.
bool KyWindowsEncodingToUnicode(uint32_t p_encoding, const char *p_bytes, uint32_t p_count, uint16_t *r_buffer,
                                uint32_t p_buffer_size, uint32_t &r_size);
// Native (Windows-1252) text to a new NUL-terminated UTF-16 string and back
// ("?" for a character the native set lacks); a length of -1 reads to the
// NUL. Empty when memory runs out.
KyOwnedBlock<uint16_t> KyWindowsNarrowToWide(const char *p_text, int32_t p_length);
KyOwnedBlock<char> KyWindowsWideToNarrow(const uint16_t *p_text);

#endif
