/*
 * Picks the function that makes a control by its record tag and passes it p_parent. Any other tag
 * gives null, so a caller must check the result. A new kind of control needs its case here, or its
 * tag yields nothing.
 */
#include "program/control_maker.h"

#include "controls/button.h"
#include "controls/color_palette.h"
#include "controls/eps.h"
#include "controls/graphic.h"
#include "controls/scrollbar.h"
#include "images/image.h"
#include "images/magnifier.h"
#include "text/field.h"

KyControl *KyProgramControlMaker::newcontrolfortag(uint8_t p_tag, KyObject *p_parent) {
  switch (p_tag) {
    case kKyScrollbarRecordTag: return KyScrollbarNew(p_parent);
    case kKyButtonRecordTag: return KyButtonNew(p_parent);
    case kKyFieldRecordTag: return KyFieldNew(p_parent);
    case kKyImageRecordTag: return KyImageNew(p_parent);
    case kKyMagnifierRecordTag: return KyMagnifierNew(p_parent);
    case kKyColorPaletteRecordTag: return KyColorPaletteNew(p_parent);
    case kKyEPSRecordTag: return KyEPSNew(p_parent);
    case kKyGraphicRecordTag: return KyGraphicNew(p_parent);
    default: return nullptr;
  }
}
