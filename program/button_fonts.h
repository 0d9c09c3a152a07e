// Button labels in the text layer's font records.
#ifndef KY_PROGRAM_BUTTON_FONTS_H
#define KY_PROGRAM_BUTTON_FONTS_H

#include "controls/button.h"

class KyProgramButtonFonts : public KyButtonFonts {
 public:
  bool create(KyName *p_face, uint16_t p_style, uint16_t p_size, KyFont *&r_font) override;
  void release(KyFont *p_font) override;
};

#endif
