// KyDrawContext: what objects draw through. The screen, offscreen bitmaps,
// snapshots and the recording of drawings each derive a context from it;
// object code never reaches a graphics library directly.
//
// Coordinates are engine units (signed 16-bit). State set on a context
// (colours, fill mode, stroke style, ink, opacity, clip, origin) holds until
// it is set again or restored; save and restore nest, begin and end nest a
// group composited with the ink, opacity and (with beginwitheffects) the
// bitmap effects in force when it began.
#ifndef KY_GRAPHICS_DRAW_CONTEXT_H
#define KY_GRAPHICS_DRAW_CONTEXT_H

#include <cstdint>

#include "core/screen_types.h"

struct KyGfxContext;
struct KyGfxPattern;
struct KyFont;
struct KyBitmapEffects;
struct KyImageDescriptor;
struct KyGradientFill;
struct KyVectorPath;
struct KyThemeItem;

// What gettype answers, so that objects can tell where they are drawn.
enum KyDrawContextType : uint32_t {
  kKyDrawContextTypeScreen = 0,  // the screen or an offscreen bitmap
  kKyDrawContextTypeSnapshot = 1,
  kKyDrawContextTypeRecording = 2,
};

enum KyFillMode : uint32_t {
  kKyFillModeSolid = 0,
  kKyFillModeTiled = 1,  // a pattern image repeated from an origin
  kKyFillModeNone = 2,   // a pattern that has no image (its object is closed): stippled
};

enum KyLineStyle : uint32_t {
  kKyLineStyleSolid = 0,
  kKyLineStyleDashed = 1,
};

// Caps 4 and 8 (arrow heads at the start and end) may be added to a cap by
// graphics; contexts that cannot draw them ignore them.
enum KyLineCap : uint32_t {
  kKyLineCapButt = 1,
  kKyLineCapRound = 2,
  kKyLineCapSquare = 3,
};

enum KyLineJoin : uint32_t {
  kKyLineJoinRound = 0,
  kKyLineJoinMiter = 1,
  kKyLineJoinBevel = 2,
};

struct KyStrokeStyle {
  uint16_t width;  // 0 is the thinnest line the device draws
  uint32_t style;  // KyLineStyle
  uint32_t cap;    // KyLineCap
  uint32_t join;   // KyLineJoin
};

struct KySegment {
  int16_t x1;
  int16_t y1;
  int16_t x2;
  int16_t y2;
};

struct KyDrawContext {
  virtual ~KyDrawContext() {}

  virtual uint32_t gettype() = 0;
  // Bits per pixel.
  virtual uint16_t getdepth() = 0;

  // The screen's colour records.
  virtual const KyColor &getblackcolor() = 0;
  virtual const KyColor &getwhitecolor() = 0;
  virtual const KyColor &getgraycolor() = 0;
  // The 3-D face colour.
  virtual const KyColor &getbackgroundcolor() = 0;

  // Fill and stroke colour; the high bytes of the components are used.
  virtual void setforecolor(const KyColor &p_color) = 0;
  // The background of opaque text.
  virtual void setbackcolor(const KyColor &p_color) = 0;
  // Mode 1 tiles the pattern from (x, y); the other modes ignore them.
  virtual void setfillmode(uint32_t p_mode, KyGfxPattern *p_pattern, int16_t p_x, int16_t p_y) = 0;
  virtual uint32_t getfillmode() = 0;

  virtual void setstrokestyle(uint16_t p_width, uint32_t p_style, uint32_t p_cap, uint32_t p_join) = 0;
  virtual KyStrokeStyle getstrokestyle() = 0;
  virtual void setmiterlimit(float p_limit) = 0;
  virtual float getmiterlimit() = 0;
  // A length of 0 is drawn as a very short dash (0.01).
  virtual void setdashes(uint16_t p_offset, const uint8_t *p_lengths, uint8_t p_count) = 0;
  virtual void setantialiased(bool p_antialiased) = 0;
  // Fills and strokes paint the gradient (gradient_fill_record.h) from now
  // on; none, or a record without a kind or stops, changes nothing.
  virtual void setgradient(const KyGradientFill *p_gradient) = 0;

  virtual void setink(uint32_t p_ink) = 0;
  virtual uint32_t getink() = 0;
  // 0-255.
  virtual void setopacity(uint8_t p_opacity) = 0;
  virtual uint8_t getopacity() = 0;

  // Replaces the clip.
  virtual void setclip(const KyRectangle &p_rect) = 0;
  // Narrows the clip to its intersection with the rectangle.
  virtual void cliprect(const KyRectangle &p_rect) = 0;
  virtual KyRectangle getclip() = 0;
  // Back to the clip in force when the current group began.
  virtual void resetclip() = 0;
  virtual void setorigin(int16_t p_x, int16_t p_y) = 0;
  virtual void clearorigin() = 0;
  virtual void save() = 0;
  virtual void restore() = 0;

  // A group: isolated opens a layer of its own whatever the ink and opacity.
  virtual bool begin(bool p_isolated) = 0;
  // A group drawn with the bitmap effects over the rectangle; false when it
  // could not be opened (draw nothing then, and do not call end).
  virtual bool beginwitheffects(const KyBitmapEffects *p_effects, const KyRectangle &p_rect) = 0;
  virtual void end() = 0;
  // Whether content is drawn over an opaque background; answers the previous
  // setting.
  virtual bool exchangeopaque(bool p_opaque) = 0;

  // With the inside flag a stroke or fill keeps within the rectangle (its
  // edges move in by half the line width).
  virtual void fillrect(const KyRectangle &p_rect, bool p_inside = false) = 0;
  virtual void fillrects(const KyRectangle *p_rects, uint16_t p_count) = 0;
  virtual void fillpolygon(const KyPoint *p_points, uint16_t p_count) = 0;
  virtual void drawrect(const KyRectangle &p_rect, bool p_inside) = 0;
  virtual void drawroundrect(const KyRectangle &p_rect, uint16_t p_radius, bool p_inside) = 0;
  virtual void fillroundrect(const KyRectangle &p_rect, uint16_t p_radius, bool p_inside) = 0;
  // Angles in degrees.
  virtual void drawarc(const KyRectangle &p_rect, uint16_t p_start, uint16_t p_angle, bool p_inside) = 0;
  virtual void drawsector(const KyRectangle &p_rect, uint16_t p_start, uint16_t p_angle, bool p_inside) = 0;
  virtual void fillsector(const KyRectangle &p_rect, uint16_t p_start, uint16_t p_angle, bool p_inside) = 0;
  // Lines go through pixel centres; segments through integer coordinates.
  virtual void drawline(int16_t p_x1, int16_t p_y1, int16_t p_x2, int16_t p_y2) = 0;
  virtual void drawlines(const KyPoint *p_points, uint16_t p_count, bool p_closed) = 0;
  virtual void drawsegments(const KySegment *p_segments, uint16_t p_count) = 0;
  // At (x, baseline y) in the font; opaque fills the text's box with the
  // background colour first. The length is in bytes; unicode text is UTF-16.
  virtual void drawtext(int16_t p_x, int16_t p_y, const char *p_text, uint32_t p_length, KyFont *p_font,
                        bool p_opaque, bool p_unicode) = 0;
  // A path of fixed-point commands, stroked or filled (even-odd or
  // non-zero), at its coordinates as they are.
  virtual void strokepath(const KyVectorPath &p_path) = 0;
  virtual void fillpath(const KyVectorPath &p_path, bool p_even_odd) = 0;
  // The image placed so that its source point (sx, sy) lands on (dx, dy);
  // (sx, sy, sw, sh) is the part wanted (image_descriptor.h).
  virtual void drawimage(const KyImageDescriptor &p_image, int16_t p_sx, int16_t p_sy, uint16_t p_sw,
                         uint16_t p_sh, int16_t p_dx, int16_t p_dy) = 0;

  // The graphics library context under the drawing, for code that draws
  // with the library directly; its state is saved until the unlock. False
  // (and nothing to unlock) for contexts that have none.
  virtual bool lockgfxcontext(KyGfxContext *&r_context) = 0;
  virtual void unlockgfxcontext(KyGfxContext *p_context) = 0;

  // What only a recording keeps: pictures (the bytes, copied when asked)
  // and named points; other contexts draw nothing for them.
  virtual void drawpicture(const uint8_t *p_data, uint32_t p_length, bool p_copy, const KyRectangle &p_rect) = 0;
  virtual void addnamedpoint(const char *p_name, const KyPoint &p_point) = 0;
  // One item of the native theme (kind 9 a widget, 10 a menu or window
  // part); false when the context cannot draw one, and the caller draws its
  // own.
  virtual bool drawtheme(uint32_t p_kind, const KyThemeItem &p_item) = 0;
  // Replaying a recording into a fresh context: called before the replay,
  // and the word handed back to the recording after it.
  virtual void beginreplay() = 0;
  virtual uint32_t getreplaystate() = 0;
  virtual void setreplaystate(uint32_t p_state) = 0;
};

#endif
