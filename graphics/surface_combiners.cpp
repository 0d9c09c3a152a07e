/*
 * Composites a block of 32-bit source pixels onto a destination, with a function per ink picked by
 * index from the table at the end. A PixelRule works out a single pixel; Combine makes a
 * whole-rectangle function of it, walking rows through EachRow and RowAt and mixing in the
 * opacity. Raster inks go through RasterRule, which applies the ink's op to straight colour and
 * weights the outcome by source alpha. Source over and the straight-alpha combiner have their own
 * loops, since opacity acts on their source. Nothing checks bounds: the rectangle must lie inside
 * both buffers.
 */
#include "graphics/surface_combiners.h"

#include <algorithm>

#include "graphics/blend_combiners.h"
#include "graphics/gfx_pixels.h"
#include "graphics/ink_arithmetic.h"

namespace {

// One pixel's result l before the opacity mix: (destination, source) -> l.
using PixelRule = uint32_t (*)(uint32_t p_destination, uint32_t p_source);

// A stride of 4099 advances 4096 bytes, which keeps each row aligned for 32-bit access. The
// product is taken in size_t, so on a 64-bit build a large offset does not wrap at 32 bits.
inline uint32_t *RowAt(void *p_base, uint32_t p_stride, uint32_t p_row) {
  return reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(p_base) + size_t{p_stride & ~3u} * p_row);
}
inline const uint32_t *RowAt(const void *p_base, uint32_t p_stride, uint32_t p_row) {
  return reinterpret_cast<const uint32_t *>(static_cast<const uint8_t *>(p_base) + size_t{p_stride & ~3u} * p_row);
}

// Calls p_row(destination row, source row) for each row of the rectangle.
template <typename Row>
void EachRow(void *x_destination, uint32_t p_destination_stride, const void *p_source, uint32_t p_source_stride,
             uint32_t p_height, Row p_row) {
  for (uint32_t t_row = 0; t_row < p_height; t_row++)
    p_row(RowAt(x_destination, p_destination_stride, t_row), RowAt(p_source, p_source_stride, t_row));
}

// The rule is a template argument rather than a run-time pointer, so the compiler can inline it
// into the pixel loop.
template <PixelRule Rule>
void Combine(void *x_destination, uint32_t p_destination_stride, const void *p_source, uint32_t p_source_stride,
             uint32_t p_width, uint32_t p_height, uint8_t p_opacity) {
  if (p_opacity == 0) return;
  EachRow(x_destination, p_destination_stride, p_source, p_source_stride, p_height,
          [p_width, p_opacity](uint32_t *t_destination, const uint32_t *t_source) {
            // At full opacity the mix would give back the rule's result, so it is left out.
            if (p_opacity == 255) {
              for (uint32_t x = 0; x < p_width; x++) t_destination[x] = Rule(t_destination[x], t_source[x]);
              return;
            }
            // The rule sees the untouched destination, and only then is its result mixed in. With
            // opacity 128, a destination channel of 100 and a result of 200 give (128 x 200 + 127
            // x 100) / 255, about 150.
            for (uint32_t x = 0; x < p_width; x++)
              t_destination[x] = KyGfxPixelLerp(t_destination[x], Rule(t_destination[x], t_source[x]), p_opacity);
          });
}

// The raster and arithmetic inks over an opaque destination: the ink's
// colour weighted by the source alpha against the destination as it is.
template <KyInkOp Op>
uint32_t RasterRule(uint32_t p_destination, uint32_t p_source) {
  uint32_t t_sa = p_source >> 24;
  // Without alpha there is no colour to recover by unpremultiplying, and a weight of 0 would leave
  // the destination as it is anyway.
  if (t_sa == 0) return p_destination;
  uint32_t t_ink = 0xFF000000u;
  const uint32_t t_multiplier = KyInkUnpremultiplier(t_sa);
  for (int t_shift = 0; t_shift < 24; t_shift += 8) {
    // The op needs straight colour: a channel of 64 under alpha 128 stands for about 128. The
    // destination channel goes in unchanged, because at alpha 255 premultiplied and straight
    // values are the same.
    uint32_t t_su = KyInkUnpremultiplyWith(KyInkChannel(p_source, t_shift), t_multiplier);
    // The mask keeps an op's result inside its own channel; higher bits would otherwise spill into
    // the neighbouring one.
    t_ink |= (Op(t_su, KyInkChannel(p_destination, t_shift), p_source) & 0xFF) << t_shift;
  }
  return KyGfxPixelLerp(p_destination, t_ink, t_sa);
}

// Alpha is cleared as well: an opaque pixel becomes 0 at opacity 255 and keeps an alpha of 127 at
// opacity 128.
uint32_t ZeroRule(uint32_t, uint32_t) { return 0; }
// Serves source-in too, since s x da is s when da is 255. Transparent source pixels also overwrite
// the destination.
uint32_t SourceRule(uint32_t, uint32_t p_source) { return p_source; }
// Atop is s x da + d x (1 - sa), which is source over once da is 1.
uint32_t SourceAtopRule(uint32_t p_destination, uint32_t p_source) {
  return KyGfxPixelSourceOver(p_destination, p_source);
}
uint32_t MultiplyRule(uint32_t p_destination, uint32_t p_source) {
  uint32_t t_sa = p_source >> 24;
  uint32_t t_result = 0;
  // Alpha runs through the same formula: with d at 255 it gives (255 - sa) + sa, so an opaque
  // destination stays opaque.
  for (int t_shift = 0; t_shift < 32; t_shift += 8) {
    uint32_t t_s = KyInkChannel(p_source, t_shift);
    uint32_t t_d = KyInkChannel(p_destination, t_shift);
    uint32_t t_value = KyGfxDiv255((255 - t_sa) * t_d) + KyGfxDiv255(t_s * t_d);
    // A source channel above its alpha can push the sum past 255: alpha 0, channel 255 and
    // destination 255 make 510. The cap stops that from carrying into the next channel.
    t_result |= std::min<uint32_t>(t_value, 255) << t_shift;
  }
  return t_result;
}
// Destination-in, destination-out, plus and screen read no destination
// alpha, so their pixel combiners serve an opaque destination as they are.
uint32_t DestinationInRule(uint32_t p_destination, uint32_t p_source) {
  // This table numbers its entries two below Kysurfacecombiners: 30 here serves ink 32, and
  // likewise 32, 36 and 38 serve 34, 38 and 40. Do not carry an index from one table to the other.
  return Kyblendcombiners[30](p_destination, p_source);
}
uint32_t DestinationOutRule(uint32_t p_destination, uint32_t p_source) {
  return Kyblendcombiners[32](p_destination, p_source);
}
uint32_t PlusRule(uint32_t p_destination, uint32_t p_source) { return Kyblendcombiners[36](p_destination, p_source); }
uint32_t ScreenRule(uint32_t p_destination, uint32_t p_source) {
  return Kyblendcombiners[38](p_destination, p_source);
}

template <KyInkSeparableMode Mode>
uint32_t SeparableRule(uint32_t p_destination, uint32_t p_source) {
  return KyInkSeparablePixel<Mode>(p_destination, p_source, 255);
}

// A compile-time function pointer, so the table below needs no code at start-up to fill it.
template <KyInkOp Op>
constexpr KySurfaceCombiner Raster = Combine<RasterRule<Op>>;
template <KyInkSeparableMode Mode>
constexpr KySurfaceCombiner Separable = Combine<SeparableRule<Mode>>;

// The destination stays as it is, at any opacity.
void KeepDestination(void *, uint32_t, const void *, uint32_t, uint32_t, uint32_t, uint8_t) {}

// Source over with the opacity applied to the source; empty source pixels
// are skipped.
void SourceOver(void *x_destination, uint32_t p_destination_stride, const void *p_source, uint32_t p_source_stride,
                uint32_t p_width, uint32_t p_height, uint8_t p_opacity) {
  if (p_opacity == 0) return;
  EachRow(x_destination, p_destination_stride, p_source, p_source_stride, p_height,
          [p_width, p_opacity](uint32_t *t_destination, const uint32_t *t_source) {
            for (uint32_t x = 0; x < p_width; x++) {
              uint32_t t_pixel = t_source[x];
              // The whole word is tested, not just alpha, so a pixel with alpha 0 but colour bits
              // set is still combined.
              if (t_pixel == 0) continue;
              // Colour and alpha shrink together, which keeps the pixel premultiplied: alpha 128
              // at opacity 128 becomes 64.
              if (p_opacity != 255) t_pixel = KyGfxPixelScale(t_pixel, p_opacity);
              t_destination[x] = KyGfxPixelSourceOver(t_destination[x], t_pixel);
            }
          });
}

}  // namespace

void KyCombineStraightOver(void *x_destination, uint32_t p_destination_stride, const void *p_source,
                           uint32_t p_source_stride, uint32_t p_width, uint32_t p_height, uint8_t p_opacity) {
  if (p_opacity == 0) return;
  EachRow(x_destination, p_destination_stride, p_source, p_source_stride, p_height,
          [p_width, p_opacity](uint32_t *t_destination, const uint32_t *t_source) {
            for (uint32_t x = 0; x < p_width; x++) {
              uint32_t t_sa = t_source[x] >> 24;
              if (t_sa == 0) continue;
              // Alpha 200 at opacity 128 gives a weight of 100.
              uint32_t t_weight = p_opacity == 255 ? t_sa : KyGfxDiv255(t_sa * p_opacity);
              // The lerp multiplies the straight colour by the weight, so no separate
              // premultiplying is needed. Alpha is forced to 255 first; with the source's own
              // alpha, say 128 at weight 128, an opaque destination would drop to about 191.
              t_destination[x] =
                  KyGfxPixelLerp(t_destination[x], 0xFF000000u | (t_source[x] & 0x00FFFFFFu), t_weight);
            }
          });
}

// The position is the ink number, so entries must keep their order, and callers must index below
// kKySurfaceCombinerCount. Shared entries follow from a destination alpha of 1: destination-atop,
// d x sa + s x (1 - da), shrinks to destination-in, xor to destination-out, and source-out to
// zero.
const KySurfaceCombiner Kysurfacecombiners[kKySurfaceCombinerCount] = {
    Raster<KyInkOpClear>,                   // 0 "clear"
    Raster<KyInkOpSrcAnd>,                  // 1 "srcAnd"
    Raster<KyInkOpSrcAndReverse>,           // 2 "srcAndReverse"
    SourceOver,                             // 3 "srcCopy"
    Raster<KyInkOpNotSrcAnd>,               // 4 "notSrcAnd"
    Raster<KyInkOpNoop>,                    // 5 "noop"
    Raster<KyInkOpSrcXor>,                  // 6 "srcXor"
    Raster<KyInkOpSrcOr>,                   // 7 "srcOr"
    Raster<KyInkOpNotSrcAndReverse>,        // 8 "notSrcAndReverse"
    Raster<KyInkOpNotSrcXor>,               // 9 "notSrcXor"
    Raster<KyInkOpReverse>,                 // 10 "reverse"
    Raster<KyInkOpSrcOrReverse>,            // 11 "srcOrReverse"
    Raster<KyInkOpNotSrcCopy>,              // 12 "notSrcCopy"
    Raster<KyInkOpNotSrcOr>,                // 13 "notSrcOr"
    Raster<KyInkOpNotSrcOrReverse>,         // 14 "notSrcOrReverse"
    Raster<KyInkOpSet>,                     // 15 "set"
    Raster<KyInkOpSrcAndReverse>,           // 16 "srcBic"
    Raster<KyInkOpSrcAnd>,                  // 17 "notSrcBic"
    Raster<KyInkOpBlend>,                   // 18 "blend"
    Raster<KyInkOpAddPin>,                  // 19 "addpin"
    Raster<KyInkOpAddOver>,                 // 20 "addOver"
    Raster<KyInkOpSubPin>,                  // 21 "subPin"
    Raster<KyInkOpTransparent>,             // 22 "transparent"
    Raster<KyInkOpAddMax>,                  // 23 "addMax"
    Raster<KyInkOpSubOver>,                 // 24 "subOver"
    Raster<KyInkOpAdMin>,                   // 25 "adMin"
    Combine<ZeroRule>,                      // 26 "blendClear"
    Combine<SourceRule>,                    // 27 "blendSrc"
    KeepDestination,                        // 28 "blendDst"
    SourceOver,                             // 29 "blendSrcOver"
    KeepDestination,                        // 30 "blendDstOver"
    Combine<SourceRule>,                    // 31 "blendSrcIn"
    Combine<DestinationInRule>,             // 32 "blendDstIn"
    Combine<ZeroRule>,                      // 33 "blendSrcOut"
    Combine<DestinationOutRule>,            // 34 "blendDstOut"
    Combine<SourceAtopRule>,                // 35 "blendSrcAtop"
    Combine<DestinationInRule>,             // 36 "blendDstAtop"
    Combine<DestinationOutRule>,            // 37 "blendXor"
    Combine<PlusRule>,                      // 38 "blendPlus"
    Combine<MultiplyRule>,                  // 39 "blendMultiply"
    Combine<ScreenRule>,                    // 40 "blendScreen"
    Separable<kKyInkSeparableOverlay>,      // 41 "blendOverlay"
    Separable<kKyInkSeparableDarken>,       // 42 "blendDarken"
    Separable<kKyInkSeparableLighten>,      // 43 "blendLighten"
    Separable<kKyInkSeparableDodge>,        // 44 "blendDodge"
    Separable<kKyInkSeparableBurn>,         // 45 "blendBurn"
    Separable<kKyInkSeparableHardLight>,    // 46 "blendHardLight"
    Separable<kKyInkSeparableSoftLight>,    // 47 "blendSoftLight"
    Separable<kKyInkSeparableDifference>,   // 48 "blendDifference"
    Separable<kKyInkSeparableExclusion>,    // 49 "blendExclusion"
};
