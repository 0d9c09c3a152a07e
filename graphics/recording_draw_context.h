// KyRecordingDrawContext: a drawing context that draws nothing and keeps
// every operation as a recorded mark in a tree of groups, for printing. A
// print device plays the marks back: each mark the device draws itself is
// handed to drawmark; for every other mark, everything recorded before it
// in its area is replayed with it into a library context (begincomposite)
// and that picture goes on the page instead (endcomposite).
//
// Marks hold the clip and the stroke and fill states in force when they
// were made. A state is shared by consecutive marks; a change after a mark
// that uses it starts a new state as a copy of the current one (so a dash
// change keeps the width, cap and join). Marks keep what they draw: the
// pattern and image references, and copies of gradients, effects and
// picture bytes, so callers may free theirs once the call returns.
//
// Everything lives in a page arena freed with the context. When memory
// runs out the mark is lost and the recording is marked failed; a device
// fails the page for a failed recording rather than print part of it.
#ifndef KY_GRAPHICS_RECORDING_DRAW_CONTEXT_H
#define KY_GRAPHICS_RECORDING_DRAW_CONTEXT_H

#include <cstdint>

#include "graphics/bitmap_effects_record.h"
#include "graphics/draw_context.h"
#include "graphics/gradient_fill_record.h"
#include "graphics/image_descriptor.h"
#include "graphics/native_theme.h"

enum KyRecordedMarkKind : uint32_t {
  kKyRecordedMarkLine = 1,
  kKyRecordedMarkPolygon = 2,
  kKyRecordedMarkText = 3,
  kKyRecordedMarkRectangle = 4,
  kKyRecordedMarkRoundRect = 5,
  kKyRecordedMarkArc = 6,
  kKyRecordedMarkImage = 7,
  kKyRecordedMarkPicture = 8,
  kKyRecordedMarkTheme = 10,
  kKyRecordedMarkGroup = 11,
  kKyRecordedMarkNamedPoint = 12,
  kKyRecordedMarkPath = 13,
};

struct KyRecordedStroke {
  int16_t style;  // KyLineStyle
  int16_t width;
  int16_t cap;
  int16_t join;
  uint8_t *dashes;
  uint16_t dash_count;
  int16_t dash_offset;
  double miter_limit;
};

struct KyRecordedFill {
  int16_t mode;  // KyFillMode
  KyColor color;
  KyGfxPattern *pattern;  // one reference held
  int16_t origin_x;
  int16_t origin_y;
  const KyGradientFill *gradient;  // the recording's copy
  KyRecordedFill *older;
};

struct KyRecordedMark {
  uint32_t kind;  // KyRecordedMarkKind
  KyRecordedMark *next;
  KyRecordedMark *previous;
  KyRectangle clip;
  KyRecordedStroke *stroke;  // stroked shapes only
  KyRecordedFill *fill;      // shapes and text
};

struct KyRecordedLine : KyRecordedMark {
  int16_t x1, y1, x2, y2;
};
struct KyRecordedPolygon : KyRecordedMark {
  KyPoint *points;
  uint16_t count;
  uint8_t closed;
};
struct KyRecordedText : KyRecordedMark {
  KyRecordedFill *background;  // opaque text only
  KyFont *font;
  int16_t x, y;
  char *text;
  uint32_t length;
  uint8_t unicode;
};
struct KyRecordedRectangle : KyRecordedMark {
  KyRectangle rect;
  int16_t inside;
};
struct KyRecordedRoundRect : KyRecordedMark {
  KyRectangle rect;
  uint16_t radius;
  int16_t inside;
};
enum : uint8_t { kKyRecordedArcSector = 1 };
struct KyRecordedArc : KyRecordedMark {
  KyRectangle rect;
  uint16_t start;
  uint16_t angle;
  uint8_t flags;
  int16_t inside;
};
struct KyRecordedImage : KyRecordedMark {
  KyImageDescriptor image;  // its image holds one reference
  int16_t sx, sy;
  uint16_t width, height;
  int16_t dx, dy;
  KyRecordedImage *older_image;
};
struct KyRecordedPicture : KyRecordedMark {
  uint8_t *data;
  uint32_t length;
  KyRectangle rect;
};
struct KyRecordedTheme : KyRecordedMark {
  uint32_t draw_kind;
  KyThemeItem item;
};
struct KyRecordedGroup : KyRecordedMark {
  KyRecordedMark *first;
  KyRecordedMark *last;
  uint8_t opacity;
  uint8_t ink;
  KyBitmapEffects *effects;  // the recording's copy, or null
  KyRectangle bounds;
};
struct KyRecordedNamedPoint : KyRecordedMark {
  char *name;
  KyRectangle area;
};
struct KyRecordedPath : KyRecordedMark {
  uint8_t *commands;
  int32_t *points;
  uint8_t even_odd;
};

// The rectangle an effects record may draw in for the bounds.
KyRectangle KyRecordedEffectsArea(const KyBitmapEffects *p_effects, const KyRectangle &p_bounds);

class KyRecordingDrawContext : public KyDrawContext {
 public:
  // The clip starts as the rectangle.
  explicit KyRecordingDrawContext(const KyRectangle &p_clip);
  ~KyRecordingDrawContext() override;
  KyRecordingDrawContext(const KyRecordingDrawContext &) = delete;
  KyRecordingDrawContext &operator=(const KyRecordingDrawContext &) = delete;

  // Whether some mark or state could not be allocated.
  bool hasfailed() const { return m_failed; }
  // The root group, whose children are played.
  const KyRecordedGroup *getroot() const { return m_root; }

  // Plays the whole recording onto the device.
  void play();
  // Replays one mark into another context, within the area; true when the
  // mark was the stop mark (or held it).
  static bool replaymark(KyDrawContext *p_target, const KyRecordedMark *p_mark, const KyRecordedMark *p_stop,
                         const KyRectangle &p_area);

  uint32_t gettype() override { return kKyDrawContextTypeRecording; }
  uint16_t getdepth() override { return 32; }
  const KyColor &getblackcolor() override;
  const KyColor &getwhitecolor() override;
  const KyColor &getgraycolor() override;
  const KyColor &getbackgroundcolor() override;

  void setforecolor(const KyColor &p_color) override;
  void setbackcolor(const KyColor &p_color) override;
  void setfillmode(uint32_t p_mode, KyGfxPattern *p_pattern, int16_t p_x, int16_t p_y) override;
  uint32_t getfillmode() override;
  void setstrokestyle(uint16_t p_width, uint32_t p_style, uint32_t p_cap, uint32_t p_join) override;
  KyStrokeStyle getstrokestyle() override;
  void setmiterlimit(float p_limit) override;
  float getmiterlimit() override;
  void setdashes(uint16_t p_offset, const uint8_t *p_lengths, uint8_t p_count) override;
  void setantialiased(bool) override {}
  void setgradient(const KyGradientFill *p_gradient) override;
  void setink(uint32_t p_ink) override { m_ink = static_cast<uint8_t>(p_ink); }
  uint32_t getink() override { return m_ink; }
  void setopacity(uint8_t p_opacity) override { m_opacity = p_opacity; }
  uint8_t getopacity() override { return m_opacity; }

  void setclip(const KyRectangle &p_rect) override { m_clip = p_rect; }
  void cliprect(const KyRectangle &p_rect) override;
  KyRectangle getclip() override { return m_clip; }
  void resetclip() override;
  void setorigin(int16_t, int16_t) override {}
  void clearorigin() override {}
  void save() override;
  void restore() override;

  bool begin(bool p_isolated) override;
  bool beginwitheffects(const KyBitmapEffects *p_effects, const KyRectangle &p_rect) override;
  void end() override;
  bool exchangeopaque(bool) override { return false; }

  void fillrect(const KyRectangle &p_rect, bool p_inside = false) override;
  void fillrects(const KyRectangle *p_rects, uint16_t p_count) override;
  void fillpolygon(const KyPoint *p_points, uint16_t p_count) override;
  void drawrect(const KyRectangle &p_rect, bool p_inside) override;
  void drawroundrect(const KyRectangle &p_rect, uint16_t p_radius, bool p_inside) override;
  void fillroundrect(const KyRectangle &p_rect, uint16_t p_radius, bool p_inside) override;
  void drawarc(const KyRectangle &p_rect, uint16_t p_start, uint16_t p_angle, bool p_inside) override;
  void drawsector(const KyRectangle &p_rect, uint16_t p_start, uint16_t p_angle, bool p_inside) override;
  void fillsector(const KyRectangle &p_rect, uint16_t p_start, uint16_t p_angle, bool p_inside) override;
  void drawline(int16_t p_x1, int16_t p_y1, int16_t p_x2, int16_t p_y2) override;
  void drawlines(const KyPoint *p_points, uint16_t p_count, bool p_closed) override;
  void drawsegments(const KySegment *p_segments, uint16_t p_count) override;
  void drawtext(int16_t p_x, int16_t p_y, const char *p_text, uint32_t p_length, KyFont *p_font, bool p_opaque,
                bool p_unicode) override;
  void strokepath(const KyVectorPath &p_path) override;
  void fillpath(const KyVectorPath &p_path, bool p_even_odd) override;
  void drawimage(const KyImageDescriptor &p_image, int16_t p_sx, int16_t p_sy, uint16_t p_sw, uint16_t p_sh,
                 int16_t p_dx, int16_t p_dy) override;

  bool lockgfxcontext(KyGfxContext *&r_context) override;
  void unlockgfxcontext(KyGfxContext *p_context) override;

  void drawpicture(const uint8_t *p_data, uint32_t p_length, bool p_copy, const KyRectangle &p_rect) override;
  void addnamedpoint(const char *p_name, const KyPoint &p_point) override;
  bool drawtheme(uint32_t p_kind, const KyThemeItem &p_item) override;
  void beginreplay() override {}
  uint32_t getreplaystate() override { return 0; }
  void setreplaystate(uint32_t) override {}

 protected:
  // The device's part: whether it draws the mark itself, drawing it, and
  // the picture of an area for what it cannot draw (false: none made; the
  // context draws in card coordinates).
  virtual bool candrawmark(const KyRecordedMark *p_mark) = 0;
  virtual void drawmark(const KyRecordedMark *p_mark) = 0;
  virtual bool begincomposite(const KyRectangle &p_area, KyGfxContext *&r_context) = 0;
  virtual void endcomposite(uint32_t p_replay_state) = 0;
  // The children of a group in order, each drawn or composited.
  void playchildren(const KyRecordedGroup *p_group);
  void markfailed() { m_failed = true; }

 private:
  struct GroupLevel;
  struct ArenaPage;

  void *allocate(uint32_t p_size);
  template <typename T>
  T *newmark(uint32_t p_kind);
  char *copybytes(const void *p_bytes, uint32_t p_length);
  KyRecordedStroke *writablestroke();
  KyRecordedFill *writablefill();
  KyRecordedFill *writablebackground();
  KyRecordedFill *newfillstate(const KyRecordedFill *p_from, const KyColor &p_default);
  // A mark of a stroked or filled shape, with its states referenced.
  template <typename T>
  T *newshape(uint32_t p_kind, bool p_stroked);
  void append(KyRecordedMark *p_mark);
  void recordrect(const KyRectangle &p_rect, bool p_inside, bool p_stroked);
  void recordpolygon(const KyPoint *p_points, uint16_t p_count, bool p_closed, bool p_stroked);
  void recordpath(const KyVectorPath &p_path, bool p_stroked, bool p_even_odd);
  bool pushgroup(bool p_with_mark, const KyBitmapEffects *p_effects, const KyRectangle &p_bounds);
  void playmark(const KyRecordedMark *p_mark, const KyRecordedGroup *p_parent);

  uint8_t m_ink = 3;
  uint8_t m_opacity = 255;
  KyRectangle m_clip;
  KyRecordedStroke *m_stroke = nullptr;
  KyRecordedFill *m_fill = nullptr;
  KyRecordedFill *m_background = nullptr;
  KyRecordedFill *m_fills = nullptr;  // every fill and background state, newest first
  KyRecordedImage *m_images = nullptr;
  bool m_stroke_in_use = false;
  bool m_fill_in_use = false;
  bool m_background_in_use = false;
  GroupLevel *m_groups = nullptr;
  KyRecordedGroup *m_root = nullptr;
  KyRectangle *m_clips = nullptr;
  uint32_t m_clip_count = 0;
  uint32_t m_clip_capacity = 0;
  ArenaPage *m_arena = nullptr;
  bool m_failed = false;
};

#endif
