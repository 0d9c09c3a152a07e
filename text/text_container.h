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

#include "core/screen_types.h"
#include "graphics/affine_transform.h"

struct KyFont;
struct KyName;
struct KyDrawContext;
class KyObject;
class KyParagraph;

// The field's colour slots text is drawn with.
enum : uint16_t {
  kKyTextSlotText = 0,
  kKyTextSlotBackground = 1,
  kKyTextSlotHilite = 2,
  kKyTextSlotBorder = 3,
};

// Colours of link runs and whether links are underlined.
struct KyTextLinkColors {
  KyColor link;
  KyColor hilite;
  KyColor visited;
  bool underline;
};

// A colour record of 0xRRGGBB (the top byte ignored).
KyColor KyTextColorFromPixel(uint32_t p_pixel);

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

  // What drawing and hit testing ask of the field.
  // The first paragraph of the text (its ring runs on from it); null when
  // the paragraph stands alone.
  virtual KyParagraph *getparagraphs() { return nullptr; }
  // Makes a colour slot (kKyTextSlot...) the context's fill; without a
  // text object black text, white background, the hilite colour and a
  // black border.
  virtual void setslotcolor(KyDrawContext *p_context, uint16_t p_slot);
  // The slot's colour as 0xFFRRGGBB.
  virtual uint32_t getslotpixel(uint16_t p_slot);
  virtual bool getlistbehavior() { return false; }
  virtual bool getautoarm() { return false; }
  virtual int32_t getborderwidth() { return 0; }
  virtual int32_t getrightmargin() { return 8; }
  // The field's rectangle in drawing coordinates (grid lines span it and
  // stop at its right); none: as wide as the wrap width from 0.
  virtual KyRectangle getfieldrect();
  // The width of the caret rectangle.
  virtual uint16_t getcaretwidth() { return 1; }
  virtual void getlinkcolors(KyTextLinkColors &r_colors);
  // The field's three-dimensional frame around a hilited band (nothing
  // without a field).
  virtual void drawhilite3d(KyDrawContext *p_context, const KyRectangle &p_band) {
    (void)p_context;
    (void)p_band;
  }
  // An image run's image drawn as an icon centred on the point; the image
  // control's icon drawing does it, nothing is drawn until it is there.
  virtual void drawimageicon(KyDrawContext *p_context, KyObject *p_image, const KyPoint &p_centre) {
    (void)p_context;
    (void)p_image;
    (void)p_centre;
  }
  // A three-dimensional frame of a threedbox run.
  virtual void draw3dbox(KyDrawContext *p_context, const KyRectangle &p_rect);
};

#endif
