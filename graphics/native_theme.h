// KyNativeTheme: what lets controls look like the system's own. A control
// describes what it wants drawn in a KyWidgetInfo and asks the theme through
// the global Kytheme (core/engine_init.h).
//
// Contract:
// - Kytheme is null unless the system's theme library loaded at start (or
//   when lookAndFeel was set to "Appearance Manager"); every caller tests it
//   and draws its own parts when it is null.
// - An operation that answers false, or leaves its output unchanged, means
//   the caller draws or measures its own (drawwidget answers false too when
//   the context refused one of the widget's items).
// - The theme never draws directly: drawwidget turns a widget into one or
//   more KyThemeItems and hands each to KyDrawContext::drawtheme with kind 9
//   (widgets) or 10 (menu and window parts). A screen context renders the
//   item with KyNativeThemeRenderPart; a recording context keeps it whole,
//   getwidgetdatasize bytes of it.
// - Drawing may run on the tile worker while the main thread waits; a theme
//   keeps what it opens lazily under its own lock. Everything else is main
//   thread only.
#ifndef KY_GRAPHICS_NATIVE_THEME_H
#define KY_GRAPHICS_NATIVE_THEME_H

#include <cstdint>

#include "core/screen_types.h"

class KyObject;
struct KyDrawContext;
struct KyGfxContext;

// Widget types a control may ask for. Types with no theme class (4, 13, 39,
// 40, 55) are never supported.
enum : uint32_t {
  kKyWidgetTypeCheckBox = 2,
  kKyWidgetTypePushButton = 3,
  kKyWidgetTypeBevelButton = 4,
  kKyWidgetTypeRadioButton = 5,
  kKyWidgetTypeOptionMenu = 6,  // a drop-down list, newer systems only
  kKyWidgetTypeOptionMenuButton = 7,
  kKyWidgetTypeOptionMenuBody = 8,
  kKyWidgetTypeComboBox = 9,
  kKyWidgetTypeComboBoxButton = 10,
  kKyWidgetTypeComboBoxText = 11,
  kKyWidgetTypeEditArea = 12,
  kKyWidgetTypeTabPaneClassic = 13,
  kKyWidgetTypeTabPane = 14,
  kKyWidgetTypeTab = 15,
  kKyWidgetTypeEditFrame = 16,
  kKyWidgetTypeTextField = 17,
  kKyWidgetTypeEditContent = 18,
  kKyWidgetTypeSpinBox = 19,
  kKyWidgetTypeSpinUp = 20,
  kKyWidgetTypeSpinDown = 21,
  kKyWidgetTypeSpinDownHorizontal = 22,
  kKyWidgetTypeSpinUpHorizontal = 23,
  kKyWidgetTypeScrollbar = 24,
  kKyWidgetTypeScrollTrackVertical = 25,
  kKyWidgetTypeScrollTrackHorizontal = 26,
  kKyWidgetTypeScrollArrowUp = 27,
  kKyWidgetTypeScrollArrowDown = 28,
  kKyWidgetTypeScrollArrowLeft = 29,
  kKyWidgetTypeScrollArrowRight = 30,
  kKyWidgetTypeScrollThumbVertical = 31,
  kKyWidgetTypeScrollThumbHorizontal = 32,
  kKyWidgetTypeScrollGripperVertical = 33,
  kKyWidgetTypeScrollGripperHorizontal = 34,
  kKyWidgetTypeHeader = 35,
  kKyWidgetTypeHeaderSortArrow = 36,
  kKyWidgetTypeListItem = 37,
  kKyWidgetTypeListPart = 38,
  kKyWidgetTypeList = 40,
  kKyWidgetTypeListItemSelected = 41,
  kKyWidgetTypeListPartHeader = 42,
  kKyWidgetTypeListPartFooter = 43,
  kKyWidgetTypeProgressBar = 44,
  kKyWidgetTypeProgressBarHorizontal = 45,
  kKyWidgetTypeProgressBarVertical = 46,
  kKyWidgetTypeProgressFillHorizontal = 47,
  kKyWidgetTypeProgressFillVertical = 48,
  kKyWidgetTypeSlider = 49,
  kKyWidgetTypeSliderTrackVertical = 50,
  kKyWidgetTypeSliderTrackHorizontal = 51,
  kKyWidgetTypeSliderThumbHorizontal = 52,
  kKyWidgetTypeSliderThumbVertical = 53,
  kKyWidgetTypeTooltip = 54,
  kKyWidgetTypeGroupBoxFirst = 56,
  kKyWidgetTypeGroupBoxLast = 59,
  kKyWidgetTypeMenu = 60,
  kKyWidgetTypeScrollbarSpinArrow = 61,  // an arrow of a scrollbar too short for a track
};

// State bits of a widget.
enum : uint32_t {
  kKyWidgetStateDisabled = 0x1,
  kKyWidgetStatePressed = 0x2,
  kKyWidgetStateHilited = 0x4,  // ticked, selected
  kKyWidgetStateDefault = 0x8,
  kKyWidgetStateMouseOver = 0x10,
  kKyWidgetStateFocused = 0x20,
  // Read-only for edit fields; the mouse over this very arrow for arrows.
  kKyWidgetStateReadOnly = 0x40,
  kKyWidgetStateArrowHot = 0x40,
};

// Attribute bits.
enum : uint32_t {
  kKyWidgetAttributeShowValue = 0x2000,  // scrollbars
  kKyWidgetAttributeVertical = 0x4000,   // scrollbars, spin boxes, sliders, progress bars
  kKyWidgetAttributeTabLeft = 0x2000,    // tabs: where the tab sits in its row
  kKyWidgetAttributeTabRight = 0x4000,
  kKyWidgetAttributeTabFirst = 0x8000,
};

// The part of a composite widget that is pressed or asked about.
enum : uint32_t {
  kKyWidgetPartNone = 0,
  kKyWidgetPartWhole = 1,
  kKyWidgetPartDecrementArrow = 2,
  kKyWidgetPartIncrementArrow = 3,
  kKyWidgetPartDecrementTrack = 4,
  kKyWidgetPartIncrementTrack = 5,
  kKyWidgetPartThumb = 6,
  kKyWidgetPartComboButton = 7,
  kKyWidgetPartComboText = 8,
  // The halves of a short scrollbar, as spin parts.
  kKyWidgetPartSpinUp = 11,
  kKyWidgetPartSpinDown = 12,
  kKyWidgetPartSpinDownHorizontal = 13,
  kKyWidgetPartSpinUpHorizontal = 14,
};

// What the data of a widget points to.
enum : uint32_t {
  kKyWidgetDataNone = 0,
  kKyWidgetDataScrollValues = 1,  // doubles: start, value, end, page (a scrollbar hands two more)
  kKyWidgetDataRectangle = 4,     // a KyRectangle left undrawn (a group box's label)
};

// What a control hands the theme to draw, measure or hit-test.
struct KyWidgetInfo {
  uint32_t type;
  uint32_t state;
  uint32_t attributes;
  uint32_t part;
  uint32_t data_kind;
  void *data;
  KyObject *object;
};

// The theme classes items are drawn with; the short scrollbar's spin arrows
// have a class of their own.
enum KyThemeClass : uint32_t {
  kKyThemeClassNone = 0,
  kKyThemeClassButton,
  kKyThemeClassEdit,
  kKyThemeClassTooltip,
  kKyThemeClassProgress,
  kKyThemeClassTab,
  kKyThemeClassSpin,
  kKyThemeClassScrollbarSpin,
  kKyThemeClassScrollbar,
  kKyThemeClassTrackbar,
  kKyThemeClassCombobox,
  kKyThemeClassHeader,
  kKyThemeClassListview,
  kKyThemeClassMenu,
  kKyThemeClassCount,
};

// One theme drawing: plain data, so that a recording can copy it whole.
struct KyThemeItem {
  uint32_t theme_class;  // KyThemeClass
  int32_t part;
  int32_t state;
  KyRectangle part_rect;
  KyRectangle clip_rect;
  uint8_t has_exclusion;
  KyRectangle excluded_rect;
};
static_assert(sizeof(KyThemeItem) == 40, "a recording reserves 40 bytes for a theme item");

// What drawtheme is told it draws.
enum : uint32_t {
  kKyThemeDrawWidget = 9,
  kKyThemeDrawMenu = 10,
};

// The theme's options.
enum : uint32_t { kKyThemeOptionHotTracking = 0 };

// What getwidgetrect measures.
enum : uint32_t {
  kKyThemeRectTrueSize = 7,
  kKyThemeRectDrawSize = 8,
  kKyThemeRectContent = 9,
  kKyThemeRectPart = 10,
};

// What the menu and window parts need of a button, filled by the caller.
struct KyThemeMenuButton {
  KyRectangle rect;
  bool hilited;
  bool armed;
  bool disabled;
  uint32_t menu_item_kind;  // 1 for an item of a menu bar's menu
  uint32_t style;           // 3 check box, 4 radio button, 5 menu
  uint32_t menu_mode;       // 10 cascade
};

class KyNativeTheme {
 public:
  virtual ~KyNativeTheme() = default;

  // Idempotent; false when the theme library is absent.
  virtual bool load() = 0;
  // Back to unloaded: every class handle closed and forgotten.
  virtual void unload() = 0;
  virtual uint32_t getthemeid() = 0;
  virtual uint16_t getlookandfeel() = 0;
  virtual const char *getname() = 0;
  virtual int32_t getmetric(uint32_t p_which) = 0;
  virtual bool iswidgetsupported(uint32_t p_type) = 0;
  // False (and r_rect unchanged) when the theme cannot say.
  virtual bool getwidgetrect(const KyWidgetInfo &p_widget, uint32_t p_kind, const KyRectangle &p_rect,
                             KyRectangle &r_rect) = 0;
  // False when the caller must draw the widget itself.
  virtual bool drawwidget(KyDrawContext *p_context, const KyWidgetInfo &p_widget, const KyRectangle &p_rect) = 0;
  // The part code under the point (0 none).
  virtual uint32_t hittestwidget(const KyWidgetInfo &p_widget, int32_t p_x, int32_t p_y,
                                 const KyRectangle &p_rect) = 0;
  // Option 0: hot tracking.
  virtual bool getoption(uint32_t p_which) = 0;
  // Menu colours ("R,G,B") for a menu widget; other widgets and kinds leave
  // r_text unchanged. The text belongs to the theme.
  virtual void getcolorstring(const KyWidgetInfo &p_widget, uint32_t p_kind, const char *&r_text) = 0;
  virtual uint32_t getwidgetdatasize() = 0;
  virtual bool shapetooltip(uint32_t p_window, const KyRectangle &p_rect) = 0;
  virtual bool drawtooltipbackground(KyDrawContext *p_context, const KyRectangle &p_rect) = 0;
  virtual bool settooltiptextcolor(KyDrawContext *p_context) = 0;
  virtual int32_t gettooltipinset() = 0;
  virtual bool drawwindowbackground(KyDrawContext *p_context, const KyRectangle &p_clip, const KyRectangle &p_rect,
                                    bool p_side_strip) = 0;
  virtual bool drawmenubarbackground(KyDrawContext *p_context, const KyRectangle &p_clip, const KyRectangle &p_rect,
                                     bool p_active) = 0;
  virtual bool drawmenubaritem(KyDrawContext *p_context, const KyRectangle &p_clip,
                               const KyThemeMenuButton &p_button) = 0;
  virtual bool drawmenuitem(KyDrawContext *p_context, const KyRectangle &p_clip,
                            const KyThemeMenuButton &p_button) = 0;
  // Controls draw their own frames and backgrounds.
  virtual bool drawcontrolframe(KyDrawContext *p_context, const KyRectangle &p_dirty, const KyRectangle &p_rect) = 0;
  virtual bool drawobjectbackground(KyDrawContext *p_context, const KyRectangle &p_dirty,
                                    const KyRectangle &p_rect) = 0;
};

// Renders one item into a graphics library context; what the screen's
// drawing context does for drawtheme. False when nothing could be drawn.
bool KyNativeThemeRenderPart(KyGfxContext *p_context, uint32_t p_kind, const KyThemeItem &p_item);

#endif
