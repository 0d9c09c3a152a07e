/*
 * Answers what text layout and drawing ask about colours, font attributes, images and frames.
 * Colours, images and frames turn on gettextobject(): with an object the question goes to it or
 * its stack, without one a fixed default stands in. setslotcolor takes its default from
 * getslotpixel, so the two agree on a slot that no object owns. Pixels made here carry 0xFF in the
 * top byte.
 */
#include "text/text_container.h"

#include <initializer_list>

#include "core/color_names.h"
#include "core/names.h"
#include "core/number_text.h"
#include "graphics/draw_context.h"
#include "objects/object.h"
#include "objects/stack.h"
#include "objects/text_styles.h"

// The font-table fallback, so text without a container measures as text
// read with a broken font index does.
void KyTextContainer::gettextattrs(KyName *&r_face, uint16_t &r_size, uint16_t &r_style) {
  r_face = Kyname_Helvetica;
  r_size = 14;
  r_style = kKyTextStylePlain;
}

KyObject *KyTextContainer::resolveimage(KyName *p_source) {
  KyObject *t_object = gettextobject();
  if (t_object == nullptr || p_source == nullptr) return nullptr;
  uint32_t t_id = 0;
  // Text that parses as a number is settled by id alone; when that id finds nothing, the name is
  // not tried.
  if (KyNumberParseUInt32(KyNameGetSlice(p_source), t_id)) return t_object->resolveimagebyid(t_id);
  KyStack *t_stack = t_object->getstack();
  return t_stack != nullptr ? t_stack->getobjectbyname(kKyObjectTypeImage, p_source) : nullptr;
}

KyColor KyTextColorFromPixel(uint32_t p_pixel) {
  KyColor c{};
  c.pixel = 0xFF000000u | p_pixel;
  // Multiplying by 257 repeats the byte in both halves, so 0x80 becomes 0x8080 and 0xFF reaches
  // the full 0xFFFF.
  c.red = uint16_t(((p_pixel >> 16) & 0xFF) * 257);
  c.green = uint16_t(((p_pixel >> 8) & 0xFF) * 257);
  c.blue = uint16_t((p_pixel & 0xFF) * 257);
  return c;
}

uint32_t KyTextContainer::getslotpixel(uint16_t p_slot) {
  if (KyObject *t_object = gettextobject()) return 0xFF000000u | t_object->getcolorpixel(p_slot);
  switch (p_slot) {
    case kKyTextSlotBackground: return 0xFFFFFFFFu;
    case kKyTextSlotHilite: return 0xFF000000u | Kyhilitecolor.pixel;
    default: return 0xFF000000u;
  }
}

void KyTextContainer::setslotcolor(KyDrawContext *p_context, uint16_t p_slot) {
  if (KyObject *t_object = gettextobject()) {
    t_object->setforeground(p_context, p_slot, false, false);
    return;
  }
  p_context->setfillmode(kKyFillModeSolid, nullptr, 0, 0);
  p_context->setforecolor(KyTextColorFromPixel(getslotpixel(p_slot)));
}

KyRectangle KyTextContainer::getfieldrect() {
  const int32_t t_wrap = getwrapwidth();
  // The width is capped before it is narrowed to 16 bits: a wrap width of 40000 gives 32767.
  return {0, 0, uint16_t(t_wrap > 0x7FFF ? 0x7FFF : t_wrap), 0x7FFF};
}

void KyTextContainer::getlinkcolors(KyTextLinkColors &r_colors) {
  KyObject *t_object = gettextobject();
  KyStack *t_stack = t_object != nullptr ? t_object->getstack() : nullptr;
  // An object that has no stack takes the same defaults as no object at all.
  if (t_stack == nullptr) {
    r_colors.link = KyTextColorFromPixel(0x0000EF);
    r_colors.hilite = KyTextColorFromPixel(0xFF0000);
    r_colors.visited = KyTextColorFromPixel(0x511880);
    r_colors.underline = true;
    return;
  }
  // Each pixel byte is the high half of a 16-bit component, so a red of 0x5151 gives 0x51.
  t_stack->getlinkatts(r_colors.link, r_colors.hilite, r_colors.visited, r_colors.underline);
  // The drawing context reads the components; the pixel follows them.
  for (KyColor *c : {&r_colors.link, &r_colors.hilite, &r_colors.visited})
    c->pixel = 0xFF000000u | uint32_t(c->red >> 8) << 16 | uint32_t(c->green >> 8) << 8 | uint32_t(c->blue >> 8);
}

void KyTextContainer::draw3dbox(KyDrawContext *p_context, const KyRectangle &p_rect) {
  if (KyObject *t_object = gettextobject()) {
    t_object->draw3d(p_context, p_rect, kKyBevelRaised, 1);
    return;
  }
  p_context->drawrect(p_rect, true);
}
