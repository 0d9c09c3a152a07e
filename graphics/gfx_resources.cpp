// Images, patterns, gradients and dashes, and the drawing of images.
#include <cmath>

#include "core/assert.h"
#include "core/memory.h"
#include "graphics/gfx_context_internal.h"

namespace {

// A copy of p_count elements; empty for none.
template <typename T>
bool CopyArray(const T *p_from, uint32_t p_count, KyOwnedBlock<T[]> &r_copy) {
  // For a zero count r_copy stays as it came and p_from is not read, so a null array is acceptable
  // then. The callers pass a member of an object they have just made.
  if (p_count == 0) return true;
  void *t_copy;
  // The count is widened to size_t before the multiplication, so where size_t has 64 bits a large
  // p_count cannot wrap the byte size.
  if (!KyMemoryAllocateCopy(p_from, size_t{p_count} * sizeof(T), t_copy)) return false;
  r_copy.reset(static_cast<T *>(t_copy));
  return true;
}

cairo_format_t FormatOf(const KyGfxImage *p_image) { return cairo_image_surface_get_format(p_image->surface); }

}  // namespace

// Wraps the bitmap that KyGfxRasterToBitmap builds for the given mode; the three functions below
// differ only in the mode they pass. r_image is written on success alone, and the caller then owns
// the image and gives it up with KyGfxImageRelease.
bool KyGfxImageCreateWithRaster(const KyGfxRaster &p_raster, KyGfxCopyMode p_mode, KyGfxImage *&r_image) {
  std::unique_ptr<KyGfxImage> t_image = KyMakeOwned<KyGfxImage>();
  if (t_image == nullptr) return false;
  t_image->surface = KyGfxRasterToBitmap(p_raster, p_mode);
  // Returning here lets the unique_ptr delete the half-made image, which has no surface to destroy
  // yet.
  if (t_image->surface == nullptr) return false;
  r_image = t_image.release();
  return true;
}

bool KyGfxImageCreateWithRasterNoCopy(const KyGfxRaster &p_raster, KyGfxImage *&r_image) {
  return KyGfxImageCreateWithRaster(p_raster, kKyGfxCopyModeShare, r_image);
}

bool KyGfxImageCreateWithRasterCopy(const KyGfxRaster &p_raster, KyGfxImage *&r_image) {
  return KyGfxImageCreateWithRaster(p_raster, kKyGfxCopyModeCopy, r_image);
}

bool KyGfxImageCreateWithRasterAllocated(const KyGfxRaster &p_raster, KyGfxImage *&r_image) {
  return KyGfxImageCreateWithRaster(p_raster, kKyGfxCopyModeAllocate, r_image);
}

KyGfxImage *KyGfxImageRetain(KyGfxImage *p_image) {
  // Relaxed order is enough for an increment: the caller already holds a reference, so the image
  // cannot end meanwhile and nothing else has to be ordered by it.
  if (p_image != nullptr) __atomic_add_fetch(&p_image->references, 1, __ATOMIC_RELAXED);
  return p_image;
}

void KyGfxImageRelease(KyGfxImage *p_image) {
  if (p_image == nullptr) return;
  // Acquire-release order makes the writes other threads made before dropping their references
  // visible to the one that reaches zero and destroys the image.
  if (__atomic_sub_fetch(&p_image->references, 1, __ATOMIC_ACQ_REL) > 0) return;
  // The last reference: the image ends itself.
  cairo_surface_destroy(p_image->surface);
  delete p_image;
}

bool KyGfxImageIsValid(const KyGfxImage *p_image) { return p_image != nullptr && p_image->valid; }

// Unlike the validity and opacity queries, this and the height query read the surface at once, so
// p_image must not be null.
uint32_t KyGfxImageGetWidth(const KyGfxImage *p_image) {
  return static_cast<uint32_t>(cairo_image_surface_get_width(p_image->surface));
}

uint32_t KyGfxImageGetHeight(const KyGfxImage *p_image) {
  return static_cast<uint32_t>(cairo_image_surface_get_height(p_image->surface));
}

// Decided by the pixel format alone: an image with an alpha channel is not opaque here even if
// each of its pixels has alpha 255.
bool KyGfxImageIsOpaque(const KyGfxImage *p_image) {
  return p_image != nullptr && FormatOf(p_image) == CAIRO_FORMAT_RGB24;
}

// Describes the image's own memory without copying it. The pixels pointer belongs to the surface,
// so it must not be used once the caller's reference to the image is gone.
bool KyGfxImageGetRaster(const KyGfxImage *p_image, KyGfxRaster &r_raster) {
  if (!KyGfxImageIsValid(p_image)) return false;
  // Cairo may hold drawing back; the flush brings the memory up to date before it is read
  // directly.
  cairo_surface_flush(p_image->surface);
  cairo_format_t t_format = FormatOf(p_image);
  // Formats other than A8 and RGB24 are reported as premultiplied.
  r_raster.format = t_format == CAIRO_FORMAT_A8      ? kKyGfxRasterFormatAlpha
                    : t_format == CAIRO_FORMAT_RGB24 ? kKyGfxRasterFormatOpaque
                                                     : kKyGfxRasterFormatPremultiplied;
  r_raster.width = KyGfxImageGetWidth(p_image);
  r_raster.height = KyGfxImageGetHeight(p_image);
  r_raster.stride = static_cast<uint32_t>(cairo_image_surface_get_stride(p_image->surface));
  r_raster.pixels = cairo_image_surface_get_data(p_image->surface);
  return true;
}

bool KyGfxImageGetPixel(const KyGfxImage *p_image, uint32_t p_x, uint32_t p_y, uint32_t &r_pixel) {
  KyGfxRaster t_raster;
  // The raster is filled in before its width and height are compared; if that fails, the short
  // circuit keeps the unset fields from being read.
  if (!KyGfxImageGetRaster(p_image, t_raster) || p_x >= t_raster.width || p_y >= t_raster.height) return false;
  const uint8_t *t_row = static_cast<const uint8_t *>(t_raster.pixels) + size_t{p_y} * t_raster.stride;
  // An alpha image gives its one byte, 0 to 255. Other formats give the whole 32-bit word in
  // native order, with alpha in the top byte where the format has it.
  r_pixel = t_raster.format == kKyGfxRasterFormatAlpha ? t_row[p_x] : reinterpret_cast<const uint32_t *>(t_row)[p_x];
  return true;
}

bool KyGfxImageHasPartialTransparency(const KyGfxImage *p_image) {
  if (p_image == nullptr || KyGfxImageIsOpaque(p_image)) return false;
  KyGfxRaster t_raster;
  if (!KyGfxImageGetRaster(p_image, t_raster)) return false;
  // A mask counts as partly transparent without a scan, even if its bytes are all 0 or 255.
  if (t_raster.format == kKyGfxRasterFormatAlpha) return true;
  for (uint32_t y = 0; y < t_raster.height; y++) {
    const uint32_t *t_row =
        reinterpret_cast<const uint32_t *>(static_cast<const uint8_t *>(t_raster.pixels) + size_t{y} * t_raster.stride);
    for (uint32_t x = 0; x < t_raster.width; x++) {
      uint32_t t_alpha = t_row[x] >> 24;
      // Only values strictly between the ends count: 0x80402010 has alpha 128 and ends the scan
      // with true, while fully clear and fully solid pixels let it go on.
      if (t_alpha != 0 && t_alpha != 255) return true;
    }
  }
  return false;
}

bool KyGfxPatternCreate(KyGfxImage *p_image, const KyGfxAffineTransform &p_transform, uint32_t p_filter,
                        KyGfxPattern *&r_pattern) {
  KyGfxPattern *t_pattern = KyNew<KyGfxPattern>();
  if (t_pattern == nullptr) return false;
  // The pattern holds its own reference, dropped in KyGfxPatternRelease, so the caller may release
  // the image straight away. It is taken after the allocation has succeeded, so the failure path
  // has nothing to undo. A null image passes through as null.
  t_pattern->image = KyGfxImageRetain(p_image);
  t_pattern->transform = p_transform;
  t_pattern->filter = p_filter;
  r_pattern = t_pattern;
  return true;
}

KyGfxPattern *KyGfxPatternRetain(KyGfxPattern *p_pattern) {
  // A plain increment, where the image's count uses atomic builtins, so don't count on sharing a
  // pattern between threads without a lock. Gradients and dashes are counted the same way.
  if (p_pattern != nullptr) p_pattern->references++;
  return p_pattern;
}

void KyGfxPatternRelease(KyGfxPattern *p_pattern) {
  if (p_pattern == nullptr || --p_pattern->references > 0) return;
  // The last reference: the pattern ends itself.
  KyGfxImageRelease(p_pattern->image);
  delete p_pattern;
}

void KyGfxPatternGetTileSize(const KyGfxPattern *p_pattern, uint32_t &r_width, uint32_t &r_height) {
  // Zeroed first, so a null pattern or one without an image gives a 0 by 0 tile instead of unset
  // results.
  r_width = r_height = 0;
  if (p_pattern == nullptr || p_pattern->image == nullptr) return;
  r_width = KyGfxImageGetWidth(p_pattern->image);
  r_height = KyGfxImageGetHeight(p_pattern->image);
}

void KyGfxContextSetFillWithPattern(KyGfxContext *p_context, const KyGfxPattern *p_pattern) {
  // A null pattern leaves the current fill as it was; it does not clear it.
  if (p_pattern == nullptr) return;
  KyGfxContextSetFillPattern(p_context, p_pattern->image, p_pattern->transform, p_pattern->filter);
}

// Copies both arrays, so the caller's stops and colours may go after the call. Each must hold
// p_count elements, as one count serves both.
bool KyGfxGradientCreate(uint32_t p_kind, const float *p_stops, const uint32_t *p_colors, uint32_t p_count,
                         bool p_mirror, bool p_wrap, uint32_t p_repeats, const KyGfxAffineTransform &p_transform,
                         uint32_t p_filter, KyGfxGradient *&r_gradient) {
  std::unique_ptr<KyGfxGradient> t_gradient = KyMakeOwned<KyGfxGradient>();
  // If the second copy fails, the unique_ptr deletes the gradient along with the colours already
  // copied, and r_gradient stays untouched.
  if (t_gradient == nullptr || !CopyArray(p_colors, p_count, t_gradient->colors) ||
      !CopyArray(p_stops, p_count, t_gradient->stops))
    return false;
  t_gradient->kind = p_kind;
  t_gradient->count = p_count;
  t_gradient->mirror = p_mirror;
  t_gradient->wrap = p_wrap;
  t_gradient->repeats = static_cast<int32_t>(p_repeats);
  t_gradient->transform = p_transform;
  t_gradient->filter = p_filter;
  r_gradient = t_gradient.release();
  return true;
}

KyGfxGradient *KyGfxGradientRetain(KyGfxGradient *p_gradient) {
  if (p_gradient != nullptr) p_gradient->references++;
  return p_gradient;
}

void KyGfxGradientRelease(KyGfxGradient *p_gradient) {
  if (p_gradient == nullptr || --p_gradient->references > 0) return;
  // The last reference: the gradient ends itself.
  delete p_gradient;
}

// Stores the lengths unchecked; KyGfxDashesApply judges them each time the dashes are used.
bool KyGfxDashesCreate(float p_phase, const float *p_lengths, uint32_t p_count, KyGfxDashes *&r_dashes) {
  std::unique_ptr<KyGfxDashes> t_dashes = KyMakeOwned<KyGfxDashes>();
  if (t_dashes == nullptr || !CopyArray(p_lengths, p_count, t_dashes->lengths)) return false;
  t_dashes->phase = p_phase;
  t_dashes->count = p_count;
  r_dashes = t_dashes.release();
  return true;
}

KyGfxDashes *KyGfxDashesRetain(KyGfxDashes *p_dashes) {
  if (p_dashes != nullptr) p_dashes->references++;
  return p_dashes;
}

void KyGfxDashesRelease(KyGfxDashes *p_dashes) {
  if (p_dashes == nullptr || --p_dashes->references > 0) return;
  // The last reference: the dashes end themselves.
  delete p_dashes;
}

void KyGfxDashesApply(const KyGfxDashes *p_dashes, cairo_t *p_cr) {
  // Dashing is switched off before anything is checked, so each early return below leaves a solid
  // stroke and not the dashes of an earlier one.
  cairo_set_dash(p_cr, nullptr, 0, 0);
  if (p_dashes == nullptr || p_dashes->count == 0) return;
  // Cairo puts its context in an error state for negative lengths or
  // lengths that are all zero; such a dash effect cannot be made, so the
  // stroke is solid.
  double t_lengths[64];
  // Lengths after the 64th are dropped. Because 64 is even, a cut list still ends on a gap, and
  // dash and gap keep alternating when it repeats.
  uint32_t t_count = p_dashes->count < 64 ? p_dashes->count : 64;
  double t_total = 0;
  for (uint32_t i = 0; i < t_count; i++) {
    float t_length = p_dashes->lengths[i];
    // Written as a negated comparison so that NaN, which fails every ordering test, is turned away
    // along with negative lengths.
    if (!(t_length >= 0) || !std::isfinite(t_length)) return;
    t_lengths[i] = t_length;
    t_total += t_length;
  }
  if (!(t_total > 0) || !std::isfinite(p_dashes->phase)) return;
  cairo_set_dash(p_cr, t_lengths, static_cast<int>(t_count), p_dashes->phase);
}

// Drawing images.

namespace {

struct Filtering {
  bool antialias;
  cairo_filter_t filter;
  bool from_argument;  // false: the paint keeps what it had
};

// No filtering when the image lands pixel for pixel on the device.
Filtering ChooseFiltering(cairo_t *p_cr, const KyGfxRectangle &p_test, const KyGfxRectangle &p_destination,
                          uint32_t p_filter) {
  // The matrix is read before any drawing is set up, because the choice depends on the scale the
  // image finally has on the device, not on the destination size alone.
  cairo_matrix_t t_ctm;
  cairo_get_matrix(p_cr, &t_ctm);
  // Maps the source rectangle onto the destination in user space. A source 50 wide at x 10 going
  // to 100 wide at x 100 gives a = 2 and tx = 100 - 10 * 2 = 80, so 10 lands on 100 and 60 on 200.
  KyGfxAffineTransform t_fit = {p_destination.width / p_test.width, 0, 0, p_destination.height / p_test.height, 0, 0};
  t_fit.tx = p_destination.x - p_test.x * t_fit.a;
  t_fit.ty = p_destination.y - p_test.y * t_fit.d;
  KyGfxAffineTransform t_m = KyGfxAffineTransformConcat(KyGfxTransformFromCairo(t_ctm), t_fit);
  bool t_plain = t_m.b == 0 && t_m.c == 0;
  // At scale one the offset is not looked at, so a fractional translation also takes the nearest
  // filter, whatever p_filter says.
  if (t_plain && t_m.a == 1 && t_m.d == 1) return {false, CAIRO_FILTER_NEAREST, true};
  if (t_plain) {
    KyGfxRectangle t_mapped = KyGfxRectangleApplyAffineTransform(p_test, t_m);
    // Rounds the mapped edges to whole pixels and compares the size with the source. For a source
    // 100 wide mapped to x 0.1 and width 100.3, the edges round to 0 and 100, so it still counts
    // as pixel for pixel.
    float t_left = floorf(t_mapped.x + 0.5f), t_right = floorf(t_mapped.x + t_mapped.width + 0.5f);
    float t_top = floorf(t_mapped.y + 0.5f), t_bottom = floorf(t_mapped.y + t_mapped.height + 0.5f);
    if (t_right - t_left == p_test.width && t_bottom - t_top == p_test.height)
      return {false, CAIRO_FILTER_NEAREST, true};
  }
  switch (p_filter) {
    case 0: return {false, CAIRO_FILTER_NEAREST, true};
    case 1: return {false, CAIRO_FILTER_BILINEAR, true};
    case 2: return {true, CAIRO_FILTER_GOOD, true};
    case 3: return {true, CAIRO_FILTER_BEST, true};
    // An unknown filter number still needs a Cairo filter for the pattern, but from_argument is
    // false, so a mask keeps the antialiasing of the fill paint.
    default: return {false, CAIRO_FILTER_NEAREST, false};
  }
}

struct RectShape : KyGfxShape {
  KyGfxRectangle rect;
  void draw(cairo_t *p_cr) const override {
    cairo_rectangle(p_cr, rect.x, rect.y, rect.width, rect.height);
    cairo_fill(p_cr);
  }
  KyGfxEdgeRect devicebounds(cairo_t *p_cr) const override {
    // Grown by one pixel on each axis, so that pixels the edges touch only in part stay within the
    // bounds.
    return KyGfxEdgeRectGrow(
        KyGfxUserRectToDevice(p_cr, rect.x, rect.y, rect.x + rect.width, rect.y + rect.height), 1, 1);
  }
};

// An alpha-8 bitmap as coverage over the destination.
struct MaskShape : RectShape {
  // Borrowed: DrawBitmap creates the pattern and destroys it after the shape has been drawn.
  cairo_pattern_t *mask;
  void draw(cairo_t *p_cr) const override {
    cairo_save(p_cr);
    cairo_rectangle(p_cr, rect.x, rect.y, rect.width, rect.height);
    // The clip is what limits the mask to the destination. The pattern pads its edge pixels
    // outwards without end, so without the clip they would smear over the surface; the save and
    // restore around it keep the clip from outliving the shape.
    cairo_clip(p_cr);
    cairo_mask(p_cr, mask);
    cairo_restore(p_cr);
  }
};

bool DrawBitmap(KyGfxContext *p_context, cairo_surface_t *p_bitmap, const KyGfxRectangle *p_source,
                const KyGfxRectangle &p_destination, uint32_t p_filter) {
  int32_t t_width = cairo_image_surface_get_width(p_bitmap), t_height = cairo_image_surface_get_height(p_bitmap);
  KyGfxRectangle t_test = p_source != nullptr ? *p_source
                                              : KyGfxRectangle{0, 0, static_cast<float>(t_width),
                                                               static_cast<float>(t_height)};
  // An empty or NaN source, or a destination of zero size, draws nothing and counts as success, so
  // the context stays valid; it also keeps the divisions below from dividing by zero. A negative
  // destination size passes and gives a negative scale.
  if (!(t_test.width > 0) || !(t_test.height > 0) || !(p_destination.width != 0) || !(p_destination.height != 0))
    return true;
  cairo_t *t_cr = KyGfxContextTop(p_context);
  Filtering t_filtering = ChooseFiltering(t_cr, t_test, p_destination, p_filter);

  cairo_pattern_t *t_pattern = cairo_pattern_create_for_surface(p_bitmap);
  cairo_matrix_t t_m;
  double t_sx = p_destination.width / t_test.width, t_sy = p_destination.height / t_test.height;
  // A Cairo pattern matrix goes from user space to the pattern, the inverse of the fit above. With
  // the source 50 wide at x 10 and the destination 100 wide at x 100, the scale is 0.5 and the
  // offset 10 - 100 / 2 = -40: user x 100 reads column 10, and 200 reads 60.
  cairo_matrix_init(&t_m, 1 / t_sx, 0, 0, 1 / t_sy, t_test.x - p_destination.x / t_sx,
                    t_test.y - p_destination.y / t_sy);
  cairo_pattern_set_matrix(t_pattern, &t_m);
  // Padding repeats the border pixels, so a filter sampling past the edge does not blend in
  // transparency and fade the image's rim.
  cairo_pattern_set_extend(t_pattern, CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(t_pattern, t_filtering.filter);

  bool t_alpha_only = cairo_image_surface_get_format(p_bitmap) == CAIRO_FORMAT_A8;
  KyGfxPaint t_paint;
  bool t_ok;
  if (t_alpha_only) {
    // A mask has no colour of its own: the fill paint is laid through it, so the current fill
    // shows in the image's shape.
    t_paint = KyGfxPaintForFill(*p_context->state);
    if (t_filtering.from_argument) t_paint.antialias = t_filtering.antialias;
    MaskShape t_shape;
    t_shape.rect = p_destination;
    t_shape.mask = t_pattern;
    t_ok = KyGfxDrawShape(p_context, t_paint, t_shape);
  } else {
    t_paint.source = t_pattern;
    // The conversion truncates: an opacity of 0.5 gives 127.
    t_paint.source_alpha = static_cast<uint8_t>(p_context->state->opacity * 255.0f);
    t_paint.blend_mode = p_context->state->blend_mode;
    t_paint.antialias = t_filtering.from_argument && t_filtering.antialias;
    RectShape t_shape;
    t_shape.rect = p_destination;
    t_ok = KyGfxDrawShape(p_context, t_paint, t_shape);
  }
  cairo_pattern_destroy(t_pattern);
  return t_ok;
}

void DrawImage(KyGfxContext *p_context, KyGfxImage *p_image, const KyGfxRectangle *p_source,
               const KyGfxRectangle &p_destination, uint32_t p_filter) {
  if (!KyGfxContextIsValid(p_context) || !KyGfxImageIsValid(p_image)) return;
  // Nothing is returned to the caller; a failure is kept in the context's valid flag, and later
  // draws on that context then stop at the check above.
  if (!DrawBitmap(p_context, p_image->surface, p_source, p_destination, p_filter)) p_context->valid = false;
  KyGfxContextCheckCairo(p_context);
}

}  // namespace

void KyGfxContextDrawImage(KyGfxContext *p_context, KyGfxImage *p_image, const KyGfxRectangle &p_destination,
                           uint32_t p_filter) {
  DrawImage(p_context, p_image, nullptr, p_destination, p_filter);
}

void KyGfxContextDrawRectOfImage(KyGfxContext *p_context, KyGfxImage *p_image, const KyGfxRectangle &p_source,
                                 const KyGfxRectangle &p_destination, uint32_t p_filter) {
  DrawImage(p_context, p_image, &p_source, p_destination, p_filter);
}

void KyGfxContextDrawPixels(KyGfxContext *p_context, const KyGfxRaster &p_raster,
                            const KyGfxRectangle &p_destination, uint32_t p_filter) {
  if (!KyGfxContextIsValid(p_context)) return;
  // A bitmap just for this call. It must stay alive until DrawBitmap has returned, since the
  // pattern made there reads from it.
  cairo_surface_t *t_bitmap = KyGfxRasterToBitmap(p_raster, kKyGfxCopyModeShare);
  if (t_bitmap == nullptr) {
    p_context->valid = false;
    return;
  }
  if (!DrawBitmap(p_context, t_bitmap, nullptr, p_destination, p_filter)) p_context->valid = false;
  cairo_surface_destroy(t_bitmap);
  KyGfxContextCheckCairo(p_context);
}
