// KyFont: the shared font records that objects and text runs hold, keyed
// by (face, font flags, size), and the entry points through which all text
// is measured and drawn in runs.
//
// Invariants:
// - Kyfontlist holds every live record once; two records never share a
//   (face key, flags, size) triple, so holders of one triple share one
//   record and one platform font.
// - A record's reference count is the number of its holders; at 0 it is
//   unlinked and freed. The platform font belongs to the font list of the
//   platform layer and is not freed with the record.
// - The platform font is looked up when the record is first measured or
//   drawn, so making records alone (objects map theirs as they open) never
//   starts the font system; the fixed advance is measured then, once, and
//   reloading the platform fonts keeps it.
//
// Text handed to the measure and draw calls is 8-bit native (Windows-1252)
// or UTF-16 in host order as the flag says; lengths are in bytes.
//
// Main thread (the text-width cache below has its own lock).
#ifndef KY_TEXT_FONT_H
#define KY_TEXT_FONT_H

#include <cstdint>

#include "graphics/affine_transform.h"
#include "graphics/draw_text_fonts.h"
#include "graphics/gfx_font.h"
#include "objects/text_styles.h"

struct KyName;
struct KyGfxContext;
class KyEvalContext;

struct KyFont {
  uint32_t references;
  KyFont *next;
  KyName *face;
  uint16_t flags;
  uint16_t size;
  uint16_t fixed_advance;  // pixels for a monospaced face, else 0
  bool resolved;           // system looked up (on first use)
  KyPlatformSystemFont system;
};

extern KyFont *Kyfontlist;

// A retained record for the triple; false only when memory runs out.
bool KyFontCreate(KyName *p_face, uint16_t p_flags, uint16_t p_size, KyFont *&r_font);
void KyFontRetain(KyFont *p_font);
void KyFontRelease(KyFont *p_font);
uint16_t KyFontGetAscent(const KyFont *p_font);
uint16_t KyFontGetDescent(const KyFont *p_font);
const KyPlatformSystemFont *KyFontGetPlatformFont(const KyFont *p_font);
bool KyFontIsPrinterFont(const KyFont *p_font);
// Every record gets a fresh platform font (after a font file came or went).
void KyFontListReload();
// Frees the platform font list (engine shutdown, after the last record).
void KyFontPlatformFinalize();

// Font files loaded through the screen while the program runs (newest
// first). Load and unload answer false and leave the list as it was when
// the screen refuses.
bool KyFontFileLoad(const char *p_path, bool p_globally);
bool KyFontFileUnload(const char *p_path);
bool KyFontFileList(KyEvalContext &r_result);
void KyFontFilesFinalize();

// The run cut for measuring and drawing: each run ends before a space, and
// a long word is cut before its last "/", else at a character boundary,
// once 64 bytes (128 UTF-16 units) are reached. The callback gets the
// run's bytes; answering false stops the walk.
typedef bool (*KyFontRunCallback)(void *p_data, const char *p_text, uint32_t p_length, bool p_utf16);
void KyFontMeasureRuns(const KyFont *p_font, const char *p_text, uint32_t p_length, bool p_utf16,
                       KyFontRunCallback p_callback, void *p_data);
float KyFontMeasureTextExact(const KyFont *p_font, const char *p_text, uint32_t p_length, bool p_utf16,
                             const KyGfxAffineTransform &p_transform);
int32_t KyFontMeasureText(const KyFont *p_font, const char *p_text, uint32_t p_length, bool p_utf16,
                          const KyGfxAffineTransform &p_transform);
// Fills the text with its baseline at (x, y) in the context's fill paint.
void KyFontDrawText(KyGfxContext *p_context, float p_x, float p_y, const char *p_text, uint32_t p_length,
                    const KyFont *p_font, bool p_utf16);

// These fonts behind the drawing context's text.
class KyTextLayerFonts : public KyDrawTextFonts {
 public:
  float measure(KyFont *p_font, const char *p_text, uint32_t p_length, bool p_unicode,
                const KyGfxAffineTransform &p_transform) override;
  void draw(KyGfxContext *p_context, float p_x, float p_y, const char *p_text, uint32_t p_length, KyFont *p_font,
            bool p_unicode) override;
  int32_t ascent(KyFont *p_font) override;
  int32_t descent(KyFont *p_font) override;
};

#endif
