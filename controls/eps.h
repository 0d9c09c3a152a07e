// KyEPS: a control holding an Encapsulated PostScript document. It keeps
// the text and a prolog, reads the bounding box and pages from the
// document's comments, and sizes itself from the box and two scales
// (points to screen pixels). It does not render the PostScript: it shows
// its background, border and, while moved or resized, a dashed cross.
//
// Rules kept here:
// - a DOS EPS header is followed only when its PostScript section lies
//   within the data; otherwise the data is taken as it is;
// - a scale is never computed from an extent of 0 (the old scale stays);
// - the retained image is another control class, reached through the
//   control maker, so this layer does not depend on images; retainImage is
//   written as set only while an image exists, so the record reads back.
#ifndef KY_CONTROLS_EPS_H
#define KY_CONTROLS_EPS_H

#include <cstdint>
#include <memory>

#include "core/memory.h"
#include "objects/control.h"

enum : uint32_t {
  kKyEPSFlagRetainImage = 0x4000,
  kKyEPSFlagRetainPostScript = 0x8000,
  kKyEPSFlagScaleIndependently = 0x10000,
};

enum : uint16_t {
  kKyErrorEPSNotBoolean = 352,
  kKyErrorEPSNotNumber = 354,
  kKyErrorEPSNotRectangle = 356,
};

// Points per screen pixel, horizontally and vertically, from the screen's
// size in millimetres and pixels; each EPS constructor sets them again.
extern double Kyepspointsperpixelh;
extern double Kyepspointsperpixelv;

class KyEPS : public KyControl {
 public:
  KyEPS();
  KyEPS(const KyEPS &p_source);
  KyEPS &operator=(const KyEPS &) = delete;
  ~KyEPS() override;

  uint32_t gettype() override;
  const char *gettypename() override;
  int save(KyStream *p_stream, bool p_no_id, bool p_want_extended) override;
  // The tag has been read by the caller.
  int load(KyStream *p_stream, const char *p_version) override;
  bool mousedown(uint16_t p_button) override;
  bool mouseup(uint16_t p_button, bool p_released) override;
  void setrect(const KyRectangle &p_rect) override;
  KyExecStatus getprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value, bool p_effective) override;
  KyExecStatus setprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value, bool p_effective) override;
  void draw(KyDrawContext *p_context, const KyRectangle &p_dirty, bool p_isolated, bool p_sprite) override;
  KyControl *clone(bool p_attach, uint32_t p_placement, bool p_invisible) override;

  // The whole stream becomes the PostScript; the object is named after the
  // last part of the path and sized from the bounding box. False when the
  // stream cannot be read.
  bool import(const char *p_name, KyStream *p_stream);
  // Bounding box and pages from the text's comments.
  void parsepostscript();
  // The scales that fit the box into the rectangle.
  void computescales();

  uint32_t getlength() const { return m_length; }
  const char *getpostscript() const { return m_postscript.get(); }
  double getxscale() const { return m_x_scale; }
  double getyscale() const { return m_y_scale; }
  int16_t getxoffset() const { return m_x_offset; }
  int16_t getyoffset() const { return m_y_offset; }
  uint16_t getxextent() const { return m_x_extent; }
  uint16_t getyextent() const { return m_y_extent; }
  uint16_t getpagecount() const { return m_page_count; }
  const uint32_t *getpageoffsets() const { return m_page_offsets.get(); }

 private:
  // The rectangle inside the border when one is shown.
  KyRectangle innerrect() const;
  // The size the box takes at the current scales, border included.
  void sizetobox();
  // The flag property's new value; r_changed tells whether it moved.
  bool setflagprop(KyEvalContext &p_value, uint32_t p_flag, bool &r_changed);

  uint32_t m_length;
  KyOwnedBlock<char> m_postscript;
  KyOwnedBlock<char> m_prolog;
  double m_x_scale;
  double m_y_scale;
  int16_t m_angle;
  int16_t m_x_offset;
  int16_t m_y_offset;
  uint16_t m_x_extent;
  uint16_t m_y_extent;
  uint16_t m_current_page;
  uint16_t m_page_count;
  KyOwnedBlock<uint32_t> m_page_offsets;
  // An image control (record tag 14) whose parent is this object, or null.
  std::unique_ptr<KyControl> m_image;
};

KyEPS *KyEPSNew(KyObject *p_parent);

#endif
