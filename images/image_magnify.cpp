// The image's magnify mode: the "Magnify" palette showing an area of the
// card around the image enlarged, the striped outline that marks the area
// in the image and moves with the "internal2" timer, dragging that outline,
// and the mouse in the magnifier painting into the image.
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/geometry.h"
#include "core/names.h"
#include "core/pending.h"
#include "core/screen.h"
#include "core/string_slice.h"
#include "graphics/draw_context.h"
#include "graphics/gfx_context.h"
#include "graphics/gfx_draw_context.h"
#include "graphics/gfx_image.h"
#include "graphics/image_descriptor.h"
#include "images/image.h"
#include "images/image_paint.h"
#include "images/magnifier.h"
#include "objects/card.h"
#include "objects/stack.h"
#include "script/global_properties.h"
#include "script/global_settings.h"
#include "script/keyword_codes.h"

namespace {

// Keeps one image at a time magnified: openmagnifier makes it the shared Kymagnifiedimage, sizes
// the palette and places Kymagnifiedarea, and closemagnifier undoes this. The area is held in the
// image's own coordinates, so the image's position is added to reach the card. Meanwhile
// stepmagnifier re-arms its own timer, and updatemagnifier turns changed parts of the card into
// stale parts of the palette, which drawmagnified fills from a fresh drawing of the card. Mouse
// positions in the palette go the other way, to card coordinates, before the edit representation
// gets them.
const int32_t kOutlineWidth = 8;

// Tools under which the magnifier stays open.
bool ToolKeepsMagnifier(uint32_t p_tool) {
  // The listed tools close the magnifier although they lie between 1 and 26; a number outside that
  // range, 0 included, closes it too.
  switch (p_tool) {
    case 4:   // button
    case 8:   // field
    case 9:   // graphic
    case 10:  // help
    case 21:  // scrollbar
    case 22:  // player
    case 23: return false;
    default: return p_tool >= 1 && p_tool <= 26;
  }
}

const uint32_t kToolDropper = 6;
const uint32_t kToolImage = 11;

// Where the press that started dragging the area was.
int16_t s_drag_x = 0;
// Moved on to the mouse at each step of a drag, so an offset is measured from the previous step
// and not from the first press.
int16_t s_drag_y = 0;

// Looked up by name whenever it is needed and not kept, so callers have to cope with null both for
// a missing palette and for an image without a stack.
KyStack *FindMagnifyStack(KyStack *p_from) {
  if (p_from == nullptr) return nullptr;
  return p_from->findstackbyname(KyStringSliceFromCString("Magnify"));
}

// The number travels as decimal text, since the stack is set through its string property. Sixteen
// bytes hold the longest 32-bit value, "-2147483648", with its terminator.
bool SetNumberProp(KyStack *p_stack, KyPropertyCode p_which, int32_t p_value) {
  char t_text[16];
  snprintf(t_text, sizeof t_text, "%d", static_cast<int>(p_value));
  return p_stack->setstringprop(p_which, KyStringSliceFromCString(t_text)) == kKyExecStatusNormal;
}

// A factor of 0 counts as 1, because callers divide by the result.
int32_t Factor() { return Kymagnification != 0 ? Kymagnification : 1; }

}  // namespace

KyRectangle KyImage::magnifiedareaoncard() const {
  return KyRectangleOffset(Kymagnifiedarea, m_rect.x, m_rect.y);
}

// Keeps an area in the visible part of the image. The bounds are found on the card and then moved
// back by the image's origin: an image at x -10, 50 wide, on a card starting at 0 shows from card
// x 0, so its bounds begin at image x 10 and are 40 wide.
KyRectangle KyImage::constrainmagnifiedarea(const KyRectangle &p_area) {
  // Inside the part of the image the card shows, in the image's coordinates.
  KyRectangle t_bounds = m_rect;
  KyStack *t_stack = getstack();
  KyObject *t_card = t_stack != nullptr ? t_stack->getcurrentcard() : nullptr;
  if (t_card != nullptr) t_bounds = KyRectangleIntersect(t_bounds, t_card->getrect());
  return KyRectangleConstrain(p_area, int32_t{t_bounds.x} - m_rect.x, int32_t{t_bounds.y} - m_rect.y,
                              t_bounds.width, t_bounds.height);
}

// The stripes reach kOutlineWidth pixels beyond the area, and one more pixel is taken as a margin.
// It reads the shared area, so it has to run before the area moves as well as after.
void KyImage::invalidatemagnifierframe() {
  if (m_parent == nullptr || m_open_count == 0) return;
  invalidaterect(KyRectangleInset(magnifiedareaoncard(), -(kOutlineWidth + 1)));
}

// Takes the point to centre on in the image's coordinates. If another image is magnified, the
// palette passes to this one without being closed.
void KyImage::openmagnifier(int16_t p_x, int16_t p_y) {
  KyStack *t_magnify = FindMagnifyStack(getstack());
  if (t_magnify == nullptr) return;
  if (Kymagnifiedimage != nullptr && Kymagnifiedimage != this) {
    KyImage *t_other = Kymagnifiedimage;
    // The old frame is worked out from Kymagnifiedarea, which is overwritten further down, so it
    // must be marked for redrawing now.
    t_other->invalidatemagnifierframe();
    t_other->m_state &= ~(kKyImageStateMagnified | kKyImageStateMagnifyDrag);
    if (Kyscreen != nullptr) Kyscreen->cancelmessages(t_other, Kyname_internal2);
  }
  // Set before the palette opens, so that whatever runs during the opening already finds the
  // magnified image, and so the check after openrect can tell whether that was undone.
  Kymagnifiedimage = this;
  m_state |= kKyImageStateMagnified;
  const int32_t t_factor = Factor();
  const int32_t t_width = m_rect.width;
  const int32_t t_height = m_rect.height;
  // The palette may grow to the whole image enlarged: an image 200 wide at factor 8 gives a limit
  // of 1600.
  SetNumberProp(t_magnify, kKyPropertyMaxWidth, t_width * t_factor);
  SetNumberProp(t_magnify, kKyPropertyMaxHeight, t_height * t_factor);
  // It starts with 32 image pixels each way, or the whole image where that is smaller: at factor 8
  // that is 256, or 160 for an image 20 wide.
  SetNumberProp(t_magnify, kKyPropertyWidth, (t_width < 32 ? t_width : 32) * t_factor);
  SetNumberProp(t_magnify, kKyPropertyHeight, (t_height < 32 ? t_height : 32) * t_factor);
  // The size is read back instead of assumed, so the area matches what the stack really took. The
  // divisions drop a remainder: 260 at factor 8 shows 32 whole pixels.
  const KyRectangle t_stack_rect = t_magnify->getrect();
  const uint16_t t_area_width = static_cast<uint16_t>(t_stack_rect.width / t_factor);
  const uint16_t t_area_height = static_cast<uint16_t>(t_stack_rect.height / t_factor);
  // Centred on the point, then pushed inside: a press at x 50 with an area 32 wide asks for a left
  // edge of 34.
  Kymagnifiedarea = constrainmagnifiedarea(KyRectangle{static_cast<int16_t>(p_x - t_area_width / 2),
                                                       static_cast<int16_t>(p_y - t_area_height / 2), t_area_width,
                                                       t_area_height});
  invalidatemagnifierframe();
  KyStack *t_own = getstack();
  t_magnify->openrect(t_own != nullptr ? t_own->getrect() : t_stack_rect, kKyStackModePalette, nullptr, 0, 0);
  // The palette's open may have ended magnifying (a script closing it).
  if (Kymagnifiedimage != this) return;
  if (Kyscreen != nullptr) {
    // Cancelling first leaves a single timer pending. With two, each would re-arm itself in
    // stepmagnifier and the stripes would run at double speed.
    Kyscreen->cancelmessages(this, Kyname_internal2);
    Kyscreen->addtimer(this, Kyname_internal2, Kymovespeed);
  }
}

// Ends magnifying for this image. Pass false for p_close_stack when the palette should not be
// closed from here, as drawmagnified does when it finds no magnifier.
void KyImage::closemagnifier(bool p_close_stack) {
  if (getstate(kKyImageStateMagnified)) invalidatemagnifierframe();
  m_state &= ~(kKyImageStateMagnified | kKyImageStateMagnifyDrag);
  if (Kyscreen != nullptr) Kyscreen->cancelmessages(this, Kyname_internal2);
  // An image that has already lost its place to another must not clear the shared pointer or close
  // the palette now serving that other image.
  if (Kymagnifiedimage != this) return;
  // Cleared before the stack closes, so a call that comes back here during the close stops at the
  // test above.
  Kymagnifiedimage = nullptr;
  if (!p_close_stack) return;
  KyStack *t_magnify = FindMagnifyStack(getstack());
  if (t_magnify != nullptr && t_magnify->isopen()) t_magnify->close();
}

// One tick of the outline. The timer goes on only because the last line re-arms it, so each early
// return ends the movement.
void KyImage::stepmagnifier() {
  if (!getstate(kKyImageStateMagnified)) return;
  // The tool is checked at each tick, so changing to an unsuitable tool closes the palette on the
  // next one.
  if (!ToolKeepsMagnifier(gettool())) {
    closemagnifier(true);
    return;
  }
  // A shown paint selection moves the phase with its own timer.
  if (!getstate(kKyImageStatePaintSelection)) Kyoutlinephase = static_cast<uint16_t>((Kyoutlinephase + 1) % 8);
  invalidatemagnifierframe();
  if (Kyscreen != nullptr) Kyscreen->addtimer(this, Kyname_internal2, Kymovespeed);
}

// Takes a changed rectangle on the card and marks its enlarged image in the palette. With the
// image at x 100, the area at 20 and factor 8, a change at x 130, 5 wide, lies 10 into the area
// and marks 40 pixels from 80.
void KyImage::updatemagnifier(const KyRectangle &p_rect) {
  if (Kymagnifier == nullptr || Kymagnifiedimage != this) return;
  const int32_t t_factor = Factor();
  KyRectangle t_rect = KyRectangleOffset(p_rect, -(int32_t{m_rect.x} + Kymagnifiedarea.x),
                                         -(int32_t{m_rect.y} + Kymagnifiedarea.y));
  t_rect = KyRectangleClamp(t_rect, 0, 0, Kymagnifiedarea.width, Kymagnifiedarea.height);
  if (KyRectangleIsEmpty(t_rect)) return;
  t_rect = KyRectangleScale(t_rect, t_factor);
  const KyRectangle t_view = Kymagnifier->getrect();
  Kymagnifier->invalidaterect(KyRectangleOffset(t_rect, t_view.x, t_view.y));
}

void KyImage::drawmagnifierframe(KyDrawContext *p_context) {
  KyRectangle t_ring = KyRectangleInset(magnifiedareaoncard(), -1);
  p_context->setfillmode(kKyFillModeSolid, nullptr, 0, 0);
  // Rings are drawn from the inside out, n falling from 8 to 1. At phase 0 rings 8 and 7 are
  // black, 6 and 5 white, 4 and 3 black; at phase 1 the black pair is 7 and 6, so the stripes
  // travel outward one ring a step.
  for (int32_t n = kOutlineWidth; n >= 1; n--) {
    const bool t_black = ((n + Kyoutlinephase - 1) & 2) != 0;
    p_context->setforecolor(t_black ? p_context->getblackcolor() : p_context->getwhitecolor());
    p_context->drawrect(t_ring, true);
    t_ring = KyRectangleInset(t_ring, -1);
  }
}

void KyImage::drawmagnified(KyDrawContext *p_context, const KyRectangle &p_dirty) {
  if (Kymagnifier == nullptr) {
    // No magnifier to show the area in: leave magnify.
    closemagnifier(false);
    return;
  }
  KyStack *t_stack = getstack();
  KyCard *t_card = t_stack != nullptr ? static_cast<KyCard *>(t_stack->getcurrentcard()) : nullptr;
  const KyRectangle t_area = magnifiedareaoncard();
  const uint32_t t_width = t_area.width;
  const uint32_t t_height = t_area.height;
  if (t_card == nullptr || t_width == 0 || t_height == 0) return;
  // The card under the area, once, into a bitmap of the area's size.
  std::vector<uint32_t> t_pixels(size_t{t_width} * t_height, 0);
  KyGfxContext *t_context = nullptr;
  if (!KyGfxContextCreateWithPixels(t_width, t_height, t_width * 4, t_pixels.data(), true, t_context)) return;
  // Moves the area's corner on the card to the bitmap's origin, so the card can draw in its own
  // coordinates.
  KyGfxContextTranslateCTM(t_context, -float(t_area.x), -float(t_area.y));
  KyGfxContextClipToRect(t_context, KyGfxRectangle{float(t_area.x), float(t_area.y), float(t_width),
                                                    float(t_height)});
  {
    // Scoped so that the drawing wrapper is gone before the context it uses is released.
    KyGfxDrawContext t_draw(t_context);
    t_card->draw(&t_draw, t_area);
  }
  KyGfxContextRelease(t_context);
  // Each band of F rows shows one row of the area, each pixel F times.
  const int32_t t_factor = Factor();
  const KyRectangle t_view = Kymagnifier->getrect();
  const uint32_t t_band_width = t_width * static_cast<uint32_t>(t_factor);
  std::vector<uint32_t> t_band(size_t{t_band_width} * static_cast<uint32_t>(t_factor), 0);
  const int32_t t_dirty_top = int32_t{p_dirty.y} - t_view.y;
  const int32_t t_dirty_bottom = t_dirty_top + p_dirty.height;
  // The bands stop at the area's last row, whatever the dirty rectangle
  // covers beyond it.
  const int32_t t_last = static_cast<int32_t>(t_height) * t_factor;
  // Starts at the top of the band holding the first dirty row: row 13 at factor 8 starts at 8,
  // which shows area row 1. A dirty top above the view starts at 0.
  int32_t t_top = t_dirty_top < 0 ? 0 : t_factor * (t_dirty_top / t_factor);
  for (; t_top < t_dirty_bottom && t_top < t_last; t_top += t_factor) {
    const uint32_t *t_row = t_pixels.data() + size_t(t_top / t_factor) * t_width;
    // The band's first row is widened from the area's pixels, and the loop below copies it to the
    // other rows.
    for (uint32_t x = 0; x < t_width; x++)
      for (int32_t i = 0; i < t_factor; i++) t_band[size_t(x) * t_factor + i] = t_row[x];
    for (int32_t r = 1; r < t_factor; r++)
      memcpy(t_band.data() + size_t(r) * t_band_width, t_band.data(), t_band_width * 4);
    KyGfxRaster t_raster{kKyGfxRasterFormatPremultiplied, t_band_width, static_cast<uint32_t>(t_factor),
                         t_band_width * 4, t_band.data()};
    KyGfxImage *t_image = nullptr;
    // The image refers to t_band without copying, so it is made and released within one pass,
    // before the buffer is refilled. A failure skips just this band.
    if (!KyGfxImageCreateWithRasterNoCopy(t_raster, t_image)) continue;
    KyImageDescriptor t_descriptor{};
    t_descriptor.transform = KyGfxAffineTransformMakeIdentity();
    t_descriptor.image = t_image;
    p_context->drawimage(t_descriptor, 0, 0, static_cast<uint16_t>(t_band_width), static_cast<uint16_t>(t_factor),
                         t_view.x, static_cast<int16_t>(t_view.y + t_top));
    KyGfxImageRelease(t_image);
  }
}

// Dragging the area ------------------------------------------------------------

bool KyImage::beginmagnifierdrag(int16_t p_x, int16_t p_y) {
  if (!getstate(kKyImageStateMagnified)) return false;
  const KyRectangle t_area = magnifiedareaoncard();
  // A press takes hold only on the striped ring. One inside the area is refused, which leaves it
  // to the paint tools.
  if (KyRectangleContainsPoint(t_area, p_x, p_y) ||
      !KyRectangleContainsPoint(KyRectangleInset(t_area, -kOutlineWidth), p_x, p_y))
    return false;
  s_drag_x = p_x;
  s_drag_y = p_y;
  m_state |= kKyImageStateMagnifyDrag;
  invalidatemagnifierframe();
  return true;
}

bool KyImage::dragmagnifier(int16_t p_x, int16_t p_y) {
  if (!getstate(kKyImageStateMagnifyDrag)) return false;
  // Taken before the area moves, so the old outline is redrawn together with the new one.
  const KyRectangle t_old = KyRectangleInset(magnifiedareaoncard(), -(kOutlineWidth + 1));
  Kymagnifiedarea = constrainmagnifiedarea(
      KyRectangleOffset(Kymagnifiedarea, int32_t{p_x} - s_drag_x, int32_t{p_y} - s_drag_y));
  // Advanced even when the edge held the area back, so the area moves again as soon as the mouse
  // turns round.
  s_drag_x = p_x;
  s_drag_y = p_y;
  const KyRectangle t_new = KyRectangleInset(magnifiedareaoncard(), -(kOutlineWidth + 1));
  const KyRectangle t_both = KyRectangleUnion(t_old, t_new);
  if (m_parent != nullptr && m_open_count != 0) invalidaterect(t_both);
  // The magnifier shows a new area: all of it changes.
  if (Kymagnifier != nullptr) Kymagnifier->invalidateall();
  return true;
}

bool KyImage::endmagnifierdrag() {
  if (!getstate(kKyImageStateMagnifyDrag)) return false;
  m_state &= ~kKyImageStateMagnifyDrag;
  return true;
}

// The mouse in the magnifier ----------------------------------------------------

bool KyImage::magnifiermousemove(int16_t p_x, int16_t p_y) {
  const int32_t t_factor = Factor();
  const KyRectangle t_view = Kymagnifier != nullptr ? Kymagnifier->getrect() : KyRectangle{0, 0, 0, 0};
  // Undoes the enlargement: with the view at 0, factor 8, the image at 100 and the area at 20,
  // palette x 83 becomes 83 / 8 = 10, then card x 130. All 8 screen pixels of a block give the
  // same image pixel.
  setmouseposition(static_cast<int16_t>((int32_t{p_x} - t_view.x) / t_factor + m_rect.x + Kymagnifiedarea.x),
                   static_cast<int16_t>((int32_t{p_y} - t_view.y) / t_factor + m_rect.y + Kymagnifiedarea.y));
  KyMutableImageRep *t_rep = geteditrep();
  if (t_rep != nullptr) t_rep->mousemove(m_mouse_x, m_mouse_y);
  return true;
}

bool KyImage::magnifiermousedown(uint16_t p_button) {
  if (getstate(kKyControlStatePressed)) return false;
  const uint32_t t_tool = gettool();
  if (t_tool == kToolDropper) {
    const int32_t t_factor = Factor();
    // The dropper reads the screen and not the bitmap, so the image pixel is turned back into the
    // corner of its enlarged block: card x 130 from the example above gives 80.
    int32_t t_x = t_factor * (int32_t{m_mouse_x} - m_rect.x - Kymagnifiedarea.x);
    int32_t t_y = t_factor * (int32_t{m_mouse_y} - m_rect.y - Kymagnifiedarea.y);
    KyStack *t_magnify = Kymagnifier != nullptr ? Kymagnifier->getstack() : nullptr;
    if (t_magnify != nullptr) {
      // The screen's pixel under that point of the magnifier's window.
      const KyRectangle t_window = t_magnify->getrect();
      const KyRectangle t_view = Kymagnifier->getrect();
      t_x += int32_t{t_window.x} + t_view.x;
      t_y += int32_t{t_window.y} + t_view.y;
    }
    KyColor t_color{};
    if (Kyscreen != nullptr && Kyscreen->getpixelcolor(static_cast<int16_t>(t_x), static_cast<int16_t>(t_y), t_color))
      Kybrushcolor = t_color;
    KyStack *t_stack = getstack();
    KyObject *t_card = t_stack != nullptr ? t_stack->getcurrentcard() : nullptr;
    if (t_card != nullptr) t_card->message(Kyname_colorChanged, nullptr, true, false, false);
    return true;
  }
  if ((Kymodifierstate & kKyModifierStateControl) != 0) {
    closemagnifier(true);
    return false;
  }
  // Painting starts the edit on demand. The short circuit means the position is passed on here
  // only when beginediting has just succeeded, which is what the unchecked geteditrep() relies on.
  if (KyToolNeedsPainting(t_tool) && !isediting() && beginediting()) geteditrep()->mousemove(m_mouse_x, m_mouse_y);
  KyMutableImageRep *t_rep = geteditrep();
  // A press the representation takes does not set the pressed state; that is for presses it
  // declines or for an image without one.
  if (t_rep != nullptr && t_rep->mousedown(p_button)) return true;
  m_state |= kKyControlStatePressed;
  if (p_button == 2) return false;
  if (t_tool == kKyPaintPolygon && Kyscreen != nullptr && Kymagnifier != nullptr &&
      Kymagnifier->getstack() != nullptr)
    Kyscreen->grabpointer(Kymagnifier->getstack()->getwindow());
  return true;
}

bool KyImage::magnifiermouseup(uint16_t) {
  m_state &= ~kKyControlStatePressed;
  KyMutableImageRep *t_rep = geteditrep();
  return t_rep != nullptr && t_rep->mouseup();
}

// Only reports whether a polygon is being drawn. The matching release, in magnifiermousedoubleup,
// is what ends it.
bool KyImage::magnifiermousedoubledown(uint16_t p_button) {
  KyMutableImageRep *t_rep = geteditrep();
  return t_rep != nullptr && t_rep->ispolygonactive(p_button);
}

bool KyImage::magnifiermousedoubleup(uint16_t p_button) {
  KyMutableImageRep *t_rep = geteditrep();
  return t_rep != nullptr && t_rep->mousedoubleup(p_button);
}

// The tool and modifier checks of a press on the image itself.
bool KyImage::mousedownmagnify(uint16_t p_button) {
  (void)p_button;
  const uint32_t t_tool = gettool();
  if (t_tool == kKyToolBrowse || t_tool == kKyToolHelp || t_tool == kToolImage || t_tool == kKyToolPointer)
    return false;
  // Tested before the tools that open the magnifier, so a press on the outline drags it even with
  // control down.
  if (beginmagnifierdrag(m_mouse_x, m_mouse_y)) return true;
  const bool t_opens = t_tool == kKyPaintBrush || t_tool == kKyPaintEraser || t_tool == kKyPaintPencil ||
                       t_tool == kKyPaintSpray;
  if (!t_opens || (Kymodifierstate & kKyModifierStateControl) == 0) return false;
  // A control press toggles. The mouse is in card coordinates, and openmagnifier wants the
  // image's, hence the subtraction.
  if (getstate(kKyImageStateMagnified))
    closemagnifier(true);
  else
    openmagnifier(static_cast<int16_t>(m_mouse_x - m_rect.x), static_cast<int16_t>(m_mouse_y - m_rect.y));
  return true;
}
