// KyMagnifier: the control on the "Magnify" palette's card that shows the
// magnified image's area enlarged and paints into the image with the mouse.
// It lives beside the image because everything it does is the image's
// (images/image_magnify.cpp).
//
// Rules kept here:
// - the open magnifier registers itself as Kymagnifier and unregisters on
//   close, which also ends magnifying without closing the palette;
// - without a magnified image the mouse is not taken and nothing is drawn;
// - the record is the common object record only.
#ifndef KY_IMAGES_MAGNIFIER_H
#define KY_IMAGES_MAGNIFIER_H

#include <cstdint>

#include "core/geometry.h"
#include "objects/control.h"

class KyImage;

class KyMagnifier : public KyControl {
 public:
  KyMagnifier();
  KyMagnifier(const KyMagnifier &p_source);
  KyMagnifier &operator=(const KyMagnifier &) = delete;
  ~KyMagnifier() override;

  uint32_t gettype() override;
  const char *gettypename() override;
  int save(KyStream *p_stream, bool p_no_id, bool p_want_extended) override;
  // The tag has been read by the caller.
  int load(KyStream *p_stream, const char *p_version) override;
  uint32_t open() override;
  uint32_t close() override;
  bool focusnext() override { return false; }
  bool focusprev() override { return false; }
  bool mousemove(int16_t p_x, int16_t p_y) override;
  void mouseleave() override;
  bool mousedown(uint16_t p_button) override;
  bool mouseup(uint16_t p_button, bool p_released) override;
  bool mousedoubledown(uint16_t p_button) override;
  bool mousedoubleup(uint16_t p_button) override;
  void draw(KyDrawContext *p_context, const KyRectangle &p_dirty, bool p_isolated, bool p_sprite) override;
  KyControl *clone(bool p_attach, uint32_t p_placement, bool p_invisible) override;

 private:
  // Whether the window took the tool's cursor since the mouse came in.
  uint16_t m_cursor_set;
};

KyMagnifier *KyMagnifierNew(KyObject *p_parent);

// The open magnifier, the image it shows and that image's area (in the
// image's own coordinates), and the enlargement.
extern KyMagnifier *Kymagnifier;
extern KyImage *Kymagnifiedimage;
extern KyRectangle Kymagnifiedarea;
extern uint16_t Kymagnification;

// Whether the tool paints into an image shown in the magnifier.
bool KyToolNeedsPainting(uint32_t p_tool);

#endif
