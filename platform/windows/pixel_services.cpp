/*
 * Turns premultiplied bitmaps into DIB blocks, drag images and masked copies, recovers alpha from
 * an offscreen drawing, works out arc points and converts text between encodings. The DIB makers
 * share one path: a zeroed block is sized and allocated, the header fields that are not zero are
 * written, then each row goes in through a per-pixel conversion. A result is built in locals and
 * handed to the caller's reference as the last step, so a failed bitmap conversion leaves that
 * reference as it was. Row order and the sign of the header's height have to agree, and each maker
 * sets both.
 */
#include "platform/windows/pixel_services.h"

#include <cmath>
#include <cstring>

#include "core/charsets.h"
#include "graphics/gfx_context.h"
#include "graphics/gfx_pixels.h"
#include "services/charsets.h"

namespace {

// Little-endian header fields.
void Put16(uint8_t *&x_out, uint32_t p_value) {
  // The cursor comes by reference and moves past what was written, so calls in a row lay fields
  // end to end. Writing single bytes needs no alignment.
  x_out[0] = static_cast<uint8_t>(p_value);
  x_out[1] = static_cast<uint8_t>(p_value >> 8);
  x_out += 2;
}

// Same cursor rule as Put16, lowest byte first: 40 is written as 28 00 00 00.
void Put32(uint8_t *&x_out, uint32_t p_value) {
  for (int i = 0; i < 4; i++) x_out[i] = static_cast<uint8_t>(p_value >> (8 * i));
  x_out += 4;
}

// A zeroed block of header plus body; false past 32-bit DIB sizes.
bool NewBlock(uint64_t p_header, uint64_t p_body, KyWindowsByteBlock &r_block) {
  // The sum stays in 64 bits until the limit test, since a 32-bit sum could wrap to a small size.
  uint64_t t_length = p_header + p_body;
  if (t_length > 0x7FFFFFFFu) return false;
  void *t_bytes;
  if (!KyMemoryAllocate(static_cast<size_t>(t_length), t_bytes)) return false;
  // Callers depend on the zeros: PutInfoHeader leaves fields unwritten, the 24-bit rows leave
  // their padding alone, and mask bits are only ever set.
  KyMemoryClear(t_bytes, static_cast<size_t>(t_length));
  r_block.bytes.reset(static_cast<uint8_t *>(t_bytes));
  r_block.length = static_cast<size_t>(t_length);
  return true;
}

// The first 40 bytes every DIB header shares; the rest stay zero.
uint8_t *PutInfoHeader(uint8_t *p_out, uint32_t p_size, const KyBitmap *p_bitmap, bool p_top_down,
                       uint32_t p_bits) {
  uint8_t *t_out = p_out;
  Put32(t_out, p_size);
  Put32(t_out, p_bitmap->width);
  uint32_t t_height = p_bitmap->height;
  // A negative height tells the reader that the top row comes first: height 2 is written as
  // 0xFFFFFFFE.
  Put32(t_out, p_top_down ? static_cast<uint32_t>(-static_cast<int64_t>(t_height)) : t_height);
  Put16(t_out, 1);
  Put16(t_out, p_bits);
  // BI_RGB, no image size, no resolution, no palette.
  return p_out + kKyDibInfoHeaderSize;
}

// The masks and the colour space of the V4 and V5 headers.
void PutMasksAndColorSpace(uint8_t *p_after_info) {
  // Red, green, blue and alpha in that order, for pixels held as 0xAARRGGBB. The pointer must
  // stand right behind the 40 shared bytes, where PutInfoHeader's result points.
  uint8_t *t_out = p_after_info;
  Put32(t_out, 0x00FF0000u);
  Put32(t_out, 0x0000FF00u);
  Put32(t_out, 0x000000FFu);
  Put32(t_out, 0xFF000000u);
  Put32(t_out, kKyDibColorSpaceWindows);
}

// Works on a copy of the pointer, because Put32 moves the one it is given.
void PutPixel32(uint8_t *p_out, uint32_t p_pixel) {
  uint8_t *t_out = p_out;
  Put32(t_out, p_pixel);
}

// The rows of 32-bit pixels after a header, each through the conversion.
template <typename Convert>
void PutRows32(const KyBitmap *p_bitmap, uint8_t *p_out, bool p_bottom_up, Convert p_convert) {
  for (uint32_t y = 0; y < p_bitmap->height; y++) {
    // Bottom up, output row 0 takes the last bitmap row: with height 3 the sources are rows 2, 1,
    // 0. Rows of 4-byte pixels need no padding.
    const uint32_t *t_row = KyBitmapRow(p_bitmap, p_bottom_up ? p_bitmap->height - 1 - y : y);
    uint8_t *t_out = p_out + static_cast<size_t>(y) * p_bitmap->width * 4u;
    for (uint32_t x = 0; x < p_bitmap->width; x++) PutPixel32(t_out + x * 4u, p_convert(t_row[x]));
  }
}

uint32_t Straight(uint32_t p_pixel) { return KyBitmapUnpremultiplyPixel(p_pixel); }

// Has to run before the drawing: it gives both renders a known background, the only thing in which
// they may differ.
void FillOpaque(KyGfxContext *p_context, uint32_t p_width, uint32_t p_height, float p_level) {
  KyGfxContextSetFillRGBAColor(p_context, p_level, p_level, p_level, 1.0f);
  KyGfxContextAddRectangle(p_context, KyGfxRectangle{0.0f, 0.0f, static_cast<float>(p_width),
                                                     static_cast<float>(p_height)});
  KyGfxContextFill(p_context);
}

// One drawing over an opaque background into the pixels.
bool DrawOver(uint32_t *p_pixels, uint32_t p_width, uint32_t p_height, float p_level, KyWindowsOffscreenDraw p_draw,
              void *p_data) {
  KyGfxContext *t_context = nullptr;
  if (!KyGfxContextCreateWithPixels(p_width, p_height, p_width * 4u, p_pixels, true, t_context)) return false;
  FillOpaque(t_context, p_width, p_height, p_level);
  KyGfxContextSave(t_context);
  p_draw(t_context, p_data);
  KyGfxContextRestore(t_context);
  // Read after the drawing, so an error raised inside p_draw fails the render too, and before the
  // release, which ends the context.
  bool t_valid = KyGfxContextIsValid(t_context);
  KyGfxContextRelease(t_context);
  return t_valid;
}

}  // namespace

// p_draw runs twice and must draw the same both times, as any other difference would be read as
// alpha. On success the new bitmap passes to the caller.
bool KyWindowsRenderOffscreen(uint32_t p_width, uint32_t p_height, KyWindowsOffscreenDraw p_draw, void *p_data,
                              KyBitmap *&r_bitmap) {
  if (p_width == 0 || p_height == 0) return false;
  KyBitmap *t_result = nullptr;
  KyBitmap *t_white = nullptr;
  // The first bitmap may exist when the second cannot be made, so the failure path destroys it.
  if (!KyBitmapCreate(p_width, p_height, t_result) || !KyBitmapCreate(p_width, p_height, t_white)) {
    KyBitmapDestroy(t_result);
    return false;
  }
  bool t_drawn = DrawOver(t_result->pixels, p_width, p_height, 0.0f, p_draw, p_data) &&
                 DrawOver(t_white->pixels, p_width, p_height, 1.0f, p_draw, p_data);
  if (!t_drawn) {
    KyBitmapDestroy(t_white);
    KyBitmapDestroy(t_result);
    return false;
  }
  for (uint32_t y = 0; y < p_height; y++) {
    // The black render is rewritten in place and becomes the result; the white one is only read.
    uint32_t *t_black_row = KyBitmapRow(t_result, y);
    const uint32_t *t_white_row = KyBitmapRow(t_white, y);
    for (uint32_t x = 0; x < p_width; x++) {
      // Worked values for the alpha below: an untouched pixel has red 0 and 255, and 0 - 255 - 1
      // in 8 bits is 0. An opaque one has the same red twice, giving -1, which is 255. Red 128 at
      // alpha 128 reads 128 and 255, giving 128.
      uint32_t t_black = t_black_row[x];
      // 255 - (W.red - B.red): what the white showed through.
      uint32_t t_alpha = (((t_black >> 16) & 0xFFu) - ((t_white_row[x] >> 16) & 0xFFu) - 1u) & 0xFFu;
      // Rounding may leave a channel above alpha; premultiplied colour
      // never is.
      uint32_t t_pixel = t_alpha << 24;
      for (uint32_t t_shift = 0; t_shift < 24; t_shift += 8) {
        uint32_t t_channel = (t_black >> t_shift) & 0xFFu;
        t_pixel |= (t_channel > t_alpha ? t_alpha : t_channel) << t_shift;
      }
      t_black_row[x] = t_pixel;
    }
  }
  KyBitmapDestroy(t_white);
  // Has to follow the loop, since the flags depend on the finished alpha.
  KyBitmapCheckTransparency(t_result);
  r_bitmap = t_result;
  return true;
}

uint32_t KyWindowsPixelOverWhite(uint32_t p_pixel) {
  // (c x a + 255 x (255 - a)) / 255 of the straight colour, a pair of
  // channels at a time.
  uint32_t t_straight = KyBitmapUnpremultiplyPixel(p_pixel);
  uint32_t t_alpha = p_pixel >> 24;
  // The white share of a channel, still multiplied by 255: alpha 128 gives 255 x 127 = 32385.
  uint32_t t_white = 255u * (255u - t_alpha);
  auto t_pair = [&](uint32_t p_pair) {
    // Two channels lie 16 bits apart. Each sum is at most 255 x 255 + 128 = 65153, so nothing
    // carries into its neighbour. Adding the sum's high byte before the shift divides by 255 with
    // rounding: at alpha 128 a straight 255 stays 255 and a 0 becomes 127.
    uint32_t t_x = p_pair * t_alpha + t_white * 0x00010001u + 0x00800080u;
    return ((t_x + ((t_x >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
  };
  return t_pair(t_straight & 0x00FF00FFu) | (t_pair((t_straight >> 8) & 0x000000FFu) << 8);
}

bool KyWindowsBitmapToDib(const KyBitmap *p_bitmap, KyWindowsByteBlock &r_block) {
  // Rounds the row up to a multiple of 4 bytes: width 5 needs 15 and takes 16, width 4 takes
  // exactly 12.
  uint64_t t_row_bytes = (3ull * p_bitmap->width + 3ull) & ~3ull;
  KyWindowsByteBlock t_block;
  if (!NewBlock(kKyDibInfoHeaderSize, t_row_bytes * p_bitmap->height, t_block)) return false;
  uint8_t *t_rows = PutInfoHeader(t_block.bytes.get(), kKyDibInfoHeaderSize, p_bitmap, false, 24);
  for (uint32_t y = 0; y < p_bitmap->height; y++) {
    // The positive height written above means the bottom row comes first.
    const uint32_t *t_row = KyBitmapRow(p_bitmap, p_bitmap->height - 1 - y);
    uint8_t *t_out = t_rows + y * t_row_bytes;
    for (uint32_t x = 0; x < p_bitmap->width; x++) {
      uint32_t t_pixel = KyWindowsPixelOverWhite(t_row[x]);
      // The byte order is blue, green, red.
      t_out[3 * x] = static_cast<uint8_t>(t_pixel);
      t_out[3 * x + 1] = static_cast<uint8_t>(t_pixel >> 8);
      t_out[3 * x + 2] = static_cast<uint8_t>(t_pixel >> 16);
    }
  }
  r_block = std::move(t_block);
  return true;
}

bool KyWindowsBitmapToDibV5(const KyBitmap *p_bitmap, KyWindowsByteBlock &r_block) {
  KyWindowsByteBlock t_block;
  if (!NewBlock(kKyDibV5HeaderSize, 4ull * p_bitmap->width * p_bitmap->height, t_block)) return false;
  // The masks go 40 bytes in, while the rows start behind the whole 124-byte header.
  PutMasksAndColorSpace(PutInfoHeader(t_block.bytes.get(), kKyDibV5HeaderSize, p_bitmap, false, 32));
  PutRows32(p_bitmap, t_block.bytes.get() + kKyDibV5HeaderSize, true, Straight);
  r_block = std::move(t_block);
  return true;
}

// The subtraction of 1 below adds 0xFFFFFF modulo 2^24, which is 255 in each channel. No channel
// borrows from the next as long as none exceeds alpha. 0x80800000 becomes 0xFF7F7F.
uint32_t KyWindowsDragKeyPixel(uint32_t p_pixel) {
  uint32_t t_alpha = p_pixel >> 24;
  // Answered first, because the sum below would turn a clear black pixel into white.
  if (t_alpha == 0) return 0x010101u;
  // Premultiplied colour plus (255 - alpha) in each channel: over white.
  uint32_t t_keyed = (p_pixel - t_alpha * 0x010101u - 1u) & 0xFFFFFFu;
  // A drawn pixel that lands on the key moves one level up, or it would vanish with the
  // transparent ones.
  return t_keyed == 0x010101u ? 0x020202u : t_keyed;
}

bool KyWindowsBitmapToDragDib(const KyBitmap *p_bitmap, bool p_alpha, KyWindowsByteBlock &r_block) {
  uint32_t t_header = p_alpha ? kKyDibV4HeaderSize : kKyDibInfoHeaderSize;
  KyWindowsByteBlock t_block;
  if (!NewBlock(t_header, 4ull * p_bitmap->width * p_bitmap->height, t_block)) return false;
  // The negated height and the unflipped rows below belong together: changing one alone turns the
  // picture upside down.
  uint8_t *t_after = PutInfoHeader(t_block.bytes.get(), t_header, p_bitmap, true, 32);
  if (p_alpha) {
    PutMasksAndColorSpace(t_after);
    PutRows32(p_bitmap, t_block.bytes.get() + t_header, false, Straight);
  } else {
    PutRows32(p_bitmap, t_block.bytes.get() + t_header, false, KyWindowsDragKeyPixel);
  }
  r_block = std::move(t_block);
  return true;
}

bool KyWindowsBitmapToMasked(KyBitmap *p_bitmap, KyWindowsMaskedBitmap &r_result) {
  KyWindowsMaskedBitmap t_result;
  if (!KyBitmapCreate(p_bitmap->width, p_bitmap->height, t_result.color)) return false;
  // Refreshes the flags on the caller's bitmap, which is why it is not const. The choices below
  // rest on them.
  KyBitmapCheckTransparency(p_bitmap);
  if (p_bitmap->has_transparency) {
    // Whole bytes first, then a multiple of 4: width 10 needs 2 bytes and takes 4, width 33 needs
    // 5 and takes 8.
    t_result.mask_stride = ((p_bitmap->width + 7u) / 8u + 3u) & ~3u;
    if (!NewBlock(0, static_cast<uint64_t>(t_result.mask_stride) * p_bitmap->height, t_result.mask)) {
      KyWindowsMaskedBitmapFree(t_result);
      return false;
    }
  }
  for (uint32_t y = 0; y < p_bitmap->height; y++) {
    const uint32_t *t_row = KyBitmapRow(p_bitmap, y);
    uint32_t *t_out = KyBitmapRow(t_result.color, y);
    uint8_t *t_mask = t_result.mask.bytes ? t_result.mask.bytes.get() + y * t_result.mask_stride : nullptr;
    for (uint32_t x = 0; x < p_bitmap->width; x++) {
      uint32_t t_pixel = t_row[x];
      uint32_t t_alpha = t_pixel >> 24;
      // Without partial alpha the pixel is copied unchanged, even at alpha 0, where the mask
      // leaves it out.
      if (p_bitmap->has_alpha && t_alpha != 255)
        t_pixel = t_alpha == 0 ? 0xFFFFFFFFu : ((t_pixel - t_alpha * 0x010101u - 1u) | 0xFF000000u);
      t_out[x] = t_pixel;
      // Pixel 10 sets bit 0x80 >> 2 = 0x20 of byte 1.
      if (t_mask != nullptr && t_alpha > 0) t_mask[x / 8] = static_cast<uint8_t>(t_mask[x / 8] | (0x80u >> (x % 8)));
    }
  }
  // The flags describe the source, not the colour copy, whose blended pixels now have alpha 255.
  t_result.color->has_transparency = p_bitmap->has_transparency;
  t_result.color->has_alpha = p_bitmap->has_alpha;
  // The move copies the raw colour pointer and t_result has no destructor to free it, so r_result
  // owns the bitmap from here. Free an older result before passing it in.
  r_result = std::move(t_result);
  return true;
}

// mask_stride keeps its value, so test the mask's bytes and not the stride to see whether there is
// a mask.
void KyWindowsMaskedBitmapFree(KyWindowsMaskedBitmap &x_result) {
  KyBitmapDestroy(x_result.color);
  x_result.color = nullptr;
  x_result.mask.bytes.reset();
  x_result.mask.length = 0;
}

KyWindowsArc KyWindowsArcPoints(bool p_pie, int32_t p_left, int32_t p_top, int32_t p_right, int32_t p_bottom,
                                int32_t p_start, int32_t p_end) {
  KyWindowsArc t_arc = {kKyWindowsArcNothing, p_left, p_top, p_right, p_bottom, 0, 0, 0, 0};
  if (p_start == p_end) return t_arc;
  // Only a start exactly 360 above the end is the full ellipse: 360 to 0 is, 0 to 360 goes on to
  // the radial points.
  if (p_start == p_end + 360) {
    t_arc.kind = kKyWindowsArcEllipse;
    return t_arc;
  }
  t_arc.kind = kKyWindowsArcRadial;
  if (p_pie) {
    t_arc.right++;
    t_arc.bottom++;
  }
  int32_t t_width = t_arc.right - t_arc.left;
  int32_t t_height = t_arc.bottom - t_arc.top;
  int32_t t_cx = (t_arc.left + t_arc.right) / 2;
  int32_t t_cy = (t_arc.top + t_arc.bottom) / 2;
  const double kRadians = 3.14159265358979323846 / 180.0;
  // The whole width and height serve as radii, so the points may lie outside the box; only their
  // direction from the centre matters. For the box 0, 0, 100, 50 and a start of 90 degrees the
  // centre is (50, 25) and the point (50, -25). The sine is subtracted because y grows downwards.
  t_arc.start_x = t_cx + static_cast<int32_t>(std::trunc(std::cos(p_start * kRadians) * t_width));
  t_arc.start_y = t_cy - static_cast<int32_t>(std::trunc(std::sin(p_start * kRadians) * t_height));
  int32_t t_end_dx = static_cast<int32_t>(std::trunc(std::cos(p_end * kRadians) * t_width));
  int32_t t_end_dy = static_cast<int32_t>(std::trunc(std::sin(p_end * kRadians) * t_height));
  // A radial point on the centre gives no direction: one below it does.
  if (t_end_dx == 0 && t_end_dy == 0) t_end_dy = -1;
  t_arc.end_x = t_cx + t_end_dx;
  t_arc.end_y = t_cy - t_end_dy;
  return t_arc;
}

bool KyWindowsEncodingToUnicode(uint32_t p_encoding, const char *p_bytes, uint32_t p_count, uint16_t *r_buffer,
                                uint32_t p_buffer_size, uint32_t &r_size) {
  r_size = 0;
  if (p_count == 0 || p_encoding < 1024) return true;
  // 1024 gives 10000, and 0x10000 + 1252 gives 1252.
  uint32_t t_code_page = p_encoding < 0x10000 ? p_encoding + 8976 : p_encoding - 0x10000;
  // A first call without a buffer only measures, so nothing is written when the buffer turns out
  // too small.
  uint32_t t_needed = KySystemCodePageToUnicode(t_code_page, p_bytes, p_count, nullptr, 0);
  if (t_needed == 0) return false;
  if (r_buffer == nullptr || t_needed > p_buffer_size) {
    r_size = t_needed;
    return false;
  }
  r_size = KySystemCodePageToUnicode(t_code_page, p_bytes, p_count, r_buffer, p_buffer_size);
  // A conversion that yields another size than was measured counts as failed.
  return r_size == t_needed;
}

KyOwnedBlock<uint16_t> KyWindowsNarrowToWide(const char *p_text, int32_t p_length) {
  if (p_text == nullptr) return nullptr;
  uint32_t t_length = p_length < 0 ? static_cast<uint32_t>(strlen(p_text)) : static_cast<uint32_t>(p_length);
  uint16_t *t_units;
  // One unit more than the text, for the NUL, added after widening so that the sum cannot wrap in
  // 32 bits.
  if (!KyMemoryNewArray(static_cast<size_t>(t_length) + 1, t_units)) return nullptr;
  uint32_t t_bytes = KyWindows1252ToWide(p_text, t_length, t_units, t_length * 2u);
  // The converter counts bytes and the array units: 5 characters make 10 bytes, and the NUL goes
  // to unit 5.
  t_units[t_bytes / 2] = 0;
  return KyOwnedBlock<uint16_t>(t_units);
}

KyOwnedBlock<char> KyWindowsWideToNarrow(const uint16_t *p_text) {
  if (p_text == nullptr) return nullptr;
  uint32_t t_count = 0;
  while (p_text[t_count] != 0) t_count++;
  char *t_bytes;
  if (!KyMemoryNewArray(static_cast<size_t>(t_count) + 1, t_bytes)) return nullptr;
  // The source size is in bytes, two a unit. The target holds one byte a unit, with the extra byte
  // kept back for the NUL.
  uint32_t t_made = KyWideToWindows1252(p_text, t_count * 2u, t_bytes, t_count);
  t_bytes[t_made] = '\0';
  return KyOwnedBlock<char>(t_bytes);
}
