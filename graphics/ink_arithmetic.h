// The per-channel arithmetic of the inks, shared by the pixel combiners
// (blend_combiners.h, any destination) and the span combiners
// (surface_combiners.h, an opaque destination), so both give the same bytes.
//
// s, d: a channel of the premultiplied source and destination; sa, da their
// alphas; su, du the unpremultiplied channels. Every division by 255 is
// KyGfxDiv255 (rounded to nearest); other quotients truncate. The separable
// modes build their sum X in wider integers and cut it to 16 bits before
// the division, as the 16-bit lanes they were made for do.
#ifndef KY_GRAPHICS_INK_ARITHMETIC_H
#define KY_GRAPHICS_INK_ARITHMETIC_H

#include <algorithm>
#include <cstdint>

#include "graphics/gfx_pixels.h"

constexpr uint32_t kKySoftLightRootCount = 1024;
extern const uint16_t Kysoftlightroots[kKySoftLightRootCount];

inline uint32_t KyInkChannel(uint32_t p_pixel, int p_shift) { return (p_pixel >> p_shift) & 0xFF; }

// A channel with its alpha divided out (truncating); opaque pixels are their
// own colour.
inline uint32_t KyInkUnpremultiply(uint32_t p_channel, uint32_t p_alpha) {
  return p_alpha == 255 || p_alpha == 0 ? p_channel : p_channel * 255 / p_alpha;
}

// The same quotient by one multiplication for each channel of a pixel: the
// pixel's one division makes the multiplier, ceil(255 x 2^24 / a), which
// gives c x 255 / a exactly (truncated) for every c <= 255 (checked for
// every alpha by the tests).
inline uint32_t KyInkUnpremultiplier(uint32_t p_alpha) {
  return p_alpha == 0 ? 1u << 24 : static_cast<uint32_t>((uint64_t{255} << 24) + p_alpha - 1) / p_alpha;
}
inline uint32_t KyInkUnpremultiplyWith(uint32_t p_channel, uint32_t p_multiplier) {
  return static_cast<uint32_t>((uint64_t{p_channel} * p_multiplier) >> 24);
}

// An 8-bit value close to sqrt(x), x a 16-bit value.
inline uint32_t KyInkTableSqrt(uint32_t p_x) {
  if (p_x < kKySoftLightRootCount) return Kysoftlightroots[p_x] >> 11;
  uint32_t t_high = 31 - static_cast<uint32_t>(__builtin_clz(p_x));
  uint32_t t_k = (t_high - 9 + 1) / 2;
  return Kysoftlightroots[p_x >> (2 * t_k)] >> (11 - t_k);
}

// The channel operations of the raster and arithmetic inks, on 8-bit
// unpremultiplied values; the caller keeps the low 8 bits. p_source is the
// whole source pixel, which only "transparent" looks at.
using KyInkOp = uint32_t (*)(uint32_t p_su, uint32_t p_du, uint32_t p_source);

inline uint32_t KyInkOpClear(uint32_t, uint32_t, uint32_t) { return 0; }
inline uint32_t KyInkOpSrcAnd(uint32_t s, uint32_t d, uint32_t) { return s & d; }
inline uint32_t KyInkOpSrcAndReverse(uint32_t s, uint32_t d, uint32_t) { return s & ~d; }
inline uint32_t KyInkOpNotSrcAnd(uint32_t s, uint32_t d, uint32_t) { return ~s & d; }
inline uint32_t KyInkOpNoop(uint32_t, uint32_t d, uint32_t) { return d; }
inline uint32_t KyInkOpSrcXor(uint32_t s, uint32_t d, uint32_t) { return s ^ d; }
inline uint32_t KyInkOpSrcOr(uint32_t s, uint32_t d, uint32_t) { return s | d; }
inline uint32_t KyInkOpNotSrcAndReverse(uint32_t s, uint32_t d, uint32_t) { return ~(s | d); }
inline uint32_t KyInkOpNotSrcXor(uint32_t s, uint32_t d, uint32_t) { return ~(s ^ d); }
inline uint32_t KyInkOpReverse(uint32_t, uint32_t d, uint32_t) { return ~d; }
inline uint32_t KyInkOpSrcOrReverse(uint32_t s, uint32_t d, uint32_t) { return s | ~d; }
inline uint32_t KyInkOpNotSrcCopy(uint32_t s, uint32_t, uint32_t) { return ~s; }
inline uint32_t KyInkOpNotSrcOr(uint32_t s, uint32_t d, uint32_t) { return ~s | d; }
inline uint32_t KyInkOpNotSrcOrReverse(uint32_t s, uint32_t d, uint32_t) { return ~(s & d); }
inline uint32_t KyInkOpSet(uint32_t, uint32_t, uint32_t) { return 255; }
inline uint32_t KyInkOpBlend(uint32_t s, uint32_t d, uint32_t) { return (s + d) >> 1; }
inline uint32_t KyInkOpAddPin(uint32_t s, uint32_t d, uint32_t) { return std::min<uint32_t>(s + d, 255); }
inline uint32_t KyInkOpAddOver(uint32_t s, uint32_t d, uint32_t) { return (s + d) & 0xFF; }
inline uint32_t KyInkOpSubPin(uint32_t s, uint32_t d, uint32_t) { return s > d ? s - d : 0; }
// The key colour is black and nothing changes it; only a partly transparent
// source can match it, since its unpremultiplied value is tested.
inline uint32_t KyInkOpTransparent(uint32_t s, uint32_t d, uint32_t p_source) {
  uint32_t t_sa = p_source >> 24;
  bool t_keyed = t_sa > 0 && t_sa < 255 && (p_source & 0x00FFFFFFu) == 0;
  return t_keyed ? d : s;
}
inline uint32_t KyInkOpAddMax(uint32_t s, uint32_t d, uint32_t) { return std::max(s, d); }
inline uint32_t KyInkOpSubOver(uint32_t s, uint32_t d, uint32_t) { return (s - d) & 0xFF; }
inline uint32_t KyInkOpAdMin(uint32_t s, uint32_t d, uint32_t) { return std::min(s, d); }

// The separable blend modes, one colour channel each.
enum KyInkSeparableMode : uint32_t {
  kKyInkSeparableOverlay,
  kKyInkSeparableDarken,
  kKyInkSeparableLighten,
  kKyInkSeparableDodge,
  kKyInkSeparableBurn,
  kKyInkSeparableHardLight,
  kKyInkSeparableSoftLight,
  kKyInkSeparableDifference,
  kKyInkSeparableExclusion,
};

inline uint32_t KyInkDiv255Sum16(int64_t p_sum) { return KyGfxDiv255(static_cast<uint32_t>(p_sum) & 0xFFFF); }

template <KyInkSeparableMode Mode>
inline uint32_t KyInkSeparableChannel(int64_t s, int64_t d, int64_t sa, int64_t da) {
  const int64_t t_base = s * (255 - da) + d * (255 - sa);
  if constexpr (Mode == kKyInkSeparableOverlay || Mode == kKyInkSeparableHardLight) {
    bool t_low = Mode == kKyInkSeparableOverlay ? 2 * d < da : 2 * s < sa;
    return KyInkDiv255Sum16(t_low ? t_base + 2 * s * d : t_base + sa * da - 2 * (da - d) * (sa - s));
  } else if constexpr (Mode == kKyInkSeparableDarken) {
    return KyInkDiv255Sum16(t_base + std::min(d * sa, s * da));
  } else if constexpr (Mode == kKyInkSeparableLighten) {
    return KyInkDiv255Sum16(t_base + std::max(d * sa, s * da));
  } else if constexpr (Mode == kKyInkSeparableDodge) {
    if (d * sa + s * da < sa * da) return KyInkDiv255Sum16(t_base + (s == sa ? 0 : sa * (d * sa) / (sa - s)));
    return KyInkDiv255Sum16(t_base + sa * da);
  } else if constexpr (Mode == kKyInkSeparableBurn) {
    if (sa * da < d * sa + s * da)
      return KyInkDiv255Sum16(t_base + (s == 0 ? 0 : sa * (d * sa + s * da - sa * da) / s));
    return KyInkDiv255Sum16(t_base);
  } else if constexpr (Mode == kKyInkSeparableSoftLight) {
    if (2 * s < sa) {
      if (da == 0) return KyInkDiv255Sum16(t_base);
      return KyInkDiv255Sum16(t_base + d * (sa * da - (sa - 2 * s) * (da - d)) / da);
    }
    if (8 * d < da)
      return KyInkDiv255Sum16(t_base + d * (sa * da * da + (3 * da - 8 * d) * (2 * s - sa) * (da - d)) / (da * da));
    int64_t t_root = KyInkTableSqrt(static_cast<uint32_t>(d * da));
    return KyInkDiv255Sum16(t_base + (2 * s - sa) * (t_root - d) + d * sa);
  } else if constexpr (Mode == kKyInkSeparableDifference) {
    int64_t t_min = KyGfxDiv255(static_cast<uint32_t>(std::min(d * sa, s * da)));
    return static_cast<uint32_t>(s + d - 2 * t_min) & 0xFF;
  } else {
    return KyGfxDiv255(static_cast<uint32_t>(255 * s + 255 * d - 2 * s * d));
  }
}

// The alpha every separable mode gives.
inline uint32_t KyInkSeparableAlpha(uint32_t p_sa, uint32_t p_da) { return p_sa + p_da - KyGfxDiv255(p_sa * p_da); }

// The whole pixel of a separable mode; the span combiners pass 255 for the
// destination alpha in the colour formulas.
template <KyInkSeparableMode Mode>
inline uint32_t KyInkSeparablePixel(uint32_t p_destination, uint32_t p_source, uint32_t p_colour_da) {
  uint32_t t_sa = p_source >> 24;
  uint32_t t_result = std::min<uint32_t>(KyInkSeparableAlpha(t_sa, p_destination >> 24), 255) << 24;
  for (int t_shift = 0; t_shift < 24; t_shift += 8) {
    uint32_t t_value = KyInkSeparableChannel<Mode>(KyInkChannel(p_source, t_shift),
                                                   KyInkChannel(p_destination, t_shift), t_sa, p_colour_da);
    t_result |= std::min<uint32_t>(t_value, 255) << t_shift;
  }
  return t_result;
}

#endif
