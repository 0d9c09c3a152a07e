// KyTextContainer: what paragraphs, runs and lines ask of the object that
// holds their text (the field, later): its font and inherited text
// attributes, its wrap width, its paragraph defaults and the transform text
// is measured under. A paragraph without a container (in a styled-text
// holder or an importer) takes the defaults below.
//
// Contract: the answers stay the same while a paragraph is laid out; the
// container outlives the paragraphs it holds. The returned font is
// borrowed (the container holds its reference).
#ifndef KY_TEXT_TEXT_CONTAINER_H
#define KY_TEXT_TEXT_CONTAINER_H

#include <cstdint>

#include "graphics/affine_transform.h"

struct KyFont;
struct KyName;
class KyObject;

class KyTextContainer {
 public:
  virtual ~KyTextContainer() = default;

  virtual KyFont *gettextfont() { return nullptr; }
  // The effective face (borrowed), size and style through the parents.
  virtual void gettextattrs(KyName *&r_face, uint16_t &r_size, uint16_t &r_style);
  virtual int32_t getwrapwidth() { return 0x7FFF; }
  virtual bool getdontwrap() { return false; }
  virtual bool getvgrid() { return false; }
  virtual bool gethgrid() { return false; }
  virtual bool getfixedlineheight() { return false; }
  virtual int32_t getfirstindent() { return 0; }
  virtual int32_t getleftmargin() { return 8; }
  // 0 left, 1 center, 2 right, 3 justify.
  virtual uint32_t gettextalign() { return 0; }
  // The container's own stops (borrowed); none gives one stop of eight
  // space widths.
  virtual const uint16_t *gettabstops(uint16_t &r_count) {
    r_count = 0;
    return nullptr;
  }
  virtual KyGfxAffineTransform getdevicetransform() { return KyGfxAffineTransformMakeIdentity(); }
  // The character number (from 0) of a byte offset in the container's text;
  // without a container bytes count as characters.
  virtual uint32_t indextochar(uint32_t p_index) { return p_index; }
  // The object that holds the text (the field), through which image runs
  // find their images; none without one.
  virtual KyObject *gettextobject() { return nullptr; }
  // The image an image source names: a number is an image id seen from the
  // text object, other text an image's name in its stack. Null when none is
  // found (the run then measures and draws as text).
  virtual KyObject *resolveimage(KyName *p_source);
};

#endif
