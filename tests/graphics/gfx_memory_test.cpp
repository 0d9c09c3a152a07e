// Memory running out anywhere in a drawing pass (a layer, a gradient,
// dashes, an ink) clears the context's valid
// flag (or fails its creation) and leaks nothing; it never crashes.
#include <gtest/gtest.h>

#include <vector>

#include "graphics/gfx_image.h"
#include "graphics/gfx_layer.h"
#include "graphics/gfx_path.h"
#include "support/allocation_failures.h"
#include "tests/graphics/gfx_raster_fixture.h"

namespace {

bool DrawingPass(std::vector<uint32_t> &x_pixels) {
  KyGfxContext *t_context;
  if (!KyGfxContextCreateWithPixels(32, 32, 128, x_pixels.data(), true, t_context)) return false;
  KyGfxContextSetShouldAntialias(t_context, true);
  KyGfxContextSave(t_context);
  float t_stops[] = {0, 1};
  uint32_t t_colors[] = {0xFF000000u, 0xFFFFFFFFu};
  KyGfxContextSetFillGradient(t_context, kKyGfxGradientRadial, t_stops, t_colors, 2, false, false, 1,
                              {16, 0, 0, 16, 16, 16}, 1);
  float t_dashes[] = {3, 2};
  KyGfxContextSetStrokeDashes(t_context, 0, t_dashes, 2);
  // (Effects are left out: one whose blur cannot be had is skipped and the
  // context stays valid, by design.)
  KyGfxContextSetOpacity(t_context, 0.5f);
  KyGfxContextBeginLayer(t_context, false);
  KyGfxPath *t_path = nullptr;
  if (KyGfxPathCreateMutable(t_path)) KyGfxPathAddRoundedRectangle(t_path, 4, 4, 20, 20, 5, 5);
  KyGfxContextAddPath(t_context, t_path);
  KyGfxPathRelease(t_path);
  KyGfxContextFill(t_context);
  KyGfxContextAddLine(t_context, 0, 0, 30, 30);
  KyGfxContextSetBlendMode(t_context, 37);
  KyGfxContextStroke(t_context);
  KyGfxContextEndLayer(t_context);
  KyGfxContextRestore(t_context);
  bool t_valid = KyGfxContextIsValid(t_context);
  KyGfxContextRelease(t_context);
  return t_valid;
}

TEST(GfxMemory, EveryFailedAllocationLeavesTheContextInvalid) {
  KyGfxInitialize();
  long t_allocations = KyForEachAllocationFailure([](KyAllocationFailureStep &x_step) {
    std::vector<uint32_t> t_pixels(32 * 32, 0);
    return x_step.run([&] { return DrawingPass(t_pixels); });
  });
  EXPECT_GT(t_allocations, 10);
}

}  // namespace
