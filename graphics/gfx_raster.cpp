// Rasters become Cairo image surfaces; pixel buffers the library allocates
// come from the memory layer and are freed with the surface.
#include <cmath>
#include <cstring>

#include "core/memory.h"
#include "graphics/gfx_context_internal.h"

namespace {

// Cairo identifies user data by the address of the key, so the contents do not matter.
const cairo_user_data_key_t s_pixels_key = {0};

// Cairo's destroy callback of the surface's pixels.
void FreePixels(void *p_pixels) { KyMemoryFree(p_pixels); }

// Both ARGB layouts fall to the default. Cairo's ARGB32 is premultiplied, so unpremultiplied
// pixels must be converted before they are stored under it.
cairo_format_t FormatOf(KyGfxRasterFormat p_format) {
  switch (p_format) {
    case kKyGfxRasterFormatOpaque: return CAIRO_FORMAT_RGB24;
    case kKyGfxRasterFormatAlpha: return CAIRO_FORMAT_A8;
    default: return CAIRO_FORMAT_ARGB32;
  }
}

// A surface on pixels the memory layer gave, owning them.
cairo_surface_t *SurfaceOwning(void *p_pixels, cairo_format_t p_format, int32_t p_width, int32_t p_height,
                               int32_t p_stride) {
  // Holds the pixels until the surface has taken them over, so that both failure paths free them
  // exactly once.
  KyOwnedBlock<void> t_pixels(p_pixels);
  cairo_surface_t *t_surface =
      cairo_image_surface_create_for_data(static_cast<unsigned char *>(p_pixels), p_format, p_width, p_height, p_stride);
  // Cairo reports a failed creation through an error surface rather than null, so the status is
  // tested and the surface is destroyed even then.
  if (cairo_surface_status(t_surface) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_set_user_data(t_surface, &s_pixels_key, p_pixels, FreePixels) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(t_surface);
    return nullptr;
  }
  // The surface frees them from here on.
  t_pixels.release();
  return t_surface;
}

void PremultiplyRows(const KyGfxRaster &p_raster, uint8_t *p_to, int32_t p_to_stride) {
  for (uint32_t y = 0; y < p_raster.height; y++) {
    const uint32_t *t_from =
        reinterpret_cast<const uint32_t *>(static_cast<const uint8_t *>(p_raster.pixels) + size_t{y} * p_raster.stride);
    // The two strides are applied separately because the target's rows may be padded differently
    // from the source's.
    uint32_t *t_row = reinterpret_cast<uint32_t *>(p_to + size_t{y} * p_to_stride);
    for (uint32_t x = 0; x < p_raster.width; x++) t_row[x] = KyGfxPremultiplyPixel(t_from[x]);
  }
}

}  // namespace

uint32_t KyGfxPackColor(float p_red, float p_green, float p_blue, float p_alpha) {
  auto t_byte = [](float p_value) -> uint32_t {
    if (!(p_value > 0)) return 0;  // NaN too
    // Clamping comes before the cast, since converting an out-of-range float to an integer is
    // undefined. Red 1, green 0.5, blue 0 and alpha 1 pack to 0xFFFF7F00, as 127.5 truncates to
    // 127.
    if (p_value > 1) p_value = 1;
    return static_cast<uint32_t>(p_value * 255.0f);
  };
  return (t_byte(p_alpha) << 24) | (t_byte(p_red) << 16) | (t_byte(p_green) << 8) | t_byte(p_blue);
}

cairo_surface_t *KyGfxSurfaceCreate(cairo_format_t p_format, int32_t p_width, int32_t p_height) {
  if (p_width <= 0 || p_height <= 0 || p_width > 32767 || p_height > 32767) return nullptr;
  int t_stride = cairo_format_stride_for_width(p_format, p_width);
  if (t_stride <= 0) return nullptr;
  void *t_pixels;
  // The product is made in size_t: 32767 rows of 131068 bytes come to about 4.29 billion, too much
  // for an int. Nothing here writes the pixels, so the caller must fill or clear them.
  if (!KyMemoryAllocate(size_t(t_stride) * size_t(p_height), t_pixels)) return nullptr;
  return SurfaceOwning(t_pixels, p_format, p_width, p_height, t_stride);
}

bool KyGfxSurfaceIsUsable(cairo_surface_t *p_surface) {
  return p_surface != nullptr && cairo_surface_status(p_surface) == CAIRO_STATUS_SUCCESS;
}

// Returns null for an unusable raster or a failed allocation. A shared result points into the
// raster's own memory without a destroy callback, so those pixels must outlive the surface; a
// copied result owns its pixels.
cairo_surface_t *KyGfxRasterToBitmap(const KyGfxRaster &p_raster, KyGfxCopyMode p_mode) {
  if (p_raster.width == 0 || p_raster.height == 0 || p_raster.width > 32767 || p_raster.height > 32767 ||
      p_raster.pixels == nullptr)
    return nullptr;
  cairo_format_t t_format = FormatOf(p_raster.format);
  uint32_t t_row_bytes = p_raster.format == kKyGfxRasterFormatAlpha ? p_raster.width : p_raster.width * 4;
  // A stride shorter than a row would make rows overlap and let the last row's copy run past the
  // buffer.
  if (p_raster.stride < t_row_bytes) return nullptr;
  bool t_unpremultiplied = p_raster.format == kKyGfxRasterFormatUnpremultiplied;
  // Cairo wants rows on 4-byte boundaries; other strides are copied.
  bool t_stride_usable = p_raster.stride % 4 == 0;
  // Sharing quietly becomes copying when the pixels cannot be used as they lie. An alpha raster 10
  // wide with stride 10 is copied, for example, because 10 is not a multiple of 4; unpremultiplied
  // pixels would have to be altered in memory that someone else owns.
  if (p_mode == kKyGfxCopyModeShare && (t_unpremultiplied || !t_stride_usable)) p_mode = kKyGfxCopyModeAllocate;
  int32_t t_width = static_cast<int32_t>(p_raster.width), t_height = static_cast<int32_t>(p_raster.height);
  if (p_mode == kKyGfxCopyModeShare) {
    cairo_surface_t *t_surface = cairo_image_surface_create_for_data(static_cast<unsigned char *>(p_raster.pixels),
                                                                     t_format, t_width, t_height, p_raster.stride);
    if (!KyGfxSurfaceIsUsable(t_surface)) {
      cairo_surface_destroy(t_surface);
      return nullptr;
    }
    return t_surface;
  }
  cairo_surface_t *t_surface = KyGfxSurfaceCreate(t_format, t_width, t_height);
  if (t_surface == nullptr) return nullptr;
  uint8_t *t_to = cairo_image_surface_get_data(t_surface);
  int32_t t_to_stride = cairo_image_surface_get_stride(t_surface);
  if (t_unpremultiplied) {
    PremultiplyRows(p_raster, t_to, t_to_stride);
  } else {
    // Only the meaningful bytes of each row are copied, since the padding may differ on the two
    // sides.
    for (uint32_t y = 0; y < p_raster.height; y++)
      memcpy(t_to + size_t{y} * t_to_stride, static_cast<const uint8_t *>(p_raster.pixels) + size_t{y} * p_raster.stride,
             t_row_bytes);
  }
  // The pixels were written behind Cairo's back, and it must be told before it draws from the
  // surface.
  cairo_surface_mark_dirty(t_surface);
  return t_surface;
}

cairo_matrix_t KyGfxTransformToCairo(const KyGfxAffineTransform &p_t) {
  cairo_matrix_t t_m;
  // Cairo takes xx, yx, xy, yy, x0, y0, so x' = a x + c y + tx and y' = b x + d y + ty. The
  // inverse conversion below keeps this order but narrows doubles to floats.
  cairo_matrix_init(&t_m, p_t.a, p_t.b, p_t.c, p_t.d, p_t.tx, p_t.ty);
  return t_m;
}

KyGfxAffineTransform KyGfxTransformFromCairo(const cairo_matrix_t &p_m) {
  return {static_cast<float>(p_m.xx), static_cast<float>(p_m.yx), static_cast<float>(p_m.xy),
          static_cast<float>(p_m.yy), static_cast<float>(p_m.x0), static_cast<float>(p_m.y0)};
}

cairo_filter_t KyGfxFilterToCairo(uint32_t p_filter) {
  switch (p_filter) {
    case kKyGfxFilterLow: return CAIRO_FILTER_BILINEAR;
    case kKyGfxFilterMedium: return CAIRO_FILTER_GOOD;
    case kKyGfxFilterHigh: return CAIRO_FILTER_BEST;
    default: return CAIRO_FILTER_NEAREST;
  }
}

KyGfxEdgeRect KyGfxCanvasDeviceClip(cairo_t *p_cr) {
  double t_x1, t_y1, t_x2, t_y2;
  cairo_save(p_cr);
  // Clip extents are reported in user space; under the identity matrix they come out in device
  // coordinates. The save and restore around this bring the caller's matrix back.
  cairo_identity_matrix(p_cr);
  cairo_clip_extents(p_cr, &t_x1, &t_y1, &t_x2, &t_y2);
  cairo_restore(p_cr);
  KyGfxEdgeRect t_rect = KyGfxEdgeRectRoundOut(static_cast<float>(t_x1), static_cast<float>(t_y1),
                                               static_cast<float>(t_x2), static_cast<float>(t_y2));
  cairo_surface_t *t_target = cairo_get_group_target(p_cr);
  if (cairo_surface_get_type(t_target) == CAIRO_SURFACE_TYPE_IMAGE) {
    double t_dx, t_dy;
    cairo_surface_get_device_offset(t_target, &t_dx, &t_dy);
    // A group's surface may cover just part of the device, with its first pixel at minus the
    // device offset. An offset of (-20, -10) on a 100 by 50 image gives the edges 20, 10, 120, 60.
    int32_t t_left = static_cast<int32_t>(-t_dx), t_top = static_cast<int32_t>(-t_dy);
    KyGfxEdgeRect t_all = {t_left, t_top, t_left + cairo_image_surface_get_width(t_target),
                           t_top + cairo_image_surface_get_height(t_target)};
    t_rect = KyGfxEdgeRectIntersect(t_rect, t_all);
  }
  // Inverted or zero-area results become one fixed empty value.
  if (KyGfxEdgeRectIsEmpty(t_rect)) t_rect = {0, 0, 0, 0};
  return t_rect;
}
