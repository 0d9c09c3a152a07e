/*
 * Measures and fills single lines of UTF-16 text, laying them out with Pango and drawing through
 * Cairo. Each thread has its own pair of Pango contexts, made on first use, while one width cache
 * behind a mutex serves all threads. Measuring looks in the cache and on a miss lays the text out
 * and stores the width. Filling splits on the font's outline flag: outline fonts become a path
 * filled like any other, the rest are drawn as hinted glyphs. The cache must be set up before
 * threads measure and torn down after they stop; without it, each measurement is made directly.
 */
#include "graphics/gfx_text.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/memory.h"
#include "core/threads.h"
#include "graphics/gfx_context_internal.h"
#include "graphics/gfx_font_internal.h"
#include "graphics/gfx_path_internal.h"
#include "graphics/gfx_text_cache.h"

namespace {

constexpr uint32_t kCacheSlots = 0xFFFF;
constexpr uint32_t kCacheMaxEntries = 0x7FFF;
constexpr size_t kCacheBudget = 0xFFFF00;
// In bytes, like p_length, so it stands for 32767 whole UTF-16 units; longer text is measured
// afresh each time.
constexpr uint32_t kLongestCachedText = 65535;
// Outline text is laid out at this size and scaled down or up: size 16 uses a factor of 16 / 256 =
// 0.0625. OutlinePath repeats the number as 256u in its step, so the two must change together.
constexpr double kDesignSize = 256;

KyGfxCache *s_cache = nullptr;
// Guards lookups and additions in s_cache. The pointer itself is tested without the lock, so setup
// and teardown must not overlap with measuring.
KyMutex *s_cache_lock = nullptr;
std::atomic<uint64_t> s_direct_measures{0};

// Each thread's own Pango contexts: one to measure with, one to draw.
struct ThreadText {
  bool initialised = false;
  PangoContext *measure = nullptr;
  PangoContext *draw = nullptr;
};
// ThreadText has no destructor, so a thread that used text must call KyGfxTextThreadFinalize
// before it ends, or its contexts are never unreferenced.
thread_local ThreadText t_thread_text;

ThreadText &Thread() {
  if (!t_thread_text.initialised) KyGfxTextThreadInitialize();
  return t_thread_text;
}

// UTF-16 (native order) to UTF-8 in a buffer of ours; unpaired surrogates
// become U+FFFD.
KyOwnedBlock<char> ToUtf8(const void *p_text, uint32_t p_length, uint32_t &r_length) {
  const uint16_t *t_units = static_cast<const uint16_t *>(p_text);
  // p_length counts bytes; an odd last byte is ignored.
  uint32_t t_count = p_length / 2;
  char *t_out;
  // Three bytes per unit is the worst case: a single unit below 0x10000 takes at most three, and a
  // pair takes four out of its six. The extra byte is for the terminator.
  if (!KyMemoryAllocate(size_t{t_count} * 3 + 1, t_out)) return nullptr;
  uint32_t t_at = 0;
  for (uint32_t i = 0; i < t_count; i++) {
    uint32_t c = t_units[i];
    // The test of i + 1 comes before the read of the next unit, so a high surrogate at the very
    // end does not read past the text; it falls to the branch below.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < t_count && t_units[i + 1] >= 0xDC00 && t_units[i + 1] < 0xE000) {
      // Joins the pair and steps i over its second half. D83D DE00 gives 0x10000 + 0xF400 + 0x200
      // = 0x1F600, written as F0 9F 98 80.
      c = 0x10000 + ((c - 0xD800) << 10) + (t_units[++i] - 0xDC00);
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      t_out[t_at++] = static_cast<char>(c);
    } else if (c < 0x800) {
      t_out[t_at++] = static_cast<char>(0xC0 | (c >> 6));
      t_out[t_at++] = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      t_out[t_at++] = static_cast<char>(0xE0 | (c >> 12));
      t_out[t_at++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      t_out[t_at++] = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      // Four bytes from a pair of units, which took six bytes of room.
      t_out[t_at++] = static_cast<char>(0xF0 | (c >> 18));
      t_out[t_at++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      t_out[t_at++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      t_out[t_at++] = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  t_out[t_at] = '\0';
  r_length = t_at;
  return KyOwnedBlock<char>(t_out);
}

// A one-line layout of the text in the font, on the context; null when
// the font or memory is missing.
PangoLayout *Layout(PangoContext *p_context, const void *p_text, uint32_t p_length, uint32_t p_handle,
                    double p_size) {
  PangoFontDescription *t_description = KyGfxFontCopyDescription(p_handle);
  if (t_description == nullptr) return nullptr;
  // An absolute size is in device units, not points, and in Pango's fixed-point form. A p_size of
  // 0 keeps the size the font's description already has, which is how hinted text asks for it.
  if (p_size > 0) pango_font_description_set_absolute_size(t_description, p_size * PANGO_SCALE);
  uint32_t t_utf8_length;
  KyOwnedBlock<char> t_utf8 = ToUtf8(p_text, p_length, t_utf8_length);
  if (t_utf8 == nullptr) {
    pango_font_description_free(t_description);
    return nullptr;
  }
  PangoLayout *t_layout = pango_layout_new(p_context);
  pango_layout_set_font_description(t_layout, t_description);
  pango_layout_set_single_paragraph_mode(t_layout, TRUE);
  // Pango copies both the text and the description, so the buffer and the description can be freed
  // here. The caller owns the layout and drops it with g_object_unref.
  pango_layout_set_text(t_layout, t_utf8.get(), static_cast<int>(t_utf8_length));
  pango_font_description_free(t_description);
  return t_layout;
}

double LogicalWidth(PangoLayout *p_layout) {
  PangoRectangle t_logical;
  // The logical extents are built from advances and not from ink, so spaces at the end count
  // towards the width.
  pango_layout_get_extents(p_layout, nullptr, &t_logical);
  return double(t_logical.width) / PANGO_SCALE;
}

float MeasureDirect(const void *p_text, uint32_t p_length, const KyGfxFont &p_font,
                    const KyGfxAffineTransform &p_transform) {
  s_direct_measures.fetch_add(1, std::memory_order_relaxed);
  ThreadText &t_thread = Thread();
  if (p_font.flags & kKyGfxFontOutline) {
    // Each UTF-16 unit takes one advance, without any layout: 10 bytes with an advance of 12
    // measure 5 * 12 = 60. OutlinePath places its characters by the same rule.
    if (p_font.fixed_advance != 0) return float((p_length / 2) * p_font.fixed_advance);
    PangoLayout *t_layout = Layout(t_thread.measure, p_text, p_length, p_font.handle, kDesignSize);
    if (t_layout == nullptr) return 0;
    // Brings the design-size width back to the font's size: 640 units at size 16 give 16 * 640 /
    // 256 = 40. The transform plays no part for outline fonts.
    float t_width = float(p_font.size * LogicalWidth(t_layout) / kDesignSize);
    g_object_unref(t_layout);
    return t_width;
  }
  // Hinted: metrics as the glyphs land on the device at this scale.
  PangoMatrix t_matrix = PANGO_MATRIX_INIT;
  // Only the two scale factors are used; rotation, skew and translation are left out, which is why
  // the cache key carries just these two.
  t_matrix.xx = p_transform.a;
  t_matrix.yy = p_transform.d;
  bool t_scaled = p_transform.a != 1 || p_transform.d != 1;
  // Set before the layout is made, so that its metrics are hinted at the device scale from the
  // start.
  if (t_scaled) pango_context_set_matrix(t_thread.measure, &t_matrix);
  PangoLayout *t_layout = Layout(t_thread.measure, p_text, p_length, p_font.handle, 0);
  float t_width = 0;
  if (t_layout != nullptr) {
    t_width = float(LogicalWidth(t_layout));
    g_object_unref(t_layout);
  }
  // The context is reused by later measurements on this thread, outline ones included, so the
  // scale must not stay behind.
  if (t_scaled) pango_context_set_matrix(t_thread.measure, nullptr);
  return t_width;
}

void PutLittle32(uint8_t *p_at, uint32_t p_value) {
  // Lowest byte first, whatever the machine's own order: 0x12345678 is stored as 78 56 34 12.
  for (int i = 0; i < 4; i++) p_at[i] = static_cast<uint8_t>(p_value >> (8 * i));
}

}  // namespace

void KyGfxTextThreadInitialize() {
  ThreadText &t_text = t_thread_text;
  if (t_text.initialised) return;
  PangoFontMap *t_map = pango_cairo_font_map_get_default();
  t_text.measure = pango_font_map_create_context(t_map);
  t_text.draw = pango_font_map_create_context(t_map);
  // These options go to the measuring context alone. The drawing context gets its own from the
  // Cairo target, through pango_cairo_update_context, each time it is used.
  cairo_font_options_t *t_options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(t_options, CAIRO_HINT_METRICS_ON);
  cairo_font_options_set_antialias(t_options, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(t_text.measure, t_options);
  cairo_font_options_destroy(t_options);
  t_text.initialised = true;
}

void KyGfxTextThreadFinalize() {
  ThreadText &t_text = t_thread_text;
  if (!t_text.initialised) return;
  g_object_unref(t_text.measure);
  g_object_unref(t_text.draw);
  // Clears the flag and the pointers, so a later use on this thread builds fresh contexts instead
  // of touching freed ones.
  t_text = ThreadText();
  // The thread's font map holds fontconfig's patterns; they go with it.
  pango_cairo_font_map_set_default(nullptr);
}

void KyGfxTextCacheInitialize() {
  srand(static_cast<unsigned>(time(nullptr)));
  // A repeated call keeps the existing cache and lock, while the random seed and the font registry
  // call run each time.
  if (s_cache == nullptr) KyGfxCacheCreate(kCacheSlots, kCacheMaxEntries, kCacheBudget, s_cache);
  if (s_cache_lock == nullptr) KyMutexCreate(s_cache_lock);
  KyGfxFontRegistryInitialize();
}

void KyGfxTextCacheFinalize() {
  // Takes no lock while it destroys the cache and then the mutex, so no other thread may still be
  // measuring.
  KyGfxFontRegistryFinalize();
  KyGfxCacheDestroy(s_cache);
  s_cache = nullptr;
  KyMutexRelease(s_cache_lock);
  s_cache_lock = nullptr;
}

uint64_t KyGfxTextDirectMeasureCount() { return s_direct_measures.load(std::memory_order_relaxed); }

float KyGfxContextMeasurePlatformText(KyGfxContext *, const void *p_text, uint32_t p_length, const KyGfxFont &p_font,
                                      const KyGfxAffineTransform &p_transform) {
  // Less than one whole UTF-16 unit has no width.
  if (p_text == nullptr || p_length < 2) return 0;
  if (p_length > kLongestCachedText || s_cache == nullptr) return MeasureDirect(p_text, p_length, p_font, p_transform);
  // The 18 bytes after the text are its length (4), the font handle (4), a packed size word (2)
  // and the scale factors a and d (4 each). The offsets below follow this layout and must change
  // with it.
  uint32_t t_key_length = p_length + 18;
  uint8_t *t_bytes;
  if (!KyMemoryAllocate(t_key_length, t_bytes)) return 0;
  KyOwnedBlock<uint8_t> t_key(t_bytes);
  memcpy(t_bytes, p_text, p_length);
  PutLittle32(t_bytes + p_length, p_length);
  memcpy(t_bytes + p_length + 4, &p_font.handle, 4);
  // The low 14 bits hold the size, 0x8000 marks an outline font and 0x4000 a fixed advance: size
  // 12 with both set gives 0xC00C.
  uint16_t t_size = static_cast<uint16_t>((p_font.size & 0x3FFF) | ((p_font.flags & kKyGfxFontOutline) ? 0x8000 : 0) |
                                          (p_font.fixed_advance != 0 ? 0x4000 : 0));
  memcpy(t_bytes + p_length + 8, &t_size, 2);
  // The raw bits of a and d go in. If MeasureDirect came to read more of the transform, the key
  // would have to grow with it.
  memcpy(t_bytes + p_length + 10, &p_transform.a, 4);
  memcpy(t_bytes + p_length + 14, &p_transform.d, 4);
  uint32_t t_value;
  KyMutexLock(s_cache_lock);
  bool t_found = KyGfxCacheFind(s_cache, t_bytes, t_key_length, t_value);
  KyMutexUnlock(s_cache_lock);
  float t_width;
  if (t_found) {
    // The cache stores 32-bit integers, so the float travels as its bits, not as a rounded number:
    // 1.0 is kept as 0x3F800000.
    memcpy(&t_width, &t_value, 4);
    return t_width;
  }
  // Measured with the lock released, so a slow layout does not hold up other threads. Two threads
  // may therefore miss on the same key, and both measure and add it.
  t_width = MeasureDirect(p_text, p_length, p_font, p_transform);
  memcpy(&t_value, &t_width, 4);
  KyMutexLock(s_cache_lock);
  // The key's memory is handed over here, so t_bytes must not be used afterwards.
  KyGfxCacheAdd(s_cache, std::move(t_key), t_key_length, t_value);
  KyMutexUnlock(s_cache_lock);
  return t_width;
}

// Drawing.

namespace {

// Glyphs of one line, drawn with the baseline origin at (x, y).
struct TextShape : KyGfxShape {
  // Both pointers are borrowed: the context is the thread's own, and FillHinted unreferences the
  // layout after drawing.
  PangoContext *context;
  PangoLayout *layout;
  double x;
  double y;
  void draw(cairo_t *p_cr) const override {
    // The glyphs must match the surface and matrix actually drawn on, so the context is brought in
    // line with p_cr and the layout told to recompute before it is shown.
    pango_cairo_update_context(p_cr, context);
    pango_layout_context_changed(layout);
    cairo_move_to(p_cr, x, y);
    pango_cairo_show_layout_line(p_cr, pango_layout_get_line_readonly(layout, 0));
  }
  KyGfxEdgeRect devicebounds(cairo_t *p_cr) const override {
    PangoRectangle t_ink, t_logical;
    pango_layout_line_get_extents(pango_layout_get_line_readonly(layout, 0), &t_ink, &t_logical);
    // Takes the outer edge of ink and logical boxes, as slanted or overhanging glyphs can leave
    // the logical one. With x = 10, ink starting at -1024 and the logical box at 0, the left edge
    // is 10 - 1 = 9. Heights are relative to the baseline, so the top is normally negative.
    double t_left = x + std::min(t_ink.x, t_logical.x) / double(PANGO_SCALE);
    double t_top = y + std::min(t_ink.y, t_logical.y) / double(PANGO_SCALE);
    double t_right = x + std::max(t_ink.x + t_ink.width, t_logical.x + t_logical.width) / double(PANGO_SCALE);
    double t_bottom = y + std::max(t_ink.y + t_ink.height, t_logical.y + t_logical.height) / double(PANGO_SCALE);
    return KyGfxEdgeRectGrow(KyGfxUserRectToDevice(p_cr, t_left, t_top, t_right, t_bottom), 2, 2);
  }
};

// The glyph outlines at design size, scaled to the font's size, as an
// immutable path; each character set apart by the fixed advance if any.
KyGfxPath *OutlinePath(const void *p_text, uint32_t p_length, const KyGfxFont &p_font) {
  ThreadText &t_thread = Thread();
  // Nothing is painted on this one-pixel surface; it exists only because a path needs a Cairo
  // context to be built in.
  cairo_surface_t *t_scratch = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t *t_cr = cairo_create(t_scratch);
  double t_scale = p_font.size / kDesignSize;
  cairo_scale(t_cr, t_scale, t_scale);
  pango_cairo_update_context(t_cr, t_thread.draw);
  uint32_t t_units = p_length / 2;
  // The advance in design units: 10 at size 20 gives 10 * 256 / 20 = 128, which the scale of 20 /
  // 256 turns back into 10. The division drops any remainder. The size test avoids dividing by
  // zero.
  uint32_t t_step = p_font.fixed_advance != 0 && p_font.size != 0 ? p_font.fixed_advance * 256u / p_font.size : 0;
  // With a step, each unit gets a layout of its own at a multiple of the step; without one, a
  // single pass lays out the whole text and Pango spaces it.
  for (uint32_t i = 0; i < (t_step != 0 ? t_units : 1); i++) {
    const uint8_t *t_piece = static_cast<const uint8_t *>(p_text) + (t_step != 0 ? 2 * i : 0);
    PangoLayout *t_layout =
        Layout(t_thread.draw, t_piece, t_step != 0 ? 2 : p_length, p_font.handle, kDesignSize);
    if (t_layout == nullptr) continue;
    cairo_move_to(t_cr, double(i) * t_step, 0);
    pango_cairo_layout_line_path(t_cr, pango_layout_get_line_readonly(t_layout, 0));
    g_object_unref(t_layout);
  }
  // Cairo hands a copied path back in current user space. Dropping the scale first yields points
  // at the font's size; with it still set they would come back at design size.
  cairo_identity_matrix(t_cr);
  cairo_path_t *t_flat = cairo_copy_path(t_cr);
  KyGfxPath *t_path = nullptr;
  if (t_flat->status == CAIRO_STATUS_SUCCESS && KyGfxPathCreateMutable(t_path)) {
    // A header's length counts itself and its points, so adding it reaches the next header, and
    // the points start at d[1].
    for (int i = 0; i < t_flat->num_data; i += t_flat->data[i].header.length) {
      const cairo_path_data_t *d = &t_flat->data[i];
      switch (d->header.type) {
        case CAIRO_PATH_MOVE_TO: KyGfxPathMoveTo(t_path, float(d[1].point.x), float(d[1].point.y)); break;
        case CAIRO_PATH_LINE_TO: KyGfxPathLineTo(t_path, float(d[1].point.x), float(d[1].point.y)); break;
        case CAIRO_PATH_CURVE_TO:
          KyGfxPathCubicTo(t_path, float(d[1].point.x), float(d[1].point.y), float(d[2].point.x), float(d[2].point.y),
                           float(d[3].point.x), float(d[3].point.y));
          break;
        case CAIRO_PATH_CLOSE_PATH: KyGfxPathCloseSubpath(t_path); break;
      }
    }
    KyGfxPath *t_immutable;
    // Uses up the mutable path, so from here only the immutable one may be released; the caller of
    // OutlinePath owns it.
    KyGfxPathCopyAndRelease(t_path, t_immutable);
    t_path = t_immutable;
  }
  cairo_path_destroy(t_flat);
  cairo_destroy(t_cr);
  cairo_surface_destroy(t_scratch);
  return t_path;
}

void FillOutline(KyGfxContext *p_context, const void *p_text, uint32_t p_length, float p_x, float p_y,
                 const KyGfxFont &p_font) {
  KyGfxPath *t_path = OutlinePath(p_text, p_length, p_font);
  if (t_path == nullptr) {
    p_context->valid = false;
    return;
  }
  // The current path is the text's alone for this fill.
  KyGfxPath *t_pending = p_context->path;
  // Set to null so that KyGfxContextBeginPath below cannot discard the caller's unfinished path.
  p_context->path = nullptr;
  // The shift to the baseline origin and the antialias setting are confined between this save and
  // the restore.
  KyGfxContextSave(p_context);
  KyGfxContextTranslateCTM(p_context, p_x, p_y);
  KyGfxContextBeginPath(p_context);
  KyGfxContextAddPath(p_context, t_path);
  KyGfxContextSetShouldAntialias(p_context, true);
  KyGfxContextFill(p_context);
  KyGfxContextRestore(p_context);
  // Releases what the text fill left behind before the caller's path goes back in its place.
  KyGfxPathRelease(p_context->path);
  p_context->path = t_pending;
  KyGfxPathRelease(t_path);
}

void FillHinted(KyGfxContext *p_context, const void *p_text, uint32_t p_length, float p_x, float p_y,
                const KyGfxFont &p_font) {
  ThreadText &t_thread = Thread();
  TextShape t_shape;
  t_shape.context = t_thread.draw;
  t_shape.layout = Layout(t_thread.draw, p_text, p_length, p_font.handle, 0);
  t_shape.x = p_x;
  t_shape.y = p_y;
  if (t_shape.layout == nullptr) {
    p_context->valid = false;
    return;
  }
  // Needed before the shape is handed over: devicebounds reads the layout's extents without
  // updating the context itself, so they must already fit this target.
  pango_cairo_update_context(KyGfxContextTop(p_context), t_thread.draw);
  pango_layout_context_changed(t_shape.layout);
  // Hinted text is drawn in the fill colour alone.
  KyGfxPaint t_paint;
  t_paint.color = p_context->state->fill_color;
  t_paint.antialias = true;
  t_paint.blend_mode = p_context->state->blend_mode;
  if (!KyGfxDrawShape(p_context, t_paint, t_shape)) p_context->valid = false;
  g_object_unref(t_shape.layout);
  KyGfxContextCheckCairo(p_context);
}

}  // namespace

void KyGfxContextFillPlatformText(KyGfxContext *p_context, const void *p_text, uint32_t p_length, float p_x,
                                  float p_y, const KyGfxFont &p_font) {
  if (!KyGfxContextIsValid(p_context) || p_text == nullptr || p_length < 2) return;
  // An outline font goes through the ordinary path fill and so follows the context's current fill,
  // which hinted text does not.
  if (p_font.flags & kKyGfxFontOutline)
    FillOutline(p_context, p_text, p_length, p_x, p_y, p_font);
  else
    FillHinted(p_context, p_text, p_length, p_x, p_y, p_font);
}

// The caller owns the result and frees it with pango_font_description_free. A size of 0 or less
// keeps the description's own size; null means KyGfxFontCopyDescription gave none.
PangoFontDescription *KyGfxFontDescriptionAtSize(uint32_t p_handle, double p_size) {
  PangoFontDescription *t_description = KyGfxFontCopyDescription(p_handle);
  if (t_description != nullptr && p_size > 0)
    pango_font_description_set_absolute_size(t_description, p_size * PANGO_SCALE);
  return t_description;
}
