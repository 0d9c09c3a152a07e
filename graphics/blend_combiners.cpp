#include "graphics/blend_combiners.h"

#include <algorithm>

#include "graphics/gfx_pixels.h"

namespace {

inline uint32_t Channel(uint32_t p_pixel, int p_shift) { return (p_pixel >> p_shift) & 0xFF; }

inline uint32_t Unpremultiply(uint32_t p_channel, uint32_t p_alpha) {
  return p_alpha == 255 ? p_channel : p_channel * 255 / p_alpha;
}

// The raster and arithmetic inks: op on the unpremultiplied colours, mixed
// in where both pixels cover, each pixel kept alone where only it covers.
template <uint32_t (*Op)(uint32_t p_su, uint32_t p_du, uint32_t p_source)>
uint32_t RasterInk(uint32_t p_destination, uint32_t p_source) {
  uint32_t t_sa = p_source >> 24;
  uint32_t t_da = p_destination >> 24;
  if (t_sa == 0) return p_destination;
  if (t_da == 0) return p_source;
  uint32_t t_h = KyGfxDiv255(t_sa * t_da);
  uint32_t t_result = 0;
  for (int t_shift = 0; t_shift < 32; t_shift += 8) {
    uint32_t t_s = Channel(p_source, t_shift);
    uint32_t t_d = Channel(p_destination, t_shift);
    uint32_t t_o = t_shift == 24 ? 255 : Op(Unpremultiply(t_s, t_sa), Unpremultiply(t_d, t_da), p_source) & 0xFF;
    uint32_t t_value = KyGfxDiv255((255 - t_sa) * t_d + (255 - t_da) * t_s) + KyGfxDiv255(t_h * t_o);
    t_result |= std::min<uint32_t>(t_value, 255) << t_shift;
  }
  return t_result;
}

uint32_t OpClear(uint32_t, uint32_t, uint32_t) { return 0; }
uint32_t OpSrcAnd(uint32_t s, uint32_t d, uint32_t) { return s & d; }
uint32_t OpSrcAndReverse(uint32_t s, uint32_t d, uint32_t) { return s & ~d; }
uint32_t OpNotSrcAnd(uint32_t s, uint32_t d, uint32_t) { return ~s & d; }
uint32_t OpNoop(uint32_t, uint32_t d, uint32_t) { return d; }
uint32_t OpSrcXor(uint32_t s, uint32_t d, uint32_t) { return s ^ d; }
uint32_t OpSrcOr(uint32_t s, uint32_t d, uint32_t) { return s | d; }
uint32_t OpNotSrcAndReverse(uint32_t s, uint32_t d, uint32_t) { return ~(s | d); }
uint32_t OpNotSrcXor(uint32_t s, uint32_t d, uint32_t) { return ~(s ^ d); }
uint32_t OpReverse(uint32_t, uint32_t d, uint32_t) { return ~d; }
uint32_t OpSrcOrReverse(uint32_t s, uint32_t d, uint32_t) { return s | ~d; }
uint32_t OpNotSrcCopy(uint32_t s, uint32_t, uint32_t) { return ~s; }
uint32_t OpNotSrcOr(uint32_t s, uint32_t d, uint32_t) { return ~s | d; }
uint32_t OpNotSrcOrReverse(uint32_t s, uint32_t d, uint32_t) { return ~(s & d); }
uint32_t OpSet(uint32_t, uint32_t, uint32_t) { return 255; }
uint32_t OpBlend(uint32_t s, uint32_t d, uint32_t) { return (s + d) >> 1; }
uint32_t OpAddPin(uint32_t s, uint32_t d, uint32_t) { return std::min<uint32_t>(s + d, 255); }
uint32_t OpAddOver(uint32_t s, uint32_t d, uint32_t) { return (s + d) & 0xFF; }
uint32_t OpSubPin(uint32_t s, uint32_t d, uint32_t) { return s > d ? s - d : 0; }
// The key colour is black and nothing changes it.
uint32_t OpTransparent(uint32_t s, uint32_t d, uint32_t p_source) {
  uint32_t t_sa = p_source >> 24;
  bool t_keyed = t_sa > 0 && t_sa < 255 && (p_source & 0x00FFFFFFu) == 0;
  return t_keyed ? d : s;
}
uint32_t OpAddMax(uint32_t s, uint32_t d, uint32_t) { return std::max(s, d); }
uint32_t OpSubOver(uint32_t s, uint32_t d, uint32_t) { return (s - d) & 0xFF; }
uint32_t OpAdMin(uint32_t s, uint32_t d, uint32_t) { return std::min(s, d); }

uint32_t SourceOver(uint32_t p_destination, uint32_t p_source) {
  return KyGfxPixelSourceOver(p_destination, p_source);
}

// Porter-Duff: the same rule on every channel, alpha included.
template <uint32_t (*Rule)(uint32_t s, uint32_t d, uint32_t sa, uint32_t da)>
uint32_t PorterDuff(uint32_t p_destination, uint32_t p_source) {
  uint32_t t_sa = p_source >> 24;
  uint32_t t_da = p_destination >> 24;
  uint32_t t_result = 0;
  for (int t_shift = 0; t_shift < 32; t_shift += 8) {
    uint32_t t_value = Rule(Channel(p_source, t_shift), Channel(p_destination, t_shift), t_sa, t_da);
    t_result |= std::min<uint32_t>(t_value, 255) << t_shift;
  }
  return t_result;
}

uint32_t RuleClear(uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }
uint32_t RuleSrc(uint32_t s, uint32_t, uint32_t, uint32_t) { return s; }
uint32_t RuleDst(uint32_t, uint32_t d, uint32_t, uint32_t) { return d; }
uint32_t RuleDstOver(uint32_t s, uint32_t d, uint32_t, uint32_t da) { return d + KyGfxDiv255((255 - da) * s); }
uint32_t RuleSrcIn(uint32_t s, uint32_t, uint32_t, uint32_t da) { return KyGfxDiv255(da * s); }
uint32_t RuleDstIn(uint32_t, uint32_t d, uint32_t sa, uint32_t) { return KyGfxDiv255(sa * d); }
uint32_t RuleSrcOut(uint32_t s, uint32_t, uint32_t, uint32_t da) { return KyGfxDiv255((255 - da) * s); }
uint32_t RuleDstOut(uint32_t, uint32_t d, uint32_t sa, uint32_t) { return KyGfxDiv255((255 - sa) * d); }
uint32_t RuleSrcAtop(uint32_t s, uint32_t d, uint32_t sa, uint32_t da) {
  return KyGfxDiv255((255 - sa) * d + da * s);
}
uint32_t RuleDstAtop(uint32_t s, uint32_t d, uint32_t sa, uint32_t da) {
  return KyGfxDiv255((255 - da) * s + sa * d);
}
uint32_t RuleXor(uint32_t s, uint32_t d, uint32_t sa, uint32_t da) {
  return KyGfxDiv255((255 - sa) * d + (255 - da) * s);
}
uint32_t RulePlus(uint32_t s, uint32_t d, uint32_t, uint32_t) { return std::min<uint32_t>(s + d, 255); }
uint32_t RuleMultiply(uint32_t s, uint32_t d, uint32_t sa, uint32_t da) {
  return KyGfxDiv255((255 - da) * s + (255 - sa) * d) + KyGfxDiv255(s * d);
}
uint32_t RuleScreen(uint32_t s, uint32_t d, uint32_t, uint32_t) { return d + KyGfxDiv255((255 - d) * s); }

}  // namespace

const KyBlendCombiner Kyblendcombiners[kKyBlendCombinerCount] = {
    RasterInk<OpClear>,
    RasterInk<OpSrcAnd>,
    RasterInk<OpSrcAndReverse>,
    SourceOver,  // "srcCopy" blends as source over
    RasterInk<OpNotSrcAnd>,
    RasterInk<OpNoop>,
    RasterInk<OpSrcXor>,
    RasterInk<OpSrcOr>,
    RasterInk<OpNotSrcAndReverse>,
    RasterInk<OpNotSrcXor>,
    RasterInk<OpReverse>,
    RasterInk<OpSrcOrReverse>,
    RasterInk<OpNotSrcCopy>,
    RasterInk<OpNotSrcOr>,
    RasterInk<OpNotSrcOrReverse>,
    RasterInk<OpSet>,
    RasterInk<OpBlend>,
    RasterInk<OpAddPin>,
    RasterInk<OpAddOver>,
    RasterInk<OpSubPin>,
    RasterInk<OpTransparent>,
    RasterInk<OpAddMax>,
    RasterInk<OpSubOver>,
    RasterInk<OpAdMin>,
    PorterDuff<RuleClear>,
    PorterDuff<RuleSrc>,
    PorterDuff<RuleDst>,
    SourceOver,
    PorterDuff<RuleDstOver>,
    PorterDuff<RuleSrcIn>,
    PorterDuff<RuleDstIn>,
    PorterDuff<RuleSrcOut>,
    PorterDuff<RuleDstOut>,
    PorterDuff<RuleSrcAtop>,
    PorterDuff<RuleDstAtop>,
    PorterDuff<RuleXor>,
    PorterDuff<RulePlus>,
    PorterDuff<RuleMultiply>,
    PorterDuff<RuleScreen>,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};
