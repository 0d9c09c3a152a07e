// The native theme's rules that need no theme library: which class, part
// and state a widget draws with, where the parts of scrollbars and sliders
// lie, and which part a point hits. Pure functions of their arguments, so
// the theme and its tests share one statement of each rule.
//
// Rules kept here:
// - a widget is vertical only with the vertical attribute (a square
//   scrollbar reaches the theme as horizontal);
// - a scrollbar's thumb is sized and placed with the magnitudes of the range
//   and page, so a descending range lays out as the ascending one does;
// - a division whose divisor is 0 gives position 0, never a wrapped value.
#ifndef KY_PLATFORM_WINDOWS_NATIVE_THEME_LAYOUT_H
#define KY_PLATFORM_WINDOWS_NATIVE_THEME_LAYOUT_H

#include <cstdint>

#include "graphics/native_theme.h"

// The system version from which the newer classes and parts are used.
enum : uint32_t {
  kKyNativeThemeVersion5 = 0x500,
  kKyNativeThemeVersion6 = 0x600,
};

// The state rules, each testing the state bits in its own order.
enum KyNativeThemeStateRule : uint32_t {
  kKyThemeStateS1,  // plain parts
  kKyThemeStateS2,  // check boxes and radio buttons
  kKyThemeStateS3,  // push buttons
  kKyThemeStateS4,  // edit fields
  kKyThemeStateS5,  // scrollbar and slider tracks
  kKyThemeStateS6,  // scrollbar thumbs and grippers
  kKyThemeStateS7,  // slider thumbs
  kKyThemeStateS8,  // progress bars, group boxes
  kKyThemeStateS9,  // spin arrows
  kKyThemeStateTab,
};

int32_t KyNativeThemeApplyStateRule(KyNativeThemeStateRule p_rule, uint32_t p_state);

// The class a widget type draws with; none for a type without one (or one
// that needs a newer system).
KyThemeClass KyNativeThemeClassOfType(uint32_t p_type, uint32_t p_os_version);

// The part and state of a widget drawn as one item; false for composites
// and for types whose class has no part for them.
bool KyNativeThemePartAndState(const KyWidgetInfo &p_widget, int32_t &r_part, int32_t &r_state);

// Whether the type is drawn as several items.
bool KyNativeThemeIsComposite(uint32_t p_type);

struct KyNativeThemeScrollValues {
  double start;
  double value;
  double end;
  double page;
};

// The widget's scroll values (data kind 1), else all 0.
KyNativeThemeScrollValues KyNativeThemeGetScrollValues(const KyWidgetInfo &p_widget);

// What the theme library measures that the layouts need.
struct KyNativeThemeMetrics {
  uint16_t scroll_thumb_minimum;  // the thumb part's true length along its track
  uint16_t slider_thumb_width;    // the slider thumb part's true size
  uint16_t slider_thumb_height;
  bool proportional_thumbs;
};

struct KyNativeThemeScrollParts {
  // Two halves (the arrows) and no tracks or thumb.
  bool short_layout;
  KyRectangle decrement_arrow;
  KyRectangle increment_arrow;
  KyRectangle decrement_track;
  KyRectangle thumb;  // empty when there is none
  KyRectangle increment_track;
};

void KyNativeThemeScrollLayout(const KyRectangle &p_rect, bool p_vertical, bool p_disabled,
                               const KyNativeThemeScrollValues &p_values, const KyNativeThemeMetrics &p_metrics,
                               KyNativeThemeScrollParts &r_parts);

struct KyNativeThemeSliderParts {
  bool has_thumb;
  KyRectangle thumb;
  KyRectangle decrement_track;
  KyRectangle increment_track;
};

void KyNativeThemeSliderLayout(const KyRectangle &p_rect, bool p_vertical, const KyNativeThemeScrollValues &p_values,
                               const KyNativeThemeMetrics &p_metrics, KyNativeThemeSliderParts &r_parts);

// The rectangle of a part (the widget's part code) that the layouts give:
// kind 10 for combo boxes, scrollbars, progress bars and sliders, and kind 9
// for a combo box's text area. False when they do not say.
bool KyNativeThemeLayoutPartRect(const KyWidgetInfo &p_widget, uint32_t p_kind, const KyRectangle &p_rect,
                                 const KyNativeThemeMetrics &p_metrics, KyRectangle &r_rect);

// The part code under the point.
uint32_t KyNativeThemeHitTest(const KyWidgetInfo &p_widget, int32_t p_x, int32_t p_y, const KyRectangle &p_rect,
                              const KyNativeThemeMetrics &p_metrics);

// The button of a combo box (types 9 and 11).
KyRectangle KyNativeThemeComboButtonRect(const KyRectangle &p_rect);

#endif
