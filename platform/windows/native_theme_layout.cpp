// The theme's table of classes, parts and states, and the layouts of
// scrollbars and sliders. See native_theme_layout.h for the rules kept.
#include "platform/windows/native_theme_layout.h"

#include <cmath>

namespace {

// One row of the table: the types it covers, the class, the part of each
// type in order, and the state rule (or a fixed state).
struct PartRow {
  // The range is inclusive at both ends and may span at most four types, since the distance from
  // first_type is used as the index into parts.
  uint32_t first_type;
  uint32_t last_type;
  // Entries a row doesn't list are zero, so widening a row's range without adding a part would
  // draw part 0.
  int32_t parts[4];
  // When true, state is used as it stands and rule is ignored, which is why such rows still name a
  // rule; when false, state is ignored.
  bool fixed_state;
  KyNativeThemeStateRule rule;
  int32_t state;
};

// KyNativeThemePartAndState scans this from the top and takes the first row whose range holds the
// type. Rows that cover several types depend on the order of the type codes: the scroll track row
// gives part 7 to the vertical track, its first type, and part 4 to the horizontal one. Tabs and
// scrollbar arrows are absent because their part or state can't be told from one rule; they are
// settled before the scan.
constexpr PartRow kParts[] = {
    {kKyWidgetTypeCheckBox, kKyWidgetTypeCheckBox, {3}, false, kKyThemeStateS2, 0},
    {kKyWidgetTypePushButton, kKyWidgetTypePushButton, {1}, false, kKyThemeStateS3, 0},
    {kKyWidgetTypeRadioButton, kKyWidgetTypeRadioButton, {2}, false, kKyThemeStateS2, 0},
    {kKyWidgetTypeOptionMenuButton, kKyWidgetTypeOptionMenuButton, {6}, true, kKyThemeStateS1, 1},
    {kKyWidgetTypeOptionMenuBody, kKyWidgetTypeOptionMenuBody, {5}, false, kKyThemeStateS1, 0},
    {kKyWidgetTypeComboBoxButton, kKyWidgetTypeComboBoxButton, {1}, false, kKyThemeStateS1, 0},
    {kKyWidgetTypeComboBoxText, kKyWidgetTypeEditArea, {1, 1}, false, kKyThemeStateS4, 0},
    {kKyWidgetTypeTabPane, kKyWidgetTypeTabPane, {9}, true, kKyThemeStateS1, 1},
    {kKyWidgetTypeEditFrame, kKyWidgetTypeEditContent, {1, 1, 1}, false, kKyThemeStateS4, 0},
    {kKyWidgetTypeSpinUp, kKyWidgetTypeSpinUpHorizontal, {1, 2, 4, 3}, false, kKyThemeStateS9, 0},
    {kKyWidgetTypeScrollTrackVertical, kKyWidgetTypeScrollTrackHorizontal, {7, 4}, false, kKyThemeStateS5, 0},
    {kKyWidgetTypeScrollThumbVertical, kKyWidgetTypeScrollThumbHorizontal, {3, 2}, false, kKyThemeStateS6, 0},
    {kKyWidgetTypeScrollGripperVertical, kKyWidgetTypeScrollGripperHorizontal, {9, 8}, false, kKyThemeStateS6, 0},
    {kKyWidgetTypeHeaderSortArrow, kKyWidgetTypeHeaderSortArrow, {4}, true, kKyThemeStateS1, 1},
    {kKyWidgetTypeListItem, kKyWidgetTypeListItem, {1}, true, kKyThemeStateS1, 1},
    {kKyWidgetTypeListItemSelected, kKyWidgetTypeListItemSelected, {1}, true, kKyThemeStateS1, 1},
    {kKyWidgetTypeProgressBarHorizontal, kKyWidgetTypeProgressFillVertical, {1, 2, 3, 4}, false, kKyThemeStateS8, 0},
    {kKyWidgetTypeSliderTrackVertical, kKyWidgetTypeSliderTrackHorizontal, {2, 1}, false, kKyThemeStateS5, 0},
    {kKyWidgetTypeSliderThumbHorizontal, kKyWidgetTypeSliderThumbVertical, {4, 8}, false, kKyThemeStateS7, 0},
    {kKyWidgetTypeTooltip, kKyWidgetTypeTooltip, {1}, true, kKyThemeStateS1, 1},
    {kKyWidgetTypeGroupBoxFirst, kKyWidgetTypeGroupBoxLast, {4, 4, 4, 4}, false, kKyThemeStateS8, 0},
};

// True only when all the bits asked for are set, so a mask of pressed and mouse over together
// needs both.
bool Has(uint32_t p_state, uint32_t p_bits) { return (p_state & p_bits) == p_bits; }

// The left and top edges count as inside and the right and bottom ones do not, so parts laid end
// to end never share a pixel, and an empty rectangle holds no point.
bool Inside(const KyRectangle &p_rect, int32_t p_x, int32_t p_y) {
  return p_x >= p_rect.x && p_x < p_rect.x + p_rect.width && p_y >= p_rect.y && p_y < p_rect.y + p_rect.height;
}

// Takes wide integers so that callers can subtract freely: a width or height that comes out
// negative becomes 0 instead of wrapping to a huge unsigned size. A combo box of height 1, for
// example, asks for a button of size -1 and gets an empty one.
KyRectangle Rect(int32_t p_x, int32_t p_y, int32_t p_width, int32_t p_height) {
  return KyRectangle{static_cast<int16_t>(p_x), static_cast<int16_t>(p_y),
                     static_cast<uint16_t>(p_width > 0 ? p_width : 0), static_cast<uint16_t>(p_height > 0 ? p_height : 0)};
}

// A rectangle along the widget's length: at offset p_at for p_length,
// across its whole thickness.
KyRectangle Along(const KyRectangle &p_rect, bool p_vertical, int32_t p_at, int32_t p_length) {
  if (p_vertical) return Rect(p_rect.x, p_rect.y + p_at, p_rect.width, p_length);
  return Rect(p_rect.x + p_at, p_rect.y, p_length, p_rect.height);
}

bool IsVertical(const KyWidgetInfo &p_widget) { return (p_widget.attributes & kKyWidgetAttributeVertical) != 0; }

}  // namespace

// Each rule is a chain in which the first matching condition wins, so the order of the tests is
// the rule itself. Disabled comes first in all of them. Where a rule asks for pressed and mouse
// over together, a press dragged off the part stops looking pressed.
int32_t KyNativeThemeApplyStateRule(KyNativeThemeStateRule p_rule, uint32_t p_state) {
  const bool t_disabled = Has(p_state, kKyWidgetStateDisabled);
  const bool t_pressed = Has(p_state, kKyWidgetStatePressed);
  const bool t_over = Has(p_state, kKyWidgetStateMouseOver);
  const bool t_pressed_over = t_pressed && t_over;
  const bool t_focused = Has(p_state, kKyWidgetStateFocused);
  // S4 turns this bit into state 6, while S6 and S9 turn the same bit into state 5, and there only
  // after the pressed and hover tests.
  const bool t_bit40 = Has(p_state, kKyWidgetStateReadOnly);
  switch (p_rule) {
    case kKyThemeStateS1: return t_disabled ? 4 : t_pressed_over ? 3 : t_over ? 2 : 1;
    // The hilited states are a second run of four behind the plain ones: a hovered box gives 2, or
    // 6 when hilited, and a disabled one 4 or 8.
    case kKyThemeStateS2:
      return (t_disabled ? 4 : t_pressed_over ? 3 : t_over ? 2 : 1) + (Has(p_state, kKyWidgetStateHilited) ? 4 : 0);
    // Focus and default both give 5 but rank differently around hover: a focused button stays at 5
    // under the mouse, while one that is merely the default changes to 2.
    case kKyThemeStateS3:
      return t_disabled       ? 4
             : t_pressed_over ? 3
             : t_focused      ? 5
             : t_over         ? 2
             : Has(p_state, kKyWidgetStateDefault) ? 5
                                                   : 1;
    case kKyThemeStateS4:
      return t_disabled ? 4 : t_bit40 ? 6 : t_pressed_over ? 3 : t_focused ? 5 : t_over ? 2 : 1;
    // Tracks have no hover state, so the mouse over one that isn't pressed still gives 1.
    case kKyThemeStateS5: return t_disabled ? 4 : t_pressed_over ? 3 : 1;
    // Pressed counts here without mouse over, so a thumb keeps its pressed look while a drag
    // carries the pointer off it. S7 does the same, but its disabled state is 5, not 4.
    case kKyThemeStateS6: return t_disabled ? 4 : t_pressed ? 3 : t_over ? 2 : t_bit40 ? 5 : 1;
    case kKyThemeStateS7: return t_disabled ? 5 : t_pressed ? 3 : t_over ? 2 : 1;
    case kKyThemeStateS8: return t_disabled ? 4 : 1;
    case kKyThemeStateS9: return t_disabled ? 4 : t_pressed_over ? 3 : t_over && !t_pressed ? 2 : t_bit40 ? 5 : 1;
    case kKyThemeStateTab: return t_disabled ? 4 : t_pressed_over ? 3 : t_focused ? 5 : t_over ? 2 : 1;
  }
  // Reached only by a value that names none of the rules; it falls back to the normal state.
  return 1;
}

// Having a class doesn't mean a type has a part: composites such as the scrollbar get a class
// here, yet KyNativeThemePartAndState answers false for them. The version matters only to the
// option menu types, which have no class below version 6.
KyThemeClass KyNativeThemeClassOfType(uint32_t p_type, uint32_t p_os_version) {
  switch (p_type) {
    case kKyWidgetTypeCheckBox:
    case kKyWidgetTypePushButton:
    case kKyWidgetTypeRadioButton: return kKyThemeClassButton;
    case kKyWidgetTypeOptionMenu:
    case kKyWidgetTypeOptionMenuButton:
    case kKyWidgetTypeOptionMenuBody:
      return p_os_version >= kKyNativeThemeVersion6 ? kKyThemeClassCombobox : kKyThemeClassNone;
    case kKyWidgetTypeComboBox:
    case kKyWidgetTypeComboBoxButton: return kKyThemeClassCombobox;
    case kKyWidgetTypeComboBoxText:
    case kKyWidgetTypeEditArea:
    case kKyWidgetTypeEditFrame:
    case kKyWidgetTypeTextField:
    case kKyWidgetTypeEditContent: return kKyThemeClassEdit;
    case kKyWidgetTypeTabPane:
    case kKyWidgetTypeTab: return kKyThemeClassTab;
    case kKyWidgetTypeScrollbarSpinArrow: return kKyThemeClassScrollbarSpin;
    case kKyWidgetTypeHeader:
    case kKyWidgetTypeHeaderSortArrow: return kKyThemeClassHeader;
    case kKyWidgetTypeListItem:
    case kKyWidgetTypeListPart:
    case kKyWidgetTypeListItemSelected:
    case kKyWidgetTypeListPartHeader:
    case kKyWidgetTypeListPartFooter: return kKyThemeClassListview;
    case kKyWidgetTypeTooltip: return kKyThemeClassTooltip;
    default: break;
  }
  // The range tests below rely on the numeric order of the type codes. A type inserted inside one
  // of these ranges takes on that range's class unless the switch above names it first.
  if (p_type >= kKyWidgetTypeSpinBox && p_type <= kKyWidgetTypeSpinUpHorizontal) return kKyThemeClassSpin;
  if (p_type >= kKyWidgetTypeScrollbar && p_type <= kKyWidgetTypeScrollGripperHorizontal) return kKyThemeClassScrollbar;
  if (p_type >= kKyWidgetTypeProgressBar && p_type <= kKyWidgetTypeProgressFillVertical) return kKyThemeClassProgress;
  if (p_type >= kKyWidgetTypeSlider && p_type <= kKyWidgetTypeSliderThumbVertical) return kKyThemeClassTrackbar;
  if (p_type >= kKyWidgetTypeGroupBoxFirst && p_type <= kKyWidgetTypeGroupBoxLast) return kKyThemeClassButton;
  return kKyThemeClassNone;
}

// These types have no row in kParts; they must be split into items whose own types do have one
// before a part can be looked up.
bool KyNativeThemeIsComposite(uint32_t p_type) {
  switch (p_type) {
    case kKyWidgetTypeOptionMenu:
    case kKyWidgetTypeComboBox:
    case kKyWidgetTypeSpinBox:
    case kKyWidgetTypeScrollbar:
    case kKyWidgetTypeProgressBar:
    case kKyWidgetTypeSlider: return true;
    default: return false;
  }
}

bool KyNativeThemePartAndState(const KyWidgetInfo &p_widget, int32_t &r_part, int32_t &r_state) {
  const uint32_t t_type = p_widget.type;
  const uint32_t s = p_widget.state;
  // A tab's part changes with its state, which a table row can't express. A hilited tab is part 5
  // in state 3 whatever other bits are set, disabled included.
  if (t_type == kKyWidgetTypeTab) {
    if (Has(s, kKyWidgetStateHilited)) {
      r_part = 5, r_state = 3;
    } else {
      r_part = 4, r_state = KyNativeThemeApplyStateRule(kKyThemeStateTab, s);
    }
    return true;
  }
  if (t_type >= kKyWidgetTypeScrollArrowUp && t_type <= kKyWidgetTypeScrollArrowRight) {
    // Each arrow has its own run of four states, and a hover state of its own.
    const int32_t n = 4 * static_cast<int32_t>(t_type - kKyWidgetTypeScrollArrowUp) + 1;
    // All the arrows share part 1 and differ only by state. The up arrow has n = 1 and states 1 to
    // 4; the type after it has n = 5, so pressed under the mouse it gives 7 and disabled 8.
    r_part = 1;
    // The hot bit is tested last, so it counts only when the arrow is neither disabled nor under
    // the mouse. Its state is computed from the type code itself and not from n, so renumbering
    // the widget types would change it.
    if (Has(s, kKyWidgetStateDisabled))
      r_state = n + 3;
    else if (Has(s, kKyWidgetStatePressed | kKyWidgetStateMouseOver))
      r_state = n + 2;
    else if (Has(s, kKyWidgetStateMouseOver))
      r_state = n + 1;
    else if (Has(s, kKyWidgetStateArrowHot))
      r_state = static_cast<int32_t>(t_type) - 10;
    else
      r_state = n;
    return true;
  }
  if (t_type == kKyWidgetTypeScrollbarSpinArrow) {
    // For this type the part code picks the arrow, and the subtraction below is meaningful only
    // inside this range. Outside it the outputs are left untouched.
    if (p_widget.part < kKyWidgetPartSpinUp || p_widget.part > kKyWidgetPartSpinUpHorizontal) return false;
    r_part = static_cast<int32_t>(p_widget.part) - 10;
    r_state = KyNativeThemeApplyStateRule(kKyThemeStateS1, s);
    return true;
  }
  for (const PartRow &t_row : kParts) {
    if (t_type < t_row.first_type || t_type > t_row.last_type) continue;
    r_part = t_row.parts[t_type - t_row.first_type];
    r_state = t_row.fixed_state ? t_row.state : KyNativeThemeApplyStateRule(t_row.rule, s);
    return true;
  }
  return false;
}

KyNativeThemeScrollValues KyNativeThemeGetScrollValues(const KyWidgetInfo &p_widget) {
  // The data pointer is read as four doubles in the order start, value, end, page, so whoever sets
  // this data kind must supply all four. The zeros given otherwise make an empty range, which both
  // layouts treat as having no thumb.
  if (p_widget.data_kind != kKyWidgetDataScrollValues || p_widget.data == nullptr) return {0.0, 0.0, 0.0, 0.0};
  const double *t_values = static_cast<const double *>(p_widget.data);
  return {t_values[0], t_values[1], t_values[2], t_values[3]};
}

// Works along one axis, with an arrow as long as the bar is thick at each end and the track
// between them. The pieces are decrement arrow, decrement track, thumb, increment track and
// increment arrow; they follow one another without gaps and add up to the full length.
void KyNativeThemeScrollLayout(const KyRectangle &p_rect, bool p_vertical, bool p_disabled,
                               const KyNativeThemeScrollValues &p_values, const KyNativeThemeMetrics &p_metrics,
                               KyNativeThemeScrollParts &r_parts) {
  r_parts = KyNativeThemeScrollParts{};
  const int32_t w = p_rect.width, h = p_rect.height;
  const int32_t t_length = p_vertical ? h : w;
  const int32_t t_thickness = p_vertical ? w : h;
  // Two square arrows would leave no track here, so the arrows share the length instead. A bar 31
  // long and 16 thick splits into 15 and 16, the odd pixel going to the increment arrow. Past this
  // test the track length t is at least 1.
  if (2 * t_thickness >= t_length) {
    r_parts.short_layout = true;
    const int32_t t_half = t_length / 2;
    r_parts.decrement_arrow = Along(p_rect, p_vertical, 0, t_half);
    r_parts.increment_arrow = Along(p_rect, p_vertical, t_half, t_length - t_half);
    return;
  }
  const int32_t a = t_thickness;
  const int32_t t = t_length - 2 * a;
  const double t_range = p_values.end - p_values.start;
  // These defaults stand for a disabled bar or an empty range: the decrement track fills the whole
  // space between the arrows, and the thumb and increment track are empty.
  int32_t t_position = t;
  int32_t t_thumb = 0;
  if (!p_disabled && t_range != 0.0) {
    const int32_t m = p_metrics.scroll_thumb_minimum;
    const double t_page = std::fabs(p_values.page);
    // For a bar 200 by 16, t is 168. With range 0 to 100, page 25 and value 30, the size is 168 *
    // 25 / 100 = 42 and the position 50.4, floored to 50. The tracks are then 50 and 76 long, and
    // 50 + 42 + 76 = 168.
    const double t_size = std::ceil(t * t_page / std::fabs(t_range));
    double t_at = 0.0;
    if (t_size >= m && p_metrics.proportional_thumbs) {
      t_thumb = static_cast<int32_t>(t_size);
      t_at = (p_values.value - p_values.start) * t / t_range;
    } else {
      // A thumb of fixed length can travel t - m pixels while the value travels the range less one
      // page. With t = 168, m = 17, range 0 to 100 and page 25, value 30 gives 30 * 151 / 75 =
      // 60.4, so 60, and value 75 puts the thumb at the very end.
      t_thumb = m;
      // The page counts against the range's direction.
      const double t_span = t_range - (t_range < 0.0 ? -t_page : t_page);
      // A page as large as the range leaves nothing to scroll; the span is then 0 and the thumb
      // stays at the start. In a descending range both the numerator and the span are negative, so
      // their signs cancel.
      if (t_span != 0.0) t_at = (p_values.value - p_values.start) * (t - m) / t_span;
    }
    t_position = static_cast<int32_t>(std::floor(t_at));
    // A thumb longer than the track is dropped, not squeezed, and the bar looks as it does with an
    // empty range. This must come before the clamps below, which need t - t_thumb to be 0 or more.
    if (t < t_thumb) {
      t_thumb = 0;
      t_position = t;
    }
    // Values outside the range, or within the last page of it, would otherwise push the thumb over
    // an arrow.
    if (t_position < 0) t_position = 0;
    if (t_position > t - t_thumb) t_position = t - t_thumb;
  }
  r_parts.decrement_arrow = Along(p_rect, p_vertical, 0, a);
  r_parts.increment_arrow = Along(p_rect, p_vertical, t_length - a, a);
  r_parts.decrement_track = Along(p_rect, p_vertical, a, t_position);
  r_parts.thumb = Along(p_rect, p_vertical, a + t_position, t_thumb);
  r_parts.increment_track = Along(p_rect, p_vertical, a + t_position + t_thumb, t - t_thumb - t_position);
}

// Sliders have no arrows and ignore the page: the thumb has its measured size and the tracks take
// what lies before and after it.
void KyNativeThemeSliderLayout(const KyRectangle &p_rect, bool p_vertical, const KyNativeThemeScrollValues &p_values,
                               const KyNativeThemeMetrics &p_metrics, KyNativeThemeSliderParts &r_parts) {
  r_parts = KyNativeThemeSliderParts{};
  const int32_t t_length = p_vertical ? p_rect.height : p_rect.width;
  const double t_range = p_values.end - p_values.start;
  // An empty range would divide by 0 below. The whole length becomes decrement track, and
  // has_thumb stays false.
  if (t_range == 0.0) {
    r_parts.decrement_track = Along(p_rect, p_vertical, 0, t_length);
    return;
  }
  // The thumb's extent along the slider is its height when vertical and its width when horizontal.
  // With length 210, thumb 10 and value 25 in 0 to 100, the offset is 25 * 200 / 100 = 50, leaving
  // tracks of 50 and 150.
  const int32_t f = p_vertical ? p_metrics.slider_thumb_height : p_metrics.slider_thumb_width;
  const int32_t t_offset =
      static_cast<int32_t>(std::floor((p_values.value - p_values.start) * (t_length - f) / t_range));
  r_parts.has_thumb = true;
  // Across the slider the thumb keeps its measured size and starts at the top or left edge; only
  // the tracks span the full thickness.
  r_parts.thumb = p_vertical ? Rect(p_rect.x, p_rect.y + t_offset, p_metrics.slider_thumb_width, f)
                             : Rect(p_rect.x + t_offset, p_rect.y, f, p_metrics.slider_thumb_height);
  r_parts.decrement_track = Along(p_rect, p_vertical, 0, t_offset);
  r_parts.increment_track = Along(p_rect, p_vertical, t_offset + f, t_length - t_offset - f);
}

// A square button with a margin of one pixel at the top, right and bottom. In a box 100 by 22 at
// the origin it is 20 by 20 at x = 79, y = 1.
KyRectangle KyNativeThemeComboButtonRect(const KyRectangle &p_rect) {
  const int32_t t_size = p_rect.height - 2;
  return Rect(p_rect.x + p_rect.width - t_size - 1, p_rect.y + 1, t_size, t_size);
}

bool KyNativeThemeLayoutPartRect(const KyWidgetInfo &p_widget, uint32_t p_kind, const KyRectangle &p_rect,
                                 const KyNativeThemeMetrics &p_metrics, KyRectangle &r_rect) {
  const uint32_t t_type = p_widget.type;
  const bool t_combo = t_type == kKyWidgetTypeComboBox || t_type == kKyWidgetTypeComboBoxText;
  // The content rectangle is answered only for the text part of the combo text type; other content
  // requests fall through and get false.
  if (t_combo && (p_kind == kKyThemeRectPart ||
                  (p_kind == kKyThemeRectContent && t_type == kKyWidgetTypeComboBoxText &&
                   p_widget.part == kKyWidgetPartComboText))) {
    const KyRectangle t_button = KyNativeThemeComboButtonRect(p_rect);
    if (p_widget.part == kKyWidgetPartComboButton) {
      r_rect = t_button;
      return true;
    }
    if (p_widget.part != kKyWidgetPartComboText) return false;
    // The text area ends where the button begins: for the box of 100 by 22 it starts at 1 and is
    // 100 - 2 - 20 = 78 wide, reaching 79. As a plain part, the text is the whole box, button
    // included.
    r_rect = p_kind == kKyThemeRectPart ? p_rect
                                        : Rect(p_rect.x + 1, p_rect.y + 1, p_rect.width - 2 - t_button.width,
                                               p_rect.height - 2);
    return true;
  }
  if (p_kind != kKyThemeRectPart) return false;
  const KyNativeThemeScrollValues t_values = KyNativeThemeGetScrollValues(p_widget);
  if (t_type == kKyWidgetTypeSlider) {
    KyNativeThemeSliderParts t_parts;
    KyNativeThemeSliderLayout(p_rect, IsVertical(p_widget), t_values, p_metrics, t_parts);
    switch (p_widget.part) {
      case kKyWidgetPartDecrementTrack: r_rect = t_parts.decrement_track; return true;
      case kKyWidgetPartIncrementTrack: r_rect = t_parts.increment_track; return true;
      case kKyWidgetPartThumb:
        // Without a thumb r_rect is left alone. The scrollbar branch below differs: it answers
        // true with a thumb of zero length when the bar isn't short.
        if (!t_parts.has_thumb) return false;
        r_rect = t_parts.thumb;
        return true;
      default: return false;
    }
  }
  // Progress bars and spin boxes share the scrollbar's layout, so a change to it moves their parts
  // as well.
  if (t_type != kKyWidgetTypeScrollbar && t_type != kKyWidgetTypeProgressBar && t_type != kKyWidgetTypeSpinBox)
    return false;
  KyNativeThemeScrollParts t_parts;
  KyNativeThemeScrollLayout(p_rect, IsVertical(p_widget), (p_widget.state & kKyWidgetStateDisabled) != 0, t_values,
                            p_metrics, t_parts);
  // A short bar's halves are its arrows, the first the decrement one, as
  // hit testing and drawing take them.
  switch (p_widget.part) {
    case kKyWidgetPartDecrementArrow: r_rect = t_parts.decrement_arrow; return true;
    case kKyWidgetPartIncrementArrow: r_rect = t_parts.increment_arrow; return true;
    default: break;
  }
  // A short bar has no tracks or thumb, so asking for one fails instead of giving an empty
  // rectangle.
  if (t_parts.short_layout) return false;
  switch (p_widget.part) {
    case kKyWidgetPartDecrementTrack: r_rect = t_parts.decrement_track; return true;
    case kKyWidgetPartIncrementTrack: r_rect = t_parts.increment_track; return true;
    case kKyWidgetPartThumb: r_rect = t_parts.thumb; return true;
    default: return false;
  }
}

// Lays the widget out afresh for each point, so the values, state and metrics passed must match
// those used for drawing or the answer will be for a different layout. In a disabled scrollbar
// that isn't short, the whole space between the arrows hits as decrement track.
uint32_t KyNativeThemeHitTest(const KyWidgetInfo &p_widget, int32_t p_x, int32_t p_y, const KyRectangle &p_rect,
                              const KyNativeThemeMetrics &p_metrics) {
  const uint32_t t_type = p_widget.type;
  const KyNativeThemeScrollValues t_values = KyNativeThemeGetScrollValues(p_widget);
  if (t_type == kKyWidgetTypeSpinBox || t_type == kKyWidgetTypeScrollbar) {
    KyNativeThemeScrollParts t_parts;
    KyNativeThemeScrollLayout(p_rect, IsVertical(p_widget), (p_widget.state & kKyWidgetStateDisabled) != 0,
                              t_values, p_metrics, t_parts);
    if (Inside(t_parts.increment_arrow, p_x, p_y)) return kKyWidgetPartIncrementArrow;
    if (!t_parts.short_layout) {
      if (Inside(t_parts.increment_track, p_x, p_y)) return kKyWidgetPartIncrementTrack;
      if (Inside(t_parts.thumb, p_x, p_y)) return kKyWidgetPartThumb;
      if (Inside(t_parts.decrement_track, p_x, p_y)) return kKyWidgetPartDecrementTrack;
    }
    if (Inside(t_parts.decrement_arrow, p_x, p_y)) return kKyWidgetPartDecrementArrow;
    return kKyWidgetPartNone;
  }
  if (t_type == kKyWidgetTypeSlider) {
    KyNativeThemeSliderParts t_parts;
    KyNativeThemeSliderLayout(p_rect, IsVertical(p_widget), t_values, p_metrics, t_parts);
    if (Inside(t_parts.increment_track, p_x, p_y)) return kKyWidgetPartIncrementTrack;
    if (t_parts.has_thumb && Inside(t_parts.thumb, p_x, p_y)) return kKyWidgetPartThumb;
    if (Inside(t_parts.decrement_track, p_x, p_y)) return kKyWidgetPartDecrementTrack;
    return kKyWidgetPartNone;
  }
  // Types without a case above are hit as a whole. That includes combo boxes and progress bars,
  // even though KyNativeThemeLayoutPartRect can give rectangles for their parts.
  return Inside(p_rect, p_x, p_y) ? kKyWidgetPartWhole : kKyWidgetPartNone;
}
