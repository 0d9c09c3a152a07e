// KyStackView: what every stack keeps between its own coordinates (its
// rectangle and cards, logical pixels) and its platform window: the
// rectangle it asks for and the one the view computed from it under the
// scale factor and the fullscreen mode, the window's rectangle, the part of
// the stack the window shows, the view transform (stack to window) and the
// window's dirty region.
//
// Rules kept here:
// - the dirty region is in window coordinates and only ever inside
//   {0, 0, window width, window height}; it is made on first use and
//   emptied, not freed, after each redraw;
// - the redraw flag is set whenever the region gains an area or a pending
//   window change has been applied, and cleared by the update pass;
// - there is no compositor tile cache in this system: the compositor
//   settings are kept for the stack properties (type 1 counts as supported)
//   and every type renders straight through the drawing context;
// - a copy takes the settings, never the dirty region.
//
// The operations are KyStack's (objects/stack_view.cpp). Main thread only.
#ifndef KY_OBJECTS_STACK_VIEW_H
#define KY_OBJECTS_STACK_VIEW_H

#include <cstdint>
#include <memory>

#include "core/screen_types.h"
#include "core/string_slice.h"
#include "graphics/affine_transform.h"
#include "graphics/gfx_region.h"

// The fullscreenMode names, by value.
enum : uint32_t {
  kKyFullscreenModeResize = 1,  // ""
  kKyFullscreenModeExactFit = 2,
  kKyFullscreenModeLetterbox = 3,
  kKyFullscreenModeNoBorder = 4,
  kKyFullscreenModeNoScale = 5,
  kKyFullscreenModeShowAll = 6,
};

// "" for 1; null for a value that is not a mode.
const char *KyStackFullscreenModeToString(uint32_t p_mode);
// Caseless; false for a name that is not a mode.
bool KyStackFullscreenModeFromString(const KyStringSlice &p_name, uint32_t &r_mode);

// Compositor types; only 0 and 1 are supported.
enum : uint32_t {
  kKyCompositorTypeNone = 0,
  kKyCompositorTypeSoftware = 1,
  kKyCompositorTypeCoreGraphics = 2,
  kKyCompositorTypeStaticOpenGL = 3,
  kKyCompositorTypeDynamicOpenGL = 4,
};
bool KyStackIsCompositorTypeSupported(uint32_t p_type);

struct KyGfxRegionDeleter {
  void operator()(KyGfxRegion *p_region) const { KyGfxRegionDestroy(p_region); }
};
using KyOwnedGfxRegion = std::unique_ptr<KyGfxRegion, KyGfxRegionDeleter>;
struct KyGfxImage;
struct KyGfxImageReleaser {
  void operator()(KyGfxImage *p_image) const;
};
using KyOwnedGfxImage = std::unique_ptr<KyGfxImage, KyGfxImageReleaser>;

struct KyStackView {
  // The starting values (initview).
  KyStackView();
  // The settings of another view, without its dirty region (copyview).
  KyStackView(const KyStackView &p_other);
  KyStackView &operator=(const KyStackView &) = delete;
  void copysettings(const KyStackView &p_other);

  // The fullscreen flag itself is the stack's second-flags bit 24.
  uint32_t fullscreen_mode;
  KyRectangle requested_rect;
  KyRectangle computed_rect;
  KyRectangle window_rect;
  KyRectangle content_rect;
  bool redraw;
  bool window_change_pending;
  KyGfxAffineTransform transform;
  KyOwnedGfxRegion dirty_region;
  float scale_factor;
  float pixel_scale;
  // The compositor settings: type 0 means no tile cache.
  uint32_t compositor_type;
  uint32_t tile_cache_limit;
  uint32_t tile_size;
  // The card area kept for a visual effect; never copied.
  KyOwnedGfxImage effect_snapshot;
};

// The point through the transform, each coordinate truncated to an integer.
KyPoint KyPointApplyTransform(const KyPoint &p_point, const KyGfxAffineTransform &p_transform);
// The bounding rectangle of the rectangle through the transform, rounded
// outward, packed into 16 bits.
KyRectangle KyRectangleApplyTransform(const KyRectangle &p_rect, const KyGfxAffineTransform &p_transform);

#endif
