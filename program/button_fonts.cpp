/*
 * Makes and releases button label fonts through KyFontCreate and KyFontRelease, turning text style
 * bits into font flags.
 */
#include "program/button_fonts.h"

#include "objects/text_styles.h"
#include "text/font.h"

bool KyProgramButtonFonts::create(KyName *p_face, uint16_t p_style, uint16_t p_size, KyFont *&r_font) {
  return KyFontCreate(p_face, KyTextStyleToFontFlags(p_style), p_size, r_font);
}

void KyProgramButtonFonts::release(KyFont *p_font) { KyFontRelease(p_font); }
