/*
 * Computes one new premultiplied pixel from a destination and a source pixel, in 48 ways that
 * callers pick by index from one constant table. Three templates turn small formulas into
 * functions of the table's signature: one works on unpremultiplied colours and mixes by coverage,
 * one applies a single rule to all four channels, and one hands over to the separable modes of the
 * ink arithmetic. Nothing here keeps state, so a result depends on the two pixels alone.
 */
#include "graphics/blend_combiners.h"

#include <algorithm>

#include "graphics/gfx_pixels.h"
#include "graphics/ink_arithmetic.h"

namespace {

// The raster and arithmetic inks: op on the unpremultiplied colours, mixed
// in where both pixels cover, each pixel kept alone where only it covers.
template <KyInkOp Op>
uint32_t RasterInk(uint32_t p_destination, uint32_t p_source) {
  uint32_t t_sa = p_source >> 24;
  uint32_t t_da = p_destination >> 24;
  // These returns also keep a zero alpha away from the unpremultipliers below. When both alphas
  // are zero the destination comes back.
  if (t_sa == 0) return p_destination;
  if (t_da == 0) return p_source;
  // The product of the alphas is the share where both pixels cover; only that share takes the op's
  // result.
  uint32_t t_h = KyGfxDiv255(t_sa * t_da);
  const uint32_t t_source_multiplier = KyInkUnpremultiplier(t_sa);
  const uint32_t t_destination_multiplier = KyInkUnpremultiplier(t_da);
  uint32_t t_result = 0;
  for (int t_shift = 0; t_shift < 32; t_shift += 8) {
    uint32_t t_s = KyInkChannel(p_source, t_shift);
    uint32_t t_d = KyInkChannel(p_destination, t_shift);
    // Alpha skips the op and counts as 255, which gives the union of both coverages: alphas 51 and
    // 100 make 111 + 20 = 131. For colours the mask keeps the op's low byte.
    uint32_t t_o = t_shift == 24 ? 255
                                 : Op(KyInkUnpremultiplyWith(t_s, t_source_multiplier),
                                      KyInkUnpremultiplyWith(t_d, t_destination_multiplier), p_source) &
                                       0xFF;
    uint32_t t_value = KyGfxDiv255((255 - t_sa) * t_d + (255 - t_da) * t_s) + KyGfxDiv255(t_h * t_o);
    // The two terms are rounded separately, so the clamp stops a sum above 255 from carrying into
    // the next channel.
    t_result |= std::min<uint32_t>(t_value, 255) << t_shift;
  }
  return t_result;
}

uint32_t SourceOver(uint32_t p_destination, uint32_t p_source) {
  return KyGfxPixelSourceOver(p_destination, p_source);
}

// Porter-Duff: the same rule on every channel, alpha included.
template <uint32_t (*Rule)(uint32_t s, uint32_t d, uint32_t sa, uint32_t da)>
uint32_t PorterDuff(uint32_t p_destination, uint32_t p_source) {
  // Both alphas are read once up front because every channel's rule may weigh by them, whichever
  // channel it is working on.
  uint32_t t_sa = p_source >> 24;
  uint32_t t_da = p_destination >> 24;
  uint32_t t_result = 0;
  for (int t_shift = 0; t_shift < 32; t_shift += 8) {
    uint32_t t_value = Rule(KyInkChannel(p_source, t_shift), KyInkChannel(p_destination, t_shift), t_sa, t_da);
    t_result |= std::min<uint32_t>(t_value, 255) << t_shift;
  }
  return t_result;
}

uint32_t RuleClear(uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }
uint32_t RuleSrc(uint32_t s, uint32_t, uint32_t, uint32_t) { return s; }
uint32_t RuleDst(uint32_t, uint32_t d, uint32_t, uint32_t) { return d; }
// The source shows only through what the destination leaves uncovered: da = 255 returns d, da = 0
// returns s.
uint32_t RuleDstOver(uint32_t s, uint32_t d, uint32_t, uint32_t da) { return d + KyGfxDiv255((255 - da) * s); }
uint32_t RuleSrcIn(uint32_t s, uint32_t, uint32_t, uint32_t da) { return KyGfxDiv255(da * s); }
uint32_t RuleDstIn(uint32_t, uint32_t d, uint32_t sa, uint32_t) { return KyGfxDiv255(sa * d); }
uint32_t RuleSrcOut(uint32_t s, uint32_t, uint32_t, uint32_t da) { return KyGfxDiv255((255 - da) * s); }
uint32_t RuleDstOut(uint32_t, uint32_t d, uint32_t sa, uint32_t) { return KyGfxDiv255((255 - sa) * d); }
// Both products are summed before the one division. On the alpha channel s is sa and d is da, so
// the sum is 255 * da and the destination's alpha is kept.
uint32_t RuleSrcAtop(uint32_t s, uint32_t d, uint32_t sa, uint32_t da) {
  return KyGfxDiv255((255 - sa) * d + da * s);
}
// The mirror of RuleSrcAtop: the result's alpha is the source's.
uint32_t RuleDstAtop(uint32_t s, uint32_t d, uint32_t sa, uint32_t da) {
  return KyGfxDiv255((255 - da) * s + sa * d);
}
// Two opaque pixels give 0, since each weight is the other pixel's missing coverage.
uint32_t RuleXor(uint32_t s, uint32_t d, uint32_t sa, uint32_t da) {
  return KyGfxDiv255((255 - sa) * d + (255 - da) * s);
}
uint32_t RulePlus(uint32_t s, uint32_t d, uint32_t, uint32_t) { return std::min<uint32_t>(s + d, 255); }
// With both pixels opaque the first term vanishes and s * d / 255 remains; where only one pixel
// covers, that pixel passes unchanged.
uint32_t RuleMultiply(uint32_t s, uint32_t d, uint32_t sa, uint32_t da) {
  return KyGfxDiv255((255 - da) * s + (255 - sa) * d) + KyGfxDiv255(s * d);
}
uint32_t RuleScreen(uint32_t s, uint32_t d, uint32_t, uint32_t) { return d + KyGfxDiv255((255 - d) * s); }

template <KyInkSeparableMode Mode>
uint32_t Separable(uint32_t p_destination, uint32_t p_source) {
  return KyInkSeparablePixel<Mode>(p_destination, p_source, p_destination >> 24);
}

}  // namespace

// The order is a contract: KyGfxInkXfermodeCombinerForMode returns positions in this table, so
// moving an entry changes what a blend mode draws. Hard light (44) stands before soft light (45),
// the reverse of their mode numbers 21 and 20.
const KyBlendCombiner Kyblendcombiners[kKyBlendCombinerCount] = {
    RasterInk<KyInkOpClear>,
    RasterInk<KyInkOpSrcAnd>,
    RasterInk<KyInkOpSrcAndReverse>,
    SourceOver,  // "srcCopy" blends as source over
    RasterInk<KyInkOpNotSrcAnd>,
    RasterInk<KyInkOpNoop>,
    RasterInk<KyInkOpSrcXor>,
    RasterInk<KyInkOpSrcOr>,
    RasterInk<KyInkOpNotSrcAndReverse>,
    RasterInk<KyInkOpNotSrcXor>,
    RasterInk<KyInkOpReverse>,
    RasterInk<KyInkOpSrcOrReverse>,
    RasterInk<KyInkOpNotSrcCopy>,
    RasterInk<KyInkOpNotSrcOr>,
    RasterInk<KyInkOpNotSrcOrReverse>,
    RasterInk<KyInkOpSet>,
    RasterInk<KyInkOpBlend>,
    RasterInk<KyInkOpAddPin>,
    RasterInk<KyInkOpAddOver>,
    RasterInk<KyInkOpSubPin>,
    RasterInk<KyInkOpTransparent>,
    RasterInk<KyInkOpAddMax>,
    RasterInk<KyInkOpSubOver>,
    RasterInk<KyInkOpAdMin>,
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
    Separable<kKyInkSeparableOverlay>,
    Separable<kKyInkSeparableDarken>,
    Separable<kKyInkSeparableLighten>,
    Separable<kKyInkSeparableDodge>,
    Separable<kKyInkSeparableBurn>,
    Separable<kKyInkSeparableHardLight>,
    Separable<kKyInkSeparableSoftLight>,
    Separable<kKyInkSeparableDifference>,
    Separable<kKyInkSeparableExclusion>,
};
