/*
 * Writes a surface as a PNG, dropping the alpha byte; colours stay premultiplied, so translucent
 * pixels come out darker.
 */
#include "support/offscreen_surface.h"
#include "support/png_write.h"

bool KyOffscreenSurfaceWritePng(const KyOffscreenSurface &p_surface, const char *p_path) {
  return KyWriteRgbPng(p_path, p_surface.width(), p_surface.height(),
                       [&p_surface](uint32_t x, uint32_t y) { return p_surface.pixel(x, y) & 0xFFFFFF; });
}
