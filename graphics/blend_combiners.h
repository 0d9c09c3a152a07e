// Kyblendcombiners: per-pixel combiners of premultiplied 32-bit pixels,
// called as combiner(destination, source) -> new destination. Entry i serves
// ink i for i < 16 and ink i + 2 from 16 on ("srcBic" and "notSrcBic" have
// none). The graphics library's ink transfer mode calls them for the legacy
// inks, "blendSrc", "blendDst" and multiply (entries 0-23, 25, 26, 37), and
// for the Porter-Duff modes whose effect Cairo does not keep to the drawn
// shape (entries 24, 29-31, 34). The library draws the separable blend modes
// (39-47) with Cairo's own operators; their entries compute the same modes
// with the runtime's integer arithmetic (ink_arithmetic.h) for callers that
// combine pixels themselves.
#ifndef KY_GRAPHICS_BLEND_COMBINERS_H
#define KY_GRAPHICS_BLEND_COMBINERS_H

#include <cstdint>

using KyBlendCombiner = uint32_t (*)(uint32_t p_destination, uint32_t p_source);

constexpr uint32_t kKyBlendCombinerCount = 48;
extern const KyBlendCombiner Kyblendcombiners[kKyBlendCombinerCount];

#endif
