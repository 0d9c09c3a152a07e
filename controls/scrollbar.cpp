// The scrollbar object: its fields, record, properties, geometry, moves,
// keys, mouse and auto-repeat.
#include "controls/scrollbar.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/assert.h"
#include "core/engine_init.h"
#include "core/geometry.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/number_text.h"
#include "core/screen.h"
#include "core/stream.h"
#include "core/string_slice.h"
#include "core/text_utils.h"
#include "core/typed_io.h"
#include "objects/card.h"
#include "objects/custom_properties.h"
#include "objects/dispatcher.h"
#include "objects/group.h"
#include "objects/stack.h"
#include "core/error_add.h"
#include "script/global_properties.h"
#include "script/global_settings.h"

// The part held down by button 1, one variable shared by every bar. mousedown sets it before the
// first step, timer repeats for as long as it is not None, and mouseup or a page step that has
// passed the mouse sets it back to None. movethumb reads it to tell a held arrow from other moves,
// and findpart falls back on it for a themed bar.
uint16_t Kyscrollbarpart = kKyScrollbarPartNone;
// The thumb position when the drag began. mousemove turns it back into a rectangle and adds the
// pointer's travel to that, so the thumb keeps its offset from the pointer instead of jumping to
// it.
double Kyscrollbardragvalue = 0.0;

namespace {

// Leaves the calling function with the first status that is not Done, so nothing after a failed
// read or write runs. The do/while makes it one statement, which lets it stand as the body of a
// for loop in load.
#define KY_SCROLLBAR_TRY(p_expression)                      \
  do {                                                      \
    int t_try_status = (p_expression);                      \
    if (t_try_status != kKyStreamDone) return t_try_status; \
  } while (false)

// The default range is as long as kScale, so one stored unit equals one value unit and an
// untouched bar's numbers go into the record unscaled.
constexpr double kDefaultStart = 0.0;
constexpr double kDefaultEnd = 65535.0;
constexpr double kScale = 65535.0;

// A value scaled into the record's 0..65535, truncated toward zero; a value
// a hair below a whole number (a read-back product) keeps that number.
uint16_t ToStored(double p_scaled) {
  // Written as a negated test so that NaN, which fails every comparison, also gives 0 instead of
  // reaching the cast.
  if (!(p_scaled > 0.0)) return 0;
  // The nudge undoes rounding loss: 8191.99999999 becomes 8192, while 8191.5 still becomes 8191.
  // Without it a value could drop by one each time it is loaded and saved again.
  double t_whole = std::floor(p_scaled + 1e-7);
  if (t_whole > kScale) t_whole = kScale;
  return static_cast<uint16_t>(t_whole);
}

// Pulls a coordinate into the 16-bit range before the cast, because converting a double that does
// not fit is undefined. NaN fails the first comparison and comes out as -32768.
int16_t Clamp16(double p_value) {
  if (!(p_value > -32768.0)) return -32768;
  if (p_value > 32767.0) return 32767;
  return static_cast<int16_t>(p_value);
}

// Makes a terminated copy that the caller owns, or returns null when memory runs out. The
// terminator is needed because the range texts are later read with strtod and strlen.
char *CopyText(const KyStringSlice &p_text) {
  char *t_copy = nullptr;
  if (!KyMemoryAllocate(p_text.length + 1, t_copy)) return nullptr;
  memcpy(t_copy, p_text.chars, p_text.length);
  t_copy[p_text.length] = '\0';
  return t_copy;
}

// The lengths are compared first, so a mere prefix such as "scal" does not match and the
// comparison never reads past the shorter text.
bool IsWord(const KyStringSlice &p_text, const char *p_word) {
  const uint32_t t_length = static_cast<uint32_t>(strlen(p_word));
  return p_text.length == t_length && KyMemoryCompareCaseless(p_text.chars, p_word, t_length) == 0;
}

// On failure r_number is left untouched and no error is added here; the callers add the scrollbar
// error themselves.
bool ReadNumber(KyEvalContext &p_value, double &r_number) {
  if (!p_value.ensurenumber()) return false;
  r_number = p_value.getnumber();
  return true;
}

}  // namespace

// The default sizes keep the ratio setnumberprop uses: a page is as long as the thumb (8192) and a
// line is a sixteenth of it (512).
KyScrollbar::KyScrollbar()
    : m_thumb_position(0.0),
      m_thumb_size(8192.0),
      m_line_increment(512.0),
      m_page_increment(8192.0),
      m_start_value(kDefaultStart),
      m_end_value(kDefaultEnd),
      m_start_text(nullptr),
      m_end_text(nullptr),
      m_format_width(0),
      m_format_trailing(0),
      m_format_force(0),
      m_bar_thickness(0),
      m_hot_part(0),
      m_embedded(false),
      m_opened_before(false),
      m_linked(nullptr),
      m_theme_values{} {
  m_flags |= kKyObjectFlagTraversalOn | kKyScrollbarFlagHorizontal;
  m_rect.width = 20;
  m_rect.height = 20;
}

// The range texts are copied because each bar frees its own. The link, the embedded mark and the
// hot part belong to the source's place on screen, so the copy starts without them. m_theme_values
// may start at zero since getwidgetinfo refills it before handing it out.
KyScrollbar::KyScrollbar(const KyScrollbar &p_source)
    : KyControl(p_source),
      m_thumb_position(p_source.m_thumb_position),
      m_thumb_size(p_source.m_thumb_size),
      m_line_increment(p_source.m_line_increment),
      m_page_increment(p_source.m_page_increment),
      m_start_value(p_source.m_start_value),
      m_end_value(p_source.m_end_value),
      m_start_text(p_source.m_start_text != nullptr ? CopyText(KyStringSliceFromCString(p_source.m_start_text.get()))
                                                    : nullptr),
      m_end_text(p_source.m_end_text != nullptr ? CopyText(KyStringSliceFromCString(p_source.m_end_text.get())) : nullptr),
      m_format_width(p_source.m_format_width),
      m_format_trailing(p_source.m_format_trailing),
      m_format_force(p_source.m_format_force),
      m_bar_thickness(p_source.m_bar_thickness),
      m_hot_part(0),
      m_embedded(false),
      m_opened_before(p_source.m_opened_before),
      m_linked(nullptr),
      m_theme_values{} {}

// The linked object holds a pointer back to this bar and has to drop it before the memory goes.
KyScrollbar::~KyScrollbar() {
  if (m_linked != nullptr) m_linked->forgetscrollbar(this);
}

uint32_t KyScrollbar::gettype() { return kKyObjectTypeScrollbar; }

const char *KyScrollbar::gettypename() { return "scrollbar"; }

// Returns null when memory runs out; otherwise the bar has its parent set but is not attached or
// opened here.
KyScrollbar *KyScrollbarNew(KyObject *p_parent) {
  KyScrollbar *t_bar = KyNew<KyScrollbar>();
  if (t_bar != nullptr) t_bar->setparent(p_parent);
  return t_bar;
}

KyControl *KyScrollbar::clone(bool p_attach, uint32_t p_placement, bool p_invisible) {
  KyScrollbar *t_copy = KyNew<KyScrollbar>(*this);
  if (t_copy == nullptr) return nullptr;
  if (p_attach) t_copy->attach(p_placement, p_invisible);
  return t_copy;
}

// Record ------------------------------------------------------------------

int KyScrollbar::save(KyStream *p_stream, bool p_no_id, bool p_want_extended) {
  // The record tag goes first, but load starts with the KyControl part, so whoever calls load must
  // already have consumed the tag. Apart from that, the order of writes here and reads in load
  // must stay the same.
  KY_SCROLLBAR_TRY(KyStreamWriteUInt8(kKyScrollbarRecordTag, p_stream));
  KY_SCROLLBAR_TRY(KyControl::save(p_stream, p_no_id, p_want_extended));
  // Values are written only once setprop has marked them as set. Without the flag the record
  // carries none, and a loaded bar keeps the constructor's defaults.
  if (getflag(kKyScrollbarFlagValuesSet)) {
    // A bar may run downward. With start 100, end 0 and position 75 the stored position is (75 -
    // 100) * 65535 / -100 = 16383.75, cut to 16383, and load turns that back into about 75.001. A
    // zero range stores zeros instead of dividing by zero.
    const double t_range = m_end_value - m_start_value;
    const double t_factor = t_range == 0.0 ? 0.0 : kScale / std::fabs(t_range);
    // The position runs from the start toward the end, so it scales by the
    // signed range; sizes and increments by its magnitude.
    KY_SCROLLBAR_TRY(KyStreamWriteUInt16(
        ToStored(t_range == 0.0 ? 0.0 : (m_thumb_position - m_start_value) * kScale / t_range), p_stream));
    KY_SCROLLBAR_TRY(KyStreamWriteUInt16(ToStored(std::fabs(m_thumb_size) * t_factor), p_stream));
    // The sign of an increment is dropped here because the record holds unsigned numbers; load
    // gets it back from the direction of the range.
    KY_SCROLLBAR_TRY(KyStreamWriteUInt16(ToStored(std::fabs(m_line_increment) * t_factor), p_stream));
    KY_SCROLLBAR_TRY(KyStreamWriteUInt16(ToStored(std::fabs(m_page_increment) * t_factor), p_stream));
    // The number format shares this flag with the range texts, which is why setprop raises it for
    // a format change as well.
    if (getflag(kKyScrollbarFlagCustomRange)) {
      KY_SCROLLBAR_TRY(KyStreamWriteCString(m_start_text.get(), 2, p_stream));
      KY_SCROLLBAR_TRY(KyStreamWriteCString(m_end_text.get(), 2, p_stream));
      KY_SCROLLBAR_TRY(KyStreamWriteUInt16(m_format_width, p_stream));
      KY_SCROLLBAR_TRY(KyStreamWriteUInt16(m_format_trailing, p_stream));
      KY_SCROLLBAR_TRY(KyStreamWriteUInt16(m_format_force, p_stream));
    }
  }
  return KyObjectSaveCustomPropSets(this, p_stream);
}

int KyScrollbar::load(KyStream *p_stream, const char *p_version) {
  KY_SCROLLBAR_TRY(KyControl::load(p_stream, p_version));
  if (getflag(kKyScrollbarFlagValuesSet)) {
    // The four scaled values come before the range texts in the record but mean nothing until the
    // range is known, so they are held here and converted further down.
    uint16_t t_stored[4] = {};
    for (uint16_t &t_value : t_stored) KY_SCROLLBAR_TRY(KyStreamReadUInt16(t_value, p_stream));
    if (getflag(kKyScrollbarFlagCustomRange)) {
      char *t_start = nullptr;
      char *t_end = nullptr;
      KY_SCROLLBAR_TRY(KyStreamReadCString(t_start, 2, p_stream));
      // Owned at once, so that a failure reading the second text frees the first. Both members are
      // replaced only after both reads have succeeded.
      KyOwnedBlock<char> t_owned_start(t_start);
      KY_SCROLLBAR_TRY(KyStreamReadCString(t_end, 2, p_stream));
      m_start_text = std::move(t_owned_start);
      m_end_text.reset(t_end);
      // A missing text leaves the numeric end as it was, so a record may customise just one end.
      if (m_start_text != nullptr) m_start_value = strtod(m_start_text.get(), nullptr);
      if (m_end_text != nullptr) m_end_value = strtod(m_end_text.get(), nullptr);
    }
    const double t_range = m_end_value - m_start_value;
    // The step is signed. The thumb size takes its magnitude, while the increments keep the sign
    // so that adding one always moves toward the end value. For a range of 0 to 100, a stored 8192
    // becomes about 12.5.
    const double t_step = t_range / kScale;
    m_thumb_position = m_start_value + t_step * t_stored[0];
    m_thumb_size = std::fabs(t_step) * t_stored[1];
    m_line_increment = t_step * t_stored[2];
    m_page_increment = t_step * t_stored[3];
    if (getflag(kKyScrollbarFlagCustomRange)) {
      KY_SCROLLBAR_TRY(KyStreamReadUInt16(m_format_width, p_stream));
      KY_SCROLLBAR_TRY(KyStreamReadUInt16(m_format_trailing, p_stream));
      KY_SCROLLBAR_TRY(KyStreamReadUInt16(m_format_force, p_stream));
    }
  }
  // Old files kept room for the focus border around the bar.
  if (p_version != nullptr && strncmp(p_version, "2.0", 3) <= 0) {
    if (getflag(kKyObjectFlagTraversalOn)) m_rect = KyRectangleInset(m_rect, 2);
    // Tests and shrinks the rectangle already inset by the line above, so a horizontal bar with
    // both flags loses 6 on each side.
    if (m_rect.width > m_rect.height && getflag(kKyScrollbarFlagShowValue)) m_rect = KyRectangleInset(m_rect, 4);
  }
  // A record may end the data (an object copy).
  const int t_status = KyObjectLoadCustomPropSets(this, p_stream);
  // Only here does running out of data count as success; an end met in the earlier reads is
  // returned as it is.
  return t_status == kKyStreamEnd ? kKyStreamDone : t_status;
}

// Geometry ----------------------------------------------------------------

uint32_t KyScrollbar::open() {
  uint32_t t_count = KyControl::open();
  if (!m_opened_before && !isscale() && !isprogress()) {
    m_border_width = 2;
    if (m_rect.width == 16) m_rect.width = 20;
    if (m_rect.height == 16) m_rect.height = 20;
  }
  m_opened_before = true;
  computebarthickness();
  return t_count;
}

void KyScrollbar::setrect(const KyRectangle &p_rect) {
  KyControl::setrect(p_rect);
  // The thickness is derived from the rectangle, so it has to follow each change of it;
  // getbarrect, and through it hit testing and the classic thumb, relies on it.
  computebarthickness();
}

// Works out how much of the rectangle's short side belongs to the bar when the value is shown
// beside it. It depends on the look, the text height, the range texts and the number format, so
// setprop runs it again before redrawing.
void KyScrollbar::computebarthickness() {
  const bool t_horizontal = m_rect.width > m_rect.height;
  if (!getflag(kKyScrollbarFlagShowValue)) {
    m_bar_thickness = t_horizontal ? m_rect.height : m_rect.width;
    return;
  }
  if (t_horizontal) {
    // Only the Motif look takes room for the text from a horizontal bar: a height of 40 with text
    // 16 high leaves 24. If the text would take the whole height, the bar keeps all of it.
    const uint16_t t_text = gettextheight() != 0 ? gettextheight() : 16;
    m_bar_thickness = Kylookandfeel == kKyLookMotif && m_rect.height > t_text
                          ? static_cast<uint16_t>(m_rect.height - t_text)
                          : m_rect.height;
    return;
  }
  // Counts the characters of the widest number to be shown: the longer of the range texts or the
  // format width. Without an end text at least 5 are reserved, the length of the default end
  // "65535".
  size_t n = m_format_width > 1 ? m_format_width : 1;
  if (m_start_text != nullptr) n = std::max(n, strlen(m_start_text.get()));
  if (m_end_text != nullptr)
    n = std::max(n, strlen(m_end_text.get()));
  else
    n = std::max<size_t>(n, 5);
  KyRectangle t_zero = {};
  int32_t t_digit = measuretext(KyStringSliceFromCString("0"), false, t_zero) ? t_zero.width : 8;
  int32_t d = static_cast<int32_t>(t_digit * n);
  int32_t w = m_rect.width;
  // With a width of 100, 5 digits and 8 per digit, d is 40 and the bar gets 100 - 40 - 60 * 40 /
  // 100 = 36. The test for zero guards the division.
  int32_t t_thickness = w == 0 ? 0 : w - d - (w - d) * d / w;
  m_bar_thickness = static_cast<uint16_t>(std::max(t_thickness, 0));
}

// The part of the rectangle the bar itself takes: the lower strip of a horizontal bar, with the
// value above, or the left strip of a vertical one. Under the other looks a horizontal bar keeps
// its whole rectangle. The minimum keeps the strip inside the rectangle even if the thickness is
// larger.
KyRectangle KyScrollbar::getbarrect() {
  KyRectangle r = m_rect;
  const bool t_horizontal = m_rect.width > m_rect.height;
  if (getflag(kKyScrollbarFlagShowValue) && (Kylookandfeel == kKyLookMotif || !t_horizontal)) {
    if (t_horizontal) {
      r.y = static_cast<int16_t>(r.y + r.height - std::min(m_bar_thickness, r.height));
      r.height = std::min(m_bar_thickness, r.height);
    } else {
      r.width = std::min(m_bar_thickness, r.width);
    }
  }
  return r;
}

// Besides a disabled bar, one whose thumb fills the range has nothing to scroll and counts as
// inactive, except in the Motif look. The exact comparison works because movethumb cuts an
// oversized thumb to precisely this magnitude. mousemove ignores inactive bars under the browse
// tool.
bool KyScrollbar::isinactive() {
  if (getflag(kKyObjectFlagDisabled)) return true;
  return Kylookandfeel != kKyLookMotif && !isscale() && !isprogress() &&
         m_thumb_size == std::fabs(m_end_value - m_start_value);
}

uint32_t KyScrollbar::getwidgettype() {
  if (isprogress()) return kKyWidgetTypeProgressBar;
  if (isscale()) return kKyWidgetTypeSlider;
  // Bars too thin, or too short for a track, are spin arrows.
  const int32_t w = m_rect.width, h = m_rect.height;
  // A square counts as horizontal here, so the constructor's 20 by 20 bar is a scrollbar. A
  // vertical bar 20 wide needs a height of at least 60; at 59 it becomes spin arrows.
  if (w >= h) return h >= 10 ? kKyWidgetTypeScrollbar : kKyWidgetTypeSpinBox;
  return h >= 3 * w && w >= 10 ? kKyWidgetTypeScrollbar : kKyWidgetTypeSpinBox;
}

// Describes the bar for the theme. r_info.data points into this object, so it is valid only while
// the bar lives, and the next call overwrites the numbers behind it.
void KyScrollbar::getwidgetinfo(KyWidgetInfo &r_info) {
  KyControl::getwidgetinfo(r_info);
  r_info.type = getwidgettype();
  const bool t_inactive = isinactive();
  const bool t_pressed = getstate(kKyControlStatePressed) && !getstate(kKyControlStateSelected);
  uint32_t t_state = t_inactive ? uint32_t{kKyWidgetStateDisabled} : 0u;
  if (t_pressed) t_state = t_inactive ? 3 : 2;
  if (getstate(kKyControlStateFocused)) t_state |= kKyWidgetStateFocused;
  uint32_t t_part = 0;
  if (getstate(kKyScrollbarStateDragging)) {
    t_part = 6;
  } else if (t_pressed) {
    // Part codes 3 to 6 are passed on as 2 to 5. Any other press is reported as 6, the same part a
    // drag reports.
    t_part = Kyscrollbarpart >= 3 && Kyscrollbarpart <= 6 ? Kyscrollbarpart - 1u : 6u;
  } else {
    t_part = m_hot_part;
  }
  if (t_part != 0) t_state |= kKyWidgetStateMouseOver;
  if (!getstate(kKyControlStateSelected) && m_hot_part != 0) t_state |= kKyWidgetStateArrowHot;
  r_info.state = t_state;
  r_info.part = t_part;
  r_info.attributes = 0;
  if (getflag(kKyScrollbarFlagShowValue)) r_info.attributes |= kKyWidgetAttributeShowValue;
  if (m_rect.height > m_rect.width) r_info.attributes |= kKyWidgetAttributeVertical;
  m_theme_values[0] = m_start_value;
  m_theme_values[1] = m_thumb_position;
  m_theme_values[2] = m_end_value;
  m_theme_values[3] = m_thumb_size;
  m_theme_values[4] = m_page_increment;
  m_theme_values[5] = m_line_increment;
  r_info.data_kind = kKyWidgetDataScrollValues;
  r_info.data = m_theme_values;
  r_info.object = this;
}

// The answer depends on the widget type and so on the bar's size: a resize can move a bar between
// themed and classic drawing and hit testing.
bool KyScrollbar::usestheme() { return Kytheme != nullptr && Kytheme->iswidgetsupported(getwidgettype()); }

// Gives the thumb's rectangle for a value without moving the thumb, so mousemove can also ask
// where it was at the press and where it would lie at either end. The theme is asked first, and
// the classic geometry takes over when the theme gives no rectangle.
KyRectangle KyScrollbar::computeparts(double p_value) {
  if (usestheme()) {
    KyWidgetInfo t_info{};
    getwidgetinfo(t_info);
    t_info.part = kKyWidgetPartThumb;
    // Must follow getwidgetinfo, which has just put the current position in this slot. The theme
    // reads it through the data pointer, so it sees the value asked about.
    m_theme_values[1] = p_value;
    KyRectangle t_thumb{};
    if (Kytheme->getwidgetrect(t_info, kKyThemeRectPart, m_rect, t_thumb)) return t_thumb;
  }
  const bool t_horizontal = m_rect.width > m_rect.height;
  const bool t_mac = Kylookandfeel == kKyLookMacintosh;
  const bool t_motif = Kylookandfeel == kKyLookMotif;
  KyRectangle t_bar = getbarrect();
  // Work along x; a vertical bar swaps the axes in and out.
  struct Span {
    int32_t x, y, w, h;
  } r = t_horizontal ? Span{t_bar.x, t_bar.y, t_bar.width, t_bar.height}
                     : Span{t_bar.y, t_bar.x, t_bar.height, t_bar.width};
  // A horizontal scale outside the Motif look ignores the border, so its track is not inset.
  const bool t_unset = isscale() && t_horizontal && !t_motif;
  if (getflag(kKyObjectFlagShowBorder) && !t_unset) {
    const int32_t t_inset = t_mac ? 1 : m_border_width;
    r = {r.x + t_inset, r.y + t_inset, std::max(r.w - 2 * t_inset, 0), std::max(r.h - 2 * t_inset, 0)};
  }
  const double t_range = m_end_value - m_start_value;
  const double t_size = std::fabs(t_range);
  Span t = {r.x, r.y, 0, r.h};
  if (isscale()) {
    if (!t_horizontal) {
      t.w = 30;
    } else if (t_motif) {
      t.w = 30;
    } else if (t_mac) {
      r.x += 7;
      r.w -= 11;
      t.w = 15;
      t.h = 16;
    } else {
      // The thumb is 11 long on a bar 26 or more high and shrinks with lower ones: a height of 13
      // gives a length of 5 and a thickness of 7.
      t.w = r.h >= 26 ? 11 : r.h * 11 / 26;
      t.h = std::max(std::min(r.h, 26) - 6, 0);
    }
    // The travel is the track less the thumb, so the thumb's far edge meets the end of the track
    // at the end value. On a 200 track from 0 with a 30 thumb, the middle of the range gives 85
    // and the end 170. A zero range leaves it at the start.
    t.x = t_range == 0.0 ? r.x : Clamp16(r.x + (r.w - t.w) * (p_value - m_start_value) / t_range);
  } else {
    const int32_t t_own_length = t_horizontal ? m_rect.width : m_rect.height;
    const int32_t t_own_thickness = t_horizontal ? m_rect.height : m_rect.width;
    // At three thicknesses or less the two square arrows leave at most one thickness between them,
    // so no thumb is shown. A length of zero makes the function return an empty rectangle.
    if (m_thumb_size == 0.0 || t_own_length <= 3 * t_own_thickness) {
      t.w = 0;
    } else if (Kyproportionalthumbs) {
      // The track lies between two square arrows and overlaps them by 1. A bar 200 by 16 has a
      // track of 169; with the default range and a thumb of 8192 the thumb is 21 long, starts at
      // 16 at the lowest position and at 163 at the highest, 57343, where it ends at 184, the edge
      // of the far arrow.
      const double t_track = r.w - 2.0 * r.h + 1.0;
      // A thumb as long as the range fills the space between the arrows. Taking the zero range
      // here as well keeps it out of the divisions below.
      if (t_range == 0.0 || t_size == m_thumb_size) {
        t.x = r.x + r.h;
        t.w = std::max(r.w - 2 * r.h, 0);
      } else {
        double x = r.x + r.h + t_track * (p_value - m_start_value) / t_range;
        double w = t_track * m_thumb_size / t_size;
        const double t_minimum = t_mac ? r.h : 8.0;
        if (w < t_minimum) {
          // Stretching a tiny thumb to the minimum would push it into the far arrow, so it is
          // moved back by a share of the added length. For a range of 0 to 1000, size 10 and track
          // 169, 1.69 grows to 8; at position 990 the whole 6.31 is taken off, and the next line
          // stops the shift at the near arrow.
          x -= (p_value + m_thumb_size - m_start_value) * (t_minimum - w) / t_size;
          if (x < r.x + r.h) x = r.x + r.h;
          w = t_minimum;
        }
        t.x = Clamp16(x);
        t.w = std::max<int32_t>(Clamp16(w), 0);
      }
    } else {
      t.w = 17;
      // The position never gets beyond the end less the thumb size, so the fixed 17-long thumb is
      // scaled by that shorter stretch. For 0 to 100 with size 20, position 80 gives the full
      // travel: on a bar 200 by 16 the thumb runs from 167 to 184.
      const double t_denominator = t_range > 0.0 ? t_range - m_thumb_size : t_range + m_thumb_size;
      double x = r.x + r.h;
      if (t_denominator != 0.0) x += (r.w - 2.0 * r.h - 17.0) * (p_value - m_start_value) / t_denominator;
      t.x = Clamp16(x);
    }
  }
  if (t.w <= 0 || t.h <= 0) return KyRectangle{static_cast<int16_t>(t.x), static_cast<int16_t>(t.y), 0, 0};
  if (t_horizontal)
    return KyRectangle{static_cast<int16_t>(t.x), static_cast<int16_t>(t.y), static_cast<uint16_t>(t.w),
                       static_cast<uint16_t>(t.h)};
  // A vertical scale's thumb is 30 high and spans the bar.
  return KyRectangle{static_cast<int16_t>(t.y), static_cast<int16_t>(t.x), static_cast<uint16_t>(t.h),
                     static_cast<uint16_t>(t.w)};
}

// Values and moves ----------------------------------------------------------

void KyScrollbar::redrawbar() {
  if (!isopen()) return;
  KyObject *t_parent = getparent();
  if (m_embedded && t_parent != nullptr && t_parent->gettype() != kKyObjectTypeCard &&
      t_parent->gettype() != kKyObjectTypeStack) {
    static_cast<KyControl *>(t_parent)->invalidaterect(m_rect);
    return;
  }
  invalidateall();
}

// For owners that manage the bar themselves: the start becomes 0 and the page equals the thumb.
// Nothing is clamped, redrawn or announced, so the caller must pass consistent values.
void KyScrollbar::setvalues(double p_position, double p_thumb_size, double p_line, double p_end) {
  m_thumb_position = p_position;
  m_thumb_size = p_thumb_size;
  m_page_increment = p_thumb_size;
  m_line_increment = p_line;
  m_end_value = p_end;
  m_start_value = 0.0;
}

// Unlike movethumb this neither clamps nor sends messages nor calls readscrollbars, so an owner
// can put the thumb in place without being called back about its own change.
void KyScrollbar::setthumb(double p_position) {
  if (p_position == m_thumb_position) return;
  m_thumb_position = p_position;
  redrawbar();
}

// The bar grows or shrinks on both long sides, so the track inside keeps its size and place. Going
// from 2 to 4 on a horizontal bar 20 high at y 100 gives y 98 and height 24. The signed arithmetic
// allows for a narrower border, and the height stops at 0.
void KyScrollbar::setborderwidth(uint8_t p_width) {
  const int32_t t_change = int32_t{p_width} - m_border_width;
  m_border_width = p_width;
  if (m_rect.width > m_rect.height) {
    m_rect.y = Clamp16(m_rect.y - t_change);
    m_rect.height = static_cast<uint16_t>(std::max<int32_t>(m_rect.height + 2 * t_change, 0));
  } else {
    m_rect.x = Clamp16(m_rect.x - t_change);
    m_rect.width = static_cast<uint16_t>(std::max<int32_t>(m_rect.width + 2 * t_change, 0));
  }
}

bool KyScrollbar::formatvalue(double p_value, KyOwnedBlock<char> &r_text, uint32_t &r_length) {
  char *t_buffer = nullptr;
  uint32_t t_capacity = 0;
  r_length = KyNumberFormat(t_buffer, t_capacity, p_value, m_format_width, m_format_trailing, m_format_force);
  // Ownership passes to the caller before the length is checked, so the buffer is freed even when
  // no text was produced.
  r_text.reset(t_buffer);
  return r_length != 0;
}

// The central path for moves by key, mouse, timer or property. It fits the value into the range,
// stores it, redraws, sends p_message with the formatted position and finally lets the linked
// object read the bar. Callers may pass targets beyond either end.
void KyScrollbar::movethumb(double p_value, KyName *p_message) {
  const double t_old = m_thumb_position;
  const double t_range = m_end_value - m_start_value;
  // The size has to be cut to the range before the limits are worked out; otherwise the end less
  // the size would lie before the start.
  if (m_thumb_size > std::fabs(t_range)) m_thumb_size = std::fabs(t_range);
  // A negative thumb size takes no room: it must not let the thumb past the end.
  const double s = isscale() || isprogress() ? 0.0 : std::max(m_thumb_size, 0.0);
  double x = p_value;
  // The thumb's own length is kept free at the end: in 0 to 100 with size 20 a request for 95
  // gives 80, and in 100 to 0 a request for 5 gives 20.
  if (m_start_value < m_end_value) {
    if (x > m_end_value - s) x = m_end_value - s;
    if (x < m_start_value) x = m_start_value;
  } else {
    if (x < m_end_value + s) x = m_end_value + s;
    if (x > m_start_value) x = m_start_value;
  }
  m_thumb_position = x;
  // Drawing and the stored record scale the thumb by the range.
  KY_ASSERT(!(x < std::min(m_start_value, m_end_value)) && !(x > std::max(m_start_value, m_end_value)));
  const bool t_changed = x != t_old;
  if (t_changed) signalchanged();
  // A move that changes nothing normally ends here. While a line arrow is held the message is
  // still sent, so a script hears the arrow being pressed even with the thumb already at the end.
  if (!t_changed && Kyscrollbarpart != kKyScrollbarPartLineDec && Kyscrollbarpart != kKyScrollbarPartLineInc)
    return;
  // A closed or hidden bar keeps its new position, but no message goes out and the linked object
  // is not told.
  if (!isopen() || (!getflag(kKyObjectFlagVisible) && !Kyshowinvisibles)) return;
  if (t_changed) redrawbar();
  KyOwnedBlock<char> t_buffer;
  uint32_t t_length = 0;
  if (formatvalue(m_thumb_position, t_buffer, t_length)) {
    // The slice points into t_buffer, which therefore has to outlive both messages.
    const KyStringSlice t_text = KyStringSliceMake(t_buffer.get(), t_length);
    const KyExecStatus t_status = messagewithstring(p_message, t_text);
    // When nobody handles the specific message, such as the one for a line step, scrollbarDrag is
    // sent instead, so one handler can serve each kind of move. The name check stops scrollbarDrag
    // from being sent twice.
    if ((t_status == kKyExecStatusPass || t_status == kKyExecStatusNotHandled) && p_message != Kyname_scrollbarDrag)
      messagewithstring(Kyname_scrollbarDrag, t_text);
  }
  t_buffer.reset();
  if (m_linked != nullptr) m_linked->readscrollbars();
}

// Properties ----------------------------------------------------------------

KyExecStatus KyScrollbar::getprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value,
                                  bool p_effective) {
  double t_number = 0.0;
  switch (p_which) {
    case kKyPropertyStyle:
      r_value.setstaticcstring(isscale() ? "scale" : isprogress() ? "progress" : "scrollbar");
      return kKyExecStatusNormal;
    case kKyPropertyThumbSize: t_number = m_thumb_size; break;
    case kKyPropertyThumbPosition: t_number = m_thumb_position; break;
    case kKyPropertyLineIncrement: t_number = m_line_increment; break;
    case kKyPropertyPageIncrement: t_number = m_page_increment; break;
    case kKyPropertyStartValue:
      if (m_start_text != nullptr) return r_value.copycstring(m_start_text.get()) ? kKyExecStatusNormal : kKyExecStatusError;
      r_value.setstaticcstring("0");
      return kKyExecStatusNormal;
    case kKyPropertyEndValue:
      if (m_end_text != nullptr) return r_value.copycstring(m_end_text.get()) ? kKyExecStatusNormal : kKyExecStatusError;
      r_value.setstaticcstring("65535");
      return kKyExecStatusNormal;
    case kKyPropertyOrientation:
      r_value.setstaticcstring(m_rect.width > m_rect.height ? "horizontal" : "vertical");
      return kKyExecStatusNormal;
    case kKyPropertyShowValue: r_value.setboolean(getflag(kKyScrollbarFlagShowValue)); return kKyExecStatusNormal;
    case kKyPropertyNumberFormat: {
      char *t_pattern = nullptr;
      uint32_t t_length = 0;
      if (!KyNumberFormatPatternText(m_format_width, m_format_trailing, m_format_force, t_pattern, t_length))
        return kKyExecStatusError;
      // The pattern text belongs to this call; it is copied into r_value and then freed.
      KyOwnedBlock<char> t_owned(t_pattern);
      return r_value.copychars(t_pattern, t_length) ? kKyExecStatusNormal : kKyExecStatusError;
    }
    default: return KyControl::getprop(p_part_id, p_which, r_value, p_effective);
  }
  KyOwnedBlock<char> t_buffer;
  uint32_t t_length = 0;
  bool t_done = formatvalue(t_number, t_buffer, t_length) && r_value.copychars(t_buffer.get(), t_length);
  return t_done ? kKyExecStatusNormal : kKyExecStatusError;
}

// Sets the numeric properties. r_changed tells setprop whether to redraw, and false means an error
// has already been added.
bool KyScrollbar::setnumberprop(KyPropertyCode p_which, KyEvalContext &p_value, bool &r_changed) {
  double t_number = 0.0;
  if (!ReadNumber(p_value, t_number)) {
    KyExecErrorAdd(kKyErrorScrollbarNotNumber, 0, 0);
    return false;
  }
  const bool t_grows = m_end_value - m_start_value >= 0.0;
  switch (p_which) {
    case kKyPropertyThumbSize:
      if (t_number != m_thumb_size) {
        m_thumb_size = t_number;
        // Refits the thumb: a size larger than the range is cut to it, and the position moves back
        // if the longer thumb would stick out past the end.
        movethumb(m_thumb_position, Kyname_scrollbarDrag);
        // The increments follow the range's direction, as their setters do.
        m_page_increment = t_grows ? std::fabs(t_number) : -std::fabs(t_number);
        // Setting the size replaces both increments: a thumb of 160 gives a page of 160 and a line
        // of 10. A script that wants other increments must set them after the thumb size.
        m_line_increment = m_page_increment / 16.0;
        r_changed = true;
      }
      return true;
    case kKyPropertyThumbPosition:
      // Taken before the move, against the value asked for, because movethumb changes
      // m_thumb_position and may clamp.
      r_changed = t_number != m_thumb_position;
      movethumb(t_number, Kyname_scrollbarDrag);
      return true;
    default: {
      double &t_slot = p_which == kKyPropertyLineIncrement ? m_line_increment : m_page_increment;
      // The caller's sign is ignored. On a range from 100 to 0 an increment of 5 is stored as -5,
      // so adding it still leads toward the end value.
      const double t_signed = t_grows ? std::fabs(t_number) : -std::fabs(t_number);
      r_changed = t_signed != t_slot;
      t_slot = t_signed;
      return true;
    }
  }
}

bool KyScrollbar::setrangeprop(KyPropertyCode p_which, KyEvalContext &p_value, bool &r_changed) {
  const bool t_start = p_which == kKyPropertyStartValue;
  if (!p_value.ensurestring()) return false;
  const KyStringSlice t_text = p_value.getstring();
  const double t_old_start = m_start_value, t_old_end = m_end_value;
  // Empty text resets both ends to the defaults, whichever end was being set.
  if (t_text.length == 0) {
    m_start_text.reset();
    m_end_text.reset();
    m_start_value = kDefaultStart;
    m_end_value = kDefaultEnd;
  } else {
    double t_number = 0.0;
    if (!ReadNumber(p_value, t_number)) {
      KyExecErrorAdd(kKyErrorScrollbarNotNumber, 0, 0);
      return false;
    }
    char *t_copy = CopyText(t_text);
    if (t_copy == nullptr) return false;
    (t_start ? m_start_text : m_end_text).reset(t_copy);
    (t_start ? m_start_value : m_end_value) = t_number;
    // Once both ends are back at the defaults the texts are dropped, and getprop answers with its
    // own literals.
    if (m_start_value == kDefaultStart && m_end_value == kDefaultEnd) {
      m_start_text.reset();
      m_end_text.reset();
    } else {
      m_flags |= kKyScrollbarFlagCustomRange;
    }
  }
  r_changed = m_start_value != t_old_start || m_end_value != t_old_end;
  // The old position may lie outside the new range, so it is fitted in again; the thumb size is
  // cut too if the range has become shorter.
  movethumb(m_thumb_position, Kyname_scrollbarDrag);
  return true;
}

KyExecStatus KyScrollbar::setprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value,
                                  bool p_effective) {
  bool t_changed = false;
  switch (p_which) {
    case kKyPropertyStyle: {
      if (!p_value.ensurestring()) return kKyExecStatusError;
      const KyStringSlice t_style = p_value.getstring();
      const uint32_t t_old = m_flags;
      // Both bits are cleared first, which keeps the styles exclusive. Any word other than "scale"
      // or "progress" gives a plain scrollbar.
      m_flags &= ~(kKyScrollbarFlagScale | kKyScrollbarFlagProgress);
      if (IsWord(t_style, "scale"))
        m_flags |= kKyScrollbarFlagScale;
      else if (IsWord(t_style, "progress"))
        m_flags |= kKyScrollbarFlagProgress;
      // Only scales show a value, so leaving that style drops the flag; the showValue case refuses
      // it to other styles in the same way.
      if (!isscale()) m_flags &= ~kKyScrollbarFlagShowValue;
      t_changed = m_flags != t_old;
      break;
    }
    case kKyPropertyThumbSize:
    case kKyPropertyThumbPosition:
    case kKyPropertyLineIncrement:
    case kKyPropertyPageIncrement:
      if (!setnumberprop(p_which, p_value, t_changed)) return kKyExecStatusError;
      break;
    case kKyPropertyStartValue:
    case kKyPropertyEndValue:
      if (!setrangeprop(p_which, p_value, t_changed)) return kKyExecStatusError;
      break;
    case kKyPropertyNumberFormat: {
      if (!p_value.ensurestring()) return kKyExecStatusError;
      uint16_t w = 0, t = 0, f = 0;
      KyNumberFormatParse(p_value.getstring(), w, t, f);
      t_changed = w != m_format_width || t != m_format_trailing || f != m_format_force;
      m_format_width = w;
      m_format_trailing = t;
      m_format_force = f;
      // save writes the format only under the custom range flag, so without this a changed format
      // would be lost on saving.
      if (t_changed) m_flags |= kKyScrollbarFlagCustomRange;
      break;
    }
    case kKyPropertyShowValue: {
      bool t_on = false;
      if (!p_value.ensurestring() || !KyStringToBoolean(p_value.getstring(), t_on)) {
        KyExecErrorAdd(kKyErrorControlNotBoolean, 0, 0);
        return kKyExecStatusError;
      }
      const uint32_t t_old = m_flags;
      setflag(t_on && isscale(), kKyScrollbarFlagShowValue);
      t_changed = m_flags != t_old;
      break;
    }
    default: return KyControl::setprop(p_part_id, p_which, p_value, p_effective);
  }
  // Reached by the scrollbar's own properties, even when the value did not change, and makes save
  // write the values. Properties passed on to KyControl have returned before this.
  m_flags |= kKyScrollbarFlagValuesSet;
  if (t_changed && isopen()) {
    // The range texts and format width affect the thickness, so it is brought up to date before
    // the redraw uses it.
    computebarthickness();
    redrawbar();
  }
  return kKyExecStatusNormal;
}

// Keys and mouse ------------------------------------------------------------

bool KyScrollbar::keydown(const char *p_text, uint32_t p_keysym) {
  // The base class gets the key first and may consume it, except for a bar in the internal state,
  // which handles its keys directly.
  if (!getstate(kKyObjectStateInternal) && KyControl::keydown(p_text, p_keysym)) return true;
  double t_target = 0.0;
  KyName *t_message = nullptr;
  switch (p_keysym) {
    case 0xFF50: t_target = 0.0, t_message = Kyname_scrollbarBeginning; break;
    case 0xFF51:
    case 0xFF52: t_target = m_thumb_position - m_line_increment, t_message = Kyname_scrollbarLineDec; break;
    case 0xFF53:
    case 0xFF54: t_target = m_thumb_position + m_line_increment, t_message = Kyname_scrollbarLineInc; break;
    case 0xFF55: t_target = m_thumb_position - m_page_increment, t_message = Kyname_scrollbarPageDec; break;
    case 0xFF56: t_target = m_thumb_position + m_page_increment, t_message = Kyname_scrollbarPageInc; break;
    case 0xFF57: t_target = m_end_value, t_message = Kyname_scrollbarEnd; break;
    default: return false;
  }
  movethumb(t_target, t_message);
  // A mouseUp for button 1 follows the move, so a script that acts at the end of a mouse operation
  // also reacts to keys.
  messagewithstring(Kyname_mouseUp, KyStringSliceFromCString("1"));
  return true;
}

// Tells which part lies under a point. Shift turns the two arrows into jumps to the start and the
// end. For a classic bar None means the thumb, which mousedown takes as the beginning of a drag.
uint16_t KyScrollbar::findpart(int16_t p_x, int16_t p_y) {
  const bool t_shift = (Kymodifierstate & kKyModifierStateShift) != 0;
  if (usestheme()) {
    KyWidgetInfo t_info{};
    getwidgetinfo(t_info);
    switch (Kytheme->hittestwidget(t_info, p_x, p_y, m_rect)) {
      case kKyWidgetPartDecrementArrow: return t_shift ? kKyScrollbarPartStart : kKyScrollbarPartLineDec;
      case kKyWidgetPartIncrementArrow: return t_shift ? kKyScrollbarPartEnd : kKyScrollbarPartLineInc;
      case kKyWidgetPartDecrementTrack: return kKyScrollbarPartPageDec;
      case kKyWidgetPartIncrementTrack: return kKyScrollbarPartPageInc;
      // The thumb, or a miss: the part of the last press (none since its
      // release), so the press drags the thumb.
      default: return Kyscrollbarpart;
    }
  }
  const bool t_horizontal = m_rect.width > m_rect.height;
  const KyRectangle t_bar = getbarrect();
  // An arrow is as long as the bar is thick, less 1; a scale has none. On a bar 200 by 16 at x 0,
  // points below 15 are the decrement arrow and points above 185 the increment arrow.
  const int32_t a = isscale() ? 0 : (t_horizontal ? t_bar.height : t_bar.width) - 1;
  const int32_t t_start = t_horizontal ? t_bar.x : t_bar.y;
  const int32_t t_end = t_start + (t_horizontal ? t_bar.width : t_bar.height);
  const int32_t c = t_horizontal ? p_x : p_y;
  if (c < t_start + a) return t_shift ? kKyScrollbarPartStart : kKyScrollbarPartLineDec;
  if (c > t_end - a) return t_shift ? kKyScrollbarPartEnd : kKyScrollbarPartLineInc;
  const KyRectangle t = computeparts(m_thumb_position);
  const int32_t t_thumb_start = t_horizontal ? t.x : t.y;
  const int32_t t_thumb_end = t_thumb_start + (t_horizontal ? t.width : t.height);
  // The thumb includes its first unit but not its end, so the point just past it already belongs
  // to the track.
  if (c < t_thumb_start) return kKyScrollbarPartPageDec;
  if (c >= t_thumb_end) return kKyScrollbarPartPageInc;
  return kKyScrollbarPartNone;
}

bool KyScrollbar::mousedown(uint16_t p_button) {
  // One press at a time: a second button going down is refused until mouseup clears the state.
  if (getstate(kKyControlStatePressed)) return false;
  // A menu the bar shows takes the clicks.
  if (getstate(kKyObjectStateMenuShowing)) return KyObject::mousedown(p_button);
  m_state |= kKyControlStatePressed;
  KyStack *t_stack = getstack();
  if (getflag(kKyObjectFlagTraversalOn) && !getstate(kKyControlStateFocused) && t_stack != nullptr &&
      Kylookandfeel != kKyLookMacintosh)
    t_stack->clearfocus(this);
  // A bar in the internal state works as if the browse tool were chosen, whatever tool is current.
  const uint32_t t_tool = getstate(kKyObjectStateInternal) ? kKyToolBrowse : gettool();
  const bool t_horizontal = m_rect.width > m_rect.height;
  switch (p_button) {
    case 1:
      if (t_tool == kKyToolBrowse) {
        messagewithstring(Kyname_mouseDown, KyStringSliceFromCString("1"));
        // A progress bar reports the click but has no parts to press.
        if (isprogress()) return false;
        const uint16_t t_part = findpart(m_mouse_x, m_mouse_y);
        if (t_part == kKyScrollbarPartStart) {
          movethumb(0.0, Kyname_scrollbarBeginning);
        } else if (t_part == kKyScrollbarPartEnd) {
          movethumb(m_end_value, Kyname_scrollbarEnd);
        } else if (t_part != kKyScrollbarPartNone) {
          // The part must be set before timer is called, because timer returns at once on None.
          // This direct call makes the first step and schedules the repeats.
          Kyscrollbarpart = t_part;
          timer(Kyname_internal, nullptr);
          if (t_part == kKyScrollbarPartLineDec || t_part == kKyScrollbarPartLineInc) redrawbar();
        } else {
          m_state |= kKyScrollbarStateDragging;
          Kyscrollbardragvalue = m_thumb_position;
          redrawdraggedthumb();
        }
      } else if (t_tool == kKyToolPointer || t_tool == kKyToolScrollbar) {
        mousedownselect(true);
      }
      return true;
    case 2: {
      // A script that handles the message keeps button 2 from moving the thumb.
      if (messagewithstring(Kyname_mouseDown, KyStringSliceFromCString("2")) == kKyExecStatusNormal) return true;
      m_state |= kKyScrollbarStateDragging;
      const KyRectangle t_bar = getbarrect();
      const double t_arrow = isscale() ? 0.0 : (t_horizontal ? t_bar.height : t_bar.width) - 1.0;
      double m = isscale() ? 15.0 : (Kyproportionalthumbs ? t_arrow : 8.0);
      double t_base = m_start_value;
      // Shifting the base by half a thumb centres the thumb on the pointer. On a bar 200 by 16
      // with the default range and size, a click at 100 gives -4096 + 65535 * 85 / 170 = 28671.5,
      // which puts the thumb's middle at 32767.5, half the range.
      if (Kyproportionalthumbs && !isscale())
        t_base = m_end_value >= m_start_value ? m_start_value - m_thumb_size / 2 : m_start_value + m_thumb_size / 2;
      const double t_length = t_horizontal ? t_bar.width : t_bar.height;
      const double t_offset = (t_horizontal ? m_mouse_x - t_bar.x : m_mouse_y - t_bar.y) - m;
      const double t_span = t_length - 2 * m;
      if (t_span > 0.0) movethumb(t_base + (m_end_value - m_start_value) * t_offset / t_span, Kyname_scrollbarDrag);
      // Recorded after the move, so a following drag continues from the position as clamped.
      Kyscrollbardragvalue = m_thumb_position;
      return true;
    }
    case 3: messagewithstring(Kyname_mouseDown, KyStringSliceFromCString("3")); return true;
    default: return false;
  }
}

// Runs the auto-repeat. Kyname_internal is the first step, called from mousedown, and is followed
// by the longer wait Kyrepeatdelay; Kyname_internal2 marks the repeats, spaced by Kyrepeatrate.
// Names that are not the bar's own go to KyControl.
void KyScrollbar::timer(KyName *p_message, KyParameter *p_parameters) {
  if (p_message == Kyname_internal3) return;
  if (p_message != Kyname_internal && p_message != Kyname_internal2) {
    KyControl::timer(p_message, p_parameters);
    return;
  }
  // If the button is already up although no release arrived, the press is ended here; otherwise
  // the bar would go on scrolling.
  if (getstate(kKyControlStatePressed) && (Kybuttonstate & 0x7) == 0) {
    mouseup(1, false);
    return;
  }
  // Stops the repeat: a timer still pending when the part was cleared arrives here and is not
  // renewed.
  if (Kyscrollbarpart == kKyScrollbarPartNone) return;
  if (Kyscreen != nullptr)
    Kyscreen->addtimer(this, Kyname_internal2, p_message == Kyname_internal ? Kyrepeatdelay : Kyrepeatrate);
  const bool t_horizontal = m_rect.width > m_rect.height;
  const int32_t t_mouse = t_horizontal ? m_mouse_x : m_mouse_y;
  // A page step on a scrollbar is one line short, so a line of the previous page stays in view:
  // 8192 less 512 moves by 7680. A scale moves by the full page.
  const double t_page = isscale() ? m_page_increment : m_page_increment - m_line_increment;
  switch (Kyscrollbarpart) {
    case kKyScrollbarPartLineDec: movethumb(m_thumb_position - m_line_increment, Kyname_scrollbarLineDec); break;
    case kKyScrollbarPartLineInc: movethumb(m_thumb_position + m_line_increment, Kyname_scrollbarLineInc); break;
    case kKyScrollbarPartPageDec: {
      movethumb(m_thumb_position - t_page, Kyname_scrollbarPageDec);
      const KyRectangle t = computeparts(m_thumb_position);
      // The page repeat stops once the thumb has reached the mouse.
      if ((t_horizontal ? t.x + t.width : t.y + t.height) < t_mouse) Kyscrollbarpart = kKyScrollbarPartNone;
      break;
    }
    case kKyScrollbarPartPageInc: {
      movethumb(m_thumb_position + t_page, Kyname_scrollbarPageInc);
      const KyRectangle t = computeparts(m_thumb_position);
      if ((t_horizontal ? t.x : t.y) > t_mouse) Kyscrollbarpart = kKyScrollbarPartNone;
      break;
    }
    default: break;
  }
  KyObject *t_parent = getparent();
  if (t_parent != nullptr && t_parent->gettype() != kKyObjectTypeCard && t_parent->gettype() != kKyObjectTypeStack)
    static_cast<KyControl *>(t_parent)->readscrollbars();
}

// While dragging, turns pointer travel into a position by measuring the thumb's rectangles;
// otherwise it tracks the hot part and leaves the move to KyControl.
bool KyScrollbar::mousemove(int16_t p_x, int16_t p_y) {
  if (!getflag(kKyObjectFlagVisible) && !Kyshowinvisibles) return false;
  const uint32_t t_tool = getstate(kKyObjectStateInternal) ? kKyToolBrowse : gettool();
  if (t_tool == kKyToolBrowse && (getflag(kKyObjectFlagDisabled) || isinactive())) return false;
  if (!getstate(kKyScrollbarStateDragging)) {
    trackhotpart(p_x, p_y);
    return KyControl::mousemove(p_x, p_y);
  }
  const double t_range = m_end_value - m_start_value;
  if (t_range == 0.0) return true;
  const bool t_horizontal = m_rect.width > m_rect.height;
  const double s = isscale() ? 0.0 : std::min(m_thumb_size, std::fabs(t_range));
  const KyRectangle t_drag = computeparts(Kyscrollbardragvalue);
  const KyRectangle t_first = computeparts(m_start_value);
  const KyRectangle t_last = computeparts(t_range > 0.0 ? m_end_value - s : m_end_value + s);
  auto t_at = [t_horizontal](const KyRectangle &r) { return t_horizontal ? r.x : r.y; };
  auto t_len = [t_horizontal](const KyRectangle &r) { return t_horizontal ? r.width : r.height; };
  const double L = t_at(t_first);
  const double T = t_len(t_drag);
  // M runs from the thumb's first start to its last end, and P is the distance the thumb can
  // travel. On the 200 by 16 proportional bar with default values, L is 16, T 21, M 168 and P 147.
  // Where there is no travel P becomes 1, which avoids dividing by zero.
  const double M = t_at(t_last) + t_len(t_last) - L;
  const double P = M == T ? 1.0 : M - T;
  const double t_press = t_horizontal ? m_mouse_x : m_mouse_y;
  // The thumb's centre is moved by the pointer's distance from m_mouse_x or m_mouse_y, which this
  // branch does not change, and then held between the first and last centres.
  double c = (t_horizontal ? p_x : p_y) - t_press + t_at(t_drag) + T / 2;
  c = std::max(c, L + T / 2);
  c = std::min(c, L + T / 2 + P);
  const double o = c - (L + T / 2);
  // Scales pixels to values over the range less the thumb size: with the numbers above, 49 of 147
  // units gives 57343 / 3, about 19114.
  const double t_delta = (std::fabs(t_range) - s) * o / P;
  movethumb(t_range > 0.0 ? m_start_value + t_delta : m_start_value - t_delta, Kyname_scrollbarDrag);
  return true;
}

// Follows the part under the pointer for themes with hot tracking. It pauses during drags and
// presses and redraws only when the part changes, not on each move.
void KyScrollbar::trackhotpart(int16_t p_x, int16_t p_y) {
  if (!usestheme() || !Kytheme->getoption(kKyThemeOptionHotTracking)) return;
  if (Kydispatcher != nullptr && Kydispatcher->isdragging()) return;
  if (!KyRectangleContainsPoint(m_rect, p_x, p_y) || getstate(kKyControlStatePressed) ||
      getstate(kKyControlStateSelected))
    return;
  KyWidgetInfo t_info{};
  getwidgetinfo(t_info);
  const uint32_t t_part = Kytheme->hittestwidget(t_info, p_x, p_y, m_rect);
  if (t_part == m_hot_part) return;
  m_hot_part = static_cast<uint8_t>(t_part);
  redrawbar();
}

void KyScrollbar::mouseleave() {
  if (m_hot_part != 0 && Kytheme != nullptr && Kytheme->getoption(kKyThemeOptionHotTracking)) {
    m_hot_part = 0;
    redrawbar();
  }
  KyControl::mouseleave();
}

// Classic thumbs look the same dragged or not, except the Macintosh one,
// which darkens: that one, and a themed one, redraw.
void KyScrollbar::redrawdraggedthumb() {
  if (usestheme() || Kylookandfeel == kKyLookMacintosh) redrawbar();
}

// A release outside the bar is reported as mouseRelease even if p_released is false. The digit is
// built from a single character, so the button number must be below 10; the callers pass 1 to 3.
void KyScrollbar::sendmouseupmessage(uint16_t p_button, bool p_released) {
  const bool t_outside = !KyRectangleContainsPoint(m_rect, m_mouse_x, m_mouse_y);
  char t_number[2] = {static_cast<char>('0' + p_button), '\0'};
  messagewithstring(p_released || t_outside ? Kyname_mouseRelease : Kyname_mouseUp,
                    KyStringSliceFromCString(t_number));
}

bool KyScrollbar::mouseup(uint16_t p_button, bool p_released) {
  // A release without a press is ignored, so a real release that arrives after timer has ended the
  // press does nothing.
  if (!getstate(kKyControlStatePressed)) return false;
  if (getstate(kKyObjectStateMenuShowing)) return KyObject::mouseup(p_button, p_released);
  m_state &= ~kKyControlStatePressed;
  if (getstate(kKyControlStateGrabbed)) {
    sendmouseup(p_button);
    return true;
  }
  const uint32_t t_tool = getstate(kKyObjectStateInternal) ? kKyToolBrowse : gettool();
  if (p_button == 1) {
    if (t_tool == kKyToolBrowse) {
      if (getstate(kKyScrollbarStateDragging)) {
        m_state &= ~kKyScrollbarStateDragging;
        redrawdraggedthumb();
      } else {
        // The part is saved before being cleared: clearing ends the repeat, while the saved value
        // tells whether an arrow needs redrawing in its released state.
        const uint16_t t_part = Kyscrollbarpart;
        Kyscrollbarpart = kKyScrollbarPartNone;
        if (usestheme() || t_part == kKyScrollbarPartLineDec || t_part == kKyScrollbarPartLineInc) redrawbar();
      }
      sendmouseupmessage(1, p_released);
    } else if (t_tool == kKyToolHelp) {
      sendhelp();
    } else if (t_tool == kKyToolPointer || t_tool == kKyToolScrollbar) {
      endmoveresize(true, p_released);
    }
    return true;
  }
  if (p_button == 2) m_state &= ~kKyScrollbarStateDragging;
  if (p_button == 2 || p_button == 3) sendmouseupmessage(p_button, p_released);
  return true;
}

// The second press of a double click counts as an ordinary press, so fast clicks on an arrow each
// make a step.
bool KyScrollbar::mousedoubledown(uint16_t p_button) {
  if (p_button == 1 && gettool() == kKyToolBrowse) return mousedown(1);
  return KyControl::mousedoubledown(p_button);
}

bool KyScrollbar::mousedoubleup(uint16_t p_button) {
  // Needed to pair with mousedoubledown: it clears the pressed state, without which the next press
  // would be refused.
  if (p_button == 1 && gettool() == kKyToolBrowse) return mouseup(1, false);
  return KyControl::mousedoubleup(p_button);
}

// Seams ---------------------------------------------------------------------

namespace {

// Checks the type before the cast and gives null for a null pointer or another kind of control, so
// the functions below then do nothing or return 0.
KyScrollbar *AsScrollbar(KyControl *p_control) {
  return p_control != nullptr && p_control->gettype() == kKyObjectTypeScrollbar ? static_cast<KyScrollbar *>(p_control)
                                                                                 : nullptr;
}

}  // namespace

void KyScrollbarClass::setembedded(KyControl *p_bar) {
  if (KyScrollbar *t_bar = AsScrollbar(p_bar)) t_bar->setembedded();
}

// The full form replaces the range and sizes without a redraw, while the thumb-only form just
// moves the thumb and redraws if it changed.
void KyScrollbarClass::setvalues(KyControl *p_bar, int32_t p_position, int32_t p_page, int32_t p_line,
                                 int32_t p_maximum, bool p_thumb_only) {
  KyScrollbar *t_bar = AsScrollbar(p_bar);
  if (t_bar == nullptr) return;
  if (p_thumb_only)
    t_bar->setthumb(p_position);
  else
    t_bar->setvalues(p_position, p_page, p_line, p_maximum);
}

KyControl *KyScrollbarClass::make(KyControl *p_parent, bool p_horizontal) {
  KyScrollbar *t_bar = KyScrollbarNew(p_parent);
  if (t_bar == nullptr) return nullptr;
  // Its owner draws it and reads it; scripts never hear from it.
  t_bar->setembedded();
  t_bar->allowmessages(false);
  // The sides decide the orientation, since a bar wider than high is horizontal. If the 16 is
  // still there at the first opening, open widens it to 20.
  t_bar->setrect(p_horizontal ? KyRectangle{0, 0, 64, 16} : KyRectangle{0, 0, 16, 64});
  return t_bar;
}

int32_t KyScrollbarClass::getposition(KyControl *p_bar) {
  KyScrollbar *t_bar = AsScrollbar(p_bar);
  // The position is a double and loses its fraction toward zero here.
  return t_bar != nullptr ? static_cast<int32_t>(t_bar->getthumb()) : 0;
}
