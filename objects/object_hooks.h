// What the object base asks of the layers above it: the font records its
// text is measured and drawn in (the text layer's), and the patterns that
// images give. Selection, undo, sockets and per-card data are the object
// model's own or lower, and are called directly.
//
// Contract, for both interfaces: main thread only; the program registers one
// implementation of each (core/seam.h) before any object exists.
#ifndef KY_OBJECTS_OBJECT_HOOKS_H
#define KY_OBJECTS_OBJECT_HOOKS_H

#include <cstdint>

#include "core/string_slice.h"
#include "graphics/affine_transform.h"

struct KyFont;
struct KyName;
struct KyGfxPattern;
class KyObject;

// KyObjectFonts: the shared, counted font records.
// - create answers a record holding one reference for the face (null: the
//   default face), the text style bits (objects/text_styles.h) and the size,
//   the printer flag set when p_printer; null only when none can be made.
// - retain and release add and drop one reference of a record create made.
// - isprinterfont tells whether the record carries the printer flag.
// - measure answers the width in pixels of the text (8-bit native, or
//   UTF-16 in host order when p_unicode; the slice's length is in bytes)
//   under the transform; ascent and descent the record's metrics.
class KyObjectFonts {
 public:
  virtual ~KyObjectFonts() = default;
  virtual KyFont *create(KyName *p_face, uint16_t p_style, uint16_t p_size, bool p_printer) = 0;
  virtual void retain(KyFont *p_font) = 0;
  virtual void release(KyFont *p_font) = 0;
  virtual bool isprinterfont(KyFont *p_font) = 0;
  virtual int32_t measure(KyFont *p_font, const KyStringSlice &p_text, bool p_unicode,
                          const KyGfxAffineTransform &p_transform) = 0;
  virtual uint16_t ascent(KyFont *p_font) = 0;
  virtual uint16_t descent(KyFont *p_font) = 0;
};

// KyObjectPatterns: the image patterns of objects.
// - get answers the shared pattern of the image of that id as seen from the
//   object (one new use), or null when there is none: the pattern slot then
//   draws as though unset.
// - release drops one use of a pattern get answered.
class KyObjectPatterns {
 public:
  virtual ~KyObjectPatterns() = default;
  virtual KyGfxPattern *get(uint32_t p_id, KyObject *p_object) = 0;
  virtual void release(KyGfxPattern *p_pattern) = 0;
};

#endif
