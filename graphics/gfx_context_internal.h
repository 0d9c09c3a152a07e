// The context, state and layer records, and the drawing pipeline that
// fills, strokes, images, text and layers share. Only the library's own
// files include this header; Cairo stays behind it.
#ifndef KY_GRAPHICS_GFX_CONTEXT_INTERNAL_H
#define KY_GRAPHICS_GFX_CONTEXT_INTERNAL_H

#include <cairo.h>

#include <cstdint>
#include <memory>

#include "core/memory.h"
#include "graphics/gfx_context.h"
#include "graphics/gfx_image.h"
#include "graphics/gfx_layer.h"

// The settings a save copies. The shader and dash fields each hold one
// reference, which KyGfxState takes and gives back.
struct KyGfxStateSettings {
  float opacity = 1.0f;
  KyGfxBlendMode blend_mode = kKyGfxBlendModeSourceOver;
  bool antialias = false;
  uint32_t fill_color = 0xFF000000u;
  uint32_t fill_rule = kKyGfxFillRuleNonZero;
  KyGfxPattern *fill_pattern = nullptr;
  KyGfxGradient *fill_gradient = nullptr;
  uint32_t fill_paint_style = kKyGfxPaintStylePlain;
  uint32_t stroke_color = 0xFF000000u;
  float stroke_width = 0;
  uint32_t join_style = kKyGfxJoinBevel;
  uint32_t cap_style = kKyGfxCapButt;
  float miter_limit = 0;
  KyGfxDashes *dashes = nullptr;
  KyGfxPattern *stroke_pattern = nullptr;
  KyGfxGradient *stroke_gradient = nullptr;
  uint32_t stroke_paint_style = kKyGfxPaintStylePlain;
  bool layer_base = false;
};

// One level of the state stack; it owns the level below it.
struct KyGfxState : KyGfxStateSettings {
  KyGfxState() = default;
  // A save's copy: new references on the shaders and dashes, layer-base
  // flag clear, nothing below it yet.
  explicit KyGfxState(const KyGfxState &p_above);
  KyGfxState &operator=(const KyGfxState &) = delete;
  ~KyGfxState();
  std::unique_ptr<KyGfxState> link;
};

struct KyGfxLayer {
  cairo_surface_t *surface = nullptr;
  cairo_t *cr = nullptr;
  uint32_t nesting = 0;
  int32_t origin_x = 0;
  int32_t origin_y = 0;
  bool has_effects = false;
  KyGfxLayerEffects effects = {};
  // Cairo saves open on this canvas: a restore never pops below the save
  // the layer began with.
  uint32_t saves = 0;
  // The layer below, owned.
  std::unique_ptr<KyGfxLayer> link;

  KyGfxLayer() = default;
  KyGfxLayer(const KyGfxLayer &) = delete;
  KyGfxLayer &operator=(const KyGfxLayer &) = delete;
  ~KyGfxLayer();
};

// Ends with its last reference (KyGfxContextRelease).
struct KyGfxContext {
  // The top of each stack; each level owns the one below.
  std::unique_ptr<KyGfxState> state;
  std::unique_ptr<KyGfxLayer> layer;
  KyGfxPath *path = nullptr;  // one reference
  bool valid = true;
  uint32_t references = 1;

  KyGfxContext() = default;
  KyGfxContext(const KyGfxContext &) = delete;
  KyGfxContext &operator=(const KyGfxContext &) = delete;
  ~KyGfxContext();
};

struct KyGfxImage {
  cairo_surface_t *surface = nullptr;  // ARGB32, RGB24 or A8
  bool valid = true;
  int references = 1;  // changed with atomic operations only
};

struct KyGfxPattern {
  KyGfxImage *image = nullptr;
  KyGfxAffineTransform transform = {1, 0, 0, 1, 0, 0};
  uint32_t filter = 0;
  uint32_t references = 1;
};

struct KyGfxGradient {
  uint32_t kind = 0;
  KyOwnedBlock<uint32_t[]> colors;
  KyOwnedBlock<float[]> stops;
  uint32_t count = 0;
  bool mirror = false;
  bool wrap = false;
  int32_t repeats = 0;
  KyGfxAffineTransform transform = {1, 0, 0, 1, 0, 0};
  uint32_t filter = 0;
  uint32_t references = 1;
};

struct KyGfxDashes {
  float phase = 0;
  KyOwnedBlock<float[]> lengths;
  uint32_t count = 0;
  uint32_t references = 1;
};

// Clears the flag when Cairo's context has gone into its error state;
// answers whether the context is still valid.
bool KyGfxContextCheckCairo(KyGfxContext *p_context);
// Pushes a copy of the current state (new references on its shaders and
// dashes, layer-base flag clear); false when memory runs out.
bool KyGfxContextPushState(KyGfxContext *p_context);
void KyGfxContextPopState(KyGfxContext *p_context);
inline cairo_t *KyGfxContextTop(const KyGfxContext *p_context) { return p_context->layer->cr; }

cairo_matrix_t KyGfxTransformToCairo(const KyGfxAffineTransform &p_t);
KyGfxAffineTransform KyGfxTransformFromCairo(const cairo_matrix_t &p_m);
cairo_filter_t KyGfxFilterToCairo(uint32_t p_filter);

// A bitmap from a raster (copy modes as KyGfxCopyMode); null when memory or
// Cairo fails.
cairo_surface_t *KyGfxRasterToBitmap(const KyGfxRaster &p_raster, KyGfxCopyMode p_mode);

// What fills a shape: the fill or stroke fields of a state, or an image's
// pixels at a strength.
struct KyGfxPaint {
  uint32_t color = 0xFF000000u;         // non-premultiplied
  KyGfxGradient *gradient = nullptr;    // wins over pattern and colour
  KyGfxPattern *pattern = nullptr;      // wins over the colour
  cairo_pattern_t *source = nullptr;    // an image's own pixels (not owned)
  uint8_t source_alpha = 255;           // the strength of the source
  bool stipple = false;
  bool antialias = false;
  KyGfxBlendMode blend_mode = kKyGfxBlendModeSourceOver;
};

KyGfxPaint KyGfxPaintForFill(const KyGfxState &p_state);
KyGfxPaint KyGfxPaintForStroke(const KyGfxState &p_state);

// Draws the shape's coverage on the cairo context with its current source
// and operator (a fill, a stroke, glyphs or a mask); the user matrix is the
// context's.
struct KyGfxShape {
  virtual ~KyGfxShape() {}
  virtual void draw(cairo_t *p_cr) const = 0;
  // The device bounds the shape may touch, rounded out.
  virtual KyGfxEdgeRect devicebounds(cairo_t *p_cr) const = 0;
};

// Draws the shape through the paint on the top layer. Answers false (and
// the caller clears the context's flag) when memory or Cairo fails.
bool KyGfxDrawShape(KyGfxContext *p_context, const KyGfxPaint &p_paint, const KyGfxShape &p_shape);

// Paints an 8-bit coverage mask placed at a device position with one opaque
// colour and a blend mode on a layer's canvas, outside its matrix.
bool KyGfxPaintMask(cairo_t *p_cr, cairo_surface_t *p_mask, int32_t p_x, int32_t p_y, uint32_t p_color,
                    KyGfxBlendMode p_mode);
// Draws a 32-bit bitmap at a device position, outside the canvas matrix,
// at a strength and with a blend mode.
bool KyGfxCompositeBitmap(cairo_t *p_cr, cairo_surface_t *p_bitmap, int32_t p_x, int32_t p_y, uint8_t p_alpha,
                          KyGfxBlendMode p_mode);

// The device bounds, rounded out, of a user-space rectangle.
KyGfxEdgeRect KyGfxUserRectToDevice(cairo_t *p_cr, double p_x1, double p_y1, double p_x2, double p_y2);
// Sets the canvas's dashes from a record (none for null or for lengths the
// dash effect cannot take).
void KyGfxDashesApply(const KyGfxDashes *p_dashes, cairo_t *p_cr);

// The device clip bounds of a canvas as an edge rectangle.
KyGfxEdgeRect KyGfxCanvasDeviceClip(cairo_t *p_cr);

// Allocation of Cairo image surfaces, through the memory layer's failure
// injection so that tests reach the failure paths.
cairo_surface_t *KyGfxSurfaceCreate(cairo_format_t p_format, int32_t p_width, int32_t p_height);
bool KyGfxSurfaceIsUsable(cairo_surface_t *p_surface);

#endif
