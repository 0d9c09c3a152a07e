/*
 * Passes mouse input and drawing from a palette control to the image named by Kymagnifiedimage;
 * the control holds no picture of its own. Four globals tie the two together, and open sets only
 * Kymagnifier, so the control can be open while there is no image, and each handler tests for
 * that. Closing runs through the base control first, then the image, then the registration. The
 * one piece of state kept per control is whether the tool's cursor has been set since the mouse
 * came in.
 */
#include "images/magnifier.h"

#include "core/memory.h"
#include "core/stream.h"
#include "core/typed_io.h"
#include "images/image.h"
#include "images/image_paint.h"
#include "objects/card.h"
#include "objects/stack.h"

KyMagnifier *Kymagnifier = nullptr;
KyImage *Kymagnifiedimage = nullptr;
KyRectangle Kymagnifiedarea = {0, 0, 0, 0};
uint16_t Kymagnification = 8;

bool KyToolNeedsPainting(uint32_t p_tool) {
  switch (p_tool) {
    case kKyPaintBrush:
    case kKyPaintBucket:
    case kKyPaintCurve:
    case kKyPaintEraser:
    case kKyPaintPencil:
    case kKyPaintPolygon:
    case kKyPaintSelect:
    case kKyPaintSpray: return true;
    default: return false;
  }
}

KyMagnifier::KyMagnifier() : m_cursor_set(0) {}

// A copy has not set any cursor yet, so the flag starts at 0 instead of following the source.
KyMagnifier::KyMagnifier(const KyMagnifier &p_source) : KyControl(p_source), m_cursor_set(0) {}

KyMagnifier::~KyMagnifier() {
  // Covers deletion without a close. The test keeps a copy that goes away from unregistering
  // another open magnifier.
  if (Kymagnifier == this) Kymagnifier = nullptr;
}

uint32_t KyMagnifier::gettype() { return kKyObjectTypeMagnifier; }

const char *KyMagnifier::gettypename() { return KyObject::gettypename(); }

KyMagnifier *KyMagnifierNew(KyObject *p_parent) {
  KyMagnifier *t_magnifier = KyNew<KyMagnifier>();
  if (t_magnifier != nullptr) t_magnifier->setparent(p_parent);
  return t_magnifier;
}

KyControl *KyMagnifier::clone(bool p_attach, uint32_t p_placement, bool p_invisible) {
  KyMagnifier *t_copy = KyNew<KyMagnifier>(*this);
  if (t_copy == nullptr) return nullptr;
  if (p_attach) t_copy->attach(p_placement, p_invisible);
  return t_copy;
}

int KyMagnifier::save(KyStream *p_stream, bool p_no_id, bool p_want_extended) {
  // The tag goes first because load expects its caller to have consumed it already.
  const int t_status = KyStreamWriteUInt8(kKyMagnifierRecordTag, p_stream);
  if (t_status != kKyStreamDone) return t_status;
  return KyControl::save(p_stream, p_no_id, p_want_extended);
}

int KyMagnifier::load(KyStream *p_stream, const char *p_version) { return KyControl::load(p_stream, p_version); }

uint32_t KyMagnifier::open() {
  const uint32_t t_count = KyControl::open();
  Kymagnifier = this;
  m_cursor_set = 0;
  return t_count;
}

uint32_t KyMagnifier::close() {
  const uint32_t t_count = KyControl::close();
  // The palette is closing already: only the image leaves magnify.
  if (Kymagnifiedimage != nullptr) Kymagnifiedimage->closemagnifier(false);
  // Cleared last, so Kymagnifier still names this control while the image leaves magnify.
  if (Kymagnifier == this) Kymagnifier = nullptr;
  return t_count;
}

bool KyMagnifier::mousemove(int16_t p_x, int16_t p_y) {
  if (Kymagnifiedimage == nullptr) return false;
  // Runs once per visit: the flag is set even when a stack is missing, and only mouseleave or open
  // resets it.
  if (m_cursor_set == 0) {
    KyStack *t_own = getstack();
    KyStack *t_image_stack = Kymagnifiedimage->getstack();
    if (t_own != nullptr && t_image_stack != nullptr) t_own->setcursor(t_image_stack->cursorfortool(), false);
    m_cursor_set = 1;
  }
  return Kymagnifiedimage->magnifiermousemove(p_x, p_y);
}

void KyMagnifier::mouseleave() { m_cursor_set = 0; }

bool KyMagnifier::mousedown(uint16_t p_button) {
  return Kymagnifiedimage != nullptr && Kymagnifiedimage->magnifiermousedown(p_button);
}

bool KyMagnifier::mouseup(uint16_t p_button, bool) {
  return Kymagnifiedimage != nullptr && Kymagnifiedimage->magnifiermouseup(p_button);
}

bool KyMagnifier::mousedoubledown(uint16_t p_button) {
  return Kymagnifiedimage != nullptr && Kymagnifiedimage->magnifiermousedoubledown(p_button);
}

bool KyMagnifier::mousedoubleup(uint16_t p_button) {
  return Kymagnifiedimage != nullptr && Kymagnifiedimage->magnifiermousedoubleup(p_button);
}

void KyMagnifier::draw(KyDrawContext *p_context, const KyRectangle &p_dirty, bool, bool) {
  if (Kymagnifiedimage != nullptr) Kymagnifiedimage->drawmagnified(p_context, p_dirty);
}
