// KyRecordingContext: a drawing context for tests. Every call that draws or
// changes state appends one line to the log ("fillrect 10,10,100,20"); the
// queries answer the state the calls set, and log nothing. Nothing is drawn.
//
// Line forms (numbers in decimal, colours as their 16-bit components):
//   setforecolor R,G,B          setbackcolor R,G,B
//   setfillmode M               setfillmode 1 pattern X,Y
//   setstrokestyle W,S,C,J      setmiterlimit L      setdashes O:L1,L2...
//   setantialiased 0|1          setink I             setopacity O
//   setclip X,Y,W,H             cliprect X,Y,W,H     setorigin X,Y
//   clearorigin  save  restore  begin 0|1  beginwitheffects X,Y,W,H  end
//   exchangeopaque 0|1
//   fillrect X,Y,W,H[ inside]   fillrects N: X,Y,W,H X,Y,W,H ...
//   fillpolygon X,Y X,Y ...     drawrect X,Y,W,H[ inside]
//   drawroundrect X,Y,W,H R[ inside]   fillroundrect ...
//   drawarc X,Y,W,H S,A[ inside]       drawsector ...  fillsector ...
//   drawline X1,Y1,X2,Y2        drawlines X,Y X,Y ...[ closed]
//   drawsegments X1,Y1,X2,Y2 ...       drawtext X,Y "TEXT"[ opaque][ unicode]
//   resetclip                   drawimage SX,SY,SW,SH DX,DY
//   setgradient KIND|none       strokepath N        fillpath N[ evenodd]
//   drawpicture LENGTH X,Y,W,H  addnamedpoint NAME X,Y
//   (N: the number of commands before the end)
// There is no library context to lock: lockgfxcontext answers false.
#ifndef KY_TESTS_SUPPORT_RECORDING_CONTEXT_H
#define KY_TESTS_SUPPORT_RECORDING_CONTEXT_H

#include <string>
#include <vector>

#include "graphics/draw_context.h"

class KyRecordingContext : public KyDrawContext {
 public:
  KyRecordingContext();

  // The lines logged so far, and the same joined with line feeds (each line
  // ends with one).
  const std::vector<std::string> &lines() const { return m_lines; }
  std::string log() const;
  void clearlog() { m_lines.clear(); }

  // The screen colour records the context answers.
  void setcolors(const KyColor &p_black, const KyColor &p_white, const KyColor &p_gray,
                 const KyColor &p_background);
  // The state last set, for tests that check it directly.
  const KyColor &forecolor() const { return m_fore; }
  KyGfxPattern *pattern() const { return m_pattern; }

  static KyColor makecolor(uint16_t p_red, uint16_t p_green, uint16_t p_blue);

  uint32_t gettype() override { return kKyDrawContextTypeRecording; }
  uint16_t getdepth() override { return 32; }
  const KyColor &getblackcolor() override { return m_black; }
  const KyColor &getwhitecolor() override { return m_white; }
  const KyColor &getgraycolor() override { return m_gray; }
  const KyColor &getbackgroundcolor() override { return m_background; }

  void setforecolor(const KyColor &p_color) override;
  void setbackcolor(const KyColor &p_color) override;
  void setfillmode(uint32_t p_mode, KyGfxPattern *p_pattern, int16_t p_x, int16_t p_y) override;
  uint32_t getfillmode() override { return m_fill_mode; }
  void setstrokestyle(uint16_t p_width, uint32_t p_style, uint32_t p_cap, uint32_t p_join) override;
  KyStrokeStyle getstrokestyle() override { return m_stroke; }
  void setmiterlimit(float p_limit) override;
  float getmiterlimit() override { return m_miter_limit; }
  void setdashes(uint16_t p_offset, const uint8_t *p_lengths, uint8_t p_count) override;
  void setantialiased(bool p_antialiased) override;
  void setgradient(const KyGradientFill *p_gradient) override;
  void setink(uint32_t p_ink) override;
  uint32_t getink() override { return m_ink; }
  void setopacity(uint8_t p_opacity) override;
  uint8_t getopacity() override { return m_opacity; }
  void setclip(const KyRectangle &p_rect) override;
  void cliprect(const KyRectangle &p_rect) override;
  KyRectangle getclip() override { return m_clip; }
  void resetclip() override;
  void setorigin(int16_t p_x, int16_t p_y) override;
  void clearorigin() override;
  void save() override;
  void restore() override;
  bool begin(bool p_isolated) override;
  bool beginwitheffects(const KyBitmapEffects *p_effects, const KyRectangle &p_rect) override;
  void end() override;
  bool exchangeopaque(bool p_opaque) override;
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
  bool lockgfxcontext(KyGfxContext *&) override { return false; }
  void unlockgfxcontext(KyGfxContext *) override {}
  void drawpicture(const uint8_t *, uint32_t p_length, bool, const KyRectangle &p_rect) override;
  void addnamedpoint(const char *p_name, const KyPoint &p_point) override;
  bool drawtheme(uint32_t, const KyThemeItem &) override { return false; }
  void beginreplay() override {}
  uint32_t getreplaystate() override { return 0; }
  void setreplaystate(uint32_t) override {}

 private:
  struct SavedState {
    KyColor fore;
    KyColor back;
    uint32_t fill_mode;
    KyGfxPattern *pattern;
    KyStrokeStyle stroke;
    float miter_limit;
    uint32_t ink;
    uint8_t opacity;
    KyRectangle clip;
    bool opaque;
  };

  void add(const std::string &p_line) { m_lines.push_back(p_line); }
  SavedState state() const;

  std::vector<std::string> m_lines;
  std::vector<SavedState> m_saved;
  KyColor m_black;
  KyColor m_white;
  KyColor m_gray;
  KyColor m_background;
  KyColor m_fore;
  KyColor m_back;
  uint32_t m_fill_mode;
  KyGfxPattern *m_pattern;
  KyStrokeStyle m_stroke;
  float m_miter_limit;
  uint32_t m_ink;
  uint8_t m_opacity;
  KyRectangle m_clip;
  bool m_opaque;
  uint32_t m_groups;
};

#endif
