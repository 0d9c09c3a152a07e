// KyMutableImageRep: the representation of an image being painted. It owns
// the bitmap the paint tools change in place and the state of the stroke
// under way, of the rectangular paint selection and of one level of undo;
// the image hands it its mouse events while a paint tool is chosen, and
// when painting ends the image stores the bitmap under paintCompression.
//
// Rules kept here:
// - every bitmap held (the painting, the floating selection, undo, the
//   shape backup) is premultiplied; pixels are made straight only where
//   they leave (lockbitmapframe, copyselection), so partly transparent
//   paint keeps its colours however often it is drawn over;
// - the painting's transparency flags are not kept up by the tools (a
//   rescan at every step would cost a pass over the picture): what leaves
//   is a copy whose flags are worked out then;
// - mouse positions arrive in card coordinates and become image pixels by
//   the image's rectangle, which setrect keeps current;
// - at most one image shows a paint selection (Kypaintselectionimage).
//
// Main thread only; lockframe alone may be called by a render worker, and
// hands out an image over pixels that change only on the main thread.
#ifndef KY_IMAGES_IMAGE_PAINT_H
#define KY_IMAGES_IMAGE_PAINT_H

#include <cstdint>

#include "core/screen_types.h"
#include "graphics/bitmap.h"
#include "images/image_rep.h"
#include "objects/paint_editing.h"

class KyImage;
class KyDrawContext;
struct KyGfxContext;
struct KyGfxImage;

// The paint tools (tool numbers).
enum : uint32_t {
  kKyPaintBrush = 2,
  kKyPaintBucket = 3,
  kKyPaintCurve = 5,
  kKyPaintEraser = 7,
  kKyPaintLine = 13,
  kKyPaintOval = 14,
  kKyPaintPencil = 15,
  kKyPaintPolygon = 17,
  kKyPaintRectangle = 18,
  kKyPaintRegular = 19,
  kKyPaintRounded = 20,
  kKyPaintSelect = 24,
  kKyPaintSpray = 25,
};

// The undo record kind of a paint stroke.
enum : uint32_t { kKyUndoPaint = 8 };

class KyMutableImageRep : public KyImageRep {
 public:
  // False when the copy of the straight-alpha bitmap cannot be made.
  static bool create(KyImage *p_image, const KyBitmap *p_bitmap, KyMutableImageRep *&r_rep);
  // Takes the premultiplied bitmap; create is the way in.
  KyMutableImageRep(KyImage *p_image, KyBitmap *p_bitmap);
  ~KyMutableImageRep() override;

  KyImageRepType gettype() const override { return kKyImageRepTypeMutable; }
  KyImageCompression getcompression() override { return kKyImageCompressionNone; }
  uint32_t getframecount() override { return 1; }
  // Frame 0 as straight pixels (a copy).
  bool lockbitmapframe(uint32_t p_index, float p_density, KyBitmapFrame *&r_frame) override;
  void unlockbitmapframe(uint32_t p_index, KyBitmapFrame *p_frame) override;
  // Frame 0 over the painting's own pixels.
  bool lockframe(uint32_t p_index, float p_density, KyImageFrame &r_frame) override;
  void unlockframe(uint32_t p_index, KyImageFrame &x_frame) override;
  bool getgeometry(uint32_t &r_width, uint32_t &r_height) override;

  // The tool state machine; true when the event was used.
  bool mousedown(uint16_t p_button);
  bool mousemove(int16_t p_x, int16_t p_y);
  bool mouseup();
  bool mousedoubleup(uint16_t p_button);
  bool ispolygonactive(uint16_t p_button) const;
  bool isstroking() const { return m_stroking; }
  void endstroke();

  bool hasselection() const { return m_selection_shown; }
  bool isfloating() const { return m_floating != nullptr; }
  // In image pixels.
  const KyRectangle &getselection() const { return m_selection; }
  // The floating pixels and the selection's outline over the image.
  void draw(KyDrawContext *p_context);
  void selectall();
  // A copy of the straight bitmap floats centred in the selection (or the
  // image).
  void pasteimage(const KyBitmap *p_bitmap);
  void endselection();
  void deleteselection();
  void flipselection(bool p_horizontal);
  // Counter-clockwise by the degrees: quarter turns exactly, other angles
  // resampled.
  void rotateselection(uint32_t p_degrees);
  // A new straight bitmap: the floating pixels, the selected area or the
  // whole painting.
  bool copyselection(KyBitmap *&r_bitmap);

  void undo();
  void freeundo();
  void setrect(const KyRectangle &p_rect) { m_rect = p_rect; }
  bool ischanged() const { return m_changed; }
  // The premultiplied painting (tests and the image's encoder).
  const KyBitmap *getbitmap() const { return m_bitmap; }

 private:
  // Strokes.
  void beginstroke();
  void continuestroke();
  void recordundo();
  void stamp(int32_t p_from_x, int32_t p_from_y, int32_t p_to_x, int32_t p_to_y);
  void fill();
  void pencil();
  void startshape();
  // Puts back what the last outline covered and draws the shape anew.
  void drawshape();
  void restorebackup(const KyRectangle &p_area);
  void addpoint();
  void drawcurve();
  void polygonclick(uint16_t p_button);
  // A context over the painting's pixels with the fill and stroke paints
  // and the stroke style set (the stroke takes the fill paint with alt);
  // null when it cannot be made.
  KyGfxContext *opencontext(bool p_alt_stroke);
  void closecontext(KyGfxContext *p_context);

  // The selection.
  void selectdown();
  void selectmove();
  void lift(bool p_keep);
  void showselection(const KyRectangle &p_rect);
  void dropfloating();
  void remembertool();

  // Geometry.
  KyPoint toimage(int16_t p_x, int16_t p_y) const;
  void snapped(KyPoint &x_point) const;
  void shaperect(KyPoint &r_from, KyPoint &r_to, bool p_square_sides) const;
  KyRectangle imagearea() const;
  void invalidate(const KyRectangle &p_area);

  KyImage *m_image;      // borrowed: the image owns this
  KyBitmap *m_bitmap;    // owned, premultiplied
  KyBitmap *m_floating;  // owned or null
  KyBitmap *m_undo;      // owned or null
  KyBitmap *m_backup;    // owned or null
  uint8_t *m_mask;       // owned or null, width x height
  KyBitmap *m_locked;    // the straight copy lockbitmapframe handed out
  KyRectangle m_rect;    // the image's, in card coordinates
  KyRectangle m_selection;
  KyRectangle m_last_area;  // the previous shape outline, image pixels
  uint32_t m_tool;
  bool m_stroking;
  bool m_dragging;
  bool m_selection_shown;
  bool m_changed;
  int16_t m_x, m_y;              // the mouse, card coordinates
  int16_t m_start_x, m_start_y;  // the stroke's start (or last point)
  uint16_t m_polygon_button;
  KyPoint *m_points;             // owned: the curve or polygon
  uint32_t m_point_count;
  KyGfxImage *m_stamp;           // retained during a stamp stroke
  int16_t m_stamp_hot_x, m_stamp_hot_y;
};

// The object layer's way to the image being painted.
class KyImagePaintEditing : public KyPaintEditing {
 public:
  void toolchanging(uint32_t p_old_tool, uint32_t p_new_tool) override;
  bool pasteclipboard() override;
};

// Painting's globals.
extern KyImage *Kypainttarget;
extern KyImage *Kypaintselectionimage;
extern bool Kypainterasing;
extern uint32_t Kypaintsavedtool;
// The selection outline's dash offset (0-7), stepped by the image's timer.
extern uint16_t Kyoutlinephase;

#endif
