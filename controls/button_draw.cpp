// Button drawing in the Motif, Macintosh and Windows 95 looks: fill,
// border, drop shadow, default ring, check box and radio indicators, menu
// indicators and tab rows, label lines with accelerator text and mnemonic
// underline, the name beside the button, the focus rectangle and the
// selection handles; and the three small operations drawing and hit
// testing share: the widget description, the hit shape and what a state
// change redraws.
//
// Rules kept here:
// - a draw reads the button and the appearance globals and changes
//   neither, so it may run on a tile worker; it takes no lock;
// - a loaded native theme (never on Linux, where no visual-styles library
//   exists) draws push buttons, indicators, option menus, combo boxes, tabs
//   and menu backgrounds in the Windows 95 look; whatever it has no class
//   for, or declines, is drawn the classic way;
// - images do not exist yet: no icon is ever current, so none is drawn and
//   an icon-only button has an empty shape; the four Macintosh radio icons
//   are drawn as the small shapes they show;
// - coordinates are worked in 32 bits and clamped once, when a rectangle
//   or point is handed to the context, so a narrow button or a far offset
//   never wraps.
#include <cmath>

#include "controls/button.h"
#include "core/engine_init.h"
#include "core/geometry.h"
#include "core/names.h"
#include "core/seam.h"
#include "graphics/affine_transform.h"
#include "graphics/draw_context.h"
#include "graphics/draw_text_fonts.h"
#include "graphics/native_theme.h"
#include "objects/group.h"
#include "objects/stack.h"
#include "objects/text_styles.h"
#include "services/system.h"

namespace {

// Numbers for setink. drawfocusrectangle switches to the reverse ink for its dots and puts the
// source copy back before it returns, because the check or radio mark is drawn after it with the
// same context.
enum : uint32_t {
  kInkSrcCopy = 3,
  kInkReverse = 10,
};

// Pixel sizes shared by the classic shapes. The indicator box is 13 for check boxes and for the
// themed radio rectangle, and drawlabel moves a left-aligned label past it by the text offset plus
// the left margin.
enum : int32_t {
  kRoundRectRadius = 15,
  kIndicatorBox = 13,
  kIndicatorTextOffset = 13,
  kOptionIndicatorWidth = 12,
  kOptionIndicatorHeight = 8,
};

// The data a button hands its tab pane and combo box widgets.
enum : uint32_t {
  kWidgetDataTabs = 2,    // int32 pair: the current tab's offset from the body and its width
  kWidgetDataButton = 3,  // the button itself
};

// The theme's metrics and options the tab row reads.
enum : uint32_t {
  // Indexes for the theme's getmetric, down to kMetricOptionButton, then for getoption.
  // kMetricOptionButton is the width drawoptionindicator takes off the label's clip once the theme
  // has drawn the menu. The two options decide when the pane is drawn and how far below the top it
  // starts.
  kMetricTabOverlap = 0,
  kMetricTabPadRight = 1,
  kMetricTabPadLeft = 2,
  kMetricTabDrop = 3,
  kMetricTabStart = 4,
  kMetricOptionButton = 12,
  kOptionPaneFirst = 3,
  kOptionShortRow = 4,
};

// Fills both forms of the colour: a packed pixel with full alpha, and 16-bit channels. Multiplying
// by 257 repeats the byte, so 0x70 becomes 0x7070 and 0xFF becomes 0xFFFF, and the full range is
// reached.
constexpr KyColor Rgb(uint8_t p_red, uint8_t p_green, uint8_t p_blue) {
  return KyColor{0xFF000000u | uint32_t{p_red} << 16 | uint32_t{p_green} << 8 | p_blue,
                 static_cast<uint16_t>(p_red * 257), static_cast<uint16_t>(p_green * 257),
                 static_cast<uint16_t>(p_blue * 257), 0};
}

// Used for pressed Macintosh faces and for the darkest edge of Macintosh buttons, rings and arrow
// boxes.
const KyColor kDarkGray = Rgb(0x70, 0x70, 0x70);
// The face of a Macintosh tab behind the current one.
const KyColor kMacTabGray = Rgb(0xD4, 0xD4, 0xD4);

// Saturates instead of wrapping: 40000 becomes 32767, where a plain cast would give -25536 and put
// the shape on the other side of the stack.
int16_t C16(int32_t p_value) {
  return static_cast<int16_t>(p_value < -32768 ? -32768 : (p_value > 32767 ? 32767 : p_value));
}

// For widths and heights. A negative size becomes 0, so a body narrower than its label width or
// its arrow square ends up empty rather than about 65000 pixels wide.
uint16_t U16(int32_t p_value) { return static_cast<uint16_t>(p_value < 0 ? 0 : (p_value > 65535 ? 65535 : p_value)); }

// Each of the four values is clamped on its own, so a clamped origin does not shorten the width.
// Callers work in 32 bits and come here once, at the end.
KyRectangle R(int32_t p_x, int32_t p_y, int32_t p_width, int32_t p_height) {
  return KyRectangle{C16(p_x), C16(p_y), U16(p_width), U16(p_height)};
}

KyPoint P(int32_t p_x, int32_t p_y) { return KyPoint{C16(p_x), C16(p_y)}; }

// Moves every edge out by p_by, so the size grows by twice that: {10, 10, 20, 20} grown by 4 is
// {6, 6, 28, 28}. The default rings and the check box outlines lie outside their rectangle this
// way.
KyRectangle Grow(const KyRectangle &p_rect, int32_t p_by) {
  return R(p_rect.x - p_by, p_rect.y - p_by, p_rect.width + 2 * p_by, p_rect.height + 2 * p_by);
}

// Sets the fill mode as well as the colour, so a mode chosen by an earlier step, such as the one
// settextcolor sets for disabled Motif text, does not carry over into this paint.
void SetSolid(KyDrawContext *p_context, const KyColor &p_color) {
  p_context->setfillmode(kKyFillModeSolid, nullptr, 0, 0);
  p_context->setforecolor(p_color);
}

void Line(KyDrawContext *p_context, int32_t p_x1, int32_t p_y1, int32_t p_x2, int32_t p_y2) {
  p_context->drawline(C16(p_x1), C16(p_y1), C16(p_x2), C16(p_y2));
}

// A polyline through points given as offsets from an origin.
struct Offset {
  // Offsets are signed bytes, enough for the small indicator shapes in the tables below; a table
  // entry must stay within -128 to 127.
  int8_t dx;
  int8_t dy;
};

// The point count comes from the table's own size, so a table can grow without touching its
// caller. With p_fill the outline is drawn over the polygon in the same paint, which takes in the
// edge pixels. The outline is not closed here: a table that needs closing repeats its first point.
template <size_t N>
void Relative(KyDrawContext *p_context, int32_t p_x, int32_t p_y, const Offset (&p_offsets)[N], bool p_fill) {
  KyPoint t_points[N];
  for (size_t i = 0; i < N; i++) t_points[i] = P(p_x + p_offsets[i].dx, p_y + p_offsets[i].dy);
  if (p_fill) p_context->fillpolygon(t_points, static_cast<uint16_t>(N));
  p_context->drawlines(t_points, static_cast<uint16_t>(N), false);
}

// The rounded push-button outline of the Macintosh look.
void MacOutline(KyDrawContext *p_context, const KyRectangle &p_rect) {
  // Each corner is cut by two pixels. The last pixel column is x + w - 1, so a 20-pixel width at 0
  // ends at 19, and the ninth point repeats the first to close the line.
  const int32_t x = p_rect.x, y = p_rect.y, w = p_rect.width, h = p_rect.height;
  const KyPoint t_points[9] = {P(x + 2, y),         P(x + w - 3, y),     P(x + w - 1, y + 2),
                               P(x + w - 1, y + h - 3), P(x + w - 3, y + h - 1), P(x + 2, y + h - 1),
                               P(x, y + h - 3),     P(x, y + 2),         P(x + 2, y)};
  p_context->drawlines(t_points, 9, false);
}

// The next line of a label or menu text from p_at: its bytes, and where
// the one after starts (past the line feed).
bool NextLine(const char *p_chars, uint32_t p_length, bool p_unicode, uint32_t &x_at, uint32_t &r_start,
              uint32_t &r_length) {
  // The walk ends when the position reaches the length, so a trailing line feed opens no further
  // line: "a\n" gives one line, while "a\n\nb" gives "a", an empty line and "b". An empty text
  // gives no line.
  if (x_at >= p_length) return false;
  const uint32_t t_unit = p_unicode ? 2 : 1;
  r_start = x_at;
  uint32_t i = x_at;
  // A whole unit must fit before it is read, which keeps the second byte of a UTF-16 unit inside
  // the text. An odd last byte is left out of the line.
  while (i + t_unit <= p_length) {
    // UTF-16 units are read low byte first, and both bytes must match. A character such as U+010A,
    // stored as 0A 01, is therefore not taken for a line feed.
    const bool t_feed = p_unicode ? (static_cast<uint8_t>(p_chars[i]) == '\n' && p_chars[i + 1] == 0)
                                  : p_chars[i] == '\n';
    if (t_feed) break;
    i += t_unit;
  }
  r_length = i - r_start;
  // Steps over the feed. When the line ended at the end of the text this lands past the length,
  // which the next call reads as the end: for "abc" the line is 3 bytes and the position becomes
  // 4.
  x_at = i + t_unit;
  return true;
}

// The next tab of a tab strip's text: the text shown (without the "(" that
// disables it) and whether it is disabled.
struct Tab {
  // Points into the text that was walked; nothing is copied, so a Tab is good only while that text
  // stays as it is.
  const char *chars;
  uint32_t length;
  bool disabled;
};

bool NextTab(const char *p_text, uint32_t p_length, bool p_unicode, uint32_t &x_at, Tab &r_tab) {
  uint32_t t_start = 0, t_length = 0;
  if (!NextLine(p_text, p_length, p_unicode, x_at, t_start, t_length)) return false;
  const uint32_t t_unit = p_unicode ? 2 : 1;
  r_tab.chars = p_text + t_start;
  r_tab.length = t_length;
  // The length is tested first, so an empty line reads no character. "(Font" is shown as "Font"
  // and disabled. The tab still counts, so the numbers compared with menuHistory do not move when
  // a tab is disabled.
  r_tab.disabled = t_length >= t_unit && r_tab.chars[0] == '(' && (t_unit == 1 || r_tab.chars[1] == 0);
  if (r_tab.disabled) {
    r_tab.chars += t_unit;
    r_tab.length -= t_unit;
  }
  return true;
}

}  // namespace

// Everything one draw works out before it paints, and what later steps
// learn from earlier ones.
struct KyButton::DrawPass {
  // draw zeroes the whole record, derivedraw fills the geometry and the choices, and a few fields
  // change later. Steps run in draw's order because of those later changes.
  KyDrawContext *context;
  KyFont *font;
  // The area asked for, or the context's own clip when bitmap effects are on.
  KyRectangle dirty;
  KyRectangle body;        // B: the rectangle less label width and shadow
  KyRectangle label_rect;  // the label's clip (narrowed by option menus)
  bool motif;
  bool mac;
  bool win;  // Windows 95, classic or native
  KyNativeTheme *theme;  // present only in the Windows 95 look
  bool vista;
  bool theme_drew;  // the theme drew a menu or menu item background
  // Set by drawoptionindicator when the theme drew the menu. drawlabel then centres the text by
  // the body's centre rather than by the narrowed label rectangle.
  bool option_themed;
  uint32_t style;
  // Style 3 or 4 at first; drawthemebackground clears it when the theme has painted a menu item,
  // so drawlate does not add a second mark.
  bool indicator;
  bool native_push;  // the Macintosh push button with its outline
  bool native_face;  // ... and the button has no back colour of its own
  bool native_menu;
  // True for looks that show focus or arming by swapping colours. drawfill and settextcolor must
  // read it alike, or the text would vanish into its own background.
  bool armed_menu;
  int32_t cx;
  int32_t cy;
  // 1 while a Windows 95 button is shown pushed in: the label shifts right and down by it, and
  // drawfill leaves the face unswapped.
  int32_t press;
  int32_t ascent;
  int32_t descent;
  // Filled in by the label step.
  bool label_drawn;
  // Baseline of the first label line, after the small Windows shift for indicators. drawlate sets
  // the name beside the button on it and the focus rectangle is placed from it.
  int32_t first_baseline;
  uint16_t line_count;
  int32_t first_x;
  int32_t first_width;
};

// ---------------------------------------------------------------------------
// Small queries

KyButton::LabelFont::~LabelFont() { reset(); }

// Gives back both references and clears the pointers, so a second call does nothing. Size and
// style may keep old values, since labelfont compares them only while a font is held.
void KyButton::LabelFont::reset() {
  if (font != nullptr) KySeam<KyButtonFonts>().release(font);
  if (face != nullptr) KyNameRelease(face);
  font = nullptr;
  face = nullptr;
}

// Only the cache of the record changes here: drawing runs on the main
// thread in this build (tiles are rendered there).
KyFont *KyButton::labelfont() {
  // The mapped font wins when there is one. Otherwise the cached record is kept as long as face,
  // size and style all match the effective text attributes.
  if (m_font != nullptr) return m_font;
  KyName *t_face = nullptr;
  uint16_t t_size = 0, t_style = 0;
  gettextattrs(t_face, t_size, t_style);
  LabelFont &f = m_label_font;
  if (f.font != nullptr && f.face == t_face && f.size == t_size && f.style == t_style) return f.font;
  // The old record is released before a new one is made, so a font returned earlier must not be
  // used after the text attributes change.
  f.reset();
  // On failure the cache stays empty and the next call tries again. Callers get null, and then
  // measure widths and heights as 0.
  if (!KySeam<KyButtonFonts>().create(t_face, t_style, t_size, f.font)) {
    f.font = nullptr;
    return nullptr;
  }
  // The cache holds its own reference to the face so the pointer comparison above stays
  // meaningful. If that cannot be taken the face is left null, the comparison fails next time and
  // the record is made again.
  if (t_face != nullptr && !KyNameRetain(t_face, f.face)) f.face = nullptr;
  f.size = t_size;
  f.style = t_style;
  return f.font;
}

// An empty label counts as none and the name is used. The name is marked native even when the
// button's texts are UTF-16, so callers must go by the returned flag and not by isunicode(). The
// pointer is borrowed from the button.
KyButton::LabelText KyButton::shownlabel() const {
  if (m_label != nullptr && m_label_length != 0) return LabelText{m_label.get(), m_label_length, isunicode()};
  if (m_name != nullptr && !KyNameIsEmpty(m_name))
    return LabelText{KyNameGetCString(m_name), KyNameGetLength(m_name), false};
  return LabelText{nullptr, 0, false};
}

// A pattern counts as much as a colour. The index found is not used, only whether there is one.
bool KyButton::hasowncolor(uint16_t p_slot) const {
  uint16_t t_index;
  return getcolorindex(p_slot, t_index) || getpatternindex(p_slot, t_index);
}

void KyButton::usepaint(KyDrawContext *p_context, uint16_t p_slot, bool p_inverted, bool p_opaque_check) {
  // The inverted default stands in only when the caller asks for it and the slot has nothing of
  // its own; a colour or pattern that was set is used as it is. With a hilite fill and no fore
  // colour, the label takes the inverted default here.
  if (!p_inverted || hasowncolor(p_slot)) {
    setforeground(p_context, p_slot, false, p_opaque_check);
    return;
  }
  KyObjectPaint t_paint;
  getcolorpattern(p_context, p_slot, true, p_opaque_check, t_paint);
  SetSolid(p_context, t_paint.color);
}

int32_t KyButton::measurelabel(KyFont *p_font, const char *p_chars, uint32_t p_length, bool p_unicode) {
  // No font or no text measures 0, so the layout still works and text simply takes no width.
  if (p_font == nullptr || p_length == 0) return 0;
  KyStack *t_stack = getstack();
  // Measured under the stack's device transform, or the identity for a button in no stack, then
  // rounded down to whole pixels: 37.8 becomes 37.
  const KyGfxAffineTransform t_transform =
      t_stack != nullptr ? t_stack->getdevicetransform() : KyGfxAffineTransformMakeIdentity();
  return static_cast<int32_t>(
      std::floor(KySeam<KyDrawTextFonts>().measure(p_font, p_chars, p_length, p_unicode, t_transform)));
}

uint32_t KyButton::chosenicon() const {
  if (m_icons == nullptr) return 0;
  // Hovering counts only when a hover icon is set; otherwise a visited button under the mouse
  // would lose its visited icon for an empty slot.
  const bool t_hover = m_hover != 0 && geticonid(kKyButtonIconHover) != 0;
  uint32_t t_slot;
  // The tests run from strongest to weakest: disabled hides every other state, and armed comes
  // before hilited. While armed, a held mouse button asks for the hilite icon, and no held button
  // for the hover or armed one.
  if (getflag(kKyObjectFlagDisabled))
    t_slot = kKyButtonIconDisabled;
  else if (getstate(kKyButtonStateArmed))
    t_slot = Kybuttonstate != 0 ? kKyButtonIconHilite : (t_hover ? kKyButtonIconHover : kKyButtonIconArmed);
  else if (getstate(kKyButtonStateHilited))
    t_slot = kKyButtonIconHilite;
  else if (t_hover)
    t_slot = kKyButtonIconHover;
  else if (getstate(kKyButtonStateVisited))
    t_slot = kKyButtonIconVisited;
  else
    t_slot = kKyButtonIconNormal;
  // An empty slot falls back to the normal icon: a disabled button with only a normal id of 1005
  // answers 1005. The answer is 0 when that slot is empty too.
  const uint32_t t_id = geticonid(t_slot);
  return t_id != 0 ? t_id : geticonid(kKyButtonIconNormal);
}

// The id is chosen as the state asks; resolving it to an image waits for
// image objects, so nothing is shown yet and m_icons.get()[0] stays empty.
void KyButton::chooseicon() {
  if (!isopen() || m_icons == nullptr) return;
  (void)chosenicon();
}

bool KyButton::isicononly() const {
  // True when nothing but the icon could be painted: a shown name, shadow, fill, border, active
  // hilite or arm border, focus border or combo box frame each rules it out. Some tests read the
  // state, so the answer can change during a press and must be asked again each time.
  const bool t_focus_border = (getdisplaybits() & kKyDisplayBitNoFocusBorder) == 0;
  return getflag(kKyButtonFlagShowIcon) && !getflag(kKyButtonFlagShowName) && !getflag(kKyObjectFlagShadow) &&
         !getflag(kKyObjectFlagOpaque) && !getflag(kKyObjectFlagShowBorder) &&
         !(getflag(kKyButtonFlagHiliteBorder) && getstate(kKyButtonStateHilited)) &&
         !(getflag(kKyButtonFlagArmBorder) && getstate(kKyButtonStateArmed)) &&
         !(t_focus_border && getstate(kKyControlStateFocused)) && m_menu_mode != kKyButtonMenuModeComboBox;
}

void KyButton::invalidatestate() {
  // A button showing its icon alone is left as it is when it has no hover icon and no hilite icon
  // that autoHilite could bring up. The others are redrawn whole.
  if (!isicononly() || (getflag(kKyButtonFlagAutoHilite) && geticonid(kKyButtonIconHilite) != 0) ||
      geticonid(kKyButtonIconHover) != 0)
    invalidateall();
}

void KyButton::getwidgetinfo(KyWidgetInfo &r_info) {
  // The inherited call fills the rest of the record, but its state is replaced below. r_info.type
  // must be set before this call, because the state of type 3 follows other rules.
  KyControl::getwidgetinfo(r_info);
  const bool t_inside = KyRectangleContainsPoint(m_rect, m_mouse_x, m_mouse_y);
  const bool t_selected = getstate(kKyControlStateSelected);
  const bool t_hilited = getstate(kKyButtonStateHilited);
  // Disabled, pressed and neither exclude one another; the bits added afterwards are independent
  // of them. A press shows only with the mouse inside the button and outside a combo box's entry
  // field, and not on a selected button.
  if (getflag(kKyObjectFlagDisabled))
    r_info.state = kKyWidgetStateDisabled;
  else if (getstate(kKyControlStatePressed) && !t_selected && t_inside && !inentryfield() &&
           !(r_info.type == 3 && !t_hilited))
    r_info.state = kKyWidgetStatePressed;
  else
    r_info.state = 0;
  if (t_hilited) r_info.state |= 0x4;
  if (!t_selected && t_inside && m_hover != 0) r_info.state |= 0x10;
  if (getstate(kKyControlStateFocused)) r_info.state |= 0x20;
  // Type 3 looks pressed whenever it is hilited, even with the mouse up. The test above keeps a
  // press alone from giving it that look before the hilite is set.
  if (r_info.type == 3 && t_hilited) r_info.state |= kKyWidgetStatePressed;
}

// An icon-only button takes its icon's shape; with no image objects there
// is never a current icon, so that shape is empty.
bool KyButton::lockshape(KyObjectShape &r_shape) {
  if (!isicononly()) return KyControl::lockshape(r_shape);
  // The answer is still true: the shape was given, it just covers nothing. The rectangle and the
  // origin are filled in so the record holds no stray values.
  r_shape.kind = kKyObjectShapeEmpty;
  r_shape.rectangle = m_rect;
  r_shape.mask = nullptr;
  r_shape.origin = KyPoint{0, 0};
  r_shape.scale = 1.0f;
  return true;
}

// Only a mask shape holds an icon's bitmap, and none is made yet.
void KyButton::unlockshape(KyObjectShape &x_shape) {
  if (x_shape.kind != kKyObjectShapeMask) KyControl::unlockshape(x_shape);
}

// ---------------------------------------------------------------------------
// The draw

void KyButton::draw(KyDrawContext *p_context, const KyRectangle &p_dirty, bool p_isolated, bool p_sprite) {
  DrawPass t_pass = {};
  t_pass.context = p_context;
  t_pass.dirty = p_dirty;
  if (!p_isolated) {
    // The layer is wider than the button by the transient margin because default rings and the
    // focus border lie outside the rectangle. When no layer begins, nothing has been saved yet and
    // there is nothing to undo.
    if (!beginlayer(p_context, p_sprite, Grow(m_rect, gettransientmargin()))) return;
    if (m_bitmap_effects != nullptr) t_pass.dirty = p_context->getclip();
  }
  // Paired with the restore on both ways out below, each of which must come before drawepilogue
  // ends the layer.
  p_context->save();
  // Must run before the other steps: they read the body, the look and the font from the pass.
  derivedraw(t_pass);
  // The Motif focus border goes under the rest. A borderless autoArm button shows focus by its
  // arming instead, and a tab strip has no frame of its own to surround.
  if (t_pass.motif && getstate(kKyControlStateFocused) &&
      !(getflag(kKyButtonFlagAutoArm) && !getflag(kKyObjectFlagShowBorder)) &&
      (getdisplaybits() & kKyDisplayBitNoFocusBorder) == 0 &&
      !(t_pass.style == kKyButtonStyleMenu && m_menu_mode == kKyButtonMenuModeTabbed))
    drawfocusborder(p_context, t_pass.dirty);

  // With an entry field the button's own fill, label and late steps are skipped, as the field
  // covers the text area. This way out has to repeat the restore and the epilogue.
  if (m_entry != nullptr) {
    // The combo box's field draws its own text over the frame.
    drawcomboboxframe(t_pass);
    m_entry->draw(p_context, t_pass.dirty, false, false);
    p_context->restore();
    drawepilogue(p_context, p_isolated);
    return;
  }
  // A theme background stands in for the fill, the ring, the border and the text colour, so the
  // plain black or grey for the label is set here. It also marks the pass, which drawlabel and
  // drawlate read.
  if (drawthemebackground(t_pass)) {
    SetSolid(p_context, getflag(kKyObjectFlagDisabled) ? p_context->getgraycolor() : p_context->getblackcolor());
  } else {
    // The order matters: the fill goes under the border, the border step may narrow the label's
    // clip, and the text colour comes last because the steps before it change the paint.
    if (getflag(kKyObjectFlagOpaque)) drawfill(t_pass);
    // With a theme the default look is passed on as a state bit by drawthemewidget, so no ring is
    // drawn round the button.
    if (getstate(kKyButtonStateDefaultLook) && t_pass.theme == nullptr) drawdefaultemphasis(t_pass);
    drawborderbystyle(t_pass);
    settextcolor(t_pass);
  }
  const bool t_opaque = getflag(kKyObjectFlagOpaque);
  // The earlier setting is kept and put back after the late steps, so an opaque button does not
  // change how the next object's text is drawn.
  const bool t_was_opaque = t_opaque ? p_context->exchangeopaque(true) : false;
  drawlabel(t_pass);
  drawlate(t_pass);
  if (t_opaque) p_context->exchangeopaque(t_was_opaque);
  p_context->restore();
  drawepilogue(p_context, p_isolated);
}

void KyButton::drawepilogue(KyDrawContext *p_context, bool p_isolated) {
  // An isolated draw began no layer, so there is none to end. The selection handles are drawn
  // after the layer has ended and stay out of its effects.
  if (p_isolated) return;
  p_context->end();
  if (getstate(kKyControlStateSelected)) drawselection(p_context);
}

// The tab the press in progress is on, while the mouse stays over it.
bool KyButton::istabpressed(uint16_t p_index, int32_t p_left, int32_t p_right, int32_t p_top, int32_t p_bottom) {
  // The right and bottom edges are excluded, so a pixel between two tabs belongs to one of them.
  // The pressed tab is shared by every strip, which is why this button's own pressed state is
  // tested first. The index counts from 0, while tab numbers count from 1.
  const int32_t x = getmousex(), y = getmousey();
  return getstate(kKyControlStatePressed) && getpressedtab() == p_index && x >= p_left && x < p_right &&
         y >= p_top && y < p_bottom;
}

void KyButton::derivedraw(DrawPass &x_pass) {
  const uint16_t t_look = Kylookandfeel;
  x_pass.motif = t_look == kKyLookMotif;
  x_pass.mac = t_look == kKyLookMacintosh;
  // True for any look that is neither Motif nor Macintosh. The theme and the press shift below ask
  // for the Windows 95 look itself.
  x_pass.win = !x_pass.motif && !x_pass.mac;
  x_pass.style = m_flags & kKyButtonFlagStyleMask;

  int32_t x = m_rect.x, y = m_rect.y, w = m_rect.width, h = m_rect.height;
  // The label width is taken off the left side; drawlate puts the button's name there.
  if (m_label_width != 0) {
    x += m_label_width;
    w -= m_label_width;
  }
  if (getflag(kKyObjectFlagShadow)) {
    const int32_t s = getshadowoffset();
    // The body gives up the shadow's side. For a 100 by 20 button at 0, 0 an offset of 4 leaves 96
    // by 16 at the same corner, and -4 leaves 96 by 16 starting at 4, 4.
    if (s < 0) {
      x -= s;
      y -= s;
      w += s;
      h += s;
    } else {
      w -= s;
      h -= s;
    }
  }
  // A label width or shadow larger than the button gives a negative size here, which becomes 0.
  x_pass.body = R(x, y, w, h);
  x_pass.label_rect = m_rect;
  const KyRectangle &B = x_pass.body;

  x_pass.indicator = x_pass.style == kKyButtonStyleCheckBox || x_pass.style == kKyButtonStyleRadioButton;
  x_pass.theme = t_look == kKyLookWindows95 ? Kytheme : nullptr;
  x_pass.vista = x_pass.theme != nullptr && Kyosversion >= 0x600;
  KyNativeTheme *t = x_pass.theme;
  // Under a theme the style must be one the theme has a class for, push button for style 0 or
  // bevel button for style 7. Without a theme only the Macintosh standard style qualifies.
  bool t_push_style = false;
  if (t != nullptr)
    t_push_style = (x_pass.style == kKyButtonStyleStandard && t->iswidgetsupported(kKyWidgetTypePushButton)) ||
                   (x_pass.style == kKyButtonStyleRectangle && t->iswidgetsupported(kKyWidgetTypeBevelButton));
  else
    t_push_style = x_pass.mac && x_pass.style == kKyButtonStyleStandard;
  // All the conditions must hold at once. A back colour of its own then takes away native_face,
  // and drawfill and drawstandardborder use an ordinary fill and bevel, so that the colour shows.
  x_pass.native_push = (x_pass.mac || t != nullptr) && getflag(kKyObjectFlagThreeD) &&
                       !getflag(kKyButtonFlagAutoArm) && getflag(kKyObjectFlagShowBorder) && t_push_style &&
                       !getflag(kKyObjectFlagShadow) && getflag(kKyObjectFlagOpaque);
  x_pass.native_face = x_pass.native_push && !hasowncolor(kKyColorSlotBack);
  // The centre of the body less its margins. With the body at 10, 100 wide and margins of 4, it is
  // 4 + 10 + 92 / 2 = 60. Unequal margins move the label towards the smaller one.
  x_pass.cx = m_left_margin + B.x + (B.width - m_left_margin - m_right_margin) / 2;
  x_pass.cy = m_top_margin + B.y + (B.height - m_top_margin - m_bottom_margin) / 2;
  const bool t_option_like = m_menu_mode == kKyButtonMenuModeOption || m_menu_mode == kKyButtonMenuModeComboBox;
  x_pass.native_menu = x_pass.mac && x_pass.style == kKyButtonStyleMenu && t_option_like;
  // For option menus and combo boxes this says only that they may swap colours; users of the flag
  // add the focus test themselves. For other buttons the armed state is already part of it, as
  // with borderless menu items.
  if (x_pass.motif || x_pass.native_menu)
    x_pass.armed_menu = false;
  else if (x_pass.style == kKyButtonStyleMenu && t_option_like)
    x_pass.armed_menu = !(m_menu_mode == kKyButtonMenuModeOption && x_pass.vista);
  else
    x_pass.armed_menu = getflag(kKyButtonFlagAutoArm) && getstate(kKyButtonStateArmed) &&
                        !getflag(kKyObjectFlagShowBorder);
  x_pass.press = getflag(kKyObjectFlagThreeD) && t_look == kKyLookWindows95 && getstate(kKyButtonStateHilited) &&
                         (x_pass.style == kKyButtonStyleStandard ||
                          (x_pass.indicator && getflag(kKyButtonFlagShowIcon)))
                     ? 1
                     : 0;
  // Without a font both heights are 0, and the fixed paddings alone then size the tab row and
  // place the label.
  x_pass.font = labelfont();
  x_pass.ascent = x_pass.font != nullptr ? KySeam<KyDrawTextFonts>().ascent(x_pass.font) : 0;
  x_pass.descent = x_pass.font != nullptr ? KySeam<KyDrawTextFonts>().descent(x_pass.font) : 0;
}

// ---------------------------------------------------------------------------
// Fill, default ring, border

void KyButton::drawfill(DrawPass &x_pass) {
  KyDrawContext *c = x_pass.context;
  const bool t_border = getflag(kKyObjectFlagShowBorder);
  const bool t_hilited = getstate(kKyButtonStateHilited);
  const bool t_armed = getstate(kKyButtonStateArmed);
  // The theme's push button paints its own face.
  if (x_pass.theme != nullptr && x_pass.native_face && t_border && !getflag(kKyObjectFlagShadow) &&
      (x_pass.style != kKyButtonStyleStandard || x_pass.theme->iswidgetsupported(kKyWidgetTypePushButton)) &&
      (x_pass.style != kKyButtonStyleRectangle || x_pass.theme->iswidgetsupported(kKyWidgetTypeBevelButton)))
    return;
  KyRectangle F = x_pass.body;
  // The fill stops where the border begins, so the two do not paint over each other. A round
  // rectangle gives up only half its border width. The native face keeps the whole body here and
  // is taken in by one pixel further down.
  if (t_border) {
    if (x_pass.style == kKyButtonStyleRoundRect)
      F = KyRectangleInset(F, m_border_width / 2);
    else if (!(x_pass.native_push && x_pass.native_face))
      F = KyRectangleInset(F, m_border_width);
  }
  // Colours swap for a hilite or arm fill, or for a borderless button armed outside Motif. A
  // button that shifts its label instead keeps its face, and a check box or radio button without
  // an icon shows the state in its mark.
  bool t_swapped = ((t_hilited && getflag(kKyButtonFlagHiliteFill)) || (t_armed && getflag(kKyButtonFlagArmFill)) ||
                    (t_armed && !t_border && !x_pass.motif)) &&
                   x_pass.press == 0 && (getflag(kKyButtonFlagShowIcon) || !x_pass.indicator);
  if (!t_swapped)
    t_swapped = (x_pass.armed_menu && getstate(kKyControlStateFocused) && !ismenushowing()) ||
                (x_pass.native_menu && ismenushowing());
  const bool t_opaque_default = (x_pass.armed_menu || (t_armed && !t_border)) && !x_pass.native_menu;
  setforeground(c, kKyColorSlotBack, t_swapped, t_opaque_default);

  switch (x_pass.style) {
    // Round and oval styles return at once, since the rectangle fill at the end would paint their
    // corners.
    case kKyButtonStyleRoundRect: c->fillroundrect(F, kRoundRectRadius, false); return;
    // Style 2 gets no fill here and no border in drawborderbystyle.
    case 2: return;
    case kKyButtonStyleOval: c->fillsector(F, 0, 360, false); return;
    default: break;
  }
  if (x_pass.native_push && x_pass.native_face) {
    // Leaves a pixel all round for the outline drawmacpushbutton draws. A hilited face takes the
    // hilite colour when one is set, else grey.
    F = KyRectangleInset(F, 1);
    if (t_hilited) {
      if (hasowncolor(kKyColorSlotHilite))
        setforeground(c, kKyColorSlotHilite, false, false);
      else
        SetSolid(c, c->getgraycolor());
    }
  } else if (x_pass.style == kKyButtonStyleMenu && m_menu_mode == kKyButtonMenuModeTabbed) {
    // The tabs paint their own faces, so only the pane is filled. With an ascent of 12 the fill
    // starts 19 below the top and the pane's line is at 22, so the fill reaches a little up behind
    // the feet of the tabs.
    const int32_t t_drop = x_pass.ascent + 7;
    F = R(F.x, F.y + t_drop, F.width, F.height - t_drop);
  }
  // A body no larger than its borders leaves nothing to fill.
  if (!KyRectangleIsEmpty(F)) c->fillrect(F);
}

void KyButton::drawdefaultemphasis(DrawPass &x_pass) {
  KyDrawContext *c = x_pass.context;
  // Each look draws its ring outside the body, by 4, 3 or 1 pixels. This must come before the
  // border step, which then draws the button's own edge inside the ring.
  if (x_pass.motif) {
    const KyRectangle t_ring = Grow(x_pass.body, 4);
    draw3d(c, t_ring, kKyBevelRaisedHilited, m_border_width / 2);
    drawborder(c, t_ring, m_border_width / 2);
  } else if (x_pass.mac) {
    drawmacdefaultring(x_pass, Grow(x_pass.body, 3));
  } else {
    drawborder(c, Grow(x_pass.body, 1), 1);
  }
}

void KyButton::drawborderbystyle(DrawPass &x_pass) {
  KyDrawContext *c = x_pass.context;
  const KyRectangle &B = x_pass.body;
  const bool t_armed = getstate(kKyButtonStateArmed);
  const bool t_focused = getstate(kKyControlStateFocused);
  switch (x_pass.style) {
    case kKyButtonStyleRoundRect:
      // A width of 0 must not reach the subtraction below, which would turn it into a 65535-pixel
      // stroke.
      if (m_border_width != 0) {
        const KyStrokeStyle t_stroke = c->getstrokestyle();
        c->setstrokestyle(static_cast<uint16_t>(m_border_width - 1), t_stroke.style, t_stroke.cap, t_stroke.join);
        setforeground(c, kKyColorSlotFore, false, false);
        c->drawroundrect(B, kRoundRectRadius, true);
        // Only the stroke width was changed, and it goes back to 0 for the thin lines the later
        // steps draw.
        c->setstrokestyle(0, t_stroke.style, t_stroke.cap, t_stroke.join);
      }
      return;
    case 2: return;
    case kKyButtonStyleOval:
      if ((getstate(kKyButtonStateHilited) && getflag(kKyButtonFlagHiliteBorder)) ||
          getflag(kKyObjectFlagShowBorder) || ((t_armed || t_focused) && getflag(kKyButtonFlagArmBorder))) {
        setforeground(c, kKyColorSlotFore, false, false);
        c->drawarc(B, 0, 360, true);
      }
      return;
    case kKyButtonStyleMenu:
      // Popup menus and the mode without a menu fall to the default and get no border. The option
      // indicator also narrows the label rectangle, so this has to run before drawlabel.
      switch (m_menu_mode) {
        case kKyButtonMenuModeTabbed: drawtabrow(x_pass); return;
        case kKyButtonMenuModePulldown:
          if (getflag(kKyObjectFlagShowBorder) || (t_armed && x_pass.motif)) drawpulldownframe(x_pass);
          return;
        case kKyButtonMenuModeOption: drawoptionindicator(x_pass); return;
        case kKyButtonMenuModeComboBox: drawcomboboxframe(x_pass); return;
        case kKyButtonMenuModeCascade:
          if (getflag(kKyButtonFlagAutoArm)) drawstandardborder(x_pass);
          return;
        default: return;
      }
    default: drawstandardborder(x_pass); return;
  }
}

// Styles 0, 3, 4 and 7, and cascade items.
void KyButton::drawstandardborder(DrawPass &x_pass) {
  KyDrawContext *c = x_pass.context;
  const KyRectangle &B = x_pass.body;
  const bool t_border = getflag(kKyObjectFlagShowBorder);
  const bool t_hilited = getstate(kKyButtonStateHilited);
  const bool t_armed = getstate(kKyButtonStateArmed);
  const bool t_focused = getstate(kKyControlStateFocused);
  const bool t_arm_border = getflag(kKyButtonFlagArmBorder);
  // The shadow is placed from the full rectangle, not the body, because the body has already given
  // up the shadow's strip.
  if (getflag(kKyObjectFlagShadow)) drawshadow(c, m_rect, getshadowoffset());
  // The flat look: one plain border, shown for the border property, a hilite border, or an arm
  // border while armed or focused.
  if (!getflag(kKyObjectFlagThreeD)) {
    if ((t_hilited && getflag(kKyButtonFlagHiliteBorder)) || t_border || ((t_armed || t_focused) && t_arm_border))
      drawborder(c, B, m_border_width);
    return;
  }
  const bool t_native = x_pass.native_push && x_pass.native_face;
  // A check box or radio button shows its hilite in its mark, not round
  // the whole control.
  const bool t_marked = x_pass.indicator && !getflag(kKyButtonFlagShowIcon);
  // A hilite border, or Motif arming of an autoArm button, is shown pushed in when the button has
  // a border already. Without one the raised bevel appearing is itself the sign.
  if ((t_hilited && getflag(kKyButtonFlagHiliteBorder) && !t_marked) ||
      (getflag(kKyButtonFlagAutoArm) && t_armed && t_arm_border && !x_pass.indicator && x_pass.motif)) {
    if (t_native) {
      drawmacpushbutton(x_pass, B);
    } else if (!x_pass.motif && getstate(kKyButtonStateDefaultLook) && m_border_width == 2) {
      setforeground(c, kKyColorSlotBottom, false, false);
      c->drawrect(B, true);
    } else {
      draw3d(c, B, t_border ? kKyBevelSunkenHilited : kKyBevelRaised, m_border_width);
    }
  } else if (t_border || (x_pass.motif && (t_armed || t_focused) && t_arm_border)) {
    // A body no taller than its border has no room for a face, so it is drawn as a sunken line: a
    // border of 2 on a body 2 pixels high, for instance.
    if (t_native)
      drawmacpushbutton(x_pass, B);
    else
      draw3d(c, B, B.height <= m_border_width ? kKyBevelSunkenHilited : kKyBevelRaised, m_border_width);
  }
}

// ---------------------------------------------------------------------------
// Text colour and label

void KyButton::settextcolor(DrawPass &x_pass) {
  KyDrawContext *c = x_pass.context;
  // Disabled wins over hilite and arming. The Motif branch changes the fill mode for the label and
  // drawlate sets it back to solid. The Windows colour is the light copy that drawlabel sets grey
  // over.
  if (getflag(kKyObjectFlagDisabled)) {
    if (x_pass.motif) {
      setforeground(c, kKyColorSlotFore, false, false);
      c->setfillmode(kKyFillModeNone, nullptr, 0, 0);
    } else if (x_pass.mac) {
      SetSolid(c, c->getgraycolor());
    } else {
      setforeground(c, kKyColorSlotTop, false, false);
    }
    return;
  }
  const bool t_opaque = getflag(kKyObjectFlagOpaque);
  const bool t_armed = getstate(kKyButtonStateArmed);
  const bool t_hilited = getstate(kKyButtonStateHilited);
  // These are cases where the face is filled in the text's colour or a dark one, so the text takes
  // the back colour to stay readable. They have to follow the swaps in drawfill.
  if ((x_pass.armed_menu && getstate(kKyControlStateFocused) && !ismenushowing()) ||
      (x_pass.native_push && x_pass.native_face && x_pass.theme == nullptr && t_hilited) ||
      (!x_pass.motif && x_pass.style == kKyButtonStyleMenu && t_opaque && t_armed &&
       !getflag(kKyObjectFlagShowBorder))) {
    setforeground(c, kKyColorSlotBack, false, true);
    return;
  }
  // The text inverts along with a hilite or arm fill, but only over an opaque face. Windows
  // standard buttons are left out: their 3D face shows the hilite by shifting the label.
  const bool t_swapped = ((t_hilited && getflag(kKyButtonFlagHiliteFill)) || (t_armed && getflag(kKyButtonFlagArmFill))) &&
                         t_opaque && (!x_pass.win || x_pass.style != kKyButtonStyleStandard);
  usepaint(c, kKyColorSlotFore, t_swapped, false);
}

void KyButton::drawlabel(DrawPass &x_pass) {
  const LabelText t_label = shownlabel();
  // Returning here leaves label_drawn false, so drawlate draws neither the name beside the button
  // nor the focus rectangle.
  if (!getflag(kKyButtonFlagShowName) || t_label.length == 0 || m_menu_item_kind == 2) return;
  // A tab strip's texts are its tabs.
  if (x_pass.style == kKyButtonStyleMenu && m_menu_mode == kKyButtonMenuModeTabbed) return;
  KyDrawContext *c = x_pass.context;
  const KyRectangle &B = x_pass.body;
  // The lines are counted first because the block's height is needed to place its first baseline.
  uint16_t t_count = 0;
  uint32_t t_at = 0, t_start = 0, t_length = 0;
  while (NextLine(t_label.chars, t_label.length, t_label.unicode, t_at, t_start, t_length)) t_count++;
  const int32_t t_line_height = gettextheight() != 0 ? gettextheight() : x_pass.ascent + x_pass.descent;
  const int32_t t_block = t_line_height * t_count;
  const int32_t t_step = t_count == 1 ? x_pass.ascent : t_block;
  (void)t_step;  // places an icon beside the text, once icons exist
  // Centres the block on cy. With cy 50, ascent 12, descent 4 and a line height of 16, one line
  // has its baseline at 50 - 8 + 16 - 2 = 56, and two lines at 48 and 64.
  int32_t t_baseline = x_pass.cy - t_block / 2 + x_pass.ascent + x_pass.descent - 2;
  int32_t x = m_border_width + m_left_margin + B.x - 2;
  const uint32_t t_align = m_flags & kKyButtonFlagTextAlignMask;
  const bool t_option = x_pass.style == kKyButtonStyleMenu && m_menu_mode == kKyButtonMenuModeOption;
  const bool t_combo = x_pass.style == kKyButtonStyleMenu && m_menu_mode == kKyButtonMenuModeComboBox;
  const bool t_cascade = x_pass.style == kKyButtonStyleMenu && m_menu_mode == kKyButtonMenuModeCascade;
  // Disabled Windows text is drawn twice to look engraved, but not over a theme's menu background,
  // which has its own flat colours.
  const bool t_emboss = x_pass.win && getflag(kKyObjectFlagDisabled) && !x_pass.theme_drew;
  x_pass.label_drawn = true;
  x_pass.first_baseline = t_baseline;
  x_pass.line_count = t_count;

  c->save();
  // label_rect is the whole button unless an option menu narrowed it, so a long label cannot run
  // under the indicator.
  c->cliprect(x_pass.label_rect);
  t_at = 0;
  bool t_first = true;
  while (NextLine(t_label.chars, t_label.length, t_label.unicode, t_at, t_start, t_length)) {
    const char *t_line = t_label.chars + t_start;
    const int32_t t_width = measurelabel(x_pass.font, t_line, t_length, t_label.unicode);
    int32_t y = t_baseline;
    // Centred and right-aligned lines work out x anew from their own width. A left-aligned line
    // keeps the x of the line before it.
    if (t_align == kKyButtonFlagTextAlignCentre) {
      x = x_pass.cx - t_width / 2;
      if (t_option || t_combo) x -= 12;
      // Where the arrow's room has already been cut from the label rectangle, the text is centred
      // in what is left, in place of the fixed shift of 12.
      if (t_option && (x_pass.mac || (x_pass.win && !x_pass.option_themed))) {
        const KyRectangle &L = x_pass.label_rect;
        x = L.x + (L.width - m_left_margin) / 2 - t_width / 2;
      }
      // The cascade arrow takes about a button height on the right, and losing that much room
      // moves the centre by half of it. The right-aligned case gives up the full height.
      if (t_cascade) x -= m_rect.height / 2;
    } else if (t_align == 0x400) {
      x = B.x + B.width - m_border_width - t_width - m_right_margin + 2;
      if (t_option) x -= 24;
      if (t_cascade) x -= m_rect.height;
    } else if (t_first && x_pass.indicator && !getflag(kKyButtonFlagShowIcon)) {
      // Done for the first line only, as x and t_baseline keep the shift for the lines after it. y
      // was copied before the shift, so it is moved separately.
      x += m_left_margin + kIndicatorTextOffset;
      if (x_pass.win) {
        x -= 1;
        y += 1;
        t_baseline += 1;
        x_pass.first_baseline = t_baseline;
      }
    }
    // drawfocusrectangle puts its box round this line when an indicator has a single line of text.
    if (t_first) {
      x_pass.first_x = x;
      x_pass.first_width = t_width;
    }
    if (t_emboss) {
      // The light copy lies one pixel right and below and must go first, so that the grey text
      // covers all but its edge. A cascade arrow gets the same pair of copies.
      setforeground(c, kKyColorSlotTop, false, false);
      drawlabelline(x_pass, x + x_pass.press + 1, y + x_pass.press + 1, t_line, t_length, t_start);
      if (t_cascade) drawcascadearrow(x_pass, 1, 1);
      // Grey over the light copy, unless a bottom colour is set.
      setlookforeground(c, kKyColorSlotBottom, c->getgraycolor());
    }
    drawlabelline(x_pass, x + x_pass.press, y + x_pass.press, t_line, t_length, t_start);
    // A theme that painted the menu item has drawn the submenu arrow too.
    if (t_cascade && !x_pass.theme_drew) drawcascadearrow(x_pass, 0, 0);
    if (t_emboss) setforeground(c, kKyColorSlotTop, false, false);
    if (x_pass.theme_drew)
      SetSolid(c, getflag(kKyObjectFlagDisabled) ? c->getgraycolor() : c->getblackcolor());
    t_baseline += t_line_height;
    t_first = false;
  }
  c->restore();
}

void KyButton::drawlabelline(DrawPass &x_pass, int32_t p_x, int32_t p_baseline, const char *p_line,
                             uint32_t p_length, uint32_t p_offset) {
  KyDrawContext *c = x_pass.context;
  const KyRectangle &B = x_pass.body;
  // The encoding is that of the text shown, which may be the native name, while the accelerator
  // text below goes by isunicode().
  const bool t_unicode = shownlabel().unicode;
  int32_t x = p_x;
  // The shifted x is used for the underline, the strikeout and the mnemonic as well, so they stay
  // under the text.
  if (x_pass.style == kKyButtonStyleMenu && m_menu_mode == kKyButtonMenuModeOption && !x_pass.win) x += 2;
  c->drawtext(C16(x), C16(p_baseline), p_line, p_length, x_pass.font, false, t_unicode);
  if (m_accelerator_text != nullptr && m_accelerator_text_length != 0) {
    const int32_t t_width = measurelabel(x_pass.font, m_accelerator_text.get(), m_accelerator_text_length, isunicode());
    const int32_t t_right = B.x + B.width - m_right_margin;
    // With the default margin, or for kind 1, the accelerator text ends at the right margin. With
    // another margin it starts there, so the margin sets a column: in a body 100 wide with a
    // margin of 30 the text begins at 70.
    const int32_t t_x = m_right_margin == Kydefaultmargin || m_menu_item_kind == 1 ? t_right - t_width : t_right;
    c->drawtext(C16(t_x), C16(p_baseline), m_accelerator_text.get(), m_accelerator_text_length, x_pass.font, false,
                isunicode());
  }
  const uint16_t t_style = gettextstyle();
  // Underline and strikeout are drawn here as lines over the measured width. The strikeout lies
  // half the ascent above the baseline.
  if ((t_style & (kKyTextStyleUnderline | kKyTextStyleStrikeout)) != 0) {
    const int32_t t_width = measurelabel(x_pass.font, p_line, p_length, t_unicode);
    if ((t_style & kKyTextStyleUnderline) != 0) Line(c, x, p_baseline + 1, x + t_width, p_baseline + 1);
    if ((t_style & kKyTextStyleStrikeout) != 0)
      Line(c, x, p_baseline - x_pass.ascent / 2, x + t_width, p_baseline - x_pass.ascent / 2);
  }
  // The mnemonic counts characters from the label's start.
  const uint32_t t_unit = t_unicode ? 2 : 1;
  // Bytes become characters, counted over the whole label with its line feeds. In "Open\nSave" a
  // mnemonic of 6 is past the first line's 4 characters; the second line starts after 5, so its
  // first letter is underlined. 0 means none, and the Macintosh look shows none.
  const uint32_t t_first = p_offset / t_unit, t_chars = p_length / t_unit;
  if (x_pass.mac || m_mnemonic == 0 || !(t_first < m_mnemonic && m_mnemonic <= t_first + t_chars)) return;
  const uint32_t t_before = (m_mnemonic - 1 - t_first) * t_unit;
  // Both ends are measured from the start of the line, not the letter by itself, so the line
  // follows the same rounding and spacing as the text before it.
  const int32_t t_from = x + measurelabel(x_pass.font, p_line, t_before, t_unicode);
  const int32_t t_to = x + measurelabel(x_pass.font, p_line, t_before + t_unit, t_unicode);
  Line(c, t_from, p_baseline + 2, t_to, p_baseline + 2);
}

// ---------------------------------------------------------------------------
// After the label: the name beside, the focus rectangle, the indicators

void KyButton::drawlate(DrawPass &x_pass) {
  KyDrawContext *c = x_pass.context;
  if (x_pass.label_drawn) {
    // The name goes in the strip the label width took from the body, on the label's first baseline
    // so the two read as one line.
    if (m_label_width != 0 && m_name != nullptr && !KyNameIsEmpty(m_name))
      c->drawtext(C16(m_rect.x + m_left_margin), C16(x_pass.first_baseline), KyNameGetCString(m_name),
                  KyNameGetLength(m_name), x_pass.font, false, false);
    if (x_pass.win && getstate(kKyControlStateFocused) && !getflag(kKyButtonFlagAutoArm) && !x_pass.armed_menu)
      drawfocusrectangle(x_pass);
  }
  // Ends the fill mode settextcolor chose for disabled Motif text, or the indicator below would be
  // drawn with it.
  if (x_pass.motif && getflag(kKyObjectFlagDisabled)) c->setfillmode(kKyFillModeSolid, nullptr, 0, 0);
  // With kKyButtonFlagShowHilite set the mark appears only while the button is hilited; without it
  // the empty box or ring is drawn as well. A shown icon takes the mark's place.
  if (x_pass.indicator && !getflag(kKyButtonFlagShowIcon) &&
      (getstate(kKyButtonStateHilited) || !getflag(kKyButtonFlagShowHilite))) {
    if (x_pass.style == kKyButtonStyleCheckBox)
      drawcheckbox(x_pass);
    else
      drawradio(x_pass);
  }
}

void KyButton::drawfocusrectangle(DrawPass &x_pass) {
  KyDrawContext *c = x_pass.context;
  KyRectangle r;
  // A check box or radio button with one line of text has the box round its text, one pixel wider
  // on each side. Others have it three pixels inside the body.
  if (x_pass.indicator && x_pass.line_count == 1)
    r = R(x_pass.first_x - 1, x_pass.first_baseline - x_pass.ascent, x_pass.first_width + 2,
          x_pass.ascent + x_pass.descent);
  else
    r = KyRectangleInset(x_pass.body, 3);
  r = R(r.x, r.y, r.width - 1, r.height - 1);
  // Too small to have an outline. Without this the two edges would fall on the same pixels.
  if (r.width < 2 || r.height < 2) return;
  // One pixel on, one off, laid as pixels: a one-pixel dashed stroke on the
  // pixel grid samples its dash ends at pixel centres and comes out solid.
  const KyStrokeStyle t_stroke = c->getstrokestyle();
  SetSolid(c, c->getblackcolor());
  c->setink(kInkReverse);
  // Dots are gathered in groups of 64 so that a button of any size needs no allocation. A 100 by
  // 20 outline has 236 pixels and so 118 dots: one full group, then 54 painted after the loops.
  KyRectangle t_dots[64];
  uint16_t t_count = 0;
  const int32_t t_right = r.x + r.width - 1, t_bottom = r.y + r.height - 1;
  auto t_dot = [&](int32_t x, int32_t y) {
    t_dots[t_count++] = R(x, y, 1, 1);
    if (t_count == 64) {
      c->fillrects(t_dots, t_count);
      t_count = 0;
    }
  };
  // Every other pixel of the outline, as a checkerboard brush lays it.
  auto t_edge = [&](int32_t x, int32_t y) {
    // Counted from the rectangle's own corner, so the pattern moves with the button instead of
    // crawling when it is dragged.
    if ((x - r.x + y - r.y) % 2 == 0) t_dot(x, y);
  };
  for (int32_t x = r.x; x <= t_right; x++) {
    t_edge(x, r.y);
    t_edge(x, t_bottom);
  }
  // The corners were laid by the loop above and are skipped here, so no dot is painted twice; in a
  // reversing ink the second would undo the first.
  for (int32_t y = r.y + 1; y < t_bottom; y++) {
    t_edge(r.x, y);
    t_edge(t_right, y);
  }
  if (t_count != 0) c->fillrects(t_dots, t_count);
  c->setink(kInkSrcCopy);
  c->setstrokestyle(0, kKyLineStyleSolid, t_stroke.cap, t_stroke.join);
}

void KyButton::drawcheckbox(DrawPass &x_pass) {
  KyDrawContext *c = x_pass.context;
  const KyRectangle &B = x_pass.body;
  const int32_t x0 = B.x + m_left_margin - 2;
  // Centred in the body, then one lower: for a height of 20 the box starts at (20 - 13) / 2 + 1 =
  // 4.
  const int32_t y0 = B.y + (B.height - kIndicatorBox) / 2 + 1;
  const bool t_hilited = getstate(kKyButtonStateHilited);
  const bool t_disabled = getflag(kKyObjectFlagDisabled);
  const bool t_auto_arm = getflag(kKyButtonFlagAutoArm);
  const bool t_pressed_inside =
      getstate(kKyControlStatePressed) && KyRectangleContainsPoint(m_rect, m_mouse_x, m_mouse_y);
  // With autoArm the button is drawn as a menu item, a bare tick without a box, so the theme's box
  // is not asked for.
  if (!t_auto_arm && drawthemewidget(x_pass, kKyWidgetTypeCheckBox, R(x0, y0, kIndicatorBox, kIndicatorBox))) return;
  if (x_pass.motif) {
    const KyRectangle t_box = R(x0 + 2, y0 - 1, kIndicatorBox, kIndicatorBox);
    if (getflag(kKyObjectFlagThreeD))
      draw3d(c, t_box, t_hilited ? kKyBevelRaisedHilited : kKyBevelRaised, 2);
    else
      drawborder(c, t_box, 2);
    // The Motif look has no tick: the hilite is shown by the sunken bevel and the swapped fill.
    setforeground(c, kKyColorSlotBack, t_hilited, false);
    c->fillrect(KyRectangleInset(t_box, 2));
    return;
  }
  if (x_pass.mac && !t_auto_arm) {
    // The face is 12 pixels and the outline lies one pixel outside it, making 14 in all.
    const KyRectangle t_box = R(x0 + 1, y0 + 1, kIndicatorBox - 1, kIndicatorBox - 1);
    if (t_disabled) {
      SetSolid(c, c->getgraycolor());
      c->drawrect(Grow(t_box, 1), true);
      return;
    }
    uint32_t t_kind = kKyBevelRaised;
    if (t_pressed_inside) {
      SetSolid(c, kDarkGray);
      t_kind = kKyBevelRaisedHilited;
    } else {
      setforeground(c, kKyColorSlotBack, false, false);
    }
    c->fillrect(t_box);
    draw3d(c, t_box, t_kind, 1);
    if (t_hilited) {
      // The tick is three strokes, dark over shade over black, at offsets from the face's corner.
      // One shade point reaches column 12, just past the face, where the outline drawn last covers
      // it.
      static const Offset kBlack[6] = {{1, 4}, {4, 7}, {11, 0}, {10, 0}, {4, 6}, {2, 4}};
      static const Offset kShade[4] = {{2, 6}, {4, 8}, {5, 8}, {12, 1}};
      static const Offset kDark[2] = {{4, 8}, {11, 1}};
      SetSolid(c, c->getblackcolor());
      Relative(c, t_box.x, t_box.y, kBlack, false);
      setforeground(c, kKyColorSlotShadow, false, false);
      Relative(c, t_box.x, t_box.y, kShade, false);
      SetSolid(c, kDarkGray);
      Relative(c, t_box.x, t_box.y, kDark, false);
    }
    SetSolid(c, c->getblackcolor());
    c->drawrect(Grow(t_box, 1), true);
    return;
  }
  // Windows 95, and the Macintosh look with autoArm.
  const KyRectangle t_box = R(x0, y0, kIndicatorBox, kIndicatorBox);
  // The box of 13 less a bevel of 2 on each side leaves 9 by 9, which is the space the tick's
  // offsets of 0 to 8 fill. Changing the box or the bevel means changing the tick.
  const KyRectangle t_inner = KyRectangleInset(t_box, 2);
  if (!t_auto_arm) {
    draw3d(c, t_box, kKyBevelRaisedHilited, 2);
    // A disabled box keeps whatever face lies behind it. Otherwise a back colour wins, and without
    // one the box turns grey while the press is over the button.
    if (!t_disabled) {
      if (hasowncolor(kKyColorSlotBack))
        setforeground(c, kKyColorSlotBack, false, false);
      else
        SetSolid(c, t_pressed_inside ? c->getgraycolor() : c->getwhitecolor());
      c->fillrect(t_inner);
    }
  }
  if (t_hilited) {
    static const Offset kCheck[6] = {{1, 3}, {3, 5}, {8, 0}, {8, 3}, {3, 8}, {1, 6}};
    // White on an armed menu item, whose background has been swapped to a dark colour.
    SetSolid(c, x_pass.armed_menu && getstate(kKyButtonStateArmed) ? c->getwhitecolor() : c->getblackcolor());
    Relative(c, t_inner.x, t_inner.y, kCheck, true);
  }
}

void KyButton::drawradio(DrawPass &x_pass) {
  KyDrawContext *c = x_pass.context;
  const KyRectangle &B = x_pass.body;
  const int32_t b = B.x + m_left_margin;
  const int32_t cy = B.y + B.height / 2;
  const bool t_hilited = getstate(kKyButtonStateHilited);
  const bool t_disabled = getflag(kKyObjectFlagDisabled);
  const bool t_auto_arm = getflag(kKyButtonFlagAutoArm);
  if (!t_auto_arm && drawthemewidget(x_pass, kKyWidgetTypeRadioButton, R(b - 2, cy - 6, kIndicatorBox, kIndicatorBox)))
    return;
  if (x_pass.motif) {
    // The diamond is 13 pixels wide. Its outline is split into upper and lower halves so that each
    // can take its own edge colour, and a hilite swaps the two along with the fill, which makes it
    // look pressed in.
    const KyPoint t_diamond[4] = {P(b, cy - 1), P(b + 6, cy - 6), P(b + 12, cy - 1), P(b + 6, cy + 5)};
    setforeground(c, kKyColorSlotBack, t_hilited, false);
    c->fillpolygon(t_diamond, 4);
    const KyPoint t_upper[3] = {t_diamond[0], t_diamond[1], t_diamond[2]};
    const KyPoint t_lower[3] = {t_diamond[2], t_diamond[3], t_diamond[0]};
    const bool t_three_d = getflag(kKyObjectFlagThreeD);
    if (t_three_d)
      setforeground(c, kKyColorSlotTop, t_hilited, false);
    else
      setforeground(c, kKyColorSlotBorder, false, false);
    c->drawlines(t_upper, 3, false);
    if (t_three_d) setforeground(c, kKyColorSlotBottom, t_hilited, false);
    c->drawlines(t_lower, 3, false);
    return;
  }
  if (x_pass.mac && !t_auto_arm && !t_disabled) {
    drawmacradioicon(x_pass, b + 4, cy);
    return;
  }
  // Windows 95, and the Macintosh look when disabled or with autoArm.
  if (!t_auto_arm) {
    // The round shape as offsets from the left margin and the middle line. The outer ring spans -1
    // to 10 across and -6 to 5 down, 12 pixels each way. It is drawn in halves, a dark upper left
    // and a light lower right, with a black arc inside the upper one.
    static const Offset kOuterUpper[12] = {{0, 3},  {0, 2},  {-1, 1}, {-1, -2}, {0, -3}, {0, -4},
                                           {1, -5}, {2, -5}, {3, -6}, {6, -6},  {7, -5}, {8, -5}};
    static const Offset kOuterLower[12] = {{1, 4},  {2, 4},  {3, 5},  {6, 5},  {7, 4},  {8, 4},
                                           {9, 3},  {9, 2},  {10, 1}, {10, -2}, {9, -3}, {9, -4}};
    static const Offset kInnerUpper[10] = {{1, 2},  {0, 1},  {0, -2}, {1, -3}, {1, -4},
                                           {2, -4}, {3, -5}, {6, -5}, {7, -4}, {8, -4}};
    // Filled last, inside the rings, and closed by repeating its first point. A disabled button
    // skips it.
    static const Offset kInside[9] = {{1, 1}, {1, -2}, {3, -4}, {6, -4}, {8, -2}, {8, 1}, {6, 3}, {3, 3}, {1, 1}};
    if (x_pass.mac && t_disabled)
      SetSolid(c, c->getgraycolor());
    else
      setforeground(c, kKyColorSlotBottom, false, false);
    Relative(c, b, cy, kOuterUpper, false);
    setforeground(c, kKyColorSlotTop, false, false);
    Relative(c, b, cy, kOuterLower, false);
    SetSolid(c, c->getblackcolor());
    Relative(c, b, cy, kInnerUpper, false);
    if (!t_disabled) {
      const bool t_pressed_inside =
          getstate(kKyControlStatePressed) && KyRectangleContainsPoint(m_rect, m_mouse_x, m_mouse_y);
      if (hasowncolor(kKyColorSlotBack))
        setforeground(c, kKyColorSlotBack, false, false);
      else
        SetSolid(c, t_pressed_inside ? c->getgraycolor() : c->getwhitecolor());
      Relative(c, b, cy, kInside, true);
    }
  }
  if (t_hilited) {
    // A hilite colour wins even when the button is disabled; after it come the disabled colour,
    // white on an armed menu item, and black.
    if (hasowncolor(kKyColorSlotHilite))
      setforeground(c, kKyColorSlotHilite, false, false);
    else if (t_disabled)
      setforeground(c, kKyColorSlotBottom, false, false);
    else
      SetSolid(c, x_pass.armed_menu && getstate(kKyButtonStateArmed) ? c->getwhitecolor() : c->getblackcolor());
    // Two crossed bars, 4 by 2 and 2 by 4, make a 4-pixel dot without its corners.
    const KyRectangle t_dot[2] = {R(b + 3, cy - 1, 4, 2), R(b + 4, cy - 2, 2, 4)};
    c->fillrects(t_dot, 2);
  }
}

// The four built-in radio looks (off, off pressed, on, on pressed) as the
// shapes they show: a 12-pixel ring with a shaded face and, when on, a dot.
void KyButton::drawmacradioicon(DrawPass &x_pass, int32_t p_cx, int32_t p_cy) {
  KyDrawContext *c = x_pass.context;
  const bool t_pressed =
      getstate(kKyControlStatePressed) && KyRectangleContainsPoint(m_rect, m_mouse_x, m_mouse_y);
  const KyRectangle t_ring = R(p_cx - 6, p_cy - 6, 12, 12);
  c->setantialiased(true);
  SetSolid(c, t_pressed ? kDarkGray : c->getwhitecolor());
  c->fillsector(t_ring, 0, 360, false);
  SetSolid(c, c->getblackcolor());
  c->drawarc(t_ring, 0, 360, true);
  // Half the ring's size and on the same centre, in the black just set for the ring.
  if (getstate(kKyButtonStateHilited)) c->fillsector(R(p_cx - 3, p_cy - 3, 6, 6), 0, 360, false);
}

// ---------------------------------------------------------------------------
// Macintosh pieces

void KyButton::drawmacpushbutton(DrawPass &x_pass, const KyRectangle &p_rect) {
  KyDrawContext *c = x_pass.context;
  // Themed Windows buttons come here too, since native_push covers both. When the theme declines,
  // the plain bevel is drawn, so the button still has an edge.
  if (x_pass.theme != nullptr) {
    const uint32_t t_type = x_pass.style == kKyButtonStyleStandard ? kKyWidgetTypePushButton : kKyWidgetTypeBevelButton;
    if (drawthemewidget(x_pass, t_type, p_rect)) return;
    draw3d(c, p_rect, getstate(kKyButtonStateHilited) ? kKyBevelSunkenHilited : kKyBevelRaised, m_border_width);
    return;
  }
  const bool t_disabled = getflag(kKyObjectFlagDisabled);
  const bool t_hilited = getstate(kKyButtonStateHilited);
  SetSolid(c, t_disabled ? c->getgraycolor() : c->getblackcolor());
  MacOutline(c, p_rect);
  // A disabled button keeps its grey outline and gets no shading.
  if (t_disabled) return;
  const int32_t x = p_rect.x, y = p_rect.y, w = p_rect.width, h = p_rect.height;
  const KyPoint t_inner_lower[5] = {P(x + 2, y + h - 3), P(x + w - 4, y + h - 3), P(x + w - 3, y + h - 4),
                                    P(x + w - 3, y + 3), P(x + w - 3, y + 2)};
  const KyPoint t_inner_upper[5] = {P(x + 1, y + h - 3), P(x + 1, y + 3), P(x + 2, y + 2), P(x + 3, y + 1),
                                    P(x + w - 3, y + 1)};
  const KyPoint t_outer_lower[5] = {P(x + 2, y + h - 2), P(x + w - 3, y + h - 2), P(x + w - 2, y + h - 3),
                                    P(x + w - 2, y + 3), P(x + w - 2, y + 2)};
  // Hilited, the two lower shades trade places, dark inside and the bottom colour outside, and the
  // light upper line is left out; together they turn the raised face into a pushed one.
  if (t_hilited)
    SetSolid(c, kDarkGray);
  else
    setforeground(c, kKyColorSlotBottom, false, false);
  c->drawlines(t_inner_lower, 5, false);
  if (!t_hilited) {
    setforeground(c, kKyColorSlotTop, false, false);
    c->drawlines(t_inner_upper, 5, false);
  }
  if (t_hilited)
    setforeground(c, kKyColorSlotBottom, false, false);
  else
    SetSolid(c, kDarkGray);
  c->drawlines(t_outer_lower, 5, false);
}

void KyButton::drawmacdefaultring(DrawPass &x_pass, const KyRectangle &p_rect) {
  KyDrawContext *c = x_pass.context;
  const int32_t x = p_rect.x, y = p_rect.y, w = p_rect.width, h = p_rect.height;
  // Like MacOutline, but the corners are cut by three pixels, which keeps the ring parallel to the
  // button it surrounds at a distance of three.
  const KyPoint t_ring[9] = {P(x + 3, y),         P(x + w - 4, y),     P(x + w - 1, y + 3),
                             P(x + w - 1, y + h - 4), P(x + w - 4, y + h - 1), P(x + 3, y + h - 1),
                             P(x, y + h - 4),     P(x, y + 3),         P(x + 3, y)};
  const bool t_disabled = getflag(kKyObjectFlagDisabled);
  SetSolid(c, t_disabled ? c->getgraycolor() : c->getblackcolor());
  c->drawlines(t_ring, 9, false);
  if (t_disabled) return;
  const KyPoint t_shade[20] = {
      P(x + 4, y + 2),         P(x + w - 5, y + 2),     P(x + w - 5, y + 3),     P(x + w - 4, y + 3),
      P(x + w - 4, y + 4),     P(x + w - 3, y + 3),     P(x + w - 3, y + h - 4), P(x + w - 4, y + h - 5),
      P(x + w - 4, y + h - 4), P(x + w - 5, y + h - 4), P(x + w - 4, y + h - 3), P(x + 2, y + h - 3),
      P(x + 4, y + h - 4),     P(x + 3, y + h - 4),     P(x + 3, y + h - 5),     P(x + 2, y + h - 4),
      P(x + 2, y + 4),         P(x + 3, y + 4),         P(x + 3, y + 3),         P(x + 4, y + 3)};
  setforeground(c, kKyColorSlotBottom, false, false);
  c->drawlines(t_shade, 20, false);
  const KyPoint t_dark[4] = {P(x + 3, y + h - 2), P(x + w - 4, y + h - 2), P(x + w - 2, y + h - 4),
                             P(x + w - 2, y + 3)};
  SetSolid(c, kDarkGray);
  c->drawlines(t_dark, 4, false);
}

void KyButton::drawmacupdown(DrawPass &x_pass, const KyRectangle &p_square) {
  KyDrawContext *c = x_pass.context;
  const int32_t x = p_square.x, y = p_square.y, w = p_square.width, h = p_square.height;
  // A disabled pair has no raised face, just a line at its left that divides it from the label.
  if (getflag(kKyObjectFlagDisabled)) {
    SetSolid(c, c->getgraycolor());
    Line(c, x, y - 1, x, y + h);
  } else {
    draw3d(c, p_square, ismenushowing() ? kKyBevelRaisedHilited : kKyBevelRaised, 1);
    const KyPoint t_edge[5] = {P(x, y + h), P(x + w - 1, y + h), P(x + w - 1, y + h - 1), P(x + w, y + h - 1),
                               P(x + w, y)};
    SetSolid(c, kDarkGray);
    c->drawlines(t_edge, 5, false);
  }
  // Each arrow takes three quarters of the square and the two overlap up and down. For a square of
  // 14, q is 3 and the size 11: the up arrow starts one pixel above the square and the down arrow
  // 4 below its top.
  const int32_t q = w / 4;
  const uint16_t t_size = U16(w - q);
  drawarrow(c, C16(x + q / 2), C16(y - 1), t_size, kKyArrowUp, false, ismenushowing());
  drawarrow(c, C16(x + q / 2), C16(y + q + 1), t_size, kKyArrowDown, false, ismenushowing());
}

// ---------------------------------------------------------------------------
// Menu indicators and frames

void KyButton::drawpulldownframe(DrawPass &x_pass) {
  if (m_border_width != 0) draw3d(x_pass.context, x_pass.body, kKyBevelRaised, m_border_width);
}

void KyButton::drawcascadearrow(DrawPass &x_pass, int32_t p_dx, int32_t p_dy) {
  KyDrawContext *c = x_pass.context;
  const KyRectangle &B = x_pass.body;
  const int32_t cy = B.y + B.height / 2 + p_dy;
  const int32_t t_right = B.x + B.width + p_dx;
  if (x_pass.motif) {
    // An armed or focused item is lit: the triangle is filled and its light and dark edges swap.
    const bool t_lit = getstate(kKyButtonStateArmed) || getstate(kKyControlStateFocused);
    // The size follows the height. For a body 20 high ending at 100 the tip is at 94, the base at
    // 87, and the base reaches 3 pixels above and below the middle.
    int32_t tx = t_right - B.height / 4 - 1;
    int32_t bx = tx - B.height / 2 + 3;
    int32_t uy = cy - B.height / 4 + 2, ly = cy + B.height / 4 - 2;
    if (t_lit) {
      const KyPoint t_triangle[3] = {P(tx, cy), P(bx, uy), P(bx, ly)};
      setforeground(c, kKyColorSlotHilite, false, false);
      c->fillpolygon(t_triangle, 3);
    }
    // One outline for each pixel of border width, each a pixel larger on every side. The lower
    // edge is drawn again in its own colour over the first line.
    for (uint16_t i = 0; i < m_border_width; i++) {
      const KyPoint t_upper[3] = {P(tx, cy), P(bx, uy), P(bx, ly)};
      setforeground(c, kKyColorSlotTop, t_lit, false);
      c->drawlines(t_upper, 3, false);
      setforeground(c, kKyColorSlotBottom, t_lit, false);
      Line(c, tx, cy, bx, ly);
      tx += 1;
      bx -= 1;
      uy -= 1;
      ly += 1;
    }
  } else {
    // Painted in the paint already set for the label, so it takes the same light, grey or swapped
    // colour as the text.
    const KyPoint t_triangle[3] = {P(t_right - 9, cy), P(t_right - 13, cy + 4), P(t_right - 13, cy - 4)};
    c->fillpolygon(t_triangle, 3);
  }
  // drawlabel's light copy passes a p_dx of 1; the border is drawn with the unshifted arrow only,
  // so it is not doubled.
  if (getflag(kKyObjectFlagShowBorder) && p_dx == 0) draw3d(c, B, kKyBevelRaised, m_border_width);
}

void KyButton::drawoptionindicator(DrawPass &x_pass) {
  KyDrawContext *c = x_pass.context;
  const KyRectangle &B = x_pass.body;
  KyRectangle &L = x_pass.label_rect;
  // The theme paints the whole button, then the label's clip gives up the width of the theme's own
  // arrow button.
  if (drawthemewidget(x_pass, kKyWidgetTypeOptionMenu, m_rect)) {
    x_pass.option_themed = true;
    L = R(L.x, L.y, L.width - x_pass.theme->getmetric(kMetricOptionButton), L.height);
    return;
  }
  if (x_pass.motif) {
    const KyRectangle t_indicator =
        R(B.x + B.width - 6 - m_border_width - kOptionIndicatorWidth + 2, B.y + (B.height - kOptionIndicatorHeight) / 2,
          kOptionIndicatorWidth, kOptionIndicatorHeight);
    if (getflag(kKyObjectFlagThreeD)) {
      draw3d(c, t_indicator, kKyBevelRaised, 2);
      draw3d(c, B, kKyBevelRaised, m_border_width);
    } else {
      drawborder(c, t_indicator, 2);
      drawborder(c, B, m_border_width);
    }
    // Clears the indicator: with a border of 2 in a button 100 wide the indicator starts at 82 and
    // the label's clip ends at 73.
    L = R(L.x, L.y, L.width - m_border_width - 25, L.height);
  } else if (x_pass.mac) {
    if (!getflag(kKyObjectFlagDisabled)) {
      const KyRectangle t_inset = KyRectangleInset(B, 1);
      // The face left of the arrow square, which is as wide as the button is high.
      draw3d(c, R(t_inset.x, t_inset.y, t_inset.width - B.height, t_inset.height),
             ismenushowing() ? kKyBevelRaisedHilited : kKyBevelRaised, 1);
    }
    SetSolid(c, getflag(kKyObjectFlagDisabled) ? c->getgraycolor() : c->getblackcolor());
    MacOutline(c, B);
    drawmacupdown(x_pass, R(B.x + B.width - B.height + 2, B.y + 3, B.height - 6, B.height - 6));
    L = R(L.x, L.y, L.width - B.height, L.height);
  } else {
    // The Windows option menu looks like a combo box. The label starts 4 pixels in and ends before
    // the square arrow button, which is why both 4 and the height come off its width.
    drawcomboboxframe(x_pass);
    L = R(L.x + 4, L.y, L.width - B.height - 4, L.height);
  }
}

void KyButton::drawcomboboxframe(DrawPass &x_pass) {
  KyDrawContext *c = x_pass.context;
  const KyRectangle &B = x_pass.body;
  const int32_t t_right = B.x + B.width;
  const bool t_hilited = getstate(kKyButtonStateHilited);
  // The button passes itself as the widget's data. Without a theme, or when it declines, the
  // classic frame below is drawn.
  if (drawthemewidget(x_pass, kKyWidgetTypeComboBox, B, kWidgetDataButton, this)) return;
  if (x_pass.motif) {
    setforeground(c, kKyColorSlotBack, false, false);
    // The arrow's square is cleared first and the bevel is drawn last, so the frame's edge is
    // whole across both parts.
    c->fillrect(R(t_right - B.height, B.y, B.height, B.height));
    drawarrow(c, C16(t_right + m_border_width - B.height), C16(B.y + 2 * m_border_width + 1),
              U16(B.height - 2 * m_border_width - 6), kKyArrowDown, true, t_hilited);
    draw3d(c, B, kKyBevelRaisedHilited, m_border_width);
  } else if (x_pass.mac) {
    // The field's border stops two pixels before the arrow square, leaving a gap between them.
    drawborder(c, R(B.x, B.y, B.width - B.height - 2, B.height), 1);
    const KyRectangle t_square = R(t_right - B.height, B.y, B.height, B.height);
    setforeground(c, kKyColorSlotBack, ismenushowing(), false);
    c->fillrect(t_square);
    SetSolid(c, getflag(kKyObjectFlagDisabled) ? c->getgraycolor() : c->getblackcolor());
    MacOutline(c, t_square);
    const KyRectangle t_arrows = KyRectangleInset(t_square, 2);
    // One pixel smaller than the inset square, because drawmacupdown draws its dark edge one pixel
    // beyond the rectangle it is given.
    drawmacupdown(x_pass, R(t_arrows.x, t_arrows.y, t_arrows.width - 1, t_arrows.height - 1));
  } else {
    drawarrow(c, C16(t_right + m_border_width - B.height), C16(B.y + m_border_width),
              U16(B.height - 2 * m_border_width), kKyArrowDown, true, t_hilited);
    draw3d(c, B, kKyBevelRaisedHilited, m_border_width);
  }
}

void KyButton::drawtabtext(DrawPass &x_pass, int32_t p_x, int32_t p_baseline, const char *p_text, uint32_t p_length,
                           bool p_disabled, bool p_pressed) {
  KyDrawContext *c = x_pass.context;
  const bool t_unicode = isunicode();
  // The engraved look again, with the light copy only one pixel lower here. drawtabrow's current
  // paint is not kept: each branch sets its own colour.
  if (p_disabled && x_pass.win) {
    setforeground(c, kKyColorSlotTop, false, false);
    c->drawtext(C16(p_x), C16(p_baseline + 1), p_text, p_length, x_pass.font, false, t_unicode);
    setlookforeground(c, kKyColorSlotBottom, c->getgraycolor());
  } else if (p_disabled && x_pass.mac) {
    SetSolid(c, c->getgraycolor());
  } else if (p_pressed && x_pass.mac) {
    // The pressed tab has a dark face, so its text takes the back colour.
    setforeground(c, kKyColorSlotBack, false, false);
  } else if (p_disabled) {
    setlookforeground(c, kKyColorSlotFore, c->getgraycolor());
  } else {
    setforeground(c, kKyColorSlotFore, false, false);
  }
  c->drawtext(C16(p_x), C16(p_baseline), p_text, p_length, x_pass.font, false, t_unicode);
  // A slot may hold a pattern; the fill mode is set back so the next tab's lines are solid.
  c->setfillmode(kKyFillModeSolid, nullptr, 0, 0);
}

// The tabs are the menu text's lines; the current one is menuHistory; a
// line starting with "(" is a disabled tab drawn without the parenthesis.
void KyButton::drawtabrow(DrawPass &x_pass) {
  // The theme must have both the pane and the tab. With only one of them the whole row is drawn
  // the classic way rather than mixed.
  if (x_pass.theme != nullptr && x_pass.theme->iswidgetsupported(kKyWidgetTypeTabPane) &&
      x_pass.theme->iswidgetsupported(kKyWidgetTypeTab)) {
    drawthemetabrow(x_pass);
    return;
  }
  KyDrawContext *c = x_pass.context;
  const KyRectangle &B = x_pass.body;
  const int32_t t_top = B.y;
  const int32_t t_height = x_pass.ascent + (x_pass.mac ? 8 : 10);
  const int32_t t_baseline = t_top + x_pass.ascent + 4;
  const bool t_disabled_button = getflag(kKyObjectFlagDisabled);
  const bool t_unicode = isunicode();
  const bool t_own_shadow = hasowncolor(kKyColorSlotShadow);
  const int32_t t_slant = (t_height - 2) / 3;
  // -1 means no current tab was met, as when menuHistory is larger than the number of tabs; the
  // pane's top line is then drawn unbroken.
  int32_t t_current_x = -1, t_current_end = -1;
  // Two passes: the others first, so the current tab lies over its
  // neighbours.
  for (int t_pass = 0; t_pass < 2; t_pass++) {
    // Each pass starts again from the left, and a skipped tab still moves x on, so both passes put
    // a tab in the same place.
    int32_t x = B.x + 2;
    uint32_t t_at = 0;
    uint16_t t_number = 0;
    Tab t_tab;
    while (NextTab(m_text.get(), m_text_length, t_unicode, t_at, t_tab)) {
      t_number++;
      const char *t_chars = t_tab.chars;
      const uint32_t t_count = t_tab.length;
      const bool t_disabled_tab = t_tab.disabled;
      const bool t_current = t_number == m_menu_history;
      const bool t_disabled = t_disabled_tab || t_disabled_button;
      const int32_t t_width = measurelabel(x_pass.font, t_chars, t_count, t_unicode);
      // A Macintosh tab is drawn wider than its step. With a label of 40 and an ascent of 12 the
      // height is 20, the tab 64 wide and the step 40 + 13 + 9 = 62, so slanted neighbours overlap
      // by 2.
      const int32_t t_advance = x_pass.mac ? t_width + 2 * t_height / 3 + 9 : t_width + 12;
      if ((t_pass == 1) != t_current) {
        x += t_advance;
        continue;
      }
      if (x_pass.mac) {
        const int32_t t_tab_width = t_width + t_height + 4;
        const int32_t t_bottom = t_top + t_height + 2;
        // The points run from foot to foot and are not closed, so the tab has no line at its base
        // and can open into the pane.
        const KyPoint t_shape[4] = {P(x, t_bottom), P(x + t_slant, t_top), P(x + t_tab_width - t_slant, t_top),
                                    P(x + t_tab_width, t_bottom)};
        // Tested over the step rather than the drawn width, so two overlapping tabs do not both
        // look pressed.
        const bool t_pressed =
            !t_current && istabpressed(static_cast<uint16_t>(t_number - 1), x, x + t_advance, t_top, t_bottom);
        if (t_current)
          setforeground(c, kKyColorSlotBack, false, false);
        else if (t_pressed)
          SetSolid(c, kDarkGray);
        else
          setlookforeground(c, kKyColorSlotShadow, kMacTabGray);
        c->fillpolygon(t_shape, 4);
        SetSolid(c, c->getblackcolor());
        c->drawlines(t_shape, 4, false);
        if (!t_current) {
          const KyPoint t_inner[4] = {P(x + 1, t_bottom), P(x + t_slant + 1, t_top + 1),
                                      P(x + t_tab_width - t_slant - 1, t_top + 1), P(x + t_tab_width - 1, t_bottom)};
          setforeground(c, kKyColorSlotBottom, false, false);
          c->drawlines(t_inner, 4, false);
        }
        const KyPoint t_light[3] = {P(x + 2, t_bottom - 1), P(x + t_slant + 1, t_top + 1),
                                    P(x + t_tab_width - t_slant - 2, t_top + 1)};
        setforeground(c, kKyColorSlotTop, false, false);
        c->drawlines(t_light, 3, false);
        drawtabtext(x_pass, x + t_height / 2 + 2, t_baseline, t_chars, t_count, t_disabled, t_pressed);
        // Kept for the pane, whose top line is broken between these two points.
        if (t_current) {
          t_current_x = x;
          t_current_end = x + t_tab_width;
        }
      } else {
        // A tab behind the current one keeps a margin right of its label.
        const KyRectangle t_tab = t_current ? R(x + 1, t_top + 1, t_width + 16, t_height + 2)
                                            : R(x + 3, t_top + 2, t_width + 10, t_height - 3);
        setforeground(c, !t_current && t_own_shadow ? kKyColorSlotShadow : kKyColorSlotBack, false, false);
        c->fillrect(t_tab);
        const int32_t l = t_tab.x, t = t_tab.y, r = t_tab.x + t_tab.width - 1;
        // The current tab's sides run down to the pane's line, while its fill goes past it. With a
        // height of 22 they end at 22 and those of the tabs behind it at 20.
        const int32_t b = t_current ? t_top + t_height : t + t_tab.height - 1;
        const KyPoint t_light[4] = {P(l, b), P(l, t + 2), P(l + 2, t), P(r - 2, t)};
        setforeground(c, kKyColorSlotTop, false, false);
        c->drawlines(t_light, 4, false);
        setforeground(c, kKyColorSlotBottom, false, false);
        Line(c, r - 1, t + 1, r - 1, b);
        SetSolid(c, c->getblackcolor());
        Line(c, r - 1, t + 1, r, t + 2);
        Line(c, r, t + 2, r, b);
        drawtabtext(x_pass, x + 8, t_baseline + (t_current ? 0 : 2), t_chars, t_count, t_disabled, false);
        if (t_current) {
          t_current_x = l;
          t_current_end = r;
        }
      }
      x += t_advance;
    }
  }

  // The pane under the row, open under the current tab.
  const int32_t t_pane_top = t_top + t_height + (x_pass.mac ? 2 : 0);
  const int32_t t_left = B.x, t_right = B.x + B.width - 1, t_bottom = B.y + B.height - 1;
  // A button no taller than its row of tabs has no pane.
  if (t_bottom <= t_pane_top) return;
  if (x_pass.mac) {
    SetSolid(c, c->getblackcolor());
    c->drawrect(R(t_left, t_pane_top, B.width, t_bottom - t_pane_top + 1), true);
    setforeground(c, kKyColorSlotBottom, false, false);
    Line(c, t_left + 1, t_bottom - 1, t_right - 1, t_bottom - 1);
    Line(c, t_right - 1, t_pane_top + 1, t_right - 1, t_bottom - 1);
    setforeground(c, kKyColorSlotTop, false, false);
    Line(c, t_left + 1, t_pane_top + 1, t_left + 1, t_bottom - 2);
    Line(c, t_left + 1, t_pane_top + 1, t_right - 2, t_pane_top + 1);
    // The frame was drawn whole, so the part under the current tab is painted out in the back
    // colour, leaving the tab's two side lines.
    if (t_current_x >= 0) {
      setforeground(c, kKyColorSlotBack, false, false);
      Line(c, t_current_x + 1, t_pane_top, t_current_end - 1, t_pane_top);
    }
    return;
  }
  setforeground(c, kKyColorSlotTop, false, false);
  // Here the line is drawn in two pieces that leave the gap, and a piece of no length is skipped
  // when the tab touches the pane's end.
  if (t_current_x >= 0) {
    if (t_current_x > t_left) Line(c, t_left, t_pane_top, t_current_x, t_pane_top);
    if (t_current_end < t_right) Line(c, t_current_end, t_pane_top, t_right, t_pane_top);
  } else {
    Line(c, t_left, t_pane_top, t_right, t_pane_top);
  }
  Line(c, t_left, t_pane_top, t_left, t_bottom);
  setforeground(c, kKyColorSlotBottom, false, false);
  Line(c, t_left, t_bottom, t_right, t_bottom);
  Line(c, t_right, t_pane_top, t_right, t_bottom);
}

// ---------------------------------------------------------------------------
// The native theme

bool KyButton::drawthemewidget(DrawPass &x_pass, uint32_t p_type, const KyRectangle &p_rect, uint32_t p_data_kind,
                               void *p_data) {
  if (x_pass.theme == nullptr || !x_pass.theme->iswidgetsupported(p_type)) return false;
  KyWidgetInfo t_info = {};
  // Set before getwidgetinfo, which reads the type to choose the state.
  t_info.type = p_type;
  getwidgetinfo(t_info);
  // Added after getwidgetinfo, which builds the state without it. This takes the place of the ring
  // drawdefaultemphasis draws without a theme.
  if ((p_type == kKyWidgetTypePushButton || p_type == kKyWidgetTypeBevelButton) &&
      getstate(kKyButtonStateDefaultLook))
    t_info.state |= kKyWidgetStateDefault;
  t_info.data_kind = p_data_kind;
  t_info.data = p_data;
  return x_pass.theme->drawwidget(x_pass.context, t_info, p_rect);
}

// A menu bar's pulldown button, or an item of a built menu: the theme may
// paint the whole background (and an item's check and submenu arrow).
bool KyButton::drawthemebackground(DrawPass &x_pass) {
  KyNativeTheme *t = x_pass.theme;
  if (t == nullptr) return false;
  KyThemeMenuButton t_button = {};
  t_button.rect = m_rect;
  t_button.hilited = getstate(kKyButtonStateHilited);
  t_button.armed = getstate(kKyButtonStateArmed);
  t_button.disabled = getflag(kKyObjectFlagDisabled);
  t_button.menu_item_kind = m_menu_item_kind;
  t_button.style = x_pass.style;
  t_button.menu_mode = m_menu_mode;
  bool t_drew = false;
  KyStack *t_stack = getstack();
  KyObject *t_parent = getparent();
  // A menu bar item is a pulldown button directly inside the group whose name is the stack's menu
  // bar. Anything else that is not a menu item is left to the ordinary steps.
  if (x_pass.style == kKyButtonStyleMenu && m_menu_mode == kKyButtonMenuModePulldown && t_stack != nullptr &&
      t_stack->getmenubar() != nullptr && t_parent != nullptr && t_parent->gettype() == kKyObjectTypeGroup &&
      t_parent->getname() != nullptr && KyNameIsEqualTo(t_parent->getname(), t_stack->getmenubar(), true)) {
    t_drew = t->drawmenubaritem(x_pass.context, x_pass.dirty, t_button);
  } else if (m_menu_item_kind != 0) {
    t_drew = t->drawmenuitem(x_pass.context, x_pass.dirty, t_button);
    if (t_drew) x_pass.indicator = false;
  }
  // From here drawlabel leaves out the engraving and the submenu arrow and keeps to black or grey.
  x_pass.theme_drew = t_drew;
  return t_drew;
}

// Tabs as the theme's tab items over its pane; the pane is drawn before the
// first tab or before the current one, as the theme asks.
void KyButton::drawthemetabrow(DrawPass &x_pass) {
  KyNativeTheme *t = x_pass.theme;
  KyDrawContext *c = x_pass.context;
  const KyRectangle &B = x_pass.body;
  const bool t_unicode = isunicode();
  const int32_t t_top = B.y;
  const int32_t t_height = x_pass.ascent + 10;
  const int32_t t_baseline = t_top + x_pass.ascent + 4;
  // Each tab is its label plus both paddings, and the next one starts closer by the overlap: with
  // paddings of 6, an overlap of 2 and a label of 40, a tab is 52 wide and the step is 50. Tabs
  // behind the current one start lower by the drop.
  const int32_t m0 = t->getmetric(kMetricTabOverlap), m1 = t->getmetric(kMetricTabPadRight);
  const int32_t m2 = t->getmetric(kMetricTabPadLeft), m3 = t->getmetric(kMetricTabDrop);
  const bool t_disabled_button = getflag(kKyObjectFlagDisabled);

  // The current tab's place, for the pane's opening.
  int32_t t_pane_data[2] = {0, 0};
  uint16_t t_lines = 0;
  {
    int32_t x = B.x + t->getmetric(kMetricTabStart);
    uint32_t t_at = 0;
    Tab t_tab;
    while (NextTab(m_text.get(), m_text_length, t_unicode, t_at, t_tab)) {
      t_lines++;
      const int32_t w = measurelabel(x_pass.font, t_tab.chars, t_tab.length, t_unicode) + m1 + m2;
      if (t_lines == m_menu_history) {
        t_pane_data[0] = x - B.x;
        t_pane_data[1] = w;
      }
      x += w - m0;
    }
  }
  const int32_t t_pane_top = t_top + (t->getoption(kOptionShortRow) ? 10 : t_height);
  KyWidgetInfo t_pane = {};
  t_pane.type = kKyWidgetTypeTabPane;
  t_pane.state = t_disabled_button ? uint32_t{kKyWidgetStateDisabled} : 0u;
  t_pane.data_kind = kWidgetDataTabs;
  t_pane.data = t_pane_data;
  t_pane.object = this;
  // The height can come out negative for a short button, and R makes it 0.
  const KyRectangle t_pane_rect = R(B.x, t_pane_top, B.width, B.y + B.height - t_pane_top);
  const bool t_pane_first = t->getoption(kOptionPaneFirst);

  int32_t x = B.x + t->getmetric(kMetricTabStart);
  uint32_t t_at = 0;
  uint16_t t_number = 0;
  Tab t_item;
  while (NextTab(m_text.get(), m_text_length, t_unicode, t_at, t_item)) {
    t_number++;
    const char *t_chars = t_item.chars;
    const uint32_t t_count = t_item.length;
    const bool t_paren = t_item.disabled;
    const bool t_current = t_number == m_menu_history;
    // Drawn just before the current tab, the pane covers the feet of the tabs to its left while
    // the current tab lies over its edge.
    if ((t_pane_first && t_number == 1) || (!t_pane_first && t_current)) t->drawwidget(c, t_pane, t_pane_rect);
    const int32_t w = measurelabel(x_pass.font, t_chars, t_count, t_unicode) + m1 + m2;
    KyWidgetInfo t_tab = {};
    t_tab.type = kKyWidgetTypeTab;
    t_tab.object = this;
    int32_t dy = 0;
    if (t_current) {
      t_tab.state = kKyWidgetStateHilited;
    } else {
      dy = m3;
      const uint16_t t_index = static_cast<uint16_t>(t_number - 1);
      // A press on the tab comes before hovering, and the current tab shows neither. The hovered
      // tab is shared by all strips, so this button's own hover is asked first.
      if (istabpressed(t_index, x, x + w, t_top, t_top + t_height))
        t_tab.state = kKyWidgetStatePressed | kKyWidgetStateMouseOver;
      else if (m_hover != 0 && gethoveredtab() == t_index)
        t_tab.state = kKyWidgetStateMouseOver;
    }
    if (t_paren || t_disabled_button) t_tab.state |= kKyWidgetStateDisabled;
    // Marks the neighbours of the current tab and the two ends of the row. The tests are
    // independent: a strip with a single tab gets both the first and the last marks.
    if (t_number == m_menu_history + 1) t_tab.attributes |= 0x2000;
    if (t_number + 1 == m_menu_history) t_tab.attributes |= 0x4000;
    if (t_number == 1) t_tab.attributes |= 0x208000;
    if (t_number == t_lines) t_tab.attributes |= 0x400000;
    // The drop is added to the top and taken off the height, so tabs behind the current one are
    // shorter but end on the same line.
    t->drawwidget(c, t_tab, R(x, t_top + dy, w, t_height - dy));
    drawtabtext(x_pass, x + m2, t_baseline + dy, t_chars, t_count, t_paren || t_disabled_button, false);
    // Must stay the same step as in the measuring walk above, or the pane's opening would no
    // longer lie under the current tab.
    x += w - m0;
  }
}
