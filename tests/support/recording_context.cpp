/*
 * Stands in for a drawing context by turning each call into a line of text, which tests read back
 * through log(). Nothing is painted. Setters for colours, fill, stroke, ink, opacity, clip and
 * opaqueness also keep their value, so that state() can report it and save and restore can stack
 * it. Arguments are written as they were passed, and this wording is what tests compare against,
 * so changing a format changes expected results.
 */
#include "support/recording_context.h"

#include <cstdio>

#include "graphics/gradient_fill_record.h"

namespace {

// Position is signed and size unsigned, as in "-5,0,20,10".
std::string Rect(const KyRectangle &p_rect) {
  char t_buffer[64];
  snprintf(t_buffer, sizeof(t_buffer), "%d,%d,%u,%u", p_rect.x, p_rect.y, p_rect.width, p_rect.height);
  return t_buffer;
}

// Writes the 16-bit channels, not the packed pixel: full red is "65535,0,0".
std::string Color(const KyColor &p_color) {
  char t_buffer[48];
  snprintf(t_buffer, sizeof(t_buffer), "%u,%u,%u", p_color.red, p_color.green, p_color.blue);
  return t_buffer;
}

// Points are "x,y" separated by single spaces, with none in front; a count of zero gives an empty
// string.
std::string Points(const KyPoint *p_points, uint16_t p_count) {
  std::string t_text;
  for (uint16_t i = 0; i < p_count; i++) {
    char t_buffer[32];
    snprintf(t_buffer, sizeof(t_buffer), "%s%d,%d", i == 0 ? "" : " ", p_points[i].x, p_points[i].y);
    t_text += t_buffer;
  }
  return t_text;
}

// The suffix appears only when the flag is set, so lines for ordinary calls stay short.
std::string Inside(bool p_inside) { return p_inside ? " inside" : ""; }

// Shared by the arc and sector calls, which differ only in the verb: "drawarc 0,0,10,10 0,90
// inside".
std::string Arc(const char *p_verb, const KyRectangle &p_rect, uint16_t p_start, uint16_t p_angle, bool p_inside) {
  return std::string(p_verb) + " " + Rect(p_rect) + " " + std::to_string(p_start) + "," + std::to_string(p_angle) +
         Inside(p_inside);
}

}  // namespace

// The pixel keeps the high byte of each 16-bit channel as 0xRRGGBB: 0xDCDC in all three gives
// 0xDCDCDC.
KyColor KyRecordingContext::makecolor(uint16_t p_red, uint16_t p_green, uint16_t p_blue) {
  KyColor t_color;
  t_color.pixel = (uint32_t{p_red} >> 8) << 16 | (uint32_t{p_green} >> 8) << 8 | (uint32_t{p_blue} >> 8);
  t_color.red = p_red;
  t_color.green = p_green;
  t_color.blue = p_blue;
  t_color.flags = 7;
  return t_color;
}

// Starts with black on black, a solid fill, full opacity and a clip from 0,0 that is as large as a
// 16-bit size allows. None of these defaults is logged, so a new context has an empty log.
KyRecordingContext::KyRecordingContext()
    : m_black(makecolor(0, 0, 0)),
      m_white(makecolor(0xFFFF, 0xFFFF, 0xFFFF)),
      m_gray(makecolor(0x8080, 0x8080, 0x8080)),
      m_background(makecolor(0xDCDC, 0xDCDC, 0xDCDC)),
      m_fore(makecolor(0, 0, 0)),
      m_back(makecolor(0, 0, 0)),
      m_fill_mode(kKyFillModeSolid),
      m_pattern(nullptr),
      m_stroke{0, kKyLineStyleSolid, kKyLineCapButt, kKyLineJoinBevel},
      m_miter_limit(10.0f),
      m_ink(3),
      m_opacity(255),
      m_clip{0, 0, 65535, 65535},
      m_opaque(false),
      m_groups(0) {}

// Each line ends with a newline, the last one included, so expected texts need it too.
std::string KyRecordingContext::log() const {
  std::string t_text;
  for (const std::string &t_line : m_lines) t_text += t_line + "\n";
  return t_text;
}

// Replaces the four stock colours without a log line. They are not part of SavedState, so restore
// leaves them alone.
void KyRecordingContext::setcolors(const KyColor &p_black, const KyColor &p_white, const KyColor &p_gray,
                                   const KyColor &p_background) {
  m_black = p_black;
  m_white = p_white;
  m_gray = p_gray;
  m_background = p_background;
}

// The values are matched to SavedState's fields by position, so a field added there has to go in
// at the same place here and be copied back in restore.
KyRecordingContext::SavedState KyRecordingContext::state() const {
  return SavedState{m_fore, m_back, m_fill_mode, m_pattern, m_stroke, m_miter_limit, m_ink, m_opacity, m_clip, m_opaque};
}

void KyRecordingContext::setforecolor(const KyColor &p_color) {
  m_fore = p_color;
  add("setforecolor " + Color(p_color));
}

void KyRecordingContext::setbackcolor(const KyColor &p_color) {
  m_back = p_color;
  add("setbackcolor " + Color(p_color));
}

// A pattern is kept only for the tiled mode; any other mode clears it, so a stale pointer does not
// stay in the state. The log gives the pattern's offset but not which pattern it was.
void KyRecordingContext::setfillmode(uint32_t p_mode, KyGfxPattern *p_pattern, int16_t p_x, int16_t p_y) {
  m_fill_mode = p_mode;
  m_pattern = p_mode == kKyFillModeTiled ? p_pattern : nullptr;
  if (p_mode == kKyFillModeTiled)
    add("setfillmode 1 pattern " + std::to_string(p_x) + "," + std::to_string(p_y));
  else
    add("setfillmode " + std::to_string(p_mode));
}

void KyRecordingContext::setstrokestyle(uint16_t p_width, uint32_t p_style, uint32_t p_cap, uint32_t p_join) {
  m_stroke = KyStrokeStyle{p_width, p_style, p_cap, p_join};
  add("setstrokestyle " + std::to_string(p_width) + "," + std::to_string(p_style) + "," + std::to_string(p_cap) + "," +
      std::to_string(p_join));
}

// %g drops trailing zeros, so 10.0 is logged as "setmiterlimit 10".
void KyRecordingContext::setmiterlimit(float p_limit) {
  m_miter_limit = p_limit;
  char t_buffer[32];
  snprintf(t_buffer, sizeof(t_buffer), "setmiterlimit %g", static_cast<double>(p_limit));
  add(t_buffer);
}

// Logged as offset, colon, lengths: "setdashes 0:4,2". A count of zero leaves nothing after the
// colon. Dashes are not kept, so state() does not show them.
void KyRecordingContext::setdashes(uint16_t p_offset, const uint8_t *p_lengths, uint8_t p_count) {
  std::string t_line = "setdashes " + std::to_string(p_offset) + ":";
  for (uint8_t i = 0; i < p_count; i++) t_line += (i == 0 ? "" : ",") + std::to_string(p_lengths[i]);
  add(t_line);
}

// Only logged; save and restore do not cover it.
void KyRecordingContext::setantialiased(bool p_antialiased) {
  add(std::string("setantialiased ") + (p_antialiased ? "1" : "0"));
}

void KyRecordingContext::setink(uint32_t p_ink) {
  m_ink = p_ink;
  add("setink " + std::to_string(p_ink));
}

void KyRecordingContext::setopacity(uint8_t p_opacity) {
  m_opacity = p_opacity;
  add("setopacity " + std::to_string(p_opacity));
}

// Replaces the clip outright, where cliprect can only shrink it.
void KyRecordingContext::setclip(const KyRectangle &p_rect) {
  m_clip = p_rect;
  add("setclip " + Rect(p_rect));
}

// Intersects the clip with p_rect. With a clip of 0,0,100,100 and 80,90,50,50 the edges are left
// 80, top 90, right 100 and bottom 100, so the clip becomes 80,90,20,10. The log shows the
// rectangle passed in; the result is visible through state().
void KyRecordingContext::cliprect(const KyRectangle &p_rect) {
  int32_t t_left = p_rect.x > m_clip.x ? p_rect.x : m_clip.x;
  int32_t t_top = p_rect.y > m_clip.y ? p_rect.y : m_clip.y;
  // Edges are added in 32 bits because position plus size can exceed 16: 30000 + 60000 is 90000.
  int32_t t_right = int32_t{p_rect.x} + p_rect.width;
  int32_t t_clip_right = int32_t{m_clip.x} + m_clip.width;
  if (t_clip_right < t_right) t_right = t_clip_right;
  int32_t t_bottom = int32_t{p_rect.y} + p_rect.height;
  int32_t t_clip_bottom = int32_t{m_clip.y} + m_clip.height;
  if (t_clip_bottom < t_bottom) t_bottom = t_clip_bottom;
  // Rectangles that miss each other or only touch give a clip of zero size, which also keeps a
  // negative difference out of the unsigned width and height.
  if (t_right <= t_left || t_bottom <= t_top)
    m_clip = KyRectangle{static_cast<int16_t>(t_left), static_cast<int16_t>(t_top), 0, 0};
  else
    m_clip = KyRectangle{static_cast<int16_t>(t_left), static_cast<int16_t>(t_top),
                         static_cast<uint16_t>(t_right - t_left), static_cast<uint16_t>(t_bottom - t_top)};
  add("cliprect " + Rect(p_rect));
}

// Later coordinates are logged as given, not shifted by this origin.
void KyRecordingContext::setorigin(int16_t p_x, int16_t p_y) {
  add("setorigin " + std::to_string(p_x) + "," + std::to_string(p_y));
}

void KyRecordingContext::clearorigin() { add("clearorigin"); }

// The state is pushed whole, and saves may nest.
void KyRecordingContext::save() {
  m_saved.push_back(state());
  add("save");
}

// Brings back the most recently saved state. With nothing saved the state stays as it is, but the
// line is still logged, so an unbalanced restore shows up in the text.
void KyRecordingContext::restore() {
  if (!m_saved.empty()) {
    // This is a reference into the vector, so the entry may be popped only after the last field is
    // copied.
    const SavedState &t_state = m_saved.back();
    m_fore = t_state.fore;
    m_back = t_state.back;
    m_fill_mode = t_state.fill_mode;
    m_pattern = t_state.pattern;
    m_stroke = t_state.stroke;
    m_miter_limit = t_state.miter_limit;
    m_ink = t_state.ink;
    m_opacity = t_state.opacity;
    m_clip = t_state.clip;
    m_opaque = t_state.opaque;
    m_saved.pop_back();
  }
  add("restore");
}

// Counts an open group and reports success, so callers go on to draw its content. The number tells
// whether the group was isolated.
bool KyRecordingContext::begin(bool p_isolated) {
  m_groups++;
  add(std::string("begin ") + (p_isolated ? "1" : "0"));
  return true;
}

// Counts as a group like begin and is closed by the same end. The effects themselves are not
// logged, only the rectangle.
bool KyRecordingContext::beginwitheffects(const KyBitmapEffects *, const KyRectangle &p_rect) {
  m_groups++;
  add("beginwitheffects " + Rect(p_rect));
  return true;
}

// The count stops at zero, so a surplus end cannot wrap it round; the line is logged either way.
void KyRecordingContext::end() {
  if (m_groups > 0) m_groups--;
  add("end");
}

// Returns the previous flag so that the caller can put it back afterwards.
bool KyRecordingContext::exchangeopaque(bool p_opaque) {
  bool t_old = m_opaque;
  m_opaque = p_opaque;
  add(std::string("exchangeopaque ") + (p_opaque ? "1" : "0"));
  return t_old;
}

void KyRecordingContext::fillrect(const KyRectangle &p_rect, bool p_inside) {
  add("fillrect " + Rect(p_rect) + Inside(p_inside));
}

// The count comes first, then the rectangles: "fillrects 2: 0,0,5,5 10,0,5,5".
void KyRecordingContext::fillrects(const KyRectangle *p_rects, uint16_t p_count) {
  std::string t_line = "fillrects " + std::to_string(p_count) + ":";
  for (uint16_t i = 0; i < p_count; i++) t_line += " " + Rect(p_rects[i]);
  add(t_line);
}

void KyRecordingContext::fillpolygon(const KyPoint *p_points, uint16_t p_count) {
  add("fillpolygon " + Points(p_points, p_count));
}

void KyRecordingContext::drawrect(const KyRectangle &p_rect, bool p_inside) {
  add("drawrect " + Rect(p_rect) + Inside(p_inside));
}

void KyRecordingContext::drawroundrect(const KyRectangle &p_rect, uint16_t p_radius, bool p_inside) {
  add("drawroundrect " + Rect(p_rect) + " " + std::to_string(p_radius) + Inside(p_inside));
}

void KyRecordingContext::fillroundrect(const KyRectangle &p_rect, uint16_t p_radius, bool p_inside) {
  add("fillroundrect " + Rect(p_rect) + " " + std::to_string(p_radius) + Inside(p_inside));
}

void KyRecordingContext::drawarc(const KyRectangle &p_rect, uint16_t p_start, uint16_t p_angle, bool p_inside) {
  add(Arc("drawarc", p_rect, p_start, p_angle, p_inside));
}

void KyRecordingContext::drawsector(const KyRectangle &p_rect, uint16_t p_start, uint16_t p_angle, bool p_inside) {
  add(Arc("drawsector", p_rect, p_start, p_angle, p_inside));
}

void KyRecordingContext::fillsector(const KyRectangle &p_rect, uint16_t p_start, uint16_t p_angle, bool p_inside) {
  add(Arc("fillsector", p_rect, p_start, p_angle, p_inside));
}

void KyRecordingContext::drawline(int16_t p_x1, int16_t p_y1, int16_t p_x2, int16_t p_y2) {
  add("drawline " + std::to_string(p_x1) + "," + std::to_string(p_y1) + "," + std::to_string(p_x2) + "," +
      std::to_string(p_y2));
}

// The closed flag is written as a suffix; the first point is not repeated at the end.
void KyRecordingContext::drawlines(const KyPoint *p_points, uint16_t p_count, bool p_closed) {
  add("drawlines " + Points(p_points, p_count) + (p_closed ? " closed" : ""));
}

// Each segment is written as "x1,y1,x2,y2" after a space.
void KyRecordingContext::drawsegments(const KySegment *p_segments, uint16_t p_count) {
  std::string t_line = "drawsegments";
  for (uint16_t i = 0; i < p_count; i++)
    t_line += " " + std::to_string(p_segments[i].x1) + "," + std::to_string(p_segments[i].y1) + "," +
              std::to_string(p_segments[i].x2) + "," + std::to_string(p_segments[i].y2);
  add(t_line);
}

// p_length is in bytes for both kinds of text, so a UTF-16 text of two characters has length 4 and
// logs two. The font is not logged.
void KyRecordingContext::drawtext(int16_t p_x, int16_t p_y, const char *p_text, uint32_t p_length, KyFont *,
                                  bool p_opaque, bool p_unicode) {
  std::string t_text;
  if (p_unicode) {
    // Only the low byte of each UTF-16 unit: enough for the ASCII texts tests draw.
    for (uint32_t i = 0; i + 1 < p_length; i += 2) {
      // Copied byte by byte because p_text need not be aligned for 16-bit reads. The loop
      // condition skips an odd last byte.
      uint16_t t_unit;
      __builtin_memcpy(&t_unit, p_text + i, 2);
      t_text += static_cast<char>(t_unit & 0xFF);
    }
  } else {
    t_text.assign(p_text, p_length);
  }
  add("drawtext " + std::to_string(p_x) + "," + std::to_string(p_y) + " \"" + t_text + "\"" +
      (p_opaque ? " opaque" : "") + (p_unicode ? " unicode" : ""));
}

void KyRecordingContext::resetclip() { add("resetclip"); }

// Logs the source rectangle and then the destination point; which image was drawn does not show.
void KyRecordingContext::drawimage(const KyImageDescriptor &, int16_t p_sx, int16_t p_sy, uint16_t p_sw,
                                   uint16_t p_sh, int16_t p_dx, int16_t p_dy) {
  add("drawimage " + Rect({p_sx, p_sy, p_sw, p_sh}) + " " + std::to_string(p_dx) + "," + std::to_string(p_dy));
}

// Only the kind bits of the flags are logged, so gradients of one kind that differ in colours or
// other flags give the same line. Null is logged as "none".
void KyRecordingContext::setgradient(const KyGradientFill *p_gradient) {
  add(p_gradient == nullptr ? std::string("setgradient none")
                            : "setgradient " + std::to_string(p_gradient->flags & kKyGradientFillKindMask));
}

namespace {
// Counts up to the end marker without including it. The command list must contain that marker,
// since nothing else stops the loop.
uint32_t CommandCount(const KyVectorPath &p_path) {
  uint32_t t_count = 0;
  while (p_path.commands[t_count] != kKyVectorPathEnd) t_count++;
  return t_count;
}
}  // namespace

// Only the number of commands is logged, so paths of equal length but different shape look alike
// in the log.
void KyRecordingContext::strokepath(const KyVectorPath &p_path) {
  add("strokepath " + std::to_string(CommandCount(p_path)));
}

void KyRecordingContext::fillpath(const KyVectorPath &p_path, bool p_even_odd) {
  add("fillpath " + std::to_string(CommandCount(p_path)) + (p_even_odd ? " evenodd" : ""));
}

// Logs the data's length in bytes and the target rectangle; the data itself is never read.
void KyRecordingContext::drawpicture(const uint8_t *, uint32_t p_length, bool, const KyRectangle &p_rect) {
  add("drawpicture " + std::to_string(p_length) + " " + Rect(p_rect));
}

// p_name has to be a null-terminated string; it is written without quotes.
void KyRecordingContext::addnamedpoint(const char *p_name, const KyPoint &p_point) {
  add(std::string("addnamedpoint ") + p_name + " " + std::to_string(p_point.x) + "," + std::to_string(p_point.y));
}
