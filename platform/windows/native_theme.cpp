// The native theme over a theme library: loading, lazily opened classes,
// simple widgets with their adjustments, composites split into items, the
// menu and window parts, and the measures the layouts need.
#include "platform/windows/native_theme.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "core/eval_context.h"
#include "core/memory.h"
#include "core/threads.h"
#include "graphics/draw_context.h"
#include "platform/windows/native_theme_layout.h"
#include "script/global_properties.h"
#include "services/registry.h"
#include "services/system.h"

namespace {

// Indexed by KyThemeClass, so the order must follow that enum. Two classes share the name "Spin";
// each is still opened and closed by itself, with its own flag in m_open.
const char *const kClassNames[kKyThemeClassCount] = {
    nullptr,  "Button",   "Edit",     "Tooltip", "Progress", "Tab",      "Spin",
    "Spin",   "Scrollbar", "Trackbar", "Combobox", "Header", "Listview", "Menu",
};

// The menu colours: text, highlight, menu, button shadow.
constexpr uint32_t kColorCount = 4;
// Each entry pairs with the same index in kColorDefaults, and that index is the p_kind that
// getcolorstring takes.
const char *const kColorValues[kColorCount] = {
    "HKEY_CURRENT_USER\\Control Panel\\Colors\\MenuText",
    "HKEY_CURRENT_USER\\Control Panel\\Colors\\MenuHilight",
    "HKEY_CURRENT_USER\\Control Panel\\Colors\\Menu",
    "HKEY_CURRENT_USER\\Control Panel\\Colors\\ButtonShadow",
};
// Already in the comma form that ReadColor produces, so a caller sees one format whether the
// registry had the value or not.
const char *const kColorDefaults[kColorCount] = {"0,0,0", "255,0,0", "255,255,255", "155,155,155"};

// Takes 32-bit sums so that callers can subtract freely: a negative size becomes 0, which IsEmpty
// then reports, instead of wrapping to a huge unsigned one. Rect(0, 0, -4, 10) is 0 wide.
// Positions are only narrowed, so they have to fit in 16 bits.
KyRectangle Rect(int32_t p_x, int32_t p_y, int32_t p_width, int32_t p_height) {
  return KyRectangle{static_cast<int16_t>(p_x), static_cast<int16_t>(p_y),
                     static_cast<uint16_t>(std::max(p_width, 0)), static_cast<uint16_t>(std::max(p_height, 0))};
}

// Moves all four edges inwards: 100 by 20 with an amount of 3 gives 94 by 14, shifted by 3 both
// ways. A rectangle 4 high would come to -2, which Rect turns into 0.
KyRectangle Inset(const KyRectangle &p_rect, int32_t p_amount) {
  return Rect(p_rect.x + p_amount, p_rect.y + p_amount, p_rect.width - 2 * p_amount, p_rect.height - 2 * p_amount);
}

bool IsEmpty(const KyRectangle &p_rect) { return p_rect.width == 0 || p_rect.height == 0; }

// The registry value's text with its spaces turned into commas; null when
// absent or out of memory.
KyOwnedBlock<char> ReadColor(const char *p_value) {
  // The context carries data both ways: the value's name goes in, and the query leaves the value's
  // text in its place.
  KyEvalContext t_context;
  if (!t_context.copychars(p_value, static_cast<uint32_t>(strlen(p_value)))) return nullptr;
  const char *t_type = nullptr;
  KyRegistryQueryValue(t_context, &t_type);
  // A type still null after the query means there is no such value; a value that can't be made a
  // string is treated the same way, and the default colour is used.
  if (t_type == nullptr || !t_context.ensurestring()) return nullptr;
  const KyStringSlice t_text = t_context.getstring();
  char *t_copy = nullptr;
  // One byte more than the slice, for the terminator written after the loop. The text needs its
  // own block because t_context ends with this function and m_colors keeps the result until
  // unload.
  if (!KyMemoryAllocate(t_text.length + 1, t_copy)) return nullptr;
  // "0 102 204" becomes "0,102,204", the form of kColorDefaults.
  for (uint32_t i = 0; i < t_text.length; i++) t_copy[i] = t_text.chars[i] == ' ' ? ',' : t_text.chars[i];
  t_copy[t_text.length] = '\0';
  return KyOwnedBlock<char>(t_copy);
}

// The library opens classes and measures parts, while painting goes through the draw context's
// drawtheme. A widget enters at drawwidget: a simple one becomes one KyThemeItem in drawsimple, a
// composite is split by drawcomposite into parts that come back through drawpart to drawwidget.
// The menu and window parts skip that path and use drawmenupart with fixed part numbers. load()
// has to succeed first; until then the drawing methods that need the library return false.
class KySystemNativeTheme : public KyNativeTheme {
 public:
  explicit KySystemNativeTheme(KyThemeLibraryOpener p_opener) : m_opener(p_opener) {}
  KySystemNativeTheme(const KySystemNativeTheme &) = delete;
  KySystemNativeTheme &operator=(const KySystemNativeTheme &) = delete;
  // The lock is made by the first load() and kept over later unloads, so it is null here if load()
  // was never called.
  ~KySystemNativeTheme() override {
    unload();
    if (m_lock != nullptr) KyMutexRelease(m_lock);
  }

  bool load() override;
  void unload() override;
  uint32_t getthemeid() override { return 6; }
  uint16_t getlookandfeel() override { return 5; }
  const char *getname() override { return "Appearance Manager"; }
  int32_t getmetric(uint32_t p_which) override;
  bool iswidgetsupported(uint32_t p_type) override;
  bool getwidgetrect(const KyWidgetInfo &p_widget, uint32_t p_kind, const KyRectangle &p_rect,
                     KyRectangle &r_rect) override;
  bool drawwidget(KyDrawContext *p_context, const KyWidgetInfo &p_widget, const KyRectangle &p_rect) override;
  uint32_t hittestwidget(const KyWidgetInfo &p_widget, int32_t p_x, int32_t p_y, const KyRectangle &p_rect) override;
  bool getoption(uint32_t p_which) override { return p_which == 0; }
  void getcolorstring(const KyWidgetInfo &p_widget, uint32_t p_kind, const char *&r_text) override;
  // The size of the record that drawsimple and drawmenupart fill and hand to drawtheme.
  uint32_t getwidgetdatasize() override { return sizeof(KyThemeItem); }
  // Shaping a window needs a region from the library, which it does not
  // give here.
  bool shapetooltip(uint32_t, const KyRectangle &) override { return false; }
  bool drawtooltipbackground(KyDrawContext *p_context, const KyRectangle &p_rect) override;
  bool settooltiptextcolor(KyDrawContext *p_context) override;
  int32_t gettooltipinset() override;
  bool drawwindowbackground(KyDrawContext *p_context, const KyRectangle &p_clip, const KyRectangle &p_rect,
                            bool p_side_strip) override;
  bool drawmenubarbackground(KyDrawContext *p_context, const KyRectangle &p_clip, const KyRectangle &p_rect,
                             bool p_active) override;
  bool drawmenubaritem(KyDrawContext *p_context, const KyRectangle &p_clip,
                       const KyThemeMenuButton &p_button) override;
  bool drawmenuitem(KyDrawContext *p_context, const KyRectangle &p_clip, const KyThemeMenuButton &p_button) override;
  bool drawcontrolframe(KyDrawContext *, const KyRectangle &, const KyRectangle &) override { return false; }
  bool drawobjectbackground(KyDrawContext *, const KyRectangle &, const KyRectangle &) override { return false; }

 private:
  // Opens the class on first use; false when the library has none.
  bool ensureclass(KyThemeClass p_class);
  // Collects the library's sizes that the layout functions need for this widget's type. Part
  // rectangles, hit tests and drawing all start from it, so that what is drawn and what is hit
  // agree.
  bool measures(const KyWidgetInfo &p_widget, KyNativeThemeMetrics &r_metrics);
  // The library's own size for a part type, asked for with no state or attributes set. False when
  // the class doesn't open or the type has no part.
  bool truesize(uint32_t p_type, uint16_t &r_width, uint16_t &r_height);
  bool drawsimple(KyDrawContext *p_context, const KyWidgetInfo &p_widget, const KyRectangle &p_rect);
  bool drawcomposite(KyDrawContext *p_context, const KyWidgetInfo &p_widget, const KyRectangle &p_rect);
  bool drawscrollbar(KyDrawContext *p_context, const KyWidgetInfo &p_widget, const KyRectangle &p_rect);
  bool drawprogress(KyDrawContext *p_context, const KyWidgetInfo &p_widget, const KyRectangle &p_rect);
  bool drawslider(KyDrawContext *p_context, const KyWidgetInfo &p_widget, const KyRectangle &p_rect);
  bool drawpart(KyDrawContext *p_context, const KyWidgetInfo &p_widget, uint32_t p_type, uint32_t p_part,
                uint32_t p_state, const KyRectangle &p_rect);
  bool drawmenupart(KyDrawContext *p_context, const KyRectangle &p_clip, int32_t p_part, int32_t p_state,
                    const KyRectangle &p_rect);

  // Kept so that load() can open the library afresh after an unload(). It may be null, and load()
  // then fails.
  KyThemeLibraryOpener m_opener;
  std::unique_ptr<KyThemeLibrary> m_library;
  // Records which classes unload() has to close. A class that failed to open stays false, so the
  // next request tries it again.
  bool m_open[kKyThemeClassCount] = {};
  // A null entry means the registry gave nothing, and getcolorstring falls back to the default of
  // the same index.
  KyOwnedBlock<char> m_colors[kColorCount];
  // Guards the lazily opened classes: drawing may run on the tile worker.
  KyMutex *m_lock = nullptr;
};

bool KySystemNativeTheme::load() {
  // A repeated load is a success that changes nothing; the colours are not read again until after
  // an unload().
  if (m_library != nullptr) return true;
  std::fill(std::begin(m_open), std::end(m_open), false);
  // The lock must exist before the first ensureclass below, which takes it.
  if (m_lock == nullptr && !KyMutexCreate(m_lock)) return false;
  m_library = m_opener != nullptr ? m_opener() : nullptr;
  if (m_library == nullptr) return false;
  for (uint32_t i = 0; i < kColorCount; i++) {
    m_colors[i] = ReadColor(kColorValues[i]);
  }
  // Opened here because the menu and window methods look at m_open directly and never open the
  // class themselves. The result is ignored: without the class those methods return false, but the
  // theme still loads.
  if (Kyosversion >= kKyNativeThemeVersion6) ensureclass(kKyThemeClassMenu);
  // The button class decides whether the theme counts as usable at all.
  if (ensureclass(kKyThemeClassButton)) return true;
  // Closes the menu class if it was opened, then drops the colours and the library, so that the
  // next load() starts from nothing. The lock stays for it.
  unload();
  return false;
}

// Can be called at any time after construction, even twice, as it passes over whatever isn't open.
// It takes no lock, so no drawing may still be using the library.
void KySystemNativeTheme::unload() {
  for (KyOwnedBlock<char> &t_color : m_colors) t_color.reset();
  if (m_library != nullptr) {
    // The classes are closed while the library still exists; it is released only after this loop
    // and the clearing of the flags.
    for (uint32_t i = 0; i < kKyThemeClassCount; i++)
      if (m_open[i]) m_library->closeclass(static_cast<KyThemeClass>(i));
  }
  std::fill(std::begin(m_open), std::end(m_open), false);
  m_library.reset();
}

bool KySystemNativeTheme::ensureclass(KyThemeClass p_class) {
  // The range check also protects m_open and kClassNames, which are both indexed by p_class.
  // Before a successful load() the null library ends the call here, so a missing lock is never
  // touched.
  if (m_library == nullptr || p_class == kKyThemeClassNone || p_class >= kKyThemeClassCount) return false;
  KyMutexLock(m_lock);
  // The lock is held across openclass so that two threads asking at once can't both open the
  // class, which unload() would then close only once.
  if (!m_open[p_class]) m_open[p_class] = m_library->openclass(p_class, kClassNames[p_class]);
  // Copied while the lock is held, so the answer returned is the one seen under it.
  const bool t_open = m_open[p_class];
  KyMutexUnlock(m_lock);
  return t_open;
}

// Fixed values that don't depend on the library, so they are the same before and after load(). A
// p_which not listed gives 0.
int32_t KySystemNativeTheme::getmetric(uint32_t p_which) {
  switch (p_which) {
    case 0:
    case 5: return -1;
    case 1: return 12;
    case 2: return 11;
    case 3:
    case 4: return 2;
    case 12: return 20;
    default: return 0;
  }
}

bool KySystemNativeTheme::iswidgetsupported(uint32_t p_type) {
  // Asking has an effect: the class is opened if it wasn't yet. The system version takes part in
  // the choice of class, so the same type may map differently on another system.
  return ensureclass(KyNativeThemeClassOfType(p_type, Kyosversion));
}

void KySystemNativeTheme::getcolorstring(const KyWidgetInfo &p_widget, uint32_t p_kind, const char *&r_text) {
  // For other widget types or kinds r_text is left as the caller set it, so the caller should set
  // it beforehand.
  if (p_widget.type != kKyWidgetTypeMenu || p_kind >= kColorCount) return;
  // The pointer still belongs to the theme: a text read from the registry is freed by unload().
  // With no registry value, kind 1 gives "255,0,0".
  r_text = m_colors[p_kind] != nullptr ? m_colors[p_kind].get() : kColorDefaults[p_kind];
}

int32_t KySystemNativeTheme::gettooltipinset() {
  if (Kyosversion >= kKyNativeThemeVersion6) return 3;
  if (Kyosversion >= kKyNativeThemeVersion5) return 2;
  return 0;
}

// Measures -------------------------------------------------------------------

bool KySystemNativeTheme::truesize(uint32_t p_type, uint16_t &r_width, uint16_t &r_height) {
  // Zeroed apart from the type, so the size measured is that of the plain state, not of a pressed
  // or disabled one.
  KyWidgetInfo t_part{};
  t_part.type = p_type;
  int32_t t_number = 0, t_state = 0;
  const KyThemeClass t_class = KyNativeThemeClassOfType(p_type, Kyosversion);
  if (!ensureclass(t_class) || !KyNativeThemePartAndState(t_part, t_number, t_state)) return false;
  return m_library->getpartsize(t_class, t_number, t_state, kKyThemeRectTrueSize, r_width, r_height);
}

bool KySystemNativeTheme::measures(const KyWidgetInfo &p_widget, KyNativeThemeMetrics &r_metrics) {
  r_metrics = KyNativeThemeMetrics{};
  r_metrics.proportional_thumbs = Kyproportionalthumbs;
  const bool t_vertical = (p_widget.attributes & kKyWidgetAttributeVertical) != 0;
  uint16_t w = 0, h = 0;
  switch (p_widget.type) {
    case kKyWidgetTypeSpinBox:
    case kKyWidgetTypeScrollbar:
    case kKyWidgetTypeProgressBar:
      // Spin boxes and progress bars share this branch, so they too fail to measure when the
      // library can't size a scroll thumb.
      if (!truesize(t_vertical ? kKyWidgetTypeScrollThumbVertical : kKyWidgetTypeScrollThumbHorizontal, w, h))
        return false;
      // Only the length along the bar matters: a thumb 17 wide and 8 high gives a minimum of 8 for
      // a vertical bar.
      r_metrics.scroll_thumb_minimum = t_vertical ? h : w;
      return true;
    case kKyWidgetTypeSlider:
      if (!truesize(t_vertical ? kKyWidgetTypeSliderThumbVertical : kKyWidgetTypeSliderThumbHorizontal, w, h))
        return false;
      r_metrics.slider_thumb_width = w;
      r_metrics.slider_thumb_height = h;
      return true;
    // Nothing to measure for the other types, so this succeeds with the defaults, even with no
    // library loaded.
    default: return true;
  }
}

bool KySystemNativeTheme::getwidgetrect(const KyWidgetInfo &p_widget, uint32_t p_kind, const KyRectangle &p_rect,
                                        KyRectangle &r_rect) {
  if (m_library == nullptr) return false;
  KyNativeThemeMetrics t_metrics;
  // Rectangles of a widget's parts, and the text area of a combo box, come from the layout code;
  // the library is asked only for the sizes in the metrics.
  if (p_kind == kKyThemeRectPart ||
      (p_kind == kKyThemeRectContent && p_widget.type == kKyWidgetTypeComboBoxText &&
       p_widget.part == kKyWidgetPartComboText))
    return measures(p_widget, t_metrics) && KyNativeThemeLayoutPartRect(p_widget, p_kind, p_rect, t_metrics, r_rect);
  const KyThemeClass t_class = KyNativeThemeClassOfType(p_widget.type, Kyosversion);
  int32_t t_part = 0, t_state = 0;
  if (!ensureclass(t_class) || !KyNativeThemePartAndState(p_widget, t_part, t_state)) return false;
  if (p_kind == kKyThemeRectContent) return m_library->getcontentrect(t_class, t_part, t_state, p_rect, r_rect);
  uint16_t w = 0, h = 0;
  if (!m_library->getpartsize(t_class, t_part, t_state, p_kind, w, h)) return false;
  // The remaining kinds ask for a size, so the result sits at the top left of p_rect and is
  // neither centred nor cut to it: a 13 by 13 part in a rectangle at (10, 20) gives (10, 20, 13,
  // 13).
  r_rect = KyRectangle{p_rect.x, p_rect.y, w, h};
  return true;
}

uint32_t KySystemNativeTheme::hittestwidget(const KyWidgetInfo &p_widget, int32_t p_x, int32_t p_y,
                                            const KyRectangle &p_rect) {
  KyNativeThemeMetrics t_metrics;
  // A widget that can't be measured counts as missed wherever the point is.
  if (!measures(p_widget, t_metrics)) return kKyWidgetPartNone;
  return KyNativeThemeHitTest(p_widget, p_x, p_y, p_rect, t_metrics);
}

// Widgets ----------------------------------------------------------------------

bool KySystemNativeTheme::drawwidget(KyDrawContext *p_context, const KyWidgetInfo &p_widget,
                                     const KyRectangle &p_rect) {
  // For a composite this checks the class of the whole; each part then comes back here and has its
  // own class checked.
  if (m_library == nullptr || !ensureclass(KyNativeThemeClassOfType(p_widget.type, Kyosversion))) return false;
  if (KyNativeThemeIsComposite(p_widget.type)) return drawcomposite(p_context, p_widget, p_rect);
  return drawsimple(p_context, p_widget, p_rect);
}

bool KySystemNativeTheme::drawsimple(KyDrawContext *p_context, const KyWidgetInfo &p_widget,
                                     const KyRectangle &p_rect) {
  KyThemeItem t_item{};
  t_item.theme_class = KyNativeThemeClassOfType(p_widget.type, Kyosversion);
  if (!KyNativeThemePartAndState(p_widget, t_item.part, t_item.state)) return false;
  t_item.part_rect = p_rect;
  t_item.clip_rect = p_rect;
  const uint32_t t_type = p_widget.type;
  // These types treat border and inside separately, so they need the content rectangle, and
  // nothing is drawn if it can't be had.
  if (t_type == kKyWidgetTypeComboBoxText || t_type == kKyWidgetTypeTextField || t_type == kKyWidgetTypeEditContent) {
    KyRectangle t_content;
    if (!getwidgetrect(p_widget, kKyThemeRectContent, p_rect, t_content)) return false;
    if (t_type == kKyWidgetTypeEditContent) {
      // The reverse of the case below: the part is laid out over the whole rectangle, but only its
      // inside is painted.
      t_item.clip_rect = t_content;
    } else {
      // Only the border is drawn; the text shows through.
      t_item.has_exclusion = 1;
      // One pixel smaller on each side than the content, so the border covers the content's
      // outermost pixels: content of 96 by 18 leaves out 94 by 16.
      t_item.excluded_rect = Inset(t_content, 1);
    }
  } else if (t_type == kKyWidgetTypeTab) {
    const bool t_hilited = (p_widget.state & kKyWidgetStateHilited) != 0;
    if (t_hilited && (p_widget.attributes & kKyWidgetAttributeTabFirst) != 0) {
      // The part is one pixel taller than its clip, so its bottom row is cut off. A rectangle (10,
      // 0, 60, 20) gives the part (8, 0, 62, 21) and the clip (8, 0, 62, 20). A hilited tab that
      // isn't the first keeps p_rect for both.
      t_item.part_rect = Rect(p_rect.x - 2, p_rect.y, p_rect.width + 2, p_rect.height + 1);
      t_item.clip_rect = Rect(p_rect.x - 2, p_rect.y, p_rect.width + 2, p_rect.height);
    } else if (!t_hilited) {
      // A tab that isn't hilited stops one row short: of 20 rows, 19 are painted.
      t_item.clip_rect = Rect(p_rect.x, p_rect.y, p_rect.width, p_rect.height - 1);
    }
    const uint32_t t_position = p_widget.attributes & (kKyWidgetAttributeTabLeft | kKyWidgetAttributeTabRight);
    if (t_position != 0) {
      // The part grows but the clip doesn't, which hides one side edge. For x 50 and width 40, the
      // left flag alone gives a part from 48 to 90, the right flag one from 50 to 92, and the clip
      // stays 50 to 90. With both flags the part isn't moved, as with the right flag.
      t_item.part_rect.width = static_cast<uint16_t>(t_item.part_rect.width + 2);
      if (t_position == kKyWidgetAttributeTabLeft) t_item.part_rect.x = static_cast<int16_t>(t_item.part_rect.x - 2);
    }
  } else if (t_type >= kKyWidgetTypeGroupBoxFirst && t_type <= kKyWidgetTypeGroupBoxLast &&
             p_widget.data_kind == kKyWidgetDataRectangle && p_widget.data != nullptr) {
    // The caller can keep a rectangle inside the group box unpainted. The data kind is checked
    // first because the untyped data pointer is read as a rectangle.
    t_item.has_exclusion = 1;
    t_item.excluded_rect = *static_cast<const KyRectangle *>(p_widget.data);
  }
  return p_context->drawtheme(kKyThemeDrawWidget, t_item);
}

bool KySystemNativeTheme::drawpart(KyDrawContext *p_context, const KyWidgetInfo &p_widget, uint32_t p_type,
                                   uint32_t p_part, uint32_t p_state, const KyRectangle &p_rect) {
  // Attributes and data come along with the copy, so each part still sees the owner's flags; only
  // type, part and state are replaced.
  KyWidgetInfo t_part = p_widget;
  t_part.type = p_type;
  t_part.part = p_part;
  t_part.state = p_state;
  return drawwidget(p_context, t_part, p_rect);
}

bool KySystemNativeTheme::drawcomposite(KyDrawContext *p_context, const KyWidgetInfo &p_widget,
                                        const KyRectangle &p_rect) {
  const KyRectangle &r = p_rect;
  switch (p_widget.type) {
    case kKyWidgetTypeOptionMenu:
      // The body goes first because the button lies on top of it. In a rectangle 100 wide at 0,
      // the button covers 83 to 98 and leaves two pixels of body at its right.
      return drawpart(p_context, p_widget, kKyWidgetTypeOptionMenuBody, p_widget.part, p_widget.state, r) &&
             drawpart(p_context, p_widget, kKyWidgetTypeOptionMenuButton, p_widget.part, p_widget.state,
                      Rect(r.x + r.width - 17, r.y, 15, r.height));
    case kKyWidgetTypeComboBox: {
      const KyRectangle t_button = KyNativeThemeComboButtonRect(r);
      // The text part has to be named kKyWidgetPartComboText: that is what makes getwidgetrect
      // take its content from the layout code, not from the library.
      return drawpart(p_context, p_widget, kKyWidgetTypeComboBoxButton, kKyWidgetPartComboButton, p_widget.state,
                      t_button) &&
             drawpart(p_context, p_widget, kKyWidgetTypeComboBoxText, kKyWidgetPartComboText, p_widget.state, r);
    }
    case kKyWidgetTypeSpinBox:
    case kKyWidgetTypeScrollbar: return drawscrollbar(p_context, p_widget, r);
    case kKyWidgetTypeProgressBar: return drawprogress(p_context, p_widget, r);
    case kKyWidgetTypeSlider: return drawslider(p_context, p_widget, r);
    default: return false;
  }
}

bool KySystemNativeTheme::drawscrollbar(KyDrawContext *p_context, const KyWidgetInfo &p_widget,
                                        const KyRectangle &p_rect) {
  // Only a scrollbar must bring its values; a spin box may come without them.
  if (p_widget.type == kKyWidgetTypeScrollbar && p_widget.data_kind != kKyWidgetDataScrollValues) return false;
  KyNativeThemeMetrics t_metrics;
  if (!measures(p_widget, t_metrics)) return false;
  const bool t_vertical = (p_widget.attributes & kKyWidgetAttributeVertical) != 0;
  const bool t_disabled = (p_widget.state & kKyWidgetStateDisabled) != 0;
  KyNativeThemeScrollParts t_parts;
  KyNativeThemeScrollLayout(p_rect, t_vertical, t_disabled, KyNativeThemeGetScrollValues(p_widget), t_metrics,
                            t_parts);
  // Parts other than the pressed one show only whether the bar is disabled
  // (and, on newer systems, which arrow the mouse is over).
  uint32_t t_base = p_widget.state & kKyWidgetStateDisabled;
  // Newer systems let the other parts know that an arrow is hot; for older ones that flag is
  // dropped.
  if (Kyosversion >= kKyNativeThemeVersion6) t_base |= p_widget.state & kKyWidgetStateArrowHot;
  // With the increment arrow pressed, only that arrow gets the widget's full state, and the rest
  // get t_base.
  auto t_state = [&](uint32_t p_part) { return p_widget.part == p_part ? p_widget.state : t_base; };
  // The short layout has no track or thumb, just two arrows. They are drawn under the spin part
  // names, but their state is looked up under the arrow names, since those are what p_widget.part
  // is compared with.
  if (t_parts.short_layout) {
    return drawpart(p_context, p_widget, kKyWidgetTypeScrollbarSpinArrow,
                    t_vertical ? kKyWidgetPartSpinUp : kKyWidgetPartSpinUpHorizontal,
                    t_state(kKyWidgetPartDecrementArrow), t_parts.decrement_arrow) &&
           drawpart(p_context, p_widget, kKyWidgetTypeScrollbarSpinArrow,
                    t_vertical ? kKyWidgetPartSpinDown : kKyWidgetPartSpinDownHorizontal,
                    t_state(kKyWidgetPartIncrementArrow), t_parts.increment_arrow);
  }
  // From here each step runs only if the one before it succeeded, so the first failure stops the
  // drawing and becomes the result.
  bool t_drawn = drawpart(p_context, p_widget, t_vertical ? kKyWidgetTypeScrollArrowUp : kKyWidgetTypeScrollArrowLeft,
                          kKyWidgetPartDecrementArrow, t_state(kKyWidgetPartDecrementArrow), t_parts.decrement_arrow);
  const uint32_t t_track = t_vertical ? kKyWidgetTypeScrollTrackVertical : kKyWidgetTypeScrollTrackHorizontal;
  t_drawn = t_drawn && drawpart(p_context, p_widget, t_track, kKyWidgetPartDecrementTrack,
                                t_state(kKyWidgetPartDecrementTrack), t_parts.decrement_track);
  // An empty thumb is left out only on a disabled bar, where its absence is no failure.
  if (t_drawn && (!IsEmpty(t_parts.thumb) || !t_disabled)) {
    const uint32_t t_thumb_state = t_state(kKyWidgetPartThumb);
    t_drawn = drawpart(p_context, p_widget,
                       t_vertical ? kKyWidgetTypeScrollThumbVertical : kKyWidgetTypeScrollThumbHorizontal,
                       kKyWidgetPartThumb, t_thumb_state, t_parts.thumb);
    const uint32_t t_gripper = t_vertical ? kKyWidgetTypeScrollGripperVertical : kKyWidgetTypeScrollGripperHorizontal;
    uint16_t w = 0, h = 0;
    const KyRectangle &t = t_parts.thumb;
    // The gripper is optional: if it has no size or doesn't fit, the thumb stays plain and t_drawn
    // stays true. An 8 by 8 gripper on a 16 by 40 thumb at (0, 30) goes to (4, 46).
    if (t_drawn && truesize(t_gripper, w, h) && w <= t.width && h <= t.height)
      t_drawn = drawpart(p_context, p_widget, t_gripper, kKyWidgetPartThumb, t_thumb_state,
                         Rect(t.x + (t.width - w) / 2, t.y + (t.height - h) / 2, w, h));
  }
  t_drawn = t_drawn && drawpart(p_context, p_widget, t_track, kKyWidgetPartIncrementTrack,
                                t_state(kKyWidgetPartIncrementTrack), t_parts.increment_track);
  return t_drawn && drawpart(p_context, p_widget,
                             t_vertical ? kKyWidgetTypeScrollArrowDown : kKyWidgetTypeScrollArrowRight,
                             kKyWidgetPartIncrementArrow, t_state(kKyWidgetPartIncrementArrow), t_parts.increment_arrow);
}

bool KySystemNativeTheme::drawprogress(KyDrawContext *p_context, const KyWidgetInfo &p_widget,
                                       const KyRectangle &p_rect) {
  if (p_widget.data_kind != kKyWidgetDataScrollValues) return false;
  const bool t_vertical = (p_widget.attributes & kKyWidgetAttributeVertical) != 0;
  KyWidgetInfo t_bar = p_widget;
  t_bar.type = t_vertical ? kKyWidgetTypeProgressBarVertical : kKyWidgetTypeProgressBarHorizontal;
  // The bar and its fill show only whether the widget is disabled; hover and press are dropped.
  t_bar.state = p_widget.state & kKyWidgetStateDisabled;
  if (!drawwidget(p_context, t_bar, p_rect)) return false;
  KyRectangle t_content;
  // The bar itself is already drawn, so having no room for a fill still counts as success.
  if (!getwidgetrect(t_bar, kKyThemeRectContent, p_rect, t_content) || IsEmpty(t_content)) return true;
  // The fill measures from the start of the range; an empty range fills
  // nothing rather than dividing by zero.
  const KyNativeThemeScrollValues v = KyNativeThemeGetScrollValues(p_widget);
  const double t_range = v.end - v.start;
  // Dividing by a signed range also serves one that runs downwards: start 100, end 0 and value 75
  // give -25 / -100, or 0.25. Values outside the range are held to an empty or a full bar.
  const double t_fraction = t_range == 0.0 ? 0.0 : std::min(std::max((v.value - v.start) / t_range, 0.0), 1.0);
  const KyRectangle &c = t_content;
  // Rounded down: a quarter of 98 pixels is 24.5 and fills 24.
  const int32_t t_length = static_cast<int32_t>((t_vertical ? c.height : c.width) * t_fraction);
  if (t_length == 0) return true;
  // A vertical bar fills from the bottom: with y 10, height 100 and length 25, the fill starts at
  // y 85.
  const KyRectangle t_fill = t_vertical ? Rect(c.x, c.y + c.height - t_length, c.width, t_length)
                                        : Rect(c.x, c.y, t_length, c.height);
  return drawpart(p_context, p_widget,
                  t_vertical ? kKyWidgetTypeProgressFillVertical : kKyWidgetTypeProgressFillHorizontal, p_widget.part,
                  t_bar.state, t_fill);
}

bool KySystemNativeTheme::drawslider(KyDrawContext *p_context, const KyWidgetInfo &p_widget,
                                     const KyRectangle &p_rect) {
  if (p_widget.data_kind != kKyWidgetDataScrollValues) return false;
  KyNativeThemeMetrics t_metrics;
  if (!measures(p_widget, t_metrics)) return false;
  const bool t_vertical = (p_widget.attributes & kKyWidgetAttributeVertical) != 0;
  const uint32_t t_base = p_widget.state & kKyWidgetStateDisabled;
  const uint32_t t_track = t_vertical ? kKyWidgetTypeSliderTrackVertical : kKyWidgetTypeSliderTrackHorizontal;
  uint16_t w = 0, h = 0;
  // Only the thickness across the slider is used from this size; the length comes from the widget.
  if (!truesize(t_track, w, h)) return false;
  const KyRectangle &r = p_rect;
  // The track is centred across the widget and as long as it.
  const KyRectangle t_track_rect = t_vertical ? Rect(r.x + (r.width - w) / 2, r.y, w, r.height)
                                              : Rect(r.x, r.y + (r.height - h) / 2, r.width, h);
  // The layout has two track parts but the track is drawn as one piece, so a press on either side
  // of the thumb shows on all of it.
  const bool t_track_pressed =
      p_widget.part == kKyWidgetPartDecrementTrack || p_widget.part == kKyWidgetPartIncrementTrack;
  if (!drawpart(p_context, p_widget, t_track, p_widget.part, t_track_pressed ? p_widget.state : t_base, t_track_rect))
    return false;
  KyNativeThemeSliderParts t_parts;
  KyNativeThemeSliderLayout(p_rect, t_vertical, KyNativeThemeGetScrollValues(p_widget), t_metrics, t_parts);
  // The layout may give no thumb, and the track alone is then a complete drawing.
  if (!t_parts.has_thumb) return true;
  return drawpart(p_context, p_widget,
                  t_vertical ? kKyWidgetTypeSliderThumbVertical : kKyWidgetTypeSliderThumbHorizontal,
                  kKyWidgetPartThumb, p_widget.part == kKyWidgetPartThumb ? p_widget.state : t_base, t_parts.thumb);
}

// Tooltips, menus and windows ----------------------------------------------------

bool KySystemNativeTheme::drawtooltipbackground(KyDrawContext *p_context, const KyRectangle &p_rect) {
  if (Kyosversion < kKyNativeThemeVersion6) return false;
  KyWidgetInfo t_tooltip{};
  t_tooltip.type = kKyWidgetTypeTooltip;
  return drawwidget(p_context, t_tooltip, p_rect);
}

bool KySystemNativeTheme::settooltiptextcolor(KyDrawContext *p_context) {
  if (Kyosversion < kKyNativeThemeVersion6) return false;
  // 64 * 257 is 16448, or 0x4040: the 8-bit level 0x40 repeated in both bytes of a 16-bit channel,
  // so the three channels give the same grey as 0x404040.
  p_context->setforecolor(KyColor{0x404040, 64 * 257, 64 * 257, 64 * 257, 8});
  return true;
}

// Part and state are the menu class's own numbers and go into the item unchanged, without
// KyNativeThemePartAndState. Callers check beforehand that the class is open.
bool KySystemNativeTheme::drawmenupart(KyDrawContext *p_context, const KyRectangle &p_clip, int32_t p_part,
                                       int32_t p_state, const KyRectangle &p_rect) {
  KyThemeItem t_item{};
  t_item.theme_class = kKyThemeClassMenu;
  t_item.part = p_part;
  t_item.state = p_state;
  t_item.part_rect = p_rect;
  t_item.clip_rect = p_clip;
  return p_context->drawtheme(kKyThemeDrawMenu, t_item);
}

bool KySystemNativeTheme::drawwindowbackground(KyDrawContext *p_context, const KyRectangle &p_clip,
                                               const KyRectangle &p_rect, bool p_side_strip) {
  if (m_library == nullptr || !m_open[kKyThemeClassMenu]) return false;
  // The second part lies 3 pixels inside the first and must follow it: a window of 200 by 100 gets
  // an inner part of 194 by 94.
  bool t_drawn = drawmenupart(p_context, p_clip, 10, 1, p_rect) && drawmenupart(p_context, p_clip, 9, 1, Inset(p_rect, 3));
  if (t_drawn && p_side_strip)
    t_drawn = drawmenupart(p_context, p_clip, 13, 1, Rect(p_rect.x + 3, p_rect.y + 3, 28, p_rect.height - 6));
  return t_drawn;
}

bool KySystemNativeTheme::drawmenubarbackground(KyDrawContext *p_context, const KyRectangle &p_clip,
                                                const KyRectangle &p_rect, bool p_active) {
  if (m_library == nullptr || !m_open[kKyThemeClassMenu]) return false;
  return drawmenupart(p_context, p_clip, 7, p_active ? 1 : 2, p_rect);
}

bool KySystemNativeTheme::drawmenubaritem(KyDrawContext *p_context, const KyRectangle &p_clip,
                                          const KyThemeMenuButton &p_button) {
  if (m_library == nullptr || !m_open[kKyThemeClassMenu]) return false;
  // States 1 to 3 are plain, armed and hilited, and 4 to 6 are the same when disabled. Hilited
  // wins over armed, so a button that is armed and disabled gives 5.
  const int32_t t_state = (p_button.hilited ? 3 : p_button.armed ? 2 : 1) + (p_button.disabled ? 3 : 0);
  return drawmenupart(p_context, p_clip, 8, t_state, p_button.rect);
}

bool KySystemNativeTheme::drawmenuitem(KyDrawContext *p_context, const KyRectangle &p_clip,
                                       const KyThemeMenuButton &p_button) {
  if (m_library == nullptr || !m_open[kKyThemeClassMenu]) return false;
  const KyRectangle &r = p_button.rect;
  // Only kind 1 has states: 1 plain, 2 hilited, 3 disabled, 4 both. Any other kind is drawn as
  // part 15 and ignores the flags.
  bool t_drawn = p_button.menu_item_kind == 1
                     ? drawmenupart(p_context, p_clip, 14, (p_button.hilited ? 2 : 1) + (p_button.disabled ? 2 : 0), r)
                     : drawmenupart(p_context, p_clip, 15, 1, r);
  const bool t_check = p_button.style == 3, t_radio = p_button.style == 4;
  // For styles 3 and 4 the mark appears only while hilited is set, the flag that also picks the
  // item's state above. Part 12 goes under part 11, whose states are 1 and 2 for style 3, 3 and 4
  // for style 4, the higher one when disabled.
  if (t_drawn && (t_check || t_radio) && p_button.hilited) {
    t_drawn = drawmenupart(p_context, p_clip, 12, p_button.disabled ? 1 : 2, Rect(r.x, r.y, 22, r.height)) &&
              drawmenupart(p_context, p_clip, 11, (t_check ? 1 : 3) + (p_button.disabled ? 1 : 0), r);
  }
  if (t_drawn && p_button.style == 5 && p_button.menu_mode == 10)
    t_drawn = drawmenupart(p_context, p_clip, 16, p_button.disabled ? 2 : 1, Rect(r.x + r.width - 17, r.y, 17, r.height));
  return t_drawn;
}

}  // namespace

// This platform has no visual-styles library: controls draw themselves.
std::unique_ptr<KyThemeLibrary> KyThemeLibraryOpenSystem() { return nullptr; }

// A theme object is made even though this opener gives no library; it is load() that then returns
// false.
KyNativeTheme *KyNativeThemeCreate() { return KyNativeThemeCreateWith(KyThemeLibraryOpenSystem); }

// Nothing is opened here: the opener is only stored, and the caller has to call load() before
// drawing.
KyNativeTheme *KyNativeThemeCreateWith(KyThemeLibraryOpener p_opener) {
  return KyNew<KySystemNativeTheme>(p_opener);
}
