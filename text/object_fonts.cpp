/*
 * Passes the objects' font requests on to the shared fonts of the text layer. Creating a font
 * first turns the text style into font flags and adds the printer flag when asked, and the printer
 * query later reads that same flag back from the record.
 */
#include "text/object_fonts.h"

#include "objects/text_styles.h"
#include "text/font.h"

KyFont *KyTextObjectFonts::create(KyName *p_face, uint16_t p_style, uint16_t p_size, bool p_printer) {
  uint16_t t_flags = KyTextStyleToFontFlags(p_style);
  if (p_printer) t_flags |= kKyFontFlagPrinter;
  KyFont *t_font = nullptr;
  // A failed creation answers null, whatever t_font holds.
  return KyFontCreate(p_face, t_flags, p_size, t_font) ? t_font : nullptr;
}

void KyTextObjectFonts::retain(KyFont *p_font) { KyFontRetain(p_font); }

void KyTextObjectFonts::release(KyFont *p_font) { KyFontRelease(p_font); }

// The record's flag, not whether a printer face was found.
bool KyTextObjectFonts::isprinterfont(KyFont *p_font) { return (p_font->flags & kKyFontFlagPrinter) != 0; }

int32_t KyTextObjectFonts::measure(KyFont *p_font, const KyStringSlice &p_text, bool p_unicode,
                                   const KyGfxAffineTransform &p_transform) {
  return KyFontMeasureText(p_font, p_text.chars, p_text.length, p_unicode, p_transform);
}

uint16_t KyTextObjectFonts::ascent(KyFont *p_font) { return KyFontGetAscent(p_font); }

uint16_t KyTextObjectFonts::descent(KyFont *p_font) { return KyFontGetDescent(p_font); }
