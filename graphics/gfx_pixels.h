// Packed pixels and colours of the graphics library: one 32-bit word, alpha
// in bits 24-31, red 16-23, green 8-15, blue 0-7. The library's pixels are
// premultiplied; colours in a context's state are not.
//
// The rounding divisions by 255 work on two channels at once, red with blue
// (word & 0x00FF00FF) and alpha with green ((word >> 8) & 0x00FF00FF), each
// in its own 16-bit lane, with the 0x00800080 offset: a lane never exceeds
// 65535, so (x + (x >> 8)) >> 8 is x / 255 rounded to nearest.
#ifndef KY_GRAPHICS_GFX_PIXELS_H
#define KY_GRAPHICS_GFX_PIXELS_H

#include <cstdint>

// x / 255 rounded to nearest, for 0 <= x <= 65535.
inline uint32_t KyGfxDiv255(uint32_t p_x) { return (p_x + 128 + ((p_x + 128) >> 8)) >> 8; }

// Both lanes of a masked pair multiplied by a (0-255), divided by 255.
inline uint32_t KyGfxPairScale(uint32_t p_pair, uint32_t p_alpha) {
  uint32_t t_x = p_pair * p_alpha + 0x00800080u;
  return ((t_x + ((t_x >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
}

// Every channel (alpha too) times a / 255, rounded.
inline uint32_t KyGfxPixelScale(uint32_t p_pixel, uint32_t p_alpha) {
  return KyGfxPairScale(p_pixel & 0x00FF00FFu, p_alpha) | (KyGfxPairScale((p_pixel >> 8) & 0x00FF00FFu, p_alpha) << 8);
}

// Premultiplies a non-premultiplied pixel; alpha is kept.
inline uint32_t KyGfxPremultiplyPixel(uint32_t p_pixel) {
  uint32_t t_alpha = p_pixel >> 24;
  uint32_t t_scaled = KyGfxPixelScale(p_pixel, t_alpha);
  return (t_scaled & 0x00FFFFFFu) | (p_pixel & 0xFF000000u);
}

// Per channel (s x w + d x (255 - w)) / 255, rounded: the interpolation the
// gradient painters and the coverage of custom blending use.
inline uint32_t KyGfxPixelLerp(uint32_t p_destination, uint32_t p_source, uint32_t p_weight) {
  uint32_t t_inverse = 255 - p_weight;
  uint32_t t_rb = (p_source & 0x00FF00FFu) * p_weight + (p_destination & 0x00FF00FFu) * t_inverse + 0x00800080u;
  uint32_t t_ag = ((p_source >> 8) & 0x00FF00FFu) * p_weight + ((p_destination >> 8) & 0x00FF00FFu) * t_inverse +
                  0x00800080u;
  t_rb = ((t_rb + ((t_rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
  t_ag = ((t_ag + ((t_ag >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
  return t_rb | (t_ag << 8);
}

// Source over, premultiplied: s + d x (255 - sa) / 255.
inline uint32_t KyGfxPixelSourceOver(uint32_t p_destination, uint32_t p_source) {
  return p_source + KyGfxPixelScale(p_destination, 255 - (p_source >> 24));
}

// Each component clamped to [0, 1], times 255, truncated.
uint32_t KyGfxPackColor(float p_red, float p_green, float p_blue, float p_alpha);
// A packed non-premultiplied colour made premultiplied.
inline uint32_t KyGfxColorPremultiplied(uint32_t p_color) { return KyGfxPremultiplyPixel(p_color); }

enum KyGfxRasterFormat : uint32_t {
  kKyGfxRasterFormatOpaque = 0,         // xRGB, the top byte ignored
  kKyGfxRasterFormatPremultiplied = 1,  // ARGB premultiplied
  kKyGfxRasterFormatUnpremultiplied = 2,
  kKyGfxRasterFormatAlpha = 3,  // one byte a pixel; only ever read back
};

// Pixels that someone else owns.
struct KyGfxRaster {
  KyGfxRasterFormat format;
  uint32_t width;
  uint32_t height;
  uint32_t stride;  // bytes a row
  void *pixels;
};

#endif
