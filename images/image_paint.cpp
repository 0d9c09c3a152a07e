// The painting representation: its frames, the strokes of the paint tools,
// the paint selection and undo.
#include "images/image_paint.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/eval_context.h"
#include "core/geometry.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/pending.h"
#include "core/screen.h"
#include "graphics/draw_context.h"
#include "graphics/gfx_context.h"
#include "graphics/gfx_image.h"
#include "graphics/gfx_path.h"
#include "graphics/image_descriptor.h"
#include "images/brushes.h"
#include "images/image.h"
#include "images/image_edit.h"
#include "images/paint_pixels.h"
#include "images/pixel_algorithms.h"
#include "objects/control.h"
#include "objects/dispatcher.h"
#include "objects/stack.h"
#include "objects/tools.h"
#include "objects/undo_list.h"
#include "script/global_properties.h"
#include "script/global_settings.h"

// Paints straight into a premultiplied bitmap that KyMutableImageRep owns. A press runs
// beginstroke, moves run continuestroke and the release runs endstroke, all switching on the tool
// noted at the press; a polygon instead lives across several clicks. Brushes collect coverage in a
// mask and then apply it, while shapes are redrawn from a backup at each move. Selected pixels can
// float above the bitmap until dropfloating merges them, and undo swaps in a copy taken
// beforehand. The globals here hold state shared between images, such as erasing and the tool to
// go back to.
KyImage *Kypainttarget = nullptr;
// Set by showselection and cleared by endselection. beginstroke uses it to end a selection in
// another image before a new one is drawn.
KyImage *Kypaintselectionimage = nullptr;
// True while a stroke started with button 3 runs. It is read by the brushes, the bucket, the
// pencil and opencontext, so it must be reset when the stroke ends.
bool Kypainterasing = false;
// The tool to go back to after selectall or pasteimage switched to the select tool; 0 means none.
// endselection zeroes it.
uint32_t Kypaintsavedtool = 0;
// Counts 0 to 7 and is used both for the selection's dashes and for the magnifier's stripes.
uint16_t Kyoutlinephase = 0;

namespace {

// The tools that stretch one figure from the press to the mouse. The polygon is left out because
// it has its own cases in the stroke methods.
bool IsShapeTool(uint32_t p_tool) {
  return p_tool == kKyPaintLine || p_tool == kKyPaintOval || p_tool == kKyPaintRectangle ||
         p_tool == kKyPaintRegular || p_tool == kKyPaintRounded;
}

bool ModifierDown(uint32_t p_bit) { return (Kymodifierstate & p_bit) != 0; }

// Holds a value at the end of the 16-bit range instead of letting it wrap: 40000 becomes 32767.
int16_t Clamp16(int32_t p_value) {
  return static_cast<int16_t>(std::min<int32_t>(std::max<int32_t>(p_value, INT16_MIN), INT16_MAX));
}

// Both corners belong to the box, hence the + 1: from 3 to 7 it starts at 3 and is 5 wide, and a
// single point gives a box of 1 by 1.
KyRectangle Box(int32_t p_x0, int32_t p_y0, int32_t p_x1, int32_t p_y1) {
  const int32_t x = std::min(p_x0, p_x1), y = std::min(p_y0, p_y1);
  return KyRectangle{Clamp16(x), Clamp16(y), static_cast<uint16_t>(std::abs(p_x1 - p_x0) + 1),
                     static_cast<uint16_t>(std::abs(p_y1 - p_y0) + 1)};
}

// An empty rectangle stays empty; grown, it would turn into a real area around a point nobody
// touched.
KyRectangle Grow(const KyRectangle &p_rect, int32_t p_by) {
  if (p_rect.width == 0) return p_rect;
  return KyRectangle{Clamp16(p_rect.x - p_by), Clamp16(p_rect.y - p_by),
                     static_cast<uint16_t>(std::min<int32_t>(p_rect.width + 2 * p_by, 0xFFFF)),
                     static_cast<uint16_t>(std::min<int32_t>(p_rect.height + 2 * p_by, 0xFFFF))};
}

// Lets callers start from {0, 0, 0, 0} and add to it. An empty side is skipped, so the starting
// value does not drag the result to the origin.
KyRectangle Join(const KyRectangle &p_a, const KyRectangle &p_b) {
  if (p_a.width == 0 || p_a.height == 0) return p_b;
  if (p_b.width == 0 || p_b.height == 0) return p_a;
  return KyRectangleUnion(p_a, p_b);
}

// A colour setting as a premultiplied opaque word.
uint32_t ColorWord(const KyColor &p_color) {
  // Settings have 16 bits a channel and the upper 8 are kept. Full opacity makes the premultiplied
  // and the plain colour the same.
  return 0xFF000000u | static_cast<uint32_t>(p_color.red >> 8) << 16 | static_cast<uint32_t>(p_color.green >> 8) << 8 |
         static_cast<uint32_t>(p_color.blue >> 8);
}

// The angle from one point to another rounded to a multiple of 360 / slices
// degrees, the length kept.
void RoundAngle(int32_t p_cx, int32_t p_cy, int32_t &x_x, int32_t &x_y) {
  const uint32_t t_slices = Kyslices != 0 ? Kyslices : 16;
  const double t_dx = x_x - p_cx, t_dy = x_y - p_cy;
  const double t_length = std::sqrt(t_dx * t_dx + t_dy * t_dy);
  const double t_step = 2.0 * M_PI / t_slices;
  // With 16 slices a step is 22.5 degrees. An offset of (10, 1) lies at about 5.7 degrees, rounds
  // to 0 and, with its length of about 10.05 kept, becomes (10, 0).
  const double t_angle = std::round(std::atan2(t_dy, t_dx) / t_step) * t_step;
  x_x = p_cx + static_cast<int32_t>(std::lround(t_length * std::cos(t_angle)));
  x_y = p_cy + static_cast<int32_t>(std::lround(t_length * std::sin(t_angle)));
}

// The paint a setting names: a pattern image's tile when one is set and
// found, else the colour.
struct Paint {
  uint32_t color = 0;
  KyGfxImage *pattern = nullptr;  // retained

  Paint() = default;
  // The destructor releases the pattern, so a copy would release the same reference twice.
  Paint(const Paint &) = delete;
  Paint &operator=(const Paint &) = delete;
  ~Paint() { KyGfxImageRelease(pattern); }
};

// Picks the brush settings or the pen settings. The colour is filled in first, so it remains as
// the fallback when no pattern image is set or found.
void ResolvePaint(bool p_brush, Paint &r_paint) {
  r_paint.color = ColorWord(p_brush ? Kybrushcolor : Kypencolor);
  const uint32_t t_id = p_brush ? Kybrushpattern : Kypenpattern;
  if (t_id == 0 || Kydispatcher == nullptr) return;
  KyControl *t_found = static_cast<KyControl *>(Kydispatcher->findobjectbyid(kKyObjectTypeImage, t_id));
  KyImage *t_image = KyImageFromControl(t_found);
  // The reference passes to r_paint, whose destructor releases it.
  if (t_image != nullptr) r_paint.pattern = t_image->copyframeimage();
}

// The rectangle, rounded rectangle or oval (whole or a pie sector of the
// arc settings) in a box.
void AddBoxShape(uint32_t p_tool, KyGfxPath *x_path, float x, float y, float w, float h) {
  if (p_tool == kKyPaintRectangle) {
    KyGfxPathAddRectangle(x_path, x, y, w, h);
  } else if (p_tool == kKyPaintRounded) {
    KyGfxPathAddRoundedRectangle(x_path, x, y, w, h, Kyroundradius, Kyroundradius);
  } else if (Kyarcangle != 0 && Kyarcangle % 360 == 0) {
    // A non-zero multiple of 360 is a whole oval. An arc of 0 does not count as one and goes on to
    // the sector below.
    KyGfxPathAddArc(x_path, x + w / 2, y + h / 2, w, h, 0.0f, 0.0f, 360.0f);
    KyGfxPathCloseSubpath(x_path);
  } else {
    // The settings are mirrored for the path: start 90 and arc 45 give an end of 270 and a sector
    // from 225 to 270.
    const float t_end = 360.0f - static_cast<float>(Kystartangle % 360);
    KyGfxPathAddSector(x_path, x + w / 2, y + h / 2, w, h, 0.0f, t_end - static_cast<float>(Kyarcangle % 360), t_end);
  }
}

KyPoint ToPoint(int32_t p_x, int32_t p_y) { return KyPoint{Clamp16(p_x), Clamp16(p_y)}; }

// Rows of pixels from one bitmap to another; both rectangles lie inside.
void CopyPixels(const KyBitmap *p_source, int32_t p_sx, int32_t p_sy, KyBitmap *x_target, int32_t p_tx, int32_t p_ty,
                uint32_t p_width, uint32_t p_height) {
  // Nothing is clipped here. Rows are copied one by one because the two bitmaps can have different
  // strides.
  for (uint32_t y = 0; y < p_height; y++)
    memcpy(KyBitmapRow(x_target, static_cast<uint32_t>(p_ty) + y) + p_tx,
           KyBitmapRow(p_source, static_cast<uint32_t>(p_sy) + y) + p_sx, p_width * sizeof(uint32_t));
}

// Null when memory runs out.
template <typename T>
T *ZeroedArray(size_t p_count) {
  void *t_block = nullptr;
  return KyMemoryNew(p_count * sizeof(T), t_block) ? static_cast<T *>(t_block) : nullptr;
}

}  // namespace

// Lifetime -----------------------------------------------------------------

KyMutableImageRep::KyMutableImageRep(KyImage *p_image, KyBitmap *p_bitmap)
    : m_image(p_image),
      m_bitmap(p_bitmap),
      m_floating(nullptr),
      m_undo(nullptr),
      m_backup(nullptr),
      m_mask(nullptr),
      m_locked(nullptr),
      m_rect(p_image->getrect()),
      m_selection{0, 0, 0, 0},
      m_last_area{0, 0, 0, 0},
      m_tool(0),
      m_stroking(false),
      m_dragging(false),
      m_selection_shown(false),
      m_changed(false),
      m_x(p_image->getmousex()),
      m_y(p_image->getmousey()),
      m_start_x(0),
      m_start_y(0),
      m_polygon_button(1),
      m_points(nullptr),
      m_point_count(0),
      m_stamp(nullptr),
      m_stamp_hot_x(0),
      m_stamp_hot_y(0) {}

// Works on a premultiplied copy, so the caller's bitmap stays as it was. The copy belongs to the
// new representation, or is destroyed here when that cannot be made; r_rep is set on success
// alone.
bool KyMutableImageRep::create(KyImage *p_image, const KyBitmap *p_bitmap, KyMutableImageRep *&r_rep) {
  KyBitmap *t_copy = nullptr;
  if (!KyBitmapCopy(p_bitmap, t_copy)) return false;
  KyBitmapPremultiply(t_copy);
  KyMutableImageRep *t_rep = KyNew<KyMutableImageRep>(p_image, t_copy);
  if (t_rep == nullptr) {
    KyBitmapDestroy(t_copy);
    return false;
  }
  r_rep = t_rep;
  return true;
}

// Frees the bitmaps, mask, points and stamp it owns. m_image is merely pointed to and is left
// alone.
KyMutableImageRep::~KyMutableImageRep() {
  KyBitmapDestroy(m_bitmap);
  KyBitmapDestroy(m_floating);
  KyBitmapDestroy(m_undo);
  KyBitmapDestroy(m_backup);
  KyBitmapDestroy(m_locked);
  KyMemoryFree(m_mask);
  KyMemoryFree(m_points);
  KyGfxImageRelease(m_stamp);
}

// Frames -------------------------------------------------------------------

bool KyMutableImageRep::lockbitmapframe(uint32_t p_index, float, KyBitmapFrame *&r_frame) {
  // There is a single frame, and it can be locked once at a time: a non-null m_locked marks it as
  // taken.
  if (p_index != 0 || m_locked != nullptr) return false;
  KyBitmapFrame *t_frame = KyNew<KyBitmapFrame>();
  if (t_frame == nullptr || !copyselection(m_locked)) {
    delete t_frame;
    return false;
  }
  // The whole painting, whatever is selected.
  if (m_locked->width != m_bitmap->width || m_locked->height != m_bitmap->height) {
    KyBitmapDestroy(m_locked);
    m_locked = nullptr;
    if (!KyBitmapCopy(m_bitmap, m_locked)) {
      delete t_frame;
      return false;
    }
    KyBitmapCheckTransparency(m_locked);
    KyBitmapUnpremultiply(m_locked);
  }
  *t_frame = KyBitmapFrame{m_locked, 0, 1.0f, 1.0f};
  r_frame = t_frame;
  // Keeps the representation alive while the frame is out; unlockbitmapframe gives the reference
  // back.
  retain();
  return true;
}

void KyMutableImageRep::unlockbitmapframe(uint32_t, KyBitmapFrame *p_frame) {
  if (p_frame == nullptr) return;
  KY_ASSERT(p_frame->bitmap == m_locked);
  KyBitmapDestroy(m_locked);
  m_locked = nullptr;
  delete p_frame;
  // Last, because this may drop the final reference, after which no member may be touched.
  release();
}

// Hands out the painting's own pixels without a copy. A floating selection is not among them; draw
// adds it on top.
bool KyMutableImageRep::lockframe(uint32_t p_index, float, KyImageFrame &r_frame) {
  if (p_index != 0) return false;
  const KyGfxRaster t_raster = {kKyGfxRasterFormatPremultiplied, m_bitmap->width, m_bitmap->height, m_bitmap->stride,
                                m_bitmap->pixels};
  KyGfxImage *t_image = nullptr;
  if (!KyGfxImageCreateWithRasterNoCopy(t_raster, t_image)) return false;
  r_frame = KyImageFrame{t_image, 0, 1.0f, 1.0f};
  retain();
  return true;
}

void KyMutableImageRep::unlockframe(uint32_t, KyImageFrame &x_frame) {
  KyGfxImageRelease(x_frame.image);
  x_frame.image = nullptr;
  release();
}

bool KyMutableImageRep::getgeometry(uint32_t &r_width, uint32_t &r_height) {
  r_width = m_bitmap->width;
  r_height = m_bitmap->height;
  return true;
}

// Geometry -------------------------------------------------------------------

KyPoint KyMutableImageRep::toimage(int16_t p_x, int16_t p_y) const {
  return ToPoint(int32_t{p_x} - m_rect.x, int32_t{p_y} - m_rect.y);
}

// The grid belongs to the card, so the point goes there and back: with the image at x 13 and a
// grid of 8, image x 4 is card x 17, snaps to 16 and returns as 3.
void KyMutableImageRep::snapped(KyPoint &x_point) const {
  int16_t x = Clamp16(int32_t{x_point.x} + m_rect.x), y = Clamp16(int32_t{x_point.y} + m_rect.y);
  KyGridSnap(x);
  KyGridSnap(y);
  x_point = toimage(x, y);
}

KyRectangle KyMutableImageRep::imagearea() const {
  return KyRectangle{0, 0, static_cast<uint16_t>(m_bitmap->width), static_cast<uint16_t>(m_bitmap->height)};
}

// Cuts the area to the painting, so callers may pass grown boxes that hang over its edge.
void KyMutableImageRep::invalidate(const KyRectangle &p_area) {
  const KyRectangle t_area = KyRectangleIntersect(p_area, imagearea());
  if (t_area.width != 0 && t_area.height != 0) m_image->invalidatepaint(t_area);
}

// The corners of a rectangle shape from the start to the mouse: snapped,
// squared with shift and mirrored through the start with centered.
void KyMutableImageRep::shaperect(KyPoint &r_from, KyPoint &r_to, bool p_square_sides) const {
  r_from = toimage(m_start_x, m_start_y);
  r_to = toimage(m_x, m_y);
  // Just the mouse end is snapped here; for shapes startshape has already snapped the start.
  snapped(r_to);
  int32_t dx = r_to.x - r_from.x, dy = r_to.y - r_from.y;
  if (p_square_sides && ModifierDown(kKyModifierStateShift)) {
    // The shorter side wins and the directions stay: an offset of (10, -4) becomes (4, -4).
    const int32_t t_side = std::min(std::abs(dx), std::abs(dy));
    dx = dx < 0 ? -t_side : t_side;
    dy = dy < 0 ? -t_side : t_side;
    r_to = ToPoint(r_from.x + dx, r_from.y + dy);
  }
  // Uses the offset after squaring: a start at 20 with an offset of 5 runs from 15 to 25, so the
  // press stays in the middle.
  if (Kycentered) r_from = ToPoint(r_from.x - dx, r_from.y - dy);
}

// Mouse ----------------------------------------------------------------------

bool KyMutableImageRep::mousedown(uint16_t p_button) {
  // Button 3 erases, but only a press that starts a stroke may switch this on; a later click
  // within a polygon must not change its mode halfway. Buttons other than 1 and 3 are refused.
  if (p_button == 3) {
    if (!m_stroking) Kypainterasing = true;
  } else if (p_button != 1) {
    return false;
  }
  if (!m_stroking) {
    // Remembered so that polygonclick can tell a click with the other button, which ends the
    // polygon.
    m_polygon_button = p_button;
    // A polygon goes on between clicks with no button held, so the pointer is grabbed here and let
    // go in endstroke.
    if (m_image->getpainttool() == kKyPaintPolygon && Kyscreen != nullptr && m_image->getstack() != nullptr)
      Kyscreen->grabpointer(m_image->getstack()->getwindow());
    beginstroke();
    return true;
  }
  if (m_tool == kKyPaintPolygon) polygonclick(p_button);
  return true;
}

bool KyMutableImageRep::mousemove(int16_t p_x, int16_t p_y) {
  m_x = p_x;
  m_y = p_y;
  if (m_stroking || m_dragging) {
    continuestroke();
    return true;
  }
  // Choosing another tool does not end a selection at once; the next mouse move notices the change
  // and drops it.
  if (m_selection_shown) {
    if (m_image->getpainttool() == kKyPaintSelect) return true;
    endselection();
  }
  return false;
}

bool KyMutableImageRep::mouseup() {
  const uint32_t t_tool = m_image->getpainttool();
  if (t_tool == kKyToolBrowse || t_tool == kKyToolHelp || t_tool == kKyToolImage || t_tool == kKyToolPointer)
    return false;
  // Releasing the button leaves a polygon open. It ends through polygonclick or mousedoubleup.
  if (m_stroking && m_tool == kKyPaintPolygon) return true;
  if (m_stroking || m_dragging) endstroke();
  Kypainterasing = false;
  return true;
}

bool KyMutableImageRep::mousedoubleup(uint16_t p_button) {
  if (!ispolygonactive(p_button)) return false;
  endstroke();
  Kypainterasing = false;
  return true;
}

bool KyMutableImageRep::ispolygonactive(uint16_t p_button) const {
  // Button 3 counts only for a polygon that is being erased.
  return m_stroking && m_tool == kKyPaintPolygon && (p_button == 1 || (p_button == 3 && Kypainterasing));
}

// Strokes ----------------------------------------------------------------------

void KyMutableImageRep::recordundo() {
  // The list gets one record saying that this image was painted; the pixels themselves stay in
  // m_undo. Clearing the list first leaves this as the one thing to undo.
  if (Kyundos != nullptr) {
    Kyundos->clear();
    KyUndoRecord t_record{};
    t_record.kind = kKyUndoPaint;
    Kyundos->add(m_image, t_record);
  }
  KyBitmapDestroy(m_undo);
  m_undo = nullptr;
  KyBitmapCopy(m_bitmap, m_undo);
}

void KyMutableImageRep::beginstroke() {
  Kypainttarget = m_image;
  // Fixed for the whole stroke, so moves and the end are handled by the tool that began it even if
  // the current tool changes meanwhile.
  m_tool = m_image->getpainttool();
  m_start_x = m_x;
  m_start_y = m_y;
  if (m_tool == kKyPaintSelect && Kypaintselectionimage != nullptr && Kypaintselectionimage != m_image)
    Kypaintselectionimage->endselection();
  m_changed = true;
  // Must come before any tool below touches a pixel. During a scripted drag no new undo copy is
  // made.
  if (!Kyscriptdragging) recordundo();
  const KyPoint t_at = toimage(m_x, m_y);
  switch (m_tool) {
    case kKyPaintBrush:
    case kKyPaintEraser:
    case kKyPaintSpray: {
      KyMemoryFree(m_mask);
      // One byte of coverage per pixel, all zero. stamp relies on that and clears what it used
      // after each segment.
      m_mask = ZeroedArray<uint8_t>(static_cast<size_t>(m_bitmap->width) * m_bitmap->height);
      KyGfxImageRelease(m_stamp);
      m_stamp = KyGfxImageRetain(KyImagePaintToolImage(m_tool));
      KyImagePaintToolHotSpot(m_tool, m_stamp_hot_x, m_stamp_hot_y);
      m_stroking = true;
      // Both ends are the same point, so a click without a move still leaves one mark.
      stamp(t_at.x, t_at.y, t_at.x, t_at.y);
      break;
    }
    case kKyPaintBucket:
      // The bucket does its work at the press and leaves m_stroking false, so moves and the
      // release have nothing to continue.
      if (KyRectangleContainsPoint(imagearea(), t_at.x, t_at.y)) fill();
      break;
    case kKyPaintPolygon:
    case kKyPaintCurve:
      KyMemoryFree(m_points);
      m_point_count = 0;
      // The size must agree with the limit in addpoint. If the allocation fails, m_points is null
      // and addpoint stores nothing.
      m_points = ZeroedArray<KyPoint>(Kyscreen != nullptr ? Kyscreen->getmaxpoints() : 3500u);
      if (m_tool == kKyPaintPolygon) {
        // Draws the first, still pointlike, segment; the press then becomes the first vertex. The
        // curve needs no backup because it only adds segments.
        startshape();
        drawshape();
      } else {
        m_stroking = true;
      }
      addpoint();
      break;
    case kKyPaintPencil:
      m_stroking = true;
      pencil();
      break;
    // selectdown decides itself between dragging the present selection, going back to a saved tool
    // and drawing a new selection.
    case kKyPaintSelect: selectdown(); break;
    default:
      if (IsShapeTool(m_tool)) {
        startshape();
        drawshape();
      }
      break;
  }
}

void KyMutableImageRep::continuestroke() {
  switch (m_tool) {
    case kKyPaintBrush:
    case kKyPaintEraser: {
      const KyPoint t_from = toimage(m_start_x, m_start_y);
      const KyPoint t_to = toimage(m_x, m_y);
      // Stamps along the line from the previous position, so a fast mouse leaves no gaps. The
      // start then moves up to the mouse for the next segment.
      stamp(t_from.x, t_from.y, t_to.x, t_to.y);
      m_start_x = m_x;
      m_start_y = m_y;
      break;
    }
    case kKyPaintSpray: {
      const KyPoint t_at = toimage(m_x, m_y);
      // Spray marks just where the mouse is, so the spacing of its marks follows the speed of the
      // mouse.
      stamp(t_at.x, t_at.y, t_at.x, t_at.y);
      break;
    }
    case kKyPaintPencil:
      pencil();
      m_start_x = m_x;
      m_start_y = m_y;
      break;
    case kKyPaintCurve: {
      // No first point was stored, for instance because the array could not be allocated, so there
      // is nothing to draw from.
      if (m_point_count == 0) break;
      const KyPoint t_last = m_points[m_point_count - 1];
      addpoint();
      const KyPoint t_at = toimage(m_x, m_y);
      KyGfxContext *t_gfx = opencontext(false);
      if (t_gfx != nullptr) {
        // The half pixel puts the line on pixel centres, so a stroke one wide covers whole pixels.
        KyGfxContextAddLine(t_gfx, t_last.x + 0.5f, t_last.y + 0.5f, t_at.x + 0.5f, t_at.y + 0.5f);
        KyGfxContextStroke(t_gfx);
        closecontext(t_gfx);
      }
      // Half the line's width lies on each side, and one pixel is added for rounding: a line size
      // of 5 grows the box by 3.
      invalidate(Grow(Box(t_last.x, t_last.y, t_at.x, t_at.y), Kylinesize / 2 + 1));
      break;
    }
    case kKyPaintPolygon: drawshape(); break;
    case kKyPaintSelect: selectmove(); break;
    default:
      if (IsShapeTool(m_tool)) drawshape();
      break;
  }
}

void KyMutableImageRep::endstroke() {
  switch (m_tool) {
    case kKyPaintBrush:
    case kKyPaintEraser:
    case kKyPaintSpray:
      KyMemoryFree(m_mask);
      m_mask = nullptr;
      KyGfxImageRelease(m_stamp);
      m_stamp = nullptr;
      break;
    case kKyPaintPolygon:
      // The rubber band from the last vertex goes; the points are drawn
      // again as one path.
      restorebackup(m_last_area);
      KyBitmapDestroy(m_backup);
      m_backup = nullptr;
      if (Kyscreen != nullptr) Kyscreen->ungrabpointer();
      drawcurve();
      break;
    case kKyPaintCurve: drawcurve(); break;
    case kKyPaintSelect:
      m_dragging = false;
      // A selection under 3 pixels in either direction is taken as a click and removed.
      if (m_selection.width < 3 || m_selection.height < 3) endselection();
      break;
    default:
      if (IsShapeTool(m_tool)) {
        // Shapes are drawn a last time at the release position, except an erased line, which stays
        // as the last move left it. After that the backup is no longer needed.
        if (m_tool != kKyPaintLine || !Kypainterasing) drawshape();
        KyBitmapDestroy(m_backup);
        m_backup = nullptr;
      }
      break;
  }
  m_stroking = false;
  m_dragging = false;
}

// Stamping: the tool image's coverage at each point of the segment, then
// that coverage painted (or cleared) onto the painting.
void KyMutableImageRep::stamp(int32_t p_from_x, int32_t p_from_y, int32_t p_to_x, int32_t p_to_y) {
  if (m_stamp == nullptr || m_mask == nullptr) return;
  KyGfxRaster t_raster{};
  // The pixels are read as 32-bit words below, which an alpha-only raster does not have.
  if (!KyGfxImageGetRaster(m_stamp, t_raster) || t_raster.format == kKyGfxRasterFormatAlpha) return;
  const uint32_t *t_pixels = static_cast<const uint32_t *>(t_raster.pixels);
  KyRectangle t_area{0, 0, 0, 0};
  // Adds one tool image to the mask, placed by its hot spot, and widens t_area by what it touched.
  // Nothing reaches the painting until the whole segment is collected, so overlapping stamps of
  // one segment are painted once.
  auto t_one = [&](int32_t x, int32_t y) {
    const KyRectangle t_hit = KyPaintStampMask(m_mask, m_bitmap->width, m_bitmap->height, t_pixels, t_raster.stride,
                                               t_raster.width, t_raster.height, x - m_stamp_hot_x + 1,
                                               y - m_stamp_hot_y + 1);
    t_area = Join(t_area, t_hit);
  };
  if (m_tool == kKyPaintSpray)
    t_one(p_to_x, p_to_y);
  else
    KyPaintLinePoints(p_from_x, p_from_y, p_to_x, p_to_y, t_one);
  if (t_area.width == 0) return;
  if (m_tool == kKyPaintEraser || Kypainterasing) {
    KyPaintClearMask(m_bitmap, m_mask, t_area);
  } else {
    Paint t_paint;
    ResolvePaint(true, t_paint);
    KyGfxRaster t_tile{};
    KyBitmap *t_tile_bitmap = nullptr;
    // A pattern that cannot be read as colour pixels leaves the tile null, and the source then has
    // the plain colour.
    if (t_paint.pattern != nullptr && KyGfxImageGetRaster(t_paint.pattern, t_tile) &&
        t_tile.format != kKyGfxRasterFormatAlpha)
      KyBitmapFromRaster(t_tile, t_tile_bitmap);
    KyPaintApplyMask(m_bitmap, m_mask, t_area, KyPaintSource{t_paint.color, t_tile_bitmap});
    KyBitmapDestroy(t_tile_bitmap);
  }
  // Each segment paints its own coverage once.
  for (int32_t y = t_area.y; y < t_area.y + t_area.height; y++)
    memset(m_mask + static_cast<size_t>(y) * m_bitmap->width + t_area.x, 0, t_area.width);
  invalidate(t_area);
}

void KyMutableImageRep::fill() {
  KyStack *t_stack = m_image->getstack();
  // Paired with KyCursorEndBusy below, which is also reached when the mask cannot be allocated.
  KyCursorBeginBusy(t_stack);
  const size_t t_size = static_cast<size_t>(m_bitmap->width) * m_bitmap->height;
  uint8_t *t_mask = ZeroedArray<uint8_t>(t_size);
  if (t_mask != nullptr) {
    const KyPoint t_at = toimage(m_x, m_y);
    // The mask is worked out completely before any painting, so the new colour cannot influence
    // which pixels belong to the filled region.
    KyPaintFillMask(m_bitmap, t_at.x, t_at.y, t_mask);
    if (Kypainterasing) {
      KyPaintClearMask(m_bitmap, t_mask, imagearea());
    } else {
      Paint t_paint;
      ResolvePaint(true, t_paint);
      KyGfxRaster t_tile{};
      KyBitmap *t_tile_bitmap = nullptr;
      if (t_paint.pattern != nullptr && KyGfxImageGetRaster(t_paint.pattern, t_tile) &&
          t_tile.format != kKyGfxRasterFormatAlpha)
        KyBitmapFromRaster(t_tile, t_tile_bitmap);
      KyPaintApplyMask(m_bitmap, t_mask, imagearea(), KyPaintSource{t_paint.color, t_tile_bitmap});
      KyBitmapDestroy(t_tile_bitmap);
    }
    KyMemoryFree(t_mask);
  }
  KyCursorEndBusy(t_stack);
  invalidate(imagearea());
}

// One pixel wide, not smoothed: the pen colour, or transparency while
// erasing.
void KyMutableImageRep::pencil() {
  const KyPoint t_from = toimage(m_start_x, m_start_y);
  const KyPoint t_to = toimage(m_x, m_y);
  // Zero is a fully transparent premultiplied pixel, so erasing writes it directly instead of
  // blending.
  const uint32_t t_pixel = Kypainterasing ? 0 : ColorWord(Kypencolor);
  KyPaintLinePoints(t_from.x, t_from.y, t_to.x, t_to.y, [&](int32_t x, int32_t y) {
    // The mouse may leave the image during a stroke, so points outside the bitmap are dropped one
    // at a time.
    if (x >= 0 && y >= 0 && static_cast<uint32_t>(x) < m_bitmap->width && static_cast<uint32_t>(y) < m_bitmap->height)
      KyBitmapSetPixel(m_bitmap, static_cast<uint32_t>(x), static_cast<uint32_t>(y), t_pixel);
  });
  invalidate(Box(t_from.x, t_from.y, t_to.x, t_to.y));
}

// Makes a context that draws directly into m_bitmap, with paint, width, ends and dashes taken from
// the settings. A null result means nothing can be drawn; otherwise closecontext must follow.
KyGfxContext *KyMutableImageRep::opencontext(bool p_alt_stroke) {
  KyGfxContext *t_gfx = nullptr;
  if (!KyGfxContextCreateWithPixels(m_bitmap->width, m_bitmap->height, m_bitmap->stride, m_bitmap->pixels, true,
                                    t_gfx))
    return nullptr;
  // Painted pixels are whole pixels: what a person paints is what is stored.
  KyGfxContextSetShouldAntialias(t_gfx, false);
  // The clear mode removes whatever is covered, so no colours or patterns are set for it.
  if (Kypainterasing) {
    KyGfxContextSetBlendMode(t_gfx, kKyGfxBlendModeClear);
  } else {
    Paint t_fill;
    ResolvePaint(true, t_fill);
    Paint t_stroke;
    // The outline takes the pen, or the brush when p_alt_stroke is set, as drawshape and drawcurve
    // ask for with the alt key.
    ResolvePaint(p_alt_stroke, t_stroke);
    const KyGfxAffineTransform t_device = KyGfxContextGetDeviceTransform(t_gfx);
    auto t_set = [&](const Paint &p_paint, bool p_is_fill) {
      const float r = ((p_paint.color >> 16) & 255) / 255.0f, g = ((p_paint.color >> 8) & 255) / 255.0f,
                  b = (p_paint.color & 255) / 255.0f;
      if (p_is_fill) {
        if (p_paint.pattern != nullptr)
          KyGfxContextSetFillPattern(t_gfx, p_paint.pattern, t_device, kKyGfxFilterNone);
        else
          KyGfxContextSetFillRGBAColor(t_gfx, r, g, b, 1.0f);
      } else if (p_paint.pattern != nullptr) {
        KyGfxContextSetStrokePattern(t_gfx, p_paint.pattern, t_device, kKyGfxFilterNone);
      } else {
        KyGfxContextSetStrokeRGBAColor(t_gfx, r, g, b, 1.0f);
      }
    };
    t_set(t_fill, true);
    t_set(t_stroke, false);
  }
  // A size of 0 is stroked one pixel wide. drawshape leaves out the outline of closed shapes at
  // that size, so this serves lines and curves.
  KyGfxContextSetStrokeWidth(t_gfx, Kylinesize == 0 ? 1.0f : static_cast<float>(Kylinesize));
  if (Kyroundends) {
    KyGfxContextSetStrokeCapStyle(t_gfx, kKyGfxCapRound);
    KyGfxContextSetStrokeJoinStyle(t_gfx, kKyGfxJoinRound);
  } else {
    KyGfxContextSetStrokeCapStyle(t_gfx, kKyGfxCapSquare);
    KyGfxContextSetStrokeJoinStyle(t_gfx, kKyGfxJoinMiter);
    // A limit of 1 turns mitred corners into bevels; the dash branch below raises it again.
    KyGfxContextSetStrokeMiterLimit(t_gfx, 1.0f);
  }
  if (Kyndashes != 0 && Kydashes.get() != nullptr) {
    float t_lengths[64];
    // The array holds 64 lengths, and any further dashes of the setting are left out.
    const uint32_t t_count = std::min<uint32_t>(Kyndashes, 64);
    for (uint32_t i = 0; i < t_count; i++) t_lengths[i] = Kydashes.get()[i];
    KyGfxContextSetStrokeDashes(t_gfx, 0.0f, t_lengths, t_count);
    // Below a limit of the square root of 2 Cairo strokes square-capped
    // dashes solid; right angles still meet mitred.
    if (!Kyroundends) KyGfxContextSetStrokeMiterLimit(t_gfx, 1.5f);
  }
  return t_gfx;
}

void KyMutableImageRep::closecontext(KyGfxContext *p_context) { KyGfxContextRelease(p_context); }

void KyMutableImageRep::startshape() {
  m_stroking = true;
  // m_start_x and m_start_y are card coordinates here, so they can be snapped without the detour
  // that snapped takes.
  KyGridSnap(m_start_x);
  KyGridSnap(m_start_y);
  // Taken for scripted drags too: without it every step of the drag
  // would leave its outline behind.
  KyBitmapDestroy(m_backup);
  m_backup = nullptr;
  KyBitmapCopy(m_bitmap, m_backup);
  // Empty, so the first drawshape has no earlier figure to take away.
  m_last_area = KyRectangle{0, 0, 0, 0};
}

void KyMutableImageRep::restorebackup(const KyRectangle &p_area) {
  if (m_backup == nullptr || p_area.width == 0) return;
  // A figure can reach beyond the painting and CopyPixels does not clip, so the area is cut down
  // first.
  const KyRectangle t_area = KyRectangleIntersect(p_area, imagearea());
  if (t_area.width == 0 || t_area.height == 0) return;
  CopyPixels(m_backup, t_area.x, t_area.y, m_bitmap, t_area.x, t_area.y, t_area.width, t_area.height);
}

// One step of stretching a figure: work out the new outline, put back the pixels under the old one
// from the backup, draw the new one and redraw both areas. Both paths are made before anything is
// restored, so a failure leaves the last figure standing.
void KyMutableImageRep::drawshape() {
  const int32_t t_grow = Kylinesize / 2 + 1;
  KyPoint t_from{}, t_to{};
  KyGfxPath *t_path = nullptr;
  KyGfxPath *t_fill_path = nullptr;
  if (!KyGfxPathCreateMutable(t_path)) return;
  if (!KyGfxPathCreateMutable(t_fill_path)) {
    KyGfxPathRelease(t_path);
    return;
  }
  KyRectangle t_area{0, 0, 0, 0};
  bool t_closed = true;
  switch (m_tool) {
    case kKyPaintLine:
    case kKyPaintPolygon: {
      t_from = toimage(m_start_x, m_start_y);
      t_to = toimage(m_x, m_y);
      snapped(t_to);
      int32_t x = t_to.x, y = t_to.y;
      if (ModifierDown(kKyModifierStateShift)) RoundAngle(t_from.x, t_from.y, x, y);
      t_to = ToPoint(x, y);
      KyPoint t_start = t_from;
      // Centring mirrors just the line tool; a polygon's segment has to start at its last vertex.
      if (Kycentered && m_tool == kKyPaintLine) t_start = ToPoint(2 * t_from.x - x, 2 * t_from.y - y);
      KyGfxPathAddLine(t_path, t_start.x + 0.5f, t_start.y + 0.5f, t_to.x + 0.5f, t_to.y + 0.5f);
      t_area = Box(t_start.x, t_start.y, t_to.x, t_to.y);
      if (Kycentered) t_area = Join(t_area, Box(2 * t_from.x - x, 2 * t_from.y - y, x, y));
      t_closed = false;
      break;
    }
    case kKyPaintRegular: {
      const KyPoint t_centre = toimage(m_start_x, m_start_y);
      int32_t x = int32_t{m_x} - m_rect.x, y = int32_t{m_y} - m_rect.y;
      if (ModifierDown(kKyModifierStateShift)) RoundAngle(t_centre.x, t_centre.y, x, y);
      const double t_radius = std::hypot(x - t_centre.x, y - t_centre.y);
      // The first corner points at the mouse, so moving it turns and resizes the figure at once.
      // Four sides around (50, 50) with the mouse at (60, 50) give (60, 50), (50, 60), (40, 50)
      // and (50, 40).
      const double t_first = std::atan2(y - t_centre.y, x - t_centre.x);
      const uint32_t t_sides = Kypolysides < 2 ? 1 : Kypolysides;
      KyGfxPoint t_points[256];
      // Bounded by the array, so a larger number of sides is drawn with 256.
      const uint32_t t_count = std::min<uint32_t>(t_sides, 256);
      t_area = Box(t_centre.x, t_centre.y, t_centre.x, t_centre.y);
      for (uint32_t i = 0; i < t_count; i++) {
        const double t_angle = t_first + 2.0 * M_PI * i / t_count;
        const int32_t px = t_centre.x + static_cast<int32_t>(std::lround(t_radius * std::cos(t_angle)));
        const int32_t py = t_centre.y + static_cast<int32_t>(std::lround(t_radius * std::sin(t_angle)));
        t_points[i] = KyGfxPoint{px + 0.5f, py + 0.5f};
        t_area = Join(t_area, Box(px, py, px, py));
      }
      KyGfxPathAddPolygon(t_path, t_points, t_count);
      KyGfxPathAddPolygon(t_fill_path, t_points, t_count);
      break;
    }
    default: {
      shaperect(t_from, t_to, true);
      const KyRectangle t_box = Box(t_from.x, t_from.y, t_to.x, t_to.y);
      t_area = t_box;
      // Filled over the whole pixels of the box, stroked along their
      // centres, so both cover the corners the mouse gave.
      AddBoxShape(m_tool, t_fill_path, t_box.x, t_box.y, t_box.width, t_box.height);
      // Corners at 3 and 7 make a box at 3, 5 wide: the fill runs from 3 to 8, the outline from
      // 3.5 to 7.5.
      AddBoxShape(m_tool, t_path, t_box.x + 0.5f, t_box.y + 0.5f, t_box.width - 1.0f, t_box.height - 1.0f);
      break;
    }
  }
  const KyRectangle t_new = Grow(t_area, t_grow);
  // Must use the area of the previous step and come before the new figure is drawn, or it would
  // wipe out part of the new one.
  restorebackup(m_last_area);
  KyGfxContext *t_gfx = opencontext(ModifierDown(kKyModifierStateAlt));
  if (t_gfx != nullptr) {
    // The fill goes first so that the outline lies on top of it.
    if (t_closed && Kyfilled) {
      KyGfxContextAddPath(t_gfx, t_fill_path);
      KyGfxContextFill(t_gfx);
    }
    if (!t_closed || Kylinesize != 0) {
      KyGfxContextAddPath(t_gfx, t_path);
      KyGfxContextStroke(t_gfx);
    }
    closecontext(t_gfx);
  }
  KyGfxPathRelease(t_path);
  KyGfxPathRelease(t_fill_path);
  // The old area is included because its pixels were just put back.
  invalidate(Join(m_last_area, t_new));
  m_last_area = t_new;
}

void KyMutableImageRep::addpoint() {
  const uint32_t t_max = Kyscreen != nullptr ? Kyscreen->getmaxpoints() : 3500u;
  // Stops one short of the array's size and drops further points without a sign, so a very long
  // curve loses its tail in drawcurve.
  if (m_points == nullptr || m_point_count + 1 >= t_max) return;
  m_points[m_point_count++] = toimage(m_x, m_y);
}

void KyMutableImageRep::polygonclick(uint16_t p_button) {
  const KyPoint t_at = toimage(m_x, m_y);
  // The click has to hit exactly the pixel of the first vertex; there is no tolerance around it.
  const bool t_on_first = m_point_count != 0 && m_points[0].x == t_at.x && m_points[0].y == t_at.y;
  // Adding the first point again closes the outline. A click with the other button ends the
  // polygon without adding its own position.
  if (t_on_first) addpoint();
  if (t_on_first || p_button != m_polygon_button) {
    endstroke();
    Kypainterasing = false;
    return;
  }
  addpoint();
  // The segment drawn so far stays: the next rubber band starts here.
  KyBitmapDestroy(m_backup);
  m_backup = nullptr;
  // The new backup includes the finished segment, so restoring it for the next rubber band does
  // not erase that segment.
  KyBitmapCopy(m_bitmap, m_backup);
  m_last_area = KyRectangle{0, 0, 0, 0};
  m_start_x = m_x;
  m_start_y = m_y;
}

// Draws the collected points of a curve or polygon as one path and frees them, even when nothing
// could be drawn, so the next stroke starts with none.
void KyMutableImageRep::drawcurve() {
  if (m_points != nullptr && m_point_count != 0) {
    KyGfxPath *t_path = nullptr;
    if (KyGfxPathCreateMutable(t_path)) {
      KyGfxPathMoveTo(t_path, m_points[0].x + 0.5f, m_points[0].y + 0.5f);
      for (uint32_t i = 1; i < m_point_count; i++) KyGfxPathLineTo(t_path, m_points[i].x + 0.5f, m_points[i].y + 0.5f);
      KyGfxContext *t_gfx = opencontext(ModifierDown(kKyModifierStateAlt));
      if (t_gfx != nullptr) {
        // A fill needs at least three points. Closing the path here also closes the outline,
        // because the same path is stroked afterwards.
        if (Kyfilled && m_point_count > 2) {
          KyGfxPathCloseSubpath(t_path);
          KyGfxContextAddPath(t_gfx, t_path);
          KyGfxContextFill(t_gfx);
        }
        KyGfxContextAddPath(t_gfx, t_path);
        KyGfxContextStroke(t_gfx);
        closecontext(t_gfx);
      }
      KyGfxPathRelease(t_path);
    }
  }
  KyMemoryFree(m_points);
  m_points = nullptr;
  m_point_count = 0;
  invalidate(imagearea());
}

// Selection ----------------------------------------------------------------------

void KyMutableImageRep::showselection(const KyRectangle &p_rect) {
  // The rectangle, the shown state, the image's state bit and the global are set together, and
  // endselection takes back all but the rectangle. The outline's timer is left to the callers.
  m_selection = p_rect;
  m_selection_shown = true;
  m_image->setstate(true, kKyImageStatePaintSelection);
  Kypaintselectionimage = m_image;
}

// Copies the selected pixels into m_floating and, unless p_keep is set, clears them from the
// painting. The clearing comes last, so a failed copy loses nothing.
void KyMutableImageRep::lift(bool p_keep) {
  KyBitmapDestroy(m_floating);
  m_floating = nullptr;
  if (!KyBitmapCopySubrect(m_bitmap, m_selection, m_floating)) return;
  if (!p_keep) KyBitmapClearRect(m_bitmap, m_selection);
}

// Blends the floating pixels into the painting but keeps them floating, so selectdown can leave a
// copy behind and drag on. endselection is what frees them.
void KyMutableImageRep::dropfloating() {
  if (m_floating == nullptr) return;
  for (uint32_t y = 0; y < m_floating->height; y++) {
    const int32_t t_y = m_selection.y + static_cast<int32_t>(y);
    if (t_y < 0 || static_cast<uint32_t>(t_y) >= m_bitmap->height) continue;
    const uint32_t *t_source = KyBitmapRow(m_floating, y);
    uint32_t *t_target = KyBitmapRow(m_bitmap, static_cast<uint32_t>(t_y));
    for (uint32_t x = 0; x < m_floating->width; x++) {
      const int32_t t_x = m_selection.x + static_cast<int32_t>(x);
      // Pasted pixels can hang over any side of the painting, so each one is checked.
      if (t_x >= 0 && static_cast<uint32_t>(t_x) < m_bitmap->width)
        t_target[t_x] = KyGfxPixelSourceOver(t_target[t_x], t_source[x]);
    }
  }
}

void KyMutableImageRep::selectdown() {
  const KyPoint t_at = toimage(m_x, m_y);
  if (m_selection_shown && KyRectangleContainsPoint(m_selection, t_at.x, t_at.y)) {
    KyGridSnap(m_start_x);
    KyGridSnap(m_start_y);
    m_dragging = true;
    const bool t_copy = ModifierDown(kKyModifierStateControl);
    // The first drag lifts the pixels, and control leaves the original in place. Once they float,
    // a control press instead prints a copy where they are now; a plain press just moves them.
    if (m_floating == nullptr)
      lift(t_copy);
    else if (t_copy)
      dropfloating();
    return;
  }
  if (Kypaintsavedtool != 0) {
    // Copied first because endselection zeroes Kypaintsavedtool. A press outside such a selection
    // returns to the old tool and does not begin a new selection.
    const uint32_t t_tool = Kypaintsavedtool;
    endselection();
    KyEvalContext t_context;
    KyToolSet(t_context, t_tool, 0, 0);
    return;
  }
  endselection();
  // A press outside the image is moved to its nearest pixel, so the selection starts as 1 by 1
  // inside the painting.
  const int32_t x = std::min<int32_t>(std::max<int32_t>(t_at.x, 0), static_cast<int32_t>(m_bitmap->width) - 1);
  const int32_t y = std::min<int32_t>(std::max<int32_t>(t_at.y, 0), static_cast<int32_t>(m_bitmap->height) - 1);
  showselection(KyRectangle{static_cast<int16_t>(x), static_cast<int16_t>(y), 1, 1});
  m_stroking = true;
  m_image->queueoutline(Kymovespeed);
}

void KyMutableImageRep::selectmove() {
  const KyRectangle t_old = m_selection;
  if (m_dragging) {
    int16_t x = m_x, y = m_y;
    KyGridSnap(x);
    KyGridSnap(y);
    int32_t t_x = m_selection.x + (x - m_start_x);
    int32_t t_y = m_selection.y + (y - m_start_y);
    // Keeps the selection inside. For one wider than the painting the inner minimum is negative
    // and the outer maximum makes it 0.
    t_x = std::max<int32_t>(0, std::min<int32_t>(t_x, static_cast<int32_t>(m_bitmap->width) - m_selection.width));
    t_y = std::max<int32_t>(0, std::min<int32_t>(t_y, static_cast<int32_t>(m_bitmap->height) - m_selection.height));
    // The start advances by the distance really moved. In a painting 100 wide, a selection of 20
    // at 75 pulled by 10 stops at 80 and the start moves 5, so the mouse must come back those last
    // 5 before the selection follows again.
    m_start_x = Clamp16(m_start_x + (t_x - m_selection.x));
    m_start_y = Clamp16(m_start_y + (t_y - m_selection.y));
    m_selection.x = static_cast<int16_t>(t_x);
    m_selection.y = static_cast<int16_t>(t_y);
  } else {
    KyPoint t_from{}, t_to{};
    shaperect(t_from, t_to, true);
    m_selection = KyRectangleIntersect(Box(t_from.x, t_from.y, t_to.x, t_to.y), imagearea());
  }
  // Covers the old and the new place, with one more pixel on each side for the outline.
  invalidate(Grow(Join(t_old, m_selection), 1));
}

void KyMutableImageRep::endselection() {
  if (!m_selection_shown && m_floating == nullptr) return;
  // The floating pixels must be merged before they are destroyed, or the moved or pasted part
  // would be lost.
  dropfloating();
  KyBitmapDestroy(m_floating);
  m_floating = nullptr;
  m_selection_shown = false;
  m_dragging = false;
  m_image->setstate(false, kKyImageStatePaintSelection);
  if (Kypaintselectionimage == m_image) Kypaintselectionimage = nullptr;
  invalidate(Grow(m_selection, 1));
  Kypaintsavedtool = 0;
}

// Switches to the select tool and notes the one it replaced. If select is already chosen, nothing
// is noted.
void KyMutableImageRep::remembertool() {
  const uint32_t t_tool = m_image->getpainttool();
  if (t_tool == kKyPaintSelect) return;
  Kypaintsavedtool = t_tool;
  KyEvalContext t_context;
  KyToolSet(t_context, kKyPaintSelect, 0, 0);
  // Choosing a tool forgets a saved one; this one is to be returned to.
  Kypaintsavedtool = t_tool;
}

void KyMutableImageRep::selectall() {
  remembertool();
  // Kept aside because ending the old selection zeroes the saved tool that remembertool has just
  // set.
  const uint32_t t_saved = Kypaintsavedtool;
  if (m_selection_shown) endselection();
  Kypaintsavedtool = t_saved;
  showselection(imagearea());
  m_changed = true;
  Kypainttarget = m_image;
  m_image->queueoutline(Kyrepeatrate);
  // Comes after endselection, so pixels that were floating are already part of the undo copy.
  recordundo();
  invalidate(imagearea());
}

// Centres a copy of the picture on the shown selection, or on the whole painting, and lets it
// float. The painting itself stays unchanged until the float is dropped.
void KyMutableImageRep::pasteimage(const KyBitmap *p_bitmap) {
  KyBitmap *t_copy = nullptr;
  if (p_bitmap == nullptr || !KyBitmapCopy(p_bitmap, t_copy)) return;
  KyBitmapCheckTransparency(t_copy);
  KyBitmapPremultiply(t_copy);
  remembertool();
  const uint32_t t_saved = Kypaintsavedtool;
  const KyRectangle t_frame = m_selection_shown ? m_selection : imagearea();
  if (m_selection_shown) endselection();
  Kypaintsavedtool = t_saved;
  // In a frame 100 wide starting at 0, a picture of 40 lands at 30, while one of 140 lands at -20
  // and hangs over both sides.
  const KyRectangle t_rect = {
      Clamp16(t_frame.x + ((static_cast<int32_t>(t_frame.width) - static_cast<int32_t>(t_copy->width)) >> 1)),
      Clamp16(t_frame.y + ((static_cast<int32_t>(t_frame.height) - static_cast<int32_t>(t_copy->height)) >> 1)),
      static_cast<uint16_t>(t_copy->width), static_cast<uint16_t>(t_copy->height)};
  showselection(t_rect);
  // The representation now owns the copy, and endselection or the destructor destroys it.
  m_floating = t_copy;
  // The outline marches as for any selection.
  m_image->queueoutline(Kymovespeed);
  invalidate(imagearea());
}

void KyMutableImageRep::deleteselection() {
  // The float is cleared but not freed, so the selection stays shown with transparent pixels.
  // Without a selection the whole painting is cleared.
  if (m_floating != nullptr)
    KyBitmapClear(m_floating);
  else
    KyBitmapClearRect(m_bitmap, m_selection_shown ? m_selection : imagearea());
  m_changed = true;
  invalidate(m_selection_shown ? Grow(m_selection, 1) : imagearea());
}

void KyMutableImageRep::flipselection(bool p_horizontal) {
  if (m_floating != nullptr) {
    KyBitmapFlip(m_floating, p_horizontal, !p_horizontal);
  } else {
    // Cut to the painting because the flipped part goes back through CopyPixels, which does not
    // clip.
    const KyRectangle t_area = m_selection_shown ? KyRectangleIntersect(m_selection, imagearea()) : imagearea();
    KyBitmap *t_part = nullptr;
    if (!KyBitmapCopySubrect(m_bitmap, t_area, t_part)) return;
    KyBitmapFlip(t_part, p_horizontal, !p_horizontal);
    CopyPixels(t_part, 0, 0, m_bitmap, t_area.x, t_area.y, t_part->width, t_part->height);
    KyBitmapDestroy(t_part);
  }
  m_changed = true;
  invalidate(m_selection_shown ? Grow(m_selection, 1) : imagearea());
}

void KyMutableImageRep::rotateselection(uint32_t p_degrees) {
  p_degrees %= 360;
  // Used for multiples of 90, where it gives the exact number of turns: 450 degrees was reduced to
  // 90 above and gives 1, and 270 gives 3.
  const uint32_t t_quarters = (p_degrees + 45) / 90;
  // Noted before lift below makes the pixels float in any case.
  const bool t_was_floating = m_floating != nullptr;
  // Only a turn of the whole picture gives the image a new size; a part
  // turns within it, so the rest of the picture stays.
  const KyRectangle t_whole = imagearea();
  const bool t_part = m_selection_shown && (m_selection.x != 0 || m_selection.y != 0 ||
                                            m_selection.width != t_whole.width || m_selection.height != t_whole.height);
  if (!m_selection_shown) showselection(imagearea());
  if (m_floating == nullptr) lift(false);
  if (m_floating == nullptr) return;
  KyBitmap *t_turned = nullptr;
  // Quarter turns move pixels exactly; other angles resample the floating
  // (premultiplied) pixels, smoothly unless the image asks for normal
  // quality.
  if (p_degrees % 90 == 0) {
    if (!KyPaintRotateQuarters(m_floating, t_quarters, t_turned)) return;
  } else {
    const bool t_smooth = m_image->getresizequality() != kKyImageResizeNormal;
    if (!KyBitmapRotate(m_floating, p_degrees, t_smooth, 0, t_turned)) return;
  }
  // A turn at an odd angle adds transparent corners; cutting to the used pixels keeps the
  // selection, or the image, from growing by them. If nothing is opaque the turn is given up.
  const KyRectangle t_used = KyPaintOpaqueBounds(t_turned);
  if (t_used.width == 0) {
    KyBitmapDestroy(t_turned);
    return;
  }
  KyBitmap *t_trimmed = nullptr;
  const bool t_trim = KyBitmapCopySubrect(t_turned, t_used, t_trimmed);
  KyBitmapDestroy(t_turned);
  if (!t_trim) return;
  const int32_t t_cx = m_selection.x + m_selection.width / 2, t_cy = m_selection.y + m_selection.height / 2;
  // Here the painting keeps its size and the selection is centred on its old middle, then pushed
  // inside. In a painting of 100 by 60, an opaque 80 by 20 part at (10, 20) turned by 90 degrees
  // gets a selection of 20 by 60 at (40, 0).
  if (t_was_floating || t_part || m_image->getflag(kKyObjectFlagLockLocation)) {
    const int32_t w = std::min<int32_t>(t_trimmed->width, m_bitmap->width);
    const int32_t h = std::min<int32_t>(t_trimmed->height, m_bitmap->height);
    int32_t x = std::max<int32_t>(0, std::min<int32_t>(t_cx - w / 2, static_cast<int32_t>(m_bitmap->width) - w));
    int32_t y = std::max<int32_t>(0, std::min<int32_t>(t_cy - h / 2, static_cast<int32_t>(m_bitmap->height) - h));
    const KyRectangle t_old = m_selection;
    m_selection = KyRectangle{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<uint16_t>(w),
                              static_cast<uint16_t>(h)};
    KyBitmapDestroy(m_floating);
    m_floating = t_trimmed;
    invalidate(Grow(Join(t_old, m_selection), 1));
  } else {
    // The image takes the turned size about its centre.
    KyBitmap *t_cleared = nullptr;
    // Made before the old bitmap is destroyed, so running out of memory leaves the painting in
    // place.
    if (!KyBitmapCreate(t_trimmed->width, t_trimmed->height, t_cleared)) {
      KyBitmapDestroy(t_trimmed);
      return;
    }
    // The centre on the card is taken from the old rectangle, before changerect gives the image
    // its new one.
    const int32_t t_card_cx = m_rect.x + t_cx, t_card_cy = m_rect.y + t_cy;
    KyBitmapDestroy(m_bitmap);
    m_bitmap = t_cleared;
    KyBitmapDestroy(m_floating);
    m_floating = t_trimmed;
    m_selection = imagearea();
    m_image->changerect(KyRectangle{Clamp16(t_card_cx - static_cast<int32_t>(t_trimmed->width) / 2),
                                    Clamp16(t_card_cy - static_cast<int32_t>(t_trimmed->height) / 2),
                                    static_cast<uint16_t>(t_trimmed->width), static_cast<uint16_t>(t_trimmed->height)});
    recordundo();
  }
  m_changed = true;
}

// Copies the float if there is one, else the selected part, else the whole painting. The result is
// no longer premultiplied and belongs to the caller.
bool KyMutableImageRep::copyselection(KyBitmap *&r_bitmap) {
  KyBitmap *t_copy = nullptr;
  bool t_made = false;
  if (m_floating != nullptr)
    t_made = KyBitmapCopy(m_floating, t_copy);
  else if (m_selection_shown)
    t_made = KyBitmapCopySubrect(m_bitmap, m_selection, t_copy);
  else
    t_made = KyBitmapCopy(m_bitmap, t_copy);
  if (!t_made) return false;
  KyBitmapCheckTransparency(t_copy);
  KyBitmapUnpremultiply(t_copy);
  r_bitmap = t_copy;
  return true;
}

// The floating pixels where the selection is, then its outline: black
// dashes over white, marching with Kyoutlinephase.
void KyMutableImageRep::draw(KyDrawContext *p_context) {
  // The painting itself is drawn elsewhere through its frame; what is added here is what the
  // bitmap lacks.
  if (!m_selection_shown) return;
  const KyRectangle t_on_card = {Clamp16(m_rect.x + m_selection.x), Clamp16(m_rect.y + m_selection.y),
                                 m_selection.width, m_selection.height};
  if (m_floating != nullptr && m_floating->width != 0) {
    const KyGfxRaster t_raster = {kKyGfxRasterFormatPremultiplied, m_floating->width, m_floating->height,
                                  m_floating->stride, m_floating->pixels};
    KyGfxImage *t_image = nullptr;
    // The image refers to m_floating's own pixels, so it is released before this method ends.
    if (KyGfxImageCreateWithRasterNoCopy(t_raster, t_image)) {
      KyImageDescriptor t_descriptor{};
      t_descriptor.image = t_image;
      t_descriptor.x_scale = 1.0f;
      t_descriptor.y_scale = 1.0f;
      p_context->drawimage(t_descriptor, 0, 0, static_cast<uint16_t>(m_floating->width),
                           static_cast<uint16_t>(m_floating->height), t_on_card.x, t_on_card.y);
      KyGfxImageRelease(t_image);
    }
  }
  // The white outline goes down first and shows through the gaps of the black dashes, so the
  // selection is visible on light and dark pixels alike.
  p_context->setforecolor(p_context->getwhitecolor());
  p_context->setstrokestyle(0, kKyLineStyleSolid, kKyLineCapButt, kKyLineJoinMiter);
  p_context->drawrect(t_on_card, true);
  static const uint8_t kDashes[2] = {4, 4};
  p_context->setforecolor(p_context->getblackcolor());
  // Four on and four off make a cycle of 8, the range of Kyoutlinephase, so the dashes move on
  // without a jump when it wraps.
  p_context->setdashes(Kyoutlinephase, kDashes, 2);
  p_context->setstrokestyle(0, kKyLineStyleDashed, kKyLineCapButt, kKyLineJoinMiter);
  p_context->drawrect(t_on_card, true);
  // Set back to solid so that what is drawn next with this context is not dashed.
  p_context->setstrokestyle(0, kKyLineStyleSolid, kKyLineCapButt, kKyLineJoinMiter);
}

// Undo ---------------------------------------------------------------------------

void KyMutableImageRep::undo() {
  // Refused during a stroke, whose backup and mask belong to the present bitmap.
  if (m_stroking || m_undo == nullptr) return;
  // Turning the whole picture can change the painting's size, and a copy of another size would no
  // longer fit the image's rectangle.
  if (m_undo->width != m_bitmap->width || m_undo->height != m_bitmap->height) return;
  // Swapping keeps the painted state in m_undo, so a second undo brings it back.
  std::swap(m_undo, m_bitmap);
  invalidate(imagearea());
}

// Gives up the undo copy; undo then does nothing until recordundo makes another.
void KyMutableImageRep::freeundo() {
  KyBitmapDestroy(m_undo);
  m_undo = nullptr;
}
