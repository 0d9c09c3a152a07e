// The objects' font records are the text layer's shared fonts
// (text/font.h): the object base reaches them through this implementation
// of its seam.
#ifndef KY_TEXT_OBJECT_FONTS_H
#define KY_TEXT_OBJECT_FONTS_H

#include "objects/object_hooks.h"

class KyTextObjectFonts : public KyObjectFonts {
 public:
  KyFont *create(KyName *p_face, uint16_t p_style, uint16_t p_size, bool p_printer) override;
  void retain(KyFont *p_font) override;
  void release(KyFont *p_font) override;
  bool isprinterfont(KyFont *p_font) override;
  int32_t measure(KyFont *p_font, const KyStringSlice &p_text, bool p_unicode,
                  const KyGfxAffineTransform &p_transform) override;
  uint16_t ascent(KyFont *p_font) override;
  uint16_t descent(KyFont *p_font) override;
};

#endif
