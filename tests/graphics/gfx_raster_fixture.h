// A small premultiplied raster owned by the test, a context drawing into
// it, and pixel access by coordinates, so tests check values where they
// matter.
#ifndef KY_TESTS_GRAPHICS_GFX_RASTER_FIXTURE_H
#define KY_TESTS_GRAPHICS_GFX_RASTER_FIXTURE_H

#include <gtest/gtest.h>

#include <vector>

#include "graphics/gfx.h"
#include "graphics/gfx_context.h"

class GfxRasterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { KyGfxInitialize(); }

  // A context over width x height pixels, all of one value.
  KyGfxContext *make(uint32_t p_width, uint32_t p_height, uint32_t p_fill = 0) {
    m_width = p_width;
    m_height = p_height;
    m_pixels.assign(size_t{p_width} * p_height, p_fill);
    KyGfxContext *t_context = nullptr;
    EXPECT_TRUE(KyGfxContextCreateWithPixels(p_width, p_height, p_width * 4, m_pixels.data(), true, t_context));
    m_context = t_context;
    return t_context;
  }

  void TearDown() override { KyGfxContextRelease(m_context); }

  uint32_t at(uint32_t p_x, uint32_t p_y) const { return m_pixels[size_t{p_y} * m_width + p_x]; }
  uint32_t covered(uint32_t p_value) const {
    uint32_t t_count = 0;
    for (uint32_t t_pixel : m_pixels) t_count += t_pixel == p_value;
    return t_count;
  }
  void fillrect(float x, float y, float w, float h) {
    KyGfxContextAddRectangle(m_context, {x, y, w, h});
    KyGfxContextFill(m_context);
  }

  KyGfxContext *m_context = nullptr;
  std::vector<uint32_t> m_pixels;
  uint32_t m_width = 0;
  uint32_t m_height = 0;
};

#endif
