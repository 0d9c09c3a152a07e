/*
 * Implements what controls share: pointer and key handling, moving and resizing with the tools,
 * properties, attaching, deleting, undo, and working out what part of the stack to repaint.
 * Pointer events arrive through enter, mousemove and leave, and the bits in m_state decide whether
 * a move drags, resizes or only sends messages. Drags change the rectangle through
 * setrectandinvalidate, and the invalidate methods clip and grow the changed area through the
 * enclosing groups before marking it in the stack. Messages can run scripts in the middle of a
 * method, so several methods copy or clear state before sending and check it again afterwards.
 */
#include "objects/control.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/engine_init.h"
#include "core/error_add.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/event_loop.h"
#include "core/geometry.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/number_text.h"
#include "core/pending.h"
#include "core/redraw.h"
#include "core/scoped_restore.h"
#include "core/seam.h"
#include "core/screen.h"
#include "core/string_slice.h"
#include "core/text_encoding.h"
#include "core/text_utils.h"
#include "graphics/affine_transform.h"
#include "graphics/draw_context.h"
#include "script/transfer.h"
#include "objects/bitmap_effects.h"
#include "objects/card.h"
#include "objects/control_classes.h"
#include "objects/dispatcher.h"
#include "objects/group.h"
#include "objects/object_props.h"
#include "objects/object_record.h"
#include "objects/selection.h"
#include "objects/stack.h"
#include "objects/tooltip.h"
#include "objects/undo_list.h"
#include "objects/undo_record.h"

// The control that last got enter and has not been left since. It is a plain pointer that owns
// nothing, so close, deleteobject and the destructor clear it when it points at the control going
// away.
KyControl *Kymousecontrol = nullptr;
// Distance from the pointer to the edge or corner being dragged, measured inwards. sizehandle and
// startgrab write it; mousemove and resizewithmouse read it, so it has to stay untouched for the
// length of a drag.
KyPoint Kymoveoffset = {0, 0};
// Height divided by width at the start of a resize, used while shift keeps the proportions. A
// control 200 wide and 100 high gives 0.5.
double Kyresizeaspect = 1.0;
uint32_t Kymodifierstate = 0;
// mousedownselect reads this after its messages have run; zero means that no move or resize is
// started.
uint16_t Kybuttonstate = 0;
// While this is set drawselection draws no handles.
bool Kyscriptdragging = false;
// The field that shows a drop caret during a drag. enter sets it and leave clears it along with
// hiding the caret; deletion and destruction clear it too, so that leave never compares against a
// dead field.
KyObject *Kydropfield = nullptr;
uint32_t Kydropindex = 0;
// While this is set UndoClear does nothing, so records from several steps gather in the undo list
// instead of replacing each other.
bool Kykeepundos = false;

namespace {

enum : uint32_t {
  // Key codes in the numbering of X11 keysyms: the space bar, Return, and the Enter key of the
  // numeric keypad.
  kKeySpace = 32,
  kKeyReturn = 0xFF0D,
  kKeyEnter = 0xFF8D,
};

enum : uint16_t {
  // Colour slots handed to setforeground. The numbers are indexes, so they must stay in step with
  // the slots setforeground knows.
  kSlotFore = 0,
  kSlotBack = 1,
  kSlotHilite = 2,
  kSlotBorder = 3,
  kSlotTop = 4,
  kSlotBottom = 5,
  kSlotFocus = 7,
};

enum : uint32_t { kInkSrcCopy = kKyObjectDefaultInk };

int16_t ClampInt16(int32_t p_value) {
  return static_cast<int16_t>(p_value < INT16_MIN ? INT16_MIN : p_value > INT16_MAX ? INT16_MAX : p_value);
}

// A negative size becomes 0 rather than wrapping round: -3 gives 0, where a bare cast would give
// 65533.
uint16_t ClampUInt16(int32_t p_value) {
  return static_cast<uint16_t>(p_value < 0 ? 0 : p_value > UINT16_MAX ? UINT16_MAX : p_value);
}

// Clamping comes first because the grid snap works in place on a 16-bit value; narrowing an
// out-of-range coordinate without it would wrap to the other side of the stack.
int16_t Snap(int32_t p_value) {
  int16_t t_value = ClampInt16(p_value);
  KyGridSnap(t_value);
  return t_value;
}

// The pointer tool counts as an object tool along with those named after control types. Browse
// does not, so callers that accept browse test for it themselves.
bool IsObjectTool(uint32_t p_tool) {
  switch (p_tool) {
    case kKyToolButton:
    case kKyToolField:
    case kKyToolGraphic:
    case kKyToolImage:
    case kKyToolPointer:
    case kKyToolScrollbar:
    case kKyToolPlayer: return true;
    default: return false;
  }
}

// kKyObjectTypeControl acts as a wildcard: the find and count methods then take a control of
// whatever type.
bool TypeMatches(uint32_t p_wanted, uint32_t p_type) { return p_wanted == p_type || p_wanted == kKyObjectTypeControl; }

// A mode without a case of its own reads as "static". "container" can be reported but not set by a
// script, since setprop does not accept that word.
const char *LayerModeName(uint8_t p_mode) {
  switch (p_mode) {
    case kKyLayerModeDynamic: return "dynamic";
    case kKyLayerModeScrolling: return "scrolling";
    case kKyLayerModeContainer: return "container";
    default: return "static";
  }
}

KyRectangle GrowRect(const KyRectangle &p_rect, int32_t p_amount) { return KyRectangleInset(p_rect, -p_amount); }

bool SameRect(const KyRectangle &p_a, const KyRectangle &p_b) {
  return p_a.x == p_b.x && p_a.y == p_b.y && p_a.width == p_b.width && p_a.height == p_b.height;
}

KyRectangle PointRect(int16_t p_x, int16_t p_y) { return KyRectangleSet(p_x, p_y, 1, 1); }

void UndoClear() {
  // Callers clear before adding a fresh record, so normally the list holds only the latest action.
  if (!Kykeepundos) Kyundos->clear();
}

void UndoAdd(KyObject *p_object, const KyUndoRecord &p_record) { Kyundos->add(p_object, p_record); }

bool Dragging() { return Kydispatcher != nullptr && Kydispatcher->isdragging(); }

// "new" followed by the type name, matched caselessly like every message.
KyName *NewMessageName(const char *p_type_name) {
  // The caller owns the name returned and must release it, as sendnewmessage does. For a type name
  // of "button" the text is "newbutton". Null means that the name could not be made.
  char t_text[64];
  snprintf(t_text, sizeof(t_text), "new%s", p_type_name);
  KyName *t_name = nullptr;
  if (!KyNameCreateWithCString(t_text, t_name)) return nullptr;
  return t_name;
}

// Answers the shared name itself, not a new reference, so unlike the result of NewMessageName it
// must not be released. Null means that the type has no delete message of its own, and
// deleteobject then skips it.
KyName *DeleteMessageName(uint32_t p_type) {
  switch (p_type) {
    case kKyObjectTypeGroup: return Kyname_deleteGroup;
    case kKyObjectTypeButton: return Kyname_deleteButton;
    case kKyObjectTypeScrollbar: return Kyname_deleteScrollbar;
    case kKyObjectTypePlayer: return Kyname_deletePlayer;
    case kKyObjectTypeImage: return Kyname_deleteImage;
    case kKyObjectTypeGraphic: return Kyname_deleteGraphic;
    case kKyObjectTypeEPS: return Kyname_deleteEPS;
    case kKyObjectTypeField: return Kyname_deleteField;
    default: return nullptr;
  }
}

// A margin is a whole number that fits 16 bits; larger values are refused,
// not wrapped.
bool ParseMargin(const KyStringSlice &p_text, int16_t &r_margin) {
  // The range is checked on the 32-bit value before narrowing, so 40000 is refused instead of
  // turning into -25536. r_margin is left alone on failure.
  int32_t t_value;
  if (!KyNumberParseInt32(p_text, t_value) || t_value < INT16_MIN || t_value > INT16_MAX) return false;
  r_margin = static_cast<int16_t>(t_value);
  return true;
}

// margins: one integer for all four, or left, top, right and bottom.
bool ParseMargins(const KyStringSlice &p_text, int16_t r_margins[4]) {
  // The whole text is tried as one number first: "8" gives 8,8,8,8. Only when that fails is it
  // split at commas.
  int16_t t_all;
  if (ParseMargin(p_text, t_all)) {
    for (int i = 0; i < 4; i++) r_margins[i] = t_all;
    return true;
  }
  KyStringSlice t_rest = p_text;
  for (int i = 0; i < 4; i++) {
    KyStringSlice t_item, t_tail;
    KyStringSliceSplitAt(t_rest, ',', t_item, t_tail);
    // An item shorter than what was left to read means that a comma followed it. The first three
    // items must have one and the last must not, so "1,2,3" fails at the third item and
    // "1,2,3,4,5" at the fourth. Items already read stay in r_margins after a failure, so callers
    // must pass an array they can throw away.
    bool t_comma = t_item.length < t_rest.length;
    if (t_comma != (i < 3) || !ParseMargin(t_item, r_margins[i])) return false;
    t_rest = t_tail;
  }
  return true;
}

}  // namespace

void KyControlUndoClear() { UndoClear(); }

// ---------------------------------------------------------------------------
// Construction, copy and destruction

KyControl::KyControl()
    : m_mouse_x(0),
      m_mouse_y(0),
      m_left_margin(Kydefaultmargin),
      m_right_margin(Kydefaultmargin),
      m_top_margin(Kydefaultmargin),
      m_bottom_margin(Kydefaultmargin),
      m_bitmap_effects(nullptr),
      m_layer_id(0),
      m_layer_attrs_dirty(1),
      m_layer_mode(kKyLayerModeStatic),
      m_layer_kind(kKyLayerModeStatic),
      m_layer_flags(0) {
  // The position -1,-1 marks a control that has not been placed yet. attach centres a control on
  // its card only while both coordinates still have this value.
  m_rect = KyRectangleSet(-1, -1, 16 * Kyminimumsize, 4 * Kyminimumsize);
}

// The copy has no focus, has seen no pointer, owns its own effects and has
// no compositor layer yet; the layer mode is kept.
KyControl::KyControl(const KyControl &p_source)
    : KyObject(p_source),
      m_mouse_x(0),
      m_mouse_y(0),
      m_left_margin(p_source.m_left_margin),
      m_right_margin(p_source.m_right_margin),
      m_top_margin(p_source.m_top_margin),
      m_bottom_margin(p_source.m_bottom_margin),
      m_bitmap_effects(nullptr),
      m_layer_id(0),
      m_layer_attrs_dirty(1),
      m_layer_mode(p_source.m_layer_mode),
      m_layer_kind(kKyLayerModeStatic),
      m_layer_flags(0) {
  // The rest of the state bits stay as the base copy left them; only the focus is dropped here,
  // since the copy never went through focusin.
  m_state &= ~kKyControlStateFocused;
  // Out of memory leaves the copy without effects.
  KyBitmapEffectsAssign(m_bitmap_effects, p_source.m_bitmap_effects);
}

KyControl::~KyControl() {
  // The shared pointers and the screen's list of moves may still name this control. They are
  // cleared here because leave and enter call methods through Kymousecontrol, which would
  // otherwise reach freed memory.
  if (Kymousecontrol == this) Kymousecontrol = nullptr;
  KyTooltipLeave(this);
  if (Kydropfield == this) Kydropfield = nullptr;
  if (Kyscreen != nullptr) Kyscreen->stopmove(this, false);
  KyBitmapEffectsFree(m_bitmap_effects);
}

// ---------------------------------------------------------------------------
// Object operations

int KyControl::save(KyStream *p_stream, bool p_no_id, bool p_want_extended) {
  return KyObject::save(p_stream, p_no_id, p_want_extended);
}

uint32_t KyControl::open() {
  if (m_open_count == 0) {
    // This test has to come before the mask on the next line, which can remove the very bit it
    // looks at. Both happen only on the first open; further opens just go on to the base class.
    if ((m_state & kKyControlStateKeepLayer) == 0) resetlayerattrs();
    m_state &= kKyControlStateKeptOnOpen;
  }
  return KyObject::open();
}

uint32_t KyControl::close() {
  // A count of 1 means that this is the last close. Closing one of several opens leaves the
  // pointer tracking and the tooltip as they are.
  if (m_open_count == 1 && Kymousecontrol == this) Kymousecontrol = nullptr;
  if (m_open_count == 1) KyTooltipLeave(this);
  return KyObject::close();
}

// Does nothing for a control that cannot take the focus. The state bit is set before the margin is
// asked for, because the margin depends on it and the new border must fall inside the repainted
// area.
void KyControl::focusin() {
  if (!getflag(kKyObjectFlagTraversalOn)) return;
  m_state |= kKyControlStateFocused;
  invalidatewithmargin(gettransientmargin());
  if (Kyname_focusIn != nullptr) message(Kyname_focusIn, nullptr, true, false, false);
}

void KyControl::focusout() {
  if ((m_state & kKyControlStateFocused) == 0) return;
  // The margin is read while the focus bit is still set. After the bit is cleared it would be 0,
  // and the border drawn around the control would stay on the screen.
  int16_t t_old_margin = gettransientmargin();
  m_state &= ~kKyControlStateFocused;
  invalidatewithmargin(t_old_margin);
  if (Kyname_focusOut != nullptr) message(Kyname_focusOut, nullptr, true, false, false);
}

bool KyControl::keydown(const char *p_text, uint32_t p_keysym) {
  // The base class has the first say. Only a key it does not take, and only space, Return or
  // Enter, then counts as a click with button 1; other keys are reported as not handled.
  if (KyObject::keydown(p_text, p_keysym)) return true;
  if (p_keysym != kKeySpace && p_keysym != kKeyReturn && p_keysym != kKeyEnter) return false;
  if (Kyname_mouseUp != nullptr) messagewithnumber(Kyname_mouseUp, 1);
  return true;
}

// Answers whether the control claims the move. A menu that is open is left to the base class;
// after that exactly one of four paths runs, tested in this order: grabbed, moving with the
// selection, sizing, or plain tracking. The first three send mouseMove and answer true.
bool KyControl::mousemove(int16_t p_x, int16_t p_y) {
  if ((m_state & kKyControlStateMenuOpen) != 0) return KyObject::mousemove(p_x, p_y);
  uint32_t t_tool = gettool();
  // A hidden control takes no moves unless invisible ones are being shown. A disabled one is
  // skipped only with the browse tool, so it can still be edited with the others.
  if ((!getflag(kKyObjectFlagVisible) && !Kyshowinvisibles) ||
      (getflag(kKyObjectFlagDisabled) && t_tool == kKyToolBrowse))
    return false;

  if ((m_state & kKyControlStateGrabbed) != 0) {
    KyRectangle t_rect = m_rect;
    // Subtracting the offset taken by startgrab keeps the same spot of the control under the
    // pointer. Grabbed at 110 with the left edge at 100, the offset is 10, and a pointer at 130
    // puts the edge at 120.
    t_rect.x = ClampInt16(int32_t{p_x} - Kymoveoffset.x);
    t_rect.y = ClampInt16(int32_t{p_y} - Kymoveoffset.y);
    if (t_rect.x != m_rect.x || t_rect.y != m_rect.y) setrectandinvalidate(t_rect, true);
    setmouseposition(p_x, p_y);
  } else if ((m_state & kKyControlStateMoving) != 0) {
    setmouseposition(p_x, p_y);
    // The whole selection moves, not just this control, since the drag was started for all of it
    // by mousedownselect.
    Kyselected->moveto(p_x, p_y);
  } else if ((m_state & kKyControlStateSizing) != 0) {
    resizewithmouse(p_x, p_y);
  } else {
    bool t_hit = hitrect(PointRect(p_x, p_y));
    // The hitrect in this class already covers the full rectangle, so this second test matters
    // only for a control with a narrower one: a handle in an empty corner of a selected control
    // must still count as a hit.
    if (!t_hit && (m_state & kKyControlStateSelected) != 0 && KyRectangleContainsPoint(m_rect, p_x, p_y)) {
      // sizehandle reads the stored position.
      int16_t t_old_x = m_mouse_x, t_old_y = m_mouse_y;
      setmouseposition(p_x, p_y);
      {
        // sizehandle writes Kymoveoffset as a side effect. Here it only serves as a test, so the
        // value is put back when the scope ends.
        KyScopedRestore<KyPoint> t_offset(Kymoveoffset);
        t_hit = sizehandle() != 0;
      }
      setmouseposition(t_old_x, t_old_y);
    }
    setmouseposition(p_x, p_y);
    bool t_pressed = (m_state & kKyControlStatePressed) != 0;
    // A pressed control keeps getting moves when the pointer has left it, so that a script can
    // follow a drag. With other tools than the pointer the message also needs this control to be
    // the one under the pointer.
    if ((t_hit || t_pressed) && (Kymousecontrol == this || t_tool == kKyToolPointer)) {
      KyName *t_message = Dragging() ? Kyname_dragMove : Kyname_mouseMove;
      if (t_message != nullptr) messagewithtwonumbers(t_message, p_x, p_y);
    }
    if (t_tool == kKyToolBrowse || t_tool == kKyToolHelp || t_tool == kKyToolPointer) return t_pressed || t_hit;
    // With a tool that works on objects only a selected or pressed control claims the move; over
    // others the answer is false although the pointer is inside them.
    if (IsObjectTool(t_tool)) return (t_hit && (m_state & kKyControlStateSelected) != 0) || t_pressed;
    return false;
  }
  if (Kyname_mouseMove != nullptr) messagewithtwonumbers(Kyname_mouseMove, p_x, p_y);
  return true;
}

// A pressed control gets mouseRelease and stays the mouse control; an unpressed one goes through
// leave, which sends mouseLeave and clears Kymousecontrol.
void KyControl::mouseleave() {
  if (Kymousecontrol == this) {
    if ((m_state & kKyControlStatePressed) != 0) {
      // Repeating the last position runs the move handling once more while the pressed and grabbed
      // bits are still set; they are cleared right after.
      mousemove(m_mouse_x, m_mouse_y);
      m_state &= ~(kKyControlStatePressed | kKyControlStateGrabbed);
      if (Kyname_mouseRelease != nullptr) messagewithnumber(Kyname_mouseRelease, 1);
    } else {
      leave();
    }
  }
  // The stored position ends just outside the top left corner, so later tests against it, such as
  // those in getwidgetinfo and timer, no longer find the pointer inside.
  setmouseposition(ClampInt16(int32_t{m_rect.x} - 1), ClampInt16(int32_t{m_rect.y} - 1));
}

bool KyControl::mousedoubledown(uint16_t p_button) {
  uint32_t t_tool = gettool();
  if (p_button == 1) {
    // Button 1 is refused for tools that are neither browse nor object tools. Buttons 2 and 3 send
    // the message whatever the tool is, and other numbers are accepted without a message.
    if (t_tool != kKyToolBrowse && !IsObjectTool(t_tool)) return false;
    if (Kyname_mouseDoubleDown != nullptr) messagewithnumber(Kyname_mouseDoubleDown, 1);
  } else if (p_button == 2 || p_button == 3) {
    if (Kyname_mouseDoubleDown != nullptr) messagewithnumber(Kyname_mouseDoubleDown, p_button);
  }
  return true;
}

bool KyControl::mousedoubleup(uint16_t p_button) {
  uint32_t t_tool = gettool();
  if (p_button == 1) {
    // Ends a drag that the second click may have begun, without letting endmoveresize send
    // mouseUp, as mouseDoubleUp is sent here instead.
    if (IsObjectTool(t_tool))
      endmoveresize(false, false);
    else if (t_tool != kKyToolBrowse)
      return false;
    if (Kyname_mouseDoubleUp != nullptr) messagewithnumber(Kyname_mouseDoubleUp, 1);
  } else if (p_button == 2 || p_button == 3) {
    if (Kyname_mouseDoubleUp != nullptr) messagewithnumber(Kyname_mouseDoubleUp, p_button);
  }
  return true;
}

// Answers whether the message went out without error. A conditional send
// goes only when the control (or a behavior) has the compile bit.
bool KyControl::sendidlemessage(uint8_t p_bit, KyName *p_message) {
  if (p_message == nullptr) return false;
  KyExecStatus t_status =
      p_bit == kKyScriptBitIdle ? message(p_message, nullptr, true, true, false) : conditionalmessage(p_bit, p_message);
  if (t_status == kKyExecStatusError) {
    reporterror();
    return false;
  }
  // conditionalmessage answers normal when nothing handles it; only a
  // script that has the bit makes the timer worth queuing again.
  return (getscriptbits() & p_bit) != 0;
}

// Only the idle timer is treated here; others belong to the base class. Each tick sends the
// messages that apply and queues the next tick only if one of them reached a script that has it,
// so a control without such handlers stops using the timer by itself.
void KyControl::timer(KyName *p_message, KyParameter *p_parameters) {
  if (Kyname_idle == nullptr || !KyNameIsEqualTo(p_message, Kyname_idle, true)) {
    KyObject::timer(p_message, p_parameters);
    return;
  }
  // Returning here also ends the chain of ticks, because nothing queues the timer again. The next
  // enter can start it anew.
  if (!isopen() || gettool() != kKyToolBrowse) return;
  bool t_sent = false;
  // The call stands to the left of the || so that it is always made. With t_sent first, a message
  // already sent would short-circuit the later ones.
  if (hitrect(PointRect(m_mouse_x, m_mouse_y)))
    t_sent = sendidlemessage(kKyScriptBitMouseWithin, Kyname_mouseWithin) || t_sent;
  if ((m_state & kKyControlStatePressed) != 0)
    t_sent = sendidlemessage(kKyScriptBitMouseStillDown, Kyname_mouseStillDown) || t_sent;
  if ((getscriptbits() & kKyScriptBitIdle) != 0) t_sent = sendidlemessage(kKyScriptBitIdle, Kyname_idle) || t_sent;
  if (t_sent && Kyscreen != nullptr) Kyscreen->addtimer(this, Kyname_idle, Kyidlerate);
}

// Extra space that the focus border needs outside the rectangle. It is non-zero only in the Motif
// look, so in the other looks gaining or losing the focus does not change the effective rectangle.
int16_t KyControl::gettransientmargin() {
  if ((m_state & kKyControlStateFocused) != 0 && Kylookandfeel == kKyLookMotif &&
      (m_display_bits & kKyDisplayBitNoFocusBorder) == 0)
    return Kyfocusborderwidth;
  return 0;
}

KyExecStatus KyControl::getprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value, bool p_effective) {
  switch (p_which) {
    case kKyPropertyToolTip:
    case kKyPropertyUnicodeToolTip:
      if (m_tooltip == nullptr) {
        r_value.setempty();
        return kKyExecStatusNormal;
      }
      return KyObjectGetUtf8Text(m_tooltip.get(), p_which == kKyPropertyUnicodeToolTip, r_value) ? kKyExecStatusNormal
                                                                                            : kKyExecStatusError;
    case kKyPropertyMargins:
      // Equal margins read back as one number, otherwise as left, top, right, bottom. ParseMargins
      // accepts both forms, so a value that was read can be set again.
      if (m_left_margin == m_right_margin && m_left_margin == m_top_margin && m_left_margin == m_bottom_margin)
        return r_value.setint(m_left_margin) ? kKyExecStatusNormal : kKyExecStatusError;
      return r_value.setformat("%d,%d,%d,%d", m_left_margin, m_top_margin, m_right_margin, m_bottom_margin)
                 ? kKyExecStatusNormal
                 : kKyExecStatusError;
    case kKyPropertyLeftMargin: return r_value.setint(m_left_margin) ? kKyExecStatusNormal : kKyExecStatusError;
    case kKyPropertyRightMargin: return r_value.setint(m_right_margin) ? kKyExecStatusNormal : kKyExecStatusError;
    case kKyPropertyTopMargin: return r_value.setint(m_top_margin) ? kKyExecStatusNormal : kKyExecStatusError;
    case kKyPropertyBottomMargin: return r_value.setint(m_bottom_margin) ? kKyExecStatusNormal : kKyExecStatusError;
    case kKyPropertyLayerMode:
      // The effective value is the kind last committed, the plain one the mode that was asked for.
      // Passing false keeps a mere read from committing anything.
      r_value.setstaticcstring(LayerModeName(p_effective ? computelayerattrs(false) : m_layer_mode));
      return kKyExecStatusNormal;
    default: return KyObject::getprop(p_part_id, p_which, r_value, p_effective);
  }
}

KyExecStatus KyControl::getarrayprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value, KyName *p_key,
                                     bool p_effective) {
  // The effect properties are recognised by range, so their codes must stay next to each other
  // between kKyPropertyDropShadow and kKyPropertyColorOverlay. setarrayprop relies on the same
  // range.
  if (p_which >= kKyPropertyDropShadow && p_which <= kKyPropertyColorOverlay)
    return KyBitmapEffectsGet(m_bitmap_effects, p_which, r_value, p_key);
  return KyObject::getarrayprop(p_part_id, p_which, r_value, p_key, p_effective);
}

// Cases that break out of the switch share the redraw and tooltip steps at the end. Cases that
// return early either failed, changed nothing or left the work to the base class.
KyExecStatus KyControl::setprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value, bool p_effective) {
  bool t_redraw = false;
  bool t_tooltip = false;
  switch (p_which) {
    case kKyPropertyToolTip:
    case kKyPropertyUnicodeToolTip: {
      if (!p_value.ensurestring()) return kKyExecStatusError;
      KyStringSlice t_text = p_value.getstring();
      char *t_utf8 = nullptr;
      // The buffer is freed whether or not the tooltip could be set, and the error return comes
      // only after that.
      bool t_done = KyObjectMakeUtf8Text(t_text, p_which == kKyPropertyUnicodeToolTip, t_utf8);
      t_done = t_done && settooltip(t_utf8);
      KyMemoryFree(t_utf8);
      if (!t_done) return kKyExecStatusError;
      t_redraw = true;
      t_tooltip = true;
      break;
    }
    case kKyPropertyMargins: {
      if (!p_value.ensurestring()) return kKyExecStatusError;
      // Parsing goes into a local array because ParseMargins may fill part of it before it fails.
      // The fields are written only after success, so bad text changes no margin.
      int16_t t_margins[4];
      if (!ParseMargins(p_value.getstring(), t_margins)) {
        KyExecErrorAdd(kKyErrorControlBadMargins, 0, 0);
        return kKyExecStatusError;
      }
      m_left_margin = t_margins[0];
      m_top_margin = t_margins[1];
      m_right_margin = t_margins[2];
      m_bottom_margin = t_margins[3];
      t_redraw = true;
      break;
    }
    case kKyPropertyLeftMargin:
    case kKyPropertyRightMargin:
    case kKyPropertyTopMargin:
    case kKyPropertyBottomMargin: {
      int16_t t_margin;
      if (!p_value.ensurestring() || !ParseMargin(p_value.getstring(), t_margin)) {
        KyExecErrorAdd(kKyErrorControlBadMargins, 0, 0);
        return kKyExecStatusError;
      }
      // A reference to the chosen field lets the four cases share one parse and one assignment.
      int16_t &t_field = p_which == kKyPropertyLeftMargin    ? m_left_margin
                         : p_which == kKyPropertyRightMargin ? m_right_margin
                         : p_which == kKyPropertyTopMargin   ? m_top_margin
                                                             : m_bottom_margin;
      t_field = t_margin;
      t_redraw = true;
      break;
    }
    case kKyPropertyLayerMode: {
      if (!p_value.ensurestring()) return kKyExecStatusError;
      KyStringSlice t_text = p_value.getstring();
      // The index of the matching word is stored as the mode, so this order must agree with the
      // values of the kKyLayerMode constants.
      static const char *const kModes[] = {"static", "dynamic", "scrolling"};
      int t_mode = -1;
      for (int i = 0; i < 3; i++) {
        // The lengths are compared first, so "dyn" does not match "dynamic" and the comparison
        // never reads past the end of the text.
        uint32_t t_length = static_cast<uint32_t>(strlen(kModes[i]));
        if (t_text.length == t_length && KyMemoryCompareCaseless(t_text.chars, kModes[i], t_length) == 0) t_mode = i;
      }
      if (t_mode < 0) {
        KyExecErrorAdd(kKyErrorControlBadLayerMode, 0, 0);
        return kKyExecStatusError;
      }
      if (t_mode == m_layer_mode) return kKyExecStatusNormal;
      m_layer_mode = static_cast<uint8_t>(t_mode);
      m_layer_attrs_dirty = 1;
      t_redraw = true;
      break;
    }
    case kKyPropertyShowBorder:
    case kKyPropertyOpaque:
    case kKyPropertyShadow:
    case kKyPropertyFilled:
    case kKyPropertyInk:
    case kKyPropertyShowFocusBorder: {
      // The base class does the setting. What is added here is that these properties affect how a
      // layer would be composed, so the layer attributes are marked for another look.
      KyExecStatus t_status = KyObject::setprop(p_part_id, p_which, p_value, p_effective);
      if (t_status == kKyExecStatusNormal) m_layer_attrs_dirty = 1;
      return t_status;
    }
    default: return KyObject::setprop(p_part_id, p_which, p_value, p_effective);
  }
  if (t_redraw && isopen()) invalidateall();
  // Only the control under the pointer can have its tooltip on show, so changing the text of
  // another one needs no update.
  if (t_tooltip && Kymousecontrol == this) KyTooltipChanged(this);
  return kKyExecStatusNormal;
}

KyExecStatus KyControl::setarrayprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value, KyName *p_key,
                                     bool p_effective) {
  if (p_which < kKyPropertyDropShadow || p_which > kKyPropertyColorOverlay)
    return KyObject::setarrayprop(p_part_id, p_which, p_value, p_key, p_effective);
  KyRectangle t_old;
  // Taken before the effects change. A shadow that shrinks or goes away leaves pixels outside the
  // new area, and only the old rectangle still covers them.
  geteffectiverect(t_old);
  bool t_changed = false;
  KyExecStatus t_status = KyBitmapEffectsSet(m_bitmap_effects, p_which, p_value, p_key, t_changed);
  // t_changed keeps a value set again to what it was from causing a repaint, and a closed control
  // has nothing on the screen.
  if (t_status == kKyExecStatusNormal && t_changed && isopen()) {
    m_layer_attrs_dirty = 1;
    invalidateeffectivechanged(t_old);
  }
  return t_status;
}

// The focus is given up after the selected bit is set, so focusOut reaches a control that already
// counts as selected.
void KyControl::select() {
  m_state |= kKyControlStateSelected;
  focusout();
  m_layer_attrs_dirty = 1;
  invalidateall();
}

void KyControl::deselect() {
  if ((m_state & kKyControlStateSelected) == 0) return;
  m_layer_attrs_dirty = 1;
  // The creating, moving and sizing bits go along with the selection, so a drag cannot go on for a
  // control that is no longer selected.
  m_state &= ~(kKyControlStateCreating | kKyControlStateSelected | kKyControlStateMoving | kKyControlStateSizing);
  invalidateall();
}

// Refuses when the control has no parent, when one of its own handlers is running, or when the
// stack may not be modified. Otherwise it sends the delete messages, takes the control out of its
// container, clears the shared pointers to it and lets the base class finish. False can also come
// after the messages have gone out.
bool KyControl::deleteobject() {
  KyStack *t_stack = getstack();
  if (m_parent == nullptr || m_handler_depth != 0 || (t_stack != nullptr && t_stack->cantmodify())) {
    KyExecErrorAdd(kKyErrorControlCantDelete, 0, 0);
    return false;
  }

  uint32_t t_type = gettype();
  KyName *t_message = DeleteMessageName(t_type);
  if (t_message != nullptr) message(t_message, nullptr, true, false, false);
  // Groups get a second message because they also serve as backgrounds; sendnewmessage mirrors
  // this with newBackground.
  if (t_type == kKyObjectTypeGroup && Kyname_deleteBackground != nullptr)
    message(Kyname_deleteBackground, nullptr, true, false, false);

  // A handler may have taken the control out already.
  if (m_parent == nullptr) return false;
  // The parent type says which lists hold the control. On a card it is both in the card's and in
  // the stack's, and the card comes first, so that a refusal there leaves the stack's list
  // untouched.
  switch (m_parent->gettype()) {
    case kKyObjectTypeCard: {
      KyCard *t_card = static_cast<KyCard *>(m_parent);
      if (!t_card->removecontrol(this, true)) return false;
      KyStack *t_owner = t_card->getstack();
      if (t_owner != nullptr) t_owner->removecontrol(this);
      break;
    }
    case kKyObjectTypeGroup: static_cast<KyGroup *>(m_parent)->removecontrol(this, true); break;
    case kKyObjectTypeStack: static_cast<KyStack *>(m_parent)->removecontrol(this); break;
    default: break;
  }

  // Clearing both together keeps the drop caret state from outliving the control the drag was
  // over.
  if (Kydragdestination == this) {
    Kydragdestination = nullptr;
    Kydropfield = nullptr;
  }
  if (Kydragsource == this) Kydragsource = nullptr;
  if (Kymousecontrol == this) Kymousecontrol = nullptr;
  return KyObject::deleteobject();
}

// Puts the control on the current card of the default stack, and only if that stack is in
// top-level mode. Without such a stack or card it returns and the control stays as it was.
void KyControl::paste() {
  KyStack *t_stack = Kydefaultstack;
  if (t_stack == nullptr || t_stack->getmode() != kKyStackModeToplevel) return;
  KyObject *t_card = t_stack->getcurrentcard();
  if (t_card == nullptr) return;
  m_parent = t_card;
  // An id of 0 makes attach ask the stack for a new one, so the pasted control does not share the
  // id of the one it was copied from.
  m_id = 0;
  const KyRectangle &t_card_rect = t_card->getrect();
  int32_t t_cx = int32_t{m_rect.x} + m_rect.width / 2;
  int32_t t_cy = int32_t{m_rect.y} + m_rect.height / 2;
  // The centre decides, not the corners: a control hanging over the edge stays put as long as its
  // middle is on the card. Otherwise it is centred, so one of 100 by 50 on a card of 400 by 300
  // goes to 150,125.
  if (!KyRectangleContainsPoint(KyRectangleSet(0, 0, t_card_rect.width, t_card_rect.height), t_cx, t_cy)) {
    m_rect.x = ClampInt16((int32_t{t_card_rect.width} - m_rect.width) / 2);
    m_rect.y = ClampInt16((int32_t{t_card_rect.height} - m_rect.height) / 2);
  }
  attach(kKyPlacementAsIs, false);
  // Selecting makes sense only where the pointer tool can work on the result, and attach must have
  // run before, as the control has to be on the card and open.
  if (t_stack->gettool(this) == kKyToolPointer && isopen()) {
    Kyselected->clear(false);
    Kyselected->add(this, true);
    invalidateall();
  }
}

// Applies the record and turns it into its own opposite, so calling undo again redoes the step.
// Move and resize change the rectangle at the end; the delete kinds return from within the switch.
void KyControl::undo(KyUndoRecord *p_record) {
  if (p_record == nullptr) return;
  KyRectangle t_rect = m_rect;
  switch (p_record->kind) {
    case kKyUndoMove:
      // A locked location stays where it is, and so does the record.
      if (!islocationunlocked()) return;
      // A move of dx 5 goes back by -5 and the record then holds -5, so the next call moves by +5
      // again.
      t_rect = KyRectangleOffset(m_rect, -int32_t{p_record->data.move.dx}, -int32_t{p_record->data.move.dy});
      p_record->data.move.dx = ClampInt16(-int32_t{p_record->data.move.dx});
      p_record->data.move.dy = ClampInt16(-int32_t{p_record->data.move.dy});
      break;
    case kKyUndoResize:
      // The two rectangles are swapped: the control gets the old one, and the record keeps the
      // present one for the redo.
      t_rect = p_record->data.rect;
      p_record->data.rect = m_rect;
      break;
    case kKyUndoDelete: {
      KyStack *t_stack = getstack();
      KyObject *t_card = t_stack != nullptr ? t_stack->getcurrentcard() : nullptr;
      if (t_stack == nullptr || t_card == nullptr) {
        fprintf(stderr, "Control: ERROR cannot restore control id %u without a card\n", m_id);
        return;
      }
      KyCard *t_current = static_cast<KyCard *>(t_card);
      // The stack's list makes itself the parent; the card is.
      t_stack->appendcontrol(this);
      m_parent = t_current;
      t_current->newcontrol(this);
      {
        // The layer kept in the record puts the control back at its old depth. The flag is raised
        // only for this call and restored when the scope ends.
        KyScopedRestore<bool> t_relayer(Kyrelayergroupedcontrols, true);
        t_current->relayer(this, p_record->data.layer);
      }
      {
        // Messages are locked while the control is added to the selection; the change of selection
        // is posted afterwards instead, once the restoring is done.
        KyScopedRestore<bool> t_locked(Kylockmessages, true);
        Kyselected->add(this, false);
      }
      if (Kyscreen != nullptr && Kyname_selectedObjectChanged != nullptr)
        Kyscreen->postmessage(this, Kyname_selectedObjectChanged, nullptr, nullptr);
      p_record->kind = kKyUndoDeleteRestored;
      return;
    }
    case kKyUndoDeleteRestored:
      // The record flips back only if the deletion went through. If it was refused the kind stays
      // as it is, and the step can be tried again.
      if (deleteobject()) p_record->kind = kKyUndoDelete;
      return;
    default: KyObject::undo(p_record); return;
  }
  // Forced, so the area is repainted even if the rectangle is the same. The parent is told
  // afterwards because its size may depend on its members.
  setrectandinvalidate(t_rect, true);
  resizeparent();
}

// ---------------------------------------------------------------------------
// The operations the control base adds: the least behaviour

void KyControl::draw(KyDrawContext *, const KyRectangle &, bool, bool) {}

bool KyControl::containsfocus(KyObject *p_object) { return p_object == this; }

KyControl *KyControl::clone(bool, uint32_t, bool) {
  fprintf(stderr, "Control: ERROR tried to clone control id %d\n", static_cast<int>(m_id));
  return nullptr;
}

// x_counter counts down over the matching controls as a caller walks them, starting from zero:
// with 2, the first two matches lower it to 0 and the third is returned. Controls of another type
// leave it alone.
KyControl *KyControl::findbynumber(uint32_t p_type, uint16_t &x_counter) {
  if (!TypeMatches(p_type, gettype())) return nullptr;
  if (x_counter == 0) return this;
  x_counter--;
  return nullptr;
}

KyControl *KyControl::findbyname(uint32_t p_type, KyName *p_name) {
  if (!TypeMatches(p_type, gettype()) || p_name == nullptr) return nullptr;
  return KyStringMatchesName(KyNameGetSlice(p_name), gettype(), m_name) ? this : nullptr;
}

// The alternative id is considered only if the caller asks for it, so a plain search cannot pick a
// control by it.
KyControl *KyControl::findbyid(uint32_t p_type, uint32_t p_id, bool p_alt_id) {
  if (!TypeMatches(p_type, gettype())) return nullptr;
  return p_id == m_id || (p_alt_id && p_id == m_alt_id) ? this : nullptr;
}

// The count is raised before the test for p_stop, so the control at which the walk stops is
// included. True tells the caller to stop.
bool KyControl::countobjects(uint32_t p_type, KyControl *p_stop, uint16_t &x_count) {
  if (TypeMatches(p_type, gettype())) x_count++;
  return p_stop == this;
}

// Tests by overlap, so a single point is passed as a rectangle of 1 by 1. Rectangles that only
// touch at an edge do not hit.
bool KyControl::hitrect(const KyRectangle &p_rect) {
  if (!getflag(kKyObjectFlagVisible) && !Kyshowinvisibles) return false;
  return !KyRectangleIsEmpty(KyRectangleIntersect(m_rect, p_rect));
}

void KyControl::installaccelerators(KyStack *) {}

void KyControl::removeaccelerators(KyStack *) {}

KyCardData *KyControl::getcarddata(uint32_t, bool) { return nullptr; }

void KyControl::replacecarddata(uint32_t, KyCardData *) {}

void KyControl::compactcarddata() {}

void KyControl::resetcarddata(KyCard *) {}

KyExecStatus KyControl::hscroll(int32_t, bool) { return kKyExecStatusNormal; }

KyExecStatus KyControl::vscroll(int32_t, bool) { return kKyExecStatusNormal; }

void KyControl::readscrollbars() {}

void KyControl::setscrollbarrects() {}

void KyControl::resetscrollbars(bool) {}

void KyControl::fliphorizontal() {}

void KyControl::flipvertical() {}

void KyControl::getwidgetinfo(KyWidgetInfo &r_info) {
  if (getflag(kKyObjectFlagDisabled))
    r_info.state = kKyWidgetStateDisabled;
  else if ((m_state & kKyControlStatePressed) != 0 && (m_state & kKyControlStateSelected) == 0 &&
           KyRectangleContainsPoint(m_rect, m_mouse_x, m_mouse_y))
    r_info.state = kKyWidgetStatePressed;
  else
    r_info.state = 0;
  r_info.object = this;
  r_info.attributes = 0;
}

void KyControl::forgetscrollbar(KyControl *) {}

KyObject *KyControl::hittest(int16_t p_x, int16_t p_y) {
  if (!getflag(kKyObjectFlagVisible) && !Kyshowinvisibles) return nullptr;
  if (getflag(kKyObjectFlagDisabled) && gettool() == kKyToolBrowse) return nullptr;
  return hitrect(PointRect(p_x, p_y)) ? this : nullptr;
}

// The order matters: the focus margin is added first and the effects grow the result, so a shadow
// also surrounds the focus border. Repaint areas are computed from this rectangle.
void KyControl::geteffectiverect(KyRectangle &r_rect) {
  KyRectangle t_rect = GrowRect(m_rect, gettransientmargin());
  KyBitmapEffectsGrowRect(m_bitmap_effects, t_rect, r_rect);
}

// ---------------------------------------------------------------------------
// Attaching, messages and pointer-tool editing

void KyControl::attach(uint32_t p_placement, bool p_invisible) {
  // Completes a new, pasted or cloned control: position, id, visibility, membership, then the new
  // message. The message comes last so that its handler finds the control in place with its id.
  KyObject *t_card = m_parent;
  KyStack *t_stack = getstack();
  // A control whose parent is the stack itself is meant for the card now showing, so that card is
  // used for centring and as the new parent.
  if (t_card != nullptr && t_card->gettype() == kKyObjectTypeStack)
    t_card = t_stack != nullptr ? t_stack->getcurrentcard() : nullptr;

  if (p_placement == kKyPlacementCentre && m_rect.x == -1 && m_rect.y == -1 && t_card != nullptr &&
      t_card->gettype() == kKyObjectTypeCard) {
    const KyRectangle &t_card_rect = t_card->getrect();
    m_rect.x = ClampInt16((int32_t{t_card_rect.width} - m_rect.width) / 2);
    m_rect.y = ClampInt16((int32_t{t_card_rect.height} - m_rect.height) / 2);
  } else if (p_placement == kKyPlacementDuplicate) {
    // A duplicate is shifted by the same amount in both directions so that it does not cover its
    // original exactly.
    m_rect = KyRectangleOffset(m_rect, Kyduplicateoffset, Kyduplicateoffset);
  }

  if (m_id == 0 && t_stack != nullptr) {
    // The id is given before the control is put into a list. A group then hands out ids to its
    // members as well; a control that already has an id keeps it.
    m_id = t_stack->newid();
    if (gettype() == kKyObjectTypeGroup) static_cast<KyGroup *>(this)->assignids();
  }
  if (p_invisible) setflag(false, kKyObjectFlagVisible);

  // A member of a group is entered only in the group, while others go into the stack's list and,
  // if there is a card, the card's too.
  if (m_parent != nullptr && m_parent->gettype() == kKyObjectTypeGroup) {
    static_cast<KyGroup *>(m_parent)->appendcontrol(this);
  } else if (t_stack != nullptr) {
    // The stack's list makes itself the parent; a control shown on a card
    // has the card.
    t_stack->appendcontrol(this);
    if (t_card != nullptr && t_card->gettype() == kKyObjectTypeCard) {
      m_parent = t_card;
      static_cast<KyCard *>(t_card)->newcontrol(this);
    }
  }
  sendnewmessage();
}

void KyControl::sendnewmessage() {
  KyName *t_name = NewMessageName(gettypename());
  if (t_name != nullptr) {
    // The name stays alive until the handler is done and is released here, as NewMessageName hands
    // over ownership.
    message(t_name, nullptr, true, false, false);
    KyNameRelease(t_name);
  }
  if (gettype() == kKyObjectTypeGroup && Kyname_newBackground != nullptr)
    message(Kyname_newBackground, nullptr, true, false, false);
}

// Handles a press with an editing tool: the script is asked first, then the focus is dropped, the
// handle under the pointer found, the selection changed and, if wanted, the drag begun. The stored
// pointer position must be current, because both sizehandle and the move start from it.
void KyControl::mousedownselect(bool p_start_move_or_resize) {
  KyExecStatus t_status =
      Kyname_mouseDown != nullptr ? messagewithnumber(Kyname_mouseDown, 1) : kKyExecStatusNotHandled;
  // A handler that took mouseDown and ended normally replaces the selecting altogether. If it
  // ended by leaving to the top level, selecting goes on and the flag is reset.
  if (t_status == kKyExecStatusNormal && !Kyexittop) return;
  Kyexittop = false;

  KyStack *t_stack = getstack();
  if (t_stack != nullptr) t_stack->killfocus();
  focusout();

  uint32_t t_handle = sizehandle();
  // The edge bits join the state here. The later test of kKyControlStateSizing tells a resize from
  // a move, so that mask has to cover them.
  m_state |= t_handle;

  bool t_shift = (Kymodifierstate & kKyModifierStateShift) != 0;
  if ((m_state & kKyControlStateSelected) == 0) {
    if (t_shift)
      Kyselected->add(this, true);
    else
      Kyselected->selectonly(this);
  } else if (t_shift && t_handle == 0) {
    Kyselected->remove(this, true);
    return;
  } else {
    Kyselected->makefirst(this);
  }

  // The handlers and the selection changes above can take time. With no button down there will be
  // no drag to finish, so the bits that would start one are taken away.
  if (Kybuttonstate == 0) {
    m_state &= ~(kKyControlStateCreating | kKyControlStateMoving | kKyControlStateSizing);
    return;
  }
  if (!p_start_move_or_resize) return;

  if ((m_state & kKyControlStateSizing) != 0) {
    UndoClear();
    // The rectangle is recorded before the first change, so undoing brings back the state before
    // the whole drag and not before its last step.
    UndoAdd(this, KyUndoRecordResize(m_rect));
    // A width of 0 would divide by zero, so the aspect falls back to 1.
    Kyresizeaspect = m_rect.width != 0 ? double(m_rect.height) / double(m_rect.width) : 1.0;
  } else {
    m_state |= kKyControlStateMoving;
    uint32_t t_mods = Kymodifierstate & (kKyModifierStateShift | kKyModifierStateControl | kKyModifierStateAlt);
    // The duplicating key must be held alone among shift, control and alt: alt in the Macintosh
    // look, control in the others. Control with shift therefore moves without duplicating.
    bool t_duplicate = Kylookandfeel == kKyLookMacintosh ? t_mods == kKyModifierStateAlt : t_mods == kKyModifierStateControl;
    Kyselected->startmove(m_mouse_x, m_mouse_y, t_duplicate);
  }
}

void KyControl::endmoveresize(bool p_send, bool p_release) {
  // The state is copied and the drag bits are cleared before messages go out, so a handler already
  // sees the drag as over. The copy still tells which kind it was.
  uint32_t t_state = m_state;
  m_state &= ~(kKyControlStateCreating | kKyControlStateMoving | kKyControlStateSizing);
  if ((t_state & kKyControlStateMoving) != 0) {
    if (Kyselected->endmove() && Kyname_moveControl != nullptr) message(Kyname_moveControl, nullptr, true, false, false);
  } else if ((t_state & kKyControlStateCreating) != 0) {
    sendnewmessage();
  } else if ((t_state & kKyControlStateSizing) != 0) {
    if (Kyname_resizeControl != nullptr) message(Kyname_resizeControl, nullptr, true, false, false);
  }
  invalidateall();
  if (p_send) {
    KyName *t_message = p_release ? Kyname_mouseRelease : Kyname_mouseUp;
    if (t_message != nullptr) messagewithnumber(t_message, 1);
  }
}

void KyControl::sendmouseup(uint16_t p_button) {
  m_state &= ~kKyControlStateGrabbed;
  invalidateall();
  if (Kyname_mouseUp != nullptr) messagewithnumber(Kyname_mouseUp, p_button);
}

// Works only during a press. From here until the grabbed bit is cleared, mousemove carries the
// control along at the offset taken here.
void KyControl::startgrab() {
  if ((m_state & kKyControlStatePressed) == 0) return;
  m_state |= kKyControlStateGrabbed;
  Kymoveoffset.x = ClampInt16(int32_t{m_mouse_x} - m_rect.x);
  Kymoveoffset.y = ClampInt16(int32_t{m_mouse_y} - m_rect.y);
}

// A control drawn with a tool starts at the smallest size and is then resized by the ordinary drag
// code, which is why no separate creating loop is needed.
void KyControl::createwithtool(int16_t p_x, int16_t p_y) {
  int16_t t_x = Snap(p_x);
  int16_t t_y = Snap(p_y);
  m_rect = KyRectangleSet(t_x, t_y, Kyminimumsize, Kyminimumsize);
  // The pointer is placed on the last pixel inside the bottom right corner, so that sizehandle,
  // called by mousedownselect, finds the bottom right handle. With a size of 8 at 40,40 that is
  // 47,47, and the offset becomes 1 both ways.
  setmouseposition(ClampInt16(int32_t{t_x} + Kyminimumsize - 1), ClampInt16(int32_t{t_y} + Kyminimumsize - 1));
  m_state |= kKyControlStateCreating | kKyControlStatePressed;
  // Passing false keeps it from recording an undo step or starting a move. The edge bits set
  // inside it make the following mousemove go straight to resizewithmouse.
  mousedownselect(false);
  mousemove(p_x, p_y);
}

// The control left before gets its leave messages first, so a script sees the leaving and then the
// entering. Kymousecontrol is set only at the very end, after the messages.
void KyControl::enter() {
  if (Kymousecontrol != nullptr && Kymousecontrol != this) Kymousecontrol->leave();

  if (Dragging()) {
    Kydragaction = 0;
    Kydragdestination = this;
    KyExecStatus t_status =
        Kyname_dragEnter != nullptr ? message(Kyname_dragEnter, nullptr, true, false, false) : kKyExecStatusNotHandled;
    // The built-in drop caret is the fallback: it appears only if no script took dragEnter, the
    // control is an unlocked field and the drag carries text.
    if (t_status != kKyExecStatusNormal && gettype() == kKyObjectTypeField &&
        !KySeam<KyFieldDropTarget>().islocked(this) && Kydragdata != nullptr && Kydragdata->hastext()) {
      m_state &= ~kKyControlStatePressed;
      m_state |= kKyControlStateDropCaret;
      Kydropfield = this;
      Kydragaction = 2;
      KySeam<KyFieldDropTarget>().showdropcaret(this, true);
      if (Kyscreen != nullptr && Kyname_internal2 != nullptr) Kyscreen->addtimer(this, Kyname_internal2, Kysyncrate);
    }
  } else if (Kyname_mouseEnter != nullptr) {
    message(Kyname_mouseEnter, nullptr, true, false, false);
  }

  // mouseWithin is sent from the idle timer, so a control with such a handler needs the first tick
  // queued here; timer goes on queuing after that. Scripts that have the idle bit are not queued
  // from here.
  if (Kyname_mouseWithin != nullptr && handlesmessage(Kyname_mouseWithin) &&
      (getscriptbits() & kKyScriptBitIdle) == 0 && Kyscreen != nullptr && Kyname_idle != nullptr)
    Kyscreen->addtimer(this, Kyname_idle, Kyidlerate);
  if (gettool() == kKyToolBrowse) KyTooltipShow(this);
  Kymousecontrol = this;
}

void KyControl::leave() {
  // Works on Kymousecontrol and not on this, so it can be called through another control. Nothing
  // happens if no control has been entered.
  KyControl *t_control = Kymousecontrol;
  if (t_control == nullptr) return;
  if (Dragging()) {
    // The caret is taken away before dragLeave goes out, so the handler finds the field without
    // it.
    if (Kydropfield == t_control) {
      KySeam<KyFieldDropTarget>().showdropcaret(t_control, false);
      Kydropfield = nullptr;
    }
    KyStack *t_stack = t_control->getstack();
    if (t_stack != nullptr) t_stack->updatecursor();
    t_control->m_state &= ~(kKyControlStateDropCaret | kKyControlStateDragLeft);
    if (Kyname_dragLeave != nullptr) t_control->message(Kyname_dragLeave, nullptr, true, false, false);
    Kydragaction = 0;
    Kydragdestination = nullptr;
  } else if (Kyname_mouseLeave != nullptr) {
    t_control->message(Kyname_mouseLeave, nullptr, true, false, false);
  }
  KyTooltipLeave(t_control);
  // Cleared last, after the messages, which still find the control named here.
  Kymousecontrol = nullptr;
}

// Fills eight squares row by row, leaving out the middle: 0 to 2 along the top, 3 and 4 at the
// sides, 5 to 7 along the bottom. sizehandle relies on this numbering.
void KyControl::gethandlerects(KyRectangle r_rects[8]) {
  int32_t t_width = m_rect.width;
  int32_t t_height = m_rect.height;
  int32_t t_third = (t_width < t_height ? t_width : t_height) / 3;
  // A handle takes at most a third of the shorter side, but no less than 3 pixels. At 60 by 15 the
  // third is 5, so the handles are 5 wide if Kyhandlesize is larger than that.
  int32_t t_side = t_third >= Kyhandlesize ? Kyhandlesize : (t_third > 3 ? t_third : 3);
  const int32_t t_columns[3] = {m_rect.x, m_rect.x + (t_width - t_side) / 2, m_rect.x + t_width - t_side};
  const int32_t t_rows[3] = {m_rect.y, m_rect.y + (t_height - t_side) / 2, m_rect.y + t_height - t_side};
  int t_index = 0;
  for (int t_row = 0; t_row < 3; t_row++) {
    for (int t_column = 0; t_column < 3; t_column++) {
      if (t_row == 1 && t_column == 1) continue;
      r_rects[t_index++] = KyRectangleSet(ClampInt16(t_columns[t_column]), ClampInt16(t_rows[t_row]),
                                          static_cast<uint16_t>(t_side), static_cast<uint16_t>(t_side));
    }
  }
}

// Answers the state bits of the edges that the handle under the stored pointer position moves, or
// 0 for none or a locked location. It also writes Kymoveoffset for those edges, so a caller that
// only wants the answer must save and restore it.
uint32_t KyControl::sizehandle() {
  if (!islocationunlocked()) return 0;
  KyRectangle t_handles[8];
  gethandlerects(t_handles);
  int t_found = -1;
  // Searched from the last to the first, so where handles overlap on a tiny control the bottom
  // right one wins. createwithtool needs that.
  for (int i = 7; i >= 0; i--) {
    if (KyRectangleContainsPoint(t_handles[i], m_mouse_x, m_mouse_y)) {
      t_found = i;
      break;
    }
  }
  if (t_found < 0) return 0;
  uint32_t t_bits = 0;
  int32_t t_right = KyRectangleRight(m_rect);
  int32_t t_bottom = KyRectangleBottom(m_rect);
  if (t_found <= 2) {
    t_bits |= kKyControlStateSizeTop;
    // Offsets are measured inwards from the dragged edge. Pressing at y 103 on a control whose top
    // is 100 gives 3, and the top then follows 3 above the pointer.
    Kymoveoffset.y = ClampInt16(int32_t{m_mouse_y} - m_rect.y);
  } else if (t_found >= 5) {
    t_bits |= kKyControlStateSizeBottom;
    Kymoveoffset.y = ClampInt16(t_bottom - m_mouse_y);
  }
  // Corners appear both here and in the test above and so get two bits; the middle handles 1 and 6
  // get only a vertical one, and 3 and 4 only a horizontal one.
  if (t_found == 0 || t_found == 3 || t_found == 5) {
    t_bits |= kKyControlStateSizeLeft;
    Kymoveoffset.x = ClampInt16(int32_t{m_mouse_x} - m_rect.x);
  } else if (t_found == 2 || t_found == 4 || t_found == 7) {
    t_bits |= kKyControlStateSizeRight;
    Kymoveoffset.x = ClampInt16(t_right - m_mouse_x);
  }
  return t_bits;
}

// Works in stages that build on each other: the dragged edges follow the pointer, shift or alt
// adjust the size, crossing the opposite edge swaps the direction, and centring mirrors the
// change. The sums are done in 32 bits and clamped only at the end, and the rectangle is set once.
void KyControl::resizewithmouse(int16_t p_x, int16_t p_y) {
  const int32_t m = Kyminimumsize;
  const KyRectangle t_old = m_rect;
  int32_t t_left = m_rect.x, t_top = m_rect.y;
  int32_t t_width = m_rect.width, t_height = m_rect.height;
  const int32_t t_right = t_left + t_width, t_bottom = t_top + t_height;

  if ((m_state & kKyControlStateSizeLeft) != 0) {
    int32_t t_new = Snap(int32_t{p_x} - Kymoveoffset.x);
    // The left edge may come no nearer to the right one than the smallest size. With the right
    // edge at 150 and a minimum of 8 it stops at 142, while the right edge never moves.
    if (t_new > t_right - m) t_new = t_right - m;
    t_left = t_new;
    t_width = t_right - t_new;
  } else if ((m_state & kKyControlStateSizeRight) != 0) {
    int32_t t_new = Snap(int32_t{p_x} + Kymoveoffset.x);
    t_width = t_new - t_left > m ? t_new - t_left : m;
  }
  if ((m_state & kKyControlStateSizeTop) != 0) {
    int32_t t_new = Snap(int32_t{p_y} - Kymoveoffset.y);
    if (t_new > t_bottom - m) t_new = t_bottom - m;
    t_top = t_new;
    t_height = t_bottom - t_new;
  } else if ((m_state & kKyControlStateSizeBottom) != 0) {
    int32_t t_new = Snap(int32_t{p_y} + Kymoveoffset.y);
    t_height = t_new - t_top > m ? t_new - t_top : m;
  }

  // Proportions: the dimension that is too large shrinks, the edge being
  // dragged following so that the opposite edge stays.
  if ((Kymodifierstate & kKyModifierStateShift) != 0) {
    // With an aspect of 0.5, a size of 100 by 80 is too high and becomes 100 by 50; 100 by 30 is
    // too wide and becomes 60 by 30. The minimum can still break the proportions for very small
    // sizes.
    if (t_width > 0 && Kyresizeaspect < double(t_height) / double(t_width)) {
      int32_t t_new_height = static_cast<int32_t>(t_width * Kyresizeaspect);
      if (t_new_height < m) t_new_height = m;
      if ((m_state & kKyControlStateSizeTop) != 0) t_top = t_top + t_height - t_new_height;
      t_height = t_new_height;
    } else if (Kyresizeaspect > 0) {
      int32_t t_new_width = static_cast<int32_t>(t_height / Kyresizeaspect);
      if (t_new_width < m) t_new_width = m;
      if ((m_state & kKyControlStateSizeLeft) != 0) t_left = t_left + t_width - t_new_width;
      t_width = t_new_width;
    }
  } else if ((Kymodifierstate & kKyModifierStateAlt) != 0) {
    // Alt gives a square with the shorter of the two sides. When the left or top edge is dragged,
    // the position moves by what was cut off, so the opposite edge stays.
    int32_t t_side = t_width < t_height ? t_width : t_height;
    if ((m_state & kKyControlStateSizeLeft) != 0) t_left = t_left + t_width - t_side;
    if ((m_state & kKyControlStateSizeTop) != 0) t_top = t_top + t_height - t_side;
    t_width = t_height = t_side;
  }

  // Stored after the edges are computed and before the mirroring; the fields used above do not
  // depend on it.
  setmouseposition(p_x, p_y);

  // Crossing the opposite edge turns the drag round and mirrors the control.
  if ((m_state & kKyControlStateSizeRight) != 0 && p_x < t_left) {
    // Dragging the right edge of a control at 100 to x 90 with a minimum of 8 has already squeezed
    // the width to 8; the left edge now goes to 92, so the control ends where it used to begin.
    // Kymoveoffset can stay as it is, since it is measured inwards from either edge.
    m_state = (m_state & ~kKyControlStateSizeRight) | kKyControlStateSizeLeft;
    t_left -= m;
    fliphorizontal();
  } else if ((m_state & kKyControlStateSizeLeft) != 0 && p_x > t_left + t_width) {
    m_state = (m_state & ~kKyControlStateSizeLeft) | kKyControlStateSizeRight;
    // Here the left edge had stopped one minimum short of the right one, so adding the minimum
    // makes the control begin where it used to end.
    t_left += m;
    fliphorizontal();
  }
  if ((m_state & kKyControlStateSizeBottom) != 0 && p_y < t_top) {
    m_state = (m_state & ~kKyControlStateSizeBottom) | kKyControlStateSizeTop;
    t_top -= m;
    flipvertical();
  } else if ((m_state & kKyControlStateSizeTop) != 0 && p_y > t_top + t_height) {
    m_state = (m_state & ~kKyControlStateSizeTop) | kKyControlStateSizeBottom;
    t_top += m;
    flipvertical();
  }

  // Centred: the opposite edge moves the other way by as much.
  if (Kycentered) {
    if ((m_state & kKyControlStateSizeLeft) != 0) {
      // For a control from 100 to 150 whose left edge is dragged to 90, the change is -10 and the
      // width becomes 150 + 10 - 90 = 70, so it reaches from 90 to 160 and keeps its centre at
      // 125.
      int32_t t_delta = t_left - t_old.x;
      t_width = KyRectangleRight(t_old) - t_delta - t_left;
    } else if ((m_state & kKyControlStateSizeRight) != 0) {
      // The same the other way round: the right edge pulled from 150 to 160 gives 10, so the left
      // edge goes to 90 and the width from 60 to 70.
      int32_t t_delta = t_left + t_width - KyRectangleRight(t_old);
      t_left = t_old.x - t_delta;
      t_width = t_width + t_delta;
    }
    if ((m_state & kKyControlStateSizeTop) != 0) {
      int32_t t_delta = t_top - t_old.y;
      t_height = KyRectangleBottom(t_old) - t_delta - t_top;
    } else if ((m_state & kKyControlStateSizeBottom) != 0) {
      int32_t t_delta = t_top + t_height - KyRectangleBottom(t_old);
      t_top = t_old.y - t_delta;
      t_height = t_height + t_delta;
    }
    // Shrinking from both sides at once can go below the minimum that the first stage ensured, so
    // it is applied again.
    if (t_width < m) t_width = m;
    if (t_height < m) t_height = m;
  }

  KyRectangle t_rect =
      KyRectangleSet(ClampInt16(t_left), ClampInt16(t_top), ClampUInt16(t_width), ClampUInt16(t_height));
  // Grid snapping and the minimum often yield the same rectangle for several moves; leaving here
  // saves the repaint and the work in the parent.
  if (SameRect(t_rect, m_rect)) return;
  setrectandinvalidate(t_rect, true);
  resizeparent();
}

// ---------------------------------------------------------------------------
// Own scrollbars of fields and groups

bool KyControl::scrollbarmousedown(uint16_t p_button, KyControl *p_hscrollbar, KyControl *p_vscrollbar) {
  KyControl *const t_bars[2] = {p_hscrollbar, p_vscrollbar};
  const uint32_t t_bits[2] = {kKyControlStateHScrollbarPressed, kKyControlStateVScrollbarPressed};
  for (int i = 0; i < 2; i++) {
    // A bar is chosen by the stored pointer position, so the caller must have updated that first.
    // The horizontal bar is tried before the vertical one.
    if (t_bars[i] == nullptr || !KyRectangleContainsPoint(t_bars[i]->getrect(), m_mouse_x, m_mouse_y)) continue;
    // The bit records which bar took the press. The release and the moves in between go by it and
    // not by position.
    m_state |= t_bits[i];
    // The bar keeps a pointer position of its own, so it is told where the pointer is before it
    // gets the press.
    t_bars[i]->mousemove(m_mouse_x, m_mouse_y);
    t_bars[i]->mousedown(p_button);
    // The press may have scrolled at once, so the new values are read back from the bars.
    readscrollbars();
    return true;
  }
  return false;
}

bool KyControl::scrollbarmousedoubledown(uint16_t p_button, KyControl *p_hscrollbar, KyControl *p_vscrollbar) {
  KyControl *const t_bars[2] = {p_hscrollbar, p_vscrollbar};
  const uint32_t t_bits[2] = {kKyControlStateHScrollbarPressed, kKyControlStateVScrollbarPressed};
  for (int i = 0; i < 2; i++) {
    if (t_bars[i] == nullptr || !KyRectangleContainsPoint(t_bars[i]->getrect(), m_mouse_x, m_mouse_y)) continue;
    m_state |= t_bits[i];
    t_bars[i]->mousedoubledown(p_button);
    readscrollbars();
    return true;
  }
  return false;
}

bool KyControl::scrollbarmouseup(uint16_t p_button, KyControl *p_hscrollbar, KyControl *p_vscrollbar) {
  KyControl *const t_bars[2] = {p_hscrollbar, p_vscrollbar};
  const uint32_t t_bits[2] = {kKyControlStateHScrollbarPressed, kKyControlStateVScrollbarPressed};
  for (int i = 0; i < 2; i++) {
    // The bit decides even if the pointer has left the bar, so a bar that was pressed also gets
    // its release.
    if ((m_state & t_bits[i]) == 0) continue;
    m_state &= ~t_bits[i];
    // A bar that was removed during the press is passed over, but the release still counts as
    // handled and the bit has already been cleared.
    if (t_bars[i] != nullptr) t_bars[i]->mouseup(p_button, true);
    readscrollbars();
    return true;
  }
  return false;
}

bool KyControl::scrollbarmousedoubleup(uint16_t p_button, KyControl *p_hscrollbar, KyControl *p_vscrollbar) {
  KyControl *const t_bars[2] = {p_hscrollbar, p_vscrollbar};
  const uint32_t t_bits[2] = {kKyControlStateHScrollbarPressed, kKyControlStateVScrollbarPressed};
  for (int i = 0; i < 2; i++) {
    if ((m_state & t_bits[i]) == 0) continue;
    m_state &= ~t_bits[i];
    if (t_bars[i] != nullptr) t_bars[i]->mousedoubleup(p_button);
    readscrollbars();
    return true;
  }
  return false;
}

// With a bar pressed, the moves go to that bar wherever the pointer is. Otherwise a move over a
// bar is claimed with a message, and a move elsewhere lets both bars know that the pointer is gone
// and answers false, so that the caller goes on with its own handling.
bool KyControl::scrollbarmousemove(int16_t p_x, int16_t p_y, KyControl *p_hscrollbar, KyControl *p_vscrollbar) {
  KyControl *t_pressed = nullptr;
  if ((m_state & kKyControlStateHScrollbarPressed) != 0)
    t_pressed = p_hscrollbar;
  else if ((m_state & kKyControlStateVScrollbarPressed) != 0)
    t_pressed = p_vscrollbar;
  if ((m_state & (kKyControlStateHScrollbarPressed | kKyControlStateVScrollbarPressed)) != 0) {
    if (t_pressed != nullptr) t_pressed->mousemove(p_x, p_y);
    readscrollbars();
    // Brings the window up to date during the drag, so the content follows the thumb without
    // waiting for the event loop.
    if (Kyscreen != nullptr) Kyscreen->sync(getwindow());
    setmouseposition(p_x, p_y);
    if (Kyname_mouseMove != nullptr) messagewithtwonumbers(Kyname_mouseMove, p_x, p_y);
    return true;
  }

  KyControl *t_under = nullptr;
  if (p_hscrollbar != nullptr && KyRectangleContainsPoint(p_hscrollbar->getrect(), p_x, p_y))
    t_under = p_hscrollbar;
  else if (p_vscrollbar != nullptr && KyRectangleContainsPoint(p_vscrollbar->getrect(), p_x, p_y))
    t_under = p_vscrollbar;
  bool t_group = gettype() == kKyObjectTypeGroup;
  if ((m_state & kKyControlStateSelected) != 0 || t_under == nullptr || (!t_group && gettool() != kKyToolBrowse)) {
    if (p_hscrollbar != nullptr) p_hscrollbar->mouseleave();
    if (p_vscrollbar != nullptr) p_vscrollbar->mouseleave();
    return false;
  }
  // The native theme's hover tracking (option 0) needs a theme; there is
  // none loaded here, so the scrollbar gets no move.
  setmouseposition(p_x, p_y);
  KyName *t_message = Dragging() ? Kyname_dragMove : Kyname_mouseMove;
  // For a group directly on a card the message goes to the card instead of the group; a group
  // inside another group gets it itself.
  KyObject *t_target = t_group && m_parent != nullptr && m_parent->gettype() == kKyObjectTypeCard ? m_parent : this;
  if (t_message != nullptr) t_target->messagewithtwonumbers(t_message, p_x, p_y);
  return true;
}

// Shared by the classes that have scrollbars of their own. The bars and their width belong to the
// caller and are passed by reference, so a bar made or deleted here changes the caller's fields.
// r_changed says whether the caller has to lay out and repaint, and a status of not handled leaves
// the property to the caller.
KyExecStatus KyControl::setscrollprop(KyPropertyCode p_which, KyEvalContext &p_value, int32_t p_hoffset,
                                      int32_t p_voffset, uint16_t &x_scrollbar_width, KyControl *&x_hscrollbar,
                                      KyControl *&x_vscrollbar, bool &r_changed) {
  r_changed = false;
  switch (p_which) {
    case kKyPropertyHScroll:
    case kKyPropertyVScroll: {
      int32_t t_value;
      if (!p_value.ensurestring() || !KyNumberParseInt32(p_value.getstring(), t_value)) return kKyExecStatusError;
      if (!isopen()) return kKyExecStatusNormal;
      // The property is an absolute position but the scroll methods take a distance: with an
      // offset of 30, setting 50 scrolls by 20. On a closed control the value is checked and then
      // dropped.
      KyExecStatus t_status =
          p_which == kKyPropertyHScroll ? hscroll(t_value - p_hoffset, true) : vscroll(t_value - p_voffset, true);
      resetscrollbars(true);
      return t_status;
    }
    case kKyPropertyHScrollbar:
    case kKyPropertyVScrollbar: {
      bool t_on;
      if (!p_value.ensurestring() || !KyStringToBoolean(p_value.getstring(), t_on)) {
        KyExecErrorAdd(kKyErrorControlNotBoolean, 0, 0);
        return kKyExecStatusError;
      }
      bool t_horizontal = p_which == kKyPropertyHScrollbar;
      uint32_t t_flag = t_horizontal ? kKyControlFlagHScrollbar : kKyControlFlagVScrollbar;
      KyControl *&x_bar = t_horizontal ? x_hscrollbar : x_vscrollbar;
      if (t_on == getflag(t_flag)) return kKyExecStatusNormal;
      if (t_on) {
        // The bar is made before the flag is set, so a failure leaves flag and pointer agreeing
        // that there is none.
        KyControl *t_bar = KySeam<KyScrollbarServices>().make(this, t_horizontal);
        if (t_bar == nullptr) {
          fprintf(stderr, "Control: ERROR scrollbars cannot be made for control id %u\n", m_id);
          return kKyExecStatusError;
        }
        setflag(true, t_flag);
        t_bar->setparent(this);
        // The bar must not take the focus away from its owner. The 3D and disabled settings are
        // copied once here, so that it looks like its owner from the start.
        t_bar->setflag(false, kKyObjectFlagTraversalOn);
        t_bar->setflag(getflag(kKyObjectFlagThreeD), kKyObjectFlagThreeD);
        t_bar->setflag(getflag(kKyObjectFlagDisabled), kKyObjectFlagDisabled);
        x_bar = t_bar;
        if (isopen()) {
          if (t_horizontal)
            hscroll(0, true);
          else
            vscroll(0, true);
          t_bar->open();
          // The thickness of a bar is its height when it lies flat and its width when it stands
          // upright.
          x_scrollbar_width = t_horizontal ? t_bar->getrect().height : t_bar->getrect().width;
          setscrollbarrects();
        }
      } else {
        setflag(false, t_flag);
        // The bar is owned here, so it is deleted and the caller's pointer set to null at once;
        // the layout that follows must not find it.
        delete x_bar;
        x_bar = nullptr;
        if (isopen()) setscrollbarrects();
      }
      m_layer_attrs_dirty = 1;
      r_changed = true;
      return kKyExecStatusNormal;
    }
    case kKyPropertyScrollbarWidth: {
      uint16_t t_width;
      if (!p_value.ensurestring() || !KyNumberParseUInt16(p_value.getstring(), t_width)) {
        KyExecErrorAdd(kKyErrorControlBadHScroll, 0, 0);
        return kKyExecStatusError;
      }
      if (t_width != x_scrollbar_width) {
        x_scrollbar_width = t_width;
        setscrollbarrects();
        r_changed = true;
      }
      return kKyExecStatusNormal;
    }
    default: return kKyExecStatusNotHandled;
  }
}

// ---------------------------------------------------------------------------
// Drawing

void KyControl::redraw(KyDrawContext *p_context, const KyRectangle &p_dirty) {
  // A closed or hidden control draws nothing. What is drawn is limited to the overlap of the dirty
  // area and the effective rectangle, which includes the focus border and shadows.
  if (!isopen() || (!getflag(kKyObjectFlagVisible) && !Kyshowinvisibles)) return;
  KyRectangle t_effective;
  geteffectiverect(t_effective);
  KyRectangle t_clip = KyRectangleIntersect(t_effective, p_dirty);
  if (KyRectangleIsEmpty(t_clip)) return;
  p_context->save();
  // Drawing starts from full opacity and the plain copy ink, whatever was drawn before; save and
  // restore keep these changes away from the next control.
  p_context->setopacity(255);
  p_context->setink(kInkSrcCopy);
  p_context->cliprect(t_clip);
  draw(p_context, t_clip, false, false);
  p_context->restore();
}

// The answer is that of the context's begin call. A sprite gets no ink or opacity here, because
// those would be applied when its layer is composed.
bool KyControl::beginlayer(KyDrawContext *p_context, bool p_sprite, const KyRectangle &p_effects_area) {
  if (!p_sprite) {
    p_context->setink(getink());
    // Turns percent into the range 0 to 255, rounding down: 100 gives 255 and 50 gives 127.
    p_context->setopacity(static_cast<uint8_t>(getopacity() * 255 / 100));
  }
  if (m_bitmap_effects != nullptr) return p_context->beginwitheffects(m_bitmap_effects, p_effects_area);
  return p_context->begin(false);
}

void KyControl::drawshownborder(KyDrawContext *p_context) {
  if (!getflag(kKyObjectFlagShowBorder)) return;
  if (getflag(kKyObjectFlagThreeD))
    draw3d(p_context, m_rect, kKyBevelRaisedHilited, m_border_width);
  else
    drawborder(p_context, m_rect, m_border_width);
}

void KyControl::drawselection(KyDrawContext *p_context) {
  if (Kyselectionredrawpending || Kyscriptdragging) return;
  bool t_stippled = !islocationunlocked();
  p_context->setopacity(255);
  p_context->setink(kInkSrcCopy);
  // Handles of a control whose location is locked are filled in another mode, which shows that it
  // cannot be dragged. The solid mode is put back below so that later drawing does not inherit it.
  p_context->setfillmode(t_stippled ? kKyFillModeNone : kKyFillModeSolid, nullptr, 0, 0);
  p_context->setforecolor(Kyselectionhandlecolor);
  KyRectangle t_handles[8];
  gethandlerects(t_handles);
  p_context->fillrects(t_handles, 8);
  if (t_stippled) p_context->setfillmode(kKyFillModeSolid, nullptr, 0, 0);
}

// With no native theme loaded the control draws its own frame.
void KyControl::drawfocusborder(KyDrawContext *p_context, const KyRectangle &) {
  // The Windows 95 look draws no border here, and a display bit can turn it off for one control.
  if (Kylookandfeel == kKyLookWindows95 || (m_display_bits & kKyDisplayBitNoFocusBorder) != 0) return;
  KyRectangle t_rect = GrowRect(m_rect, Kyfocusborderwidth);
  setforeground(p_context, kSlotFocus, false, false);
  if (Kylookandfeel == kKyLookMacintosh) t_rect = KyRectangleInset(t_rect, 1);
  // As drawborder strokes, but in the focus colour (drawborder takes the
  // border colour).
  KyStrokeStyle t_old = p_context->getstrokestyle();
  float t_old_limit = p_context->getmiterlimit();
  p_context->setstrokestyle(Kyfocusborderwidth, t_old.style, t_old.cap, t_old.join);
  p_context->setmiterlimit(2.0f);
  p_context->drawrect(t_rect, true);
  p_context->setstrokestyle(t_old.width, t_old.style, t_old.cap, t_old.join);
  // The stroke settings belong to the context and are not saved by it here, so they are put back
  // by hand.
  p_context->setmiterlimit(t_old_limit);
}

// The arrow's triangle: base l, half-widths m and t inside the square's
// side h, moved by p_offset (a pressed arrow does not move on Windows).
static void ArrowTriangle(int16_t p_x, int16_t p_y, uint16_t p_size, uint32_t p_direction, bool p_mac,
                          int32_t p_offset, KyPoint r_arrow[3]) {
  // For an arrow up of size 16 at 0,0 outside the Macintosh look with an offset of -1, h is 16, l
  // 6, m 5 and t 6. The base runs from 4,8 to 10,8 and the apex is at 7,5.
  const int32_t v = p_offset;
  const bool t_vertical = p_direction == kKyArrowUp || p_direction == kKyArrowDown;
  int32_t h = p_mac ? p_size + 2 : p_size;
  int32_t l = p_mac ? h / 2 - 1 : h / 2 - 2;
  if (l < 1) l = 1;
  int32_t m = (h - l) / 2;
  int32_t t = (h - l / 2) / 2;
  // An odd base has no middle after the integer division, so the apex is moved by one.
  int32_t t_apex_shift = (l & 1) != 0 ? 1 : 0;
  // One set of sums serves all four directions: "along" runs parallel to the base and "across"
  // towards the apex. The end swaps them back to x and y.
  int32_t t_along = t_vertical ? p_x : p_y;
  int32_t t_across = t_vertical ? p_y : p_x;
  int32_t t_base_from = t_along + m + v, t_base_to = t_along + m + l + v;
  int32_t t_apex_along = t_along + l / 2 + m + v + t_apex_shift;
  int32_t t_near = t_across + t + v, t_far = t_across + t + l / 2 + v;
  bool t_points_forward = p_direction == kKyArrowDown || p_direction == kKyArrowRight;
  int32_t t_base_at = t_points_forward ? t_near : t_far;
  int32_t t_apex_at = t_points_forward ? t_far : t_near;
  if (t_vertical) {
    r_arrow[0] = {ClampInt16(t_base_from), ClampInt16(t_base_at)};
    r_arrow[1] = {ClampInt16(t_base_to), ClampInt16(t_base_at)};
    r_arrow[2] = {ClampInt16(t_apex_along), ClampInt16(t_apex_at)};
  } else {
    r_arrow[0] = {ClampInt16(t_base_at), ClampInt16(t_base_from)};
    r_arrow[1] = {ClampInt16(t_base_at), ClampInt16(t_base_to)};
    r_arrow[2] = {ClampInt16(t_apex_at), ClampInt16(t_apex_along)};
  }
}

void KyControl::drawarrow(KyDrawContext *p_context, int16_t p_x, int16_t p_y, uint16_t p_size, uint32_t p_direction,
                          bool p_boxed, bool p_pressed) {
  const bool t_mac = Kylookandfeel == kKyLookMacintosh;
  const bool t_motif = Kylookandfeel == kKyLookMotif;
  // The triangle is shifted by -1 except when pressed in the Windows 95 look, so there a press
  // moves it one pixel right and down.
  const int32_t v = p_pressed && Kylookandfeel == kKyLookWindows95 ? 0 : -1;
  const KyRectangle t_square = KyRectangleSet(p_x, p_y, p_size, p_size);

  if (t_motif) drawbevelledarrow(p_context, t_square, p_direction, p_pressed);

  if (p_boxed) {
    if (getflag(kKyObjectFlagOpaque) && p_pressed && t_mac) {
      setforeground(p_context, kSlotHilite, false, false);
    } else {
      KyObject *t_owner = this;
      // A scrollbar inside a field takes the background from the field, so the box matches the
      // control it belongs to.
      if (gettype() == kKyObjectTypeScrollbar && m_parent != nullptr && m_parent->gettype() == kKyObjectTypeField)
        t_owner = m_parent;
      t_owner->setforeground(p_context, kSlotBack, false, false);
    }
    p_context->fillrect(t_square);
  }

  KyPoint t_arrow[3];
  ArrowTriangle(p_x, p_y, p_size, p_direction, t_mac, v, t_arrow);
  // A control that is not opaque uses its own foreground colour. The fixed black and grey below
  // are for opaque ones, and grey for a disabled arrow is not used in the Motif look.
  if (!getflag(kKyObjectFlagOpaque))
    setforeground(p_context, kSlotFore, false, false);
  else if (p_pressed && !p_boxed && t_mac)
    setforeground(p_context, kSlotBack, false, false);
  else if (getflag(kKyObjectFlagDisabled) && !t_motif)
    p_context->setforecolor(p_context->getgraycolor());
  else
    p_context->setforecolor(p_context->getblackcolor());
  p_context->fillpolygon(t_arrow, 3);
  p_context->drawlines(t_arrow, 3, true);

  if (p_boxed) {
    if (!t_mac) {
      if (p_pressed) {
        setforeground(p_context, kSlotBorder, false, false);
        p_context->drawrect(t_square, true);
      } else {
        draw3d(p_context, t_square, kKyBevelRaised, 2);
      }
    } else {
      draw3d(p_context, t_square, p_pressed ? kKyBevelSunken : kKyBevelRaised, 1);
    }
  }
}

// A bevelled triangle inside the square inset by one pixel, its apex in the
// middle of the side it points to.
void KyControl::drawbevelledarrow(KyDrawContext *p_context, const KyRectangle &p_square, uint32_t p_direction,
                                  bool p_pressed) {
  KyRectangle t_inner = KyRectangleInset(p_square, 1);
  // Right and bottom are the last pixels inside, one less than the edges of the rectangle, since
  // the points are drawn on.
  int32_t l = t_inner.x, t = t_inner.y, r = KyRectangleRight(t_inner) - 1, b = KyRectangleBottom(t_inner) - 1;
  int32_t cx = (l + r) / 2, cy = (t + b) / 2;
  auto P = [](int32_t p_x, int32_t p_y) { return KyPoint{ClampInt16(p_x), ClampInt16(p_y)}; };
  KyPoint t_points[3];
  switch (p_direction) {
    case kKyArrowUp:
      t_points[0] = P(cx, t);
      t_points[1] = P(r, b);
      t_points[2] = P(l, b);
      break;
    case kKyArrowDown:
      t_points[0] = P(l, t);
      t_points[1] = P(r, t);
      t_points[2] = P(cx, b);
      break;
    case kKyArrowLeft:
      t_points[0] = P(l, cy);
      t_points[1] = P(r, t);
      t_points[2] = P(r, b);
      break;
    default:
      t_points[0] = P(l, t);
      t_points[1] = P(r, cy);
      t_points[2] = P(l, b);
      break;
  }
  setforeground(p_context, kSlotBack, false, false);
  p_context->fillpolygon(t_points, 3);
  bool t_three_d = getflag(kKyObjectFlagThreeD);
  for (int t_pass = 0; t_pass < 2; t_pass++) {
    setforeground(p_context, t_three_d ? kSlotBottom : kSlotBorder, p_pressed, false);
    // The side from point 1 to point 2 gets the lower shade and the other two sides the upper one.
    // For an arrow up that is its base, which is why the points are listed in this order.
    p_context->drawline(t_points[1].x, t_points[1].y, t_points[2].x, t_points[2].y);
    setforeground(p_context, t_three_d ? kSlotTop : kSlotBorder, p_pressed, false);
    p_context->drawline(t_points[0].x, t_points[0].y, t_points[1].x, t_points[1].y);
    p_context->drawline(t_points[2].x, t_points[2].y, t_points[0].x, t_points[0].y);
    // The second time one pixel further in.
    for (KyPoint &t_point : t_points) {
      // Each point moves one pixel towards the centre on each axis, and a coordinate already on
      // the centre stays. The second pass thus makes the bevel two pixels thick.
      t_point.x = ClampInt16(t_point.x + (t_point.x < cx ? 1 : t_point.x > cx ? -1 : 0));
      t_point.y = ClampInt16(t_point.y + (t_point.y < cy ? 1 : t_point.y > cy ? -1 : 0));
    }
  }
}

// ---------------------------------------------------------------------------
// The compositor and the stack's dirty region. There is no compositor yet:
// every control is drawn into its stack, so the effective kind is the
// requested mode and only the dirty region matters.

void KyControl::resetlayerattrs() {
  // Goes back to a static kind until the next commit; the requested m_layer_mode is kept.
  m_layer_id = 0;
  m_layer_kind = kKyLayerModeStatic;
  m_layer_flags = 0;
  m_layer_attrs_dirty = 1;
}

void KyControl::setlayermode(uint8_t p_mode) {
  // Only the lowest three bits are kept. The mode is committed at once, so the invalidate methods
  // that follow go by the new kind.
  m_layer_mode = p_mode & 0x7;
  m_layer_attrs_dirty = 1;
  computelayerattrs(true);
}

uint8_t KyControl::computelayerattrs(bool p_commit) {
  // Without p_commit the last committed kind is answered, even if the attributes are marked dirty.
  // The flag is cleared only by a commit.
  if (m_layer_attrs_dirty == 0 || !p_commit) return m_layer_kind;
  m_layer_kind = m_layer_mode;
  m_layer_flags = 0;
  m_layer_attrs_dirty = 0;
  return m_layer_kind;
}

namespace {

void DirtyStackOf(KyObject *p_object, const KyRectangle &p_rect) {
  // An object without a stack and an empty rectangle are both quietly ignored, so callers need not
  // test for them.
  KyStack *t_stack = p_object->getstack();
  if (t_stack != nullptr && !KyRectangleIsEmpty(p_rect)) t_stack->dirtyrect(p_rect);
}

bool IsGroupObject(KyObject *p_object) { return p_object != nullptr && p_object->gettype() == kKyObjectTypeGroup; }

}  // namespace

// Without a compositor no control has a tile layer: every request takes the
// path of a stack without a tile cache, and only the dirty region matters.
// A sprite is a control whose layer the compositor would move on its own.

bool KyControl::isshown() { return isvisible() || Kyshowinvisibles; }

// A dynamic or scrolling control counts even while hidden; the invalidate methods therefore pass
// isshown on separately to decide whether the stack is marked.
bool KyControl::isaffected() {
  if (!isopen()) return false;
  return m_layer_kind == kKyLayerModeDynamic || m_layer_kind == kKyLayerModeScrolling || isshown();
}

bool KyControl::isscrollingkind() { return m_layer_kind == kKyLayerModeScrolling && IsGroupObject(this); }

// The area of the scrolled content, which can be larger than the visible group. An opaque group
// adds its own rectangle, since its background is painted also where there is no content.
KyRectangle KyControl::getscrollinglayerrect() {
  KyRectangle t_rect;
  if (!IsGroupObject(this)) {
    geteffectiverect(t_rect);
    return t_rect;
  }
  t_rect = static_cast<KyGroup *>(this)->getcontentrect();
  if (getflag(kKyObjectFlagOpaque)) t_rect = KyRectangleUnion(t_rect, m_rect);
  return t_rect;
}

void KyControl::invalidateall() {
  if (!isaffected()) return;
  if (isscrollingkind()) {
    invalidatescrolling(getscrollinglayerrect(), isshown());
    return;
  }
  KyRectangle t_rect;
  geteffectiverect(t_rect);
  invalidatethroughparents(t_rect, isshown());
}

// p_rect is a part of the control without its effects; they are added here, as a change inside
// also alters the shadow or glow around it.
void KyControl::invalidaterect(const KyRectangle &p_rect) {
  if (!isaffected()) return;
  if (isscrollingkind()) {
    invalidatescrolling(p_rect, isshown());
    return;
  }
  KyRectangle t_rect;
  KyBitmapEffectsGrowRect(m_bitmap_effects, p_rect, t_rect);
  invalidatethroughparents(t_rect, isshown());
}

// For changes of the focus: the caller passes the margin from before, and the present one is
// worked out again. The repaint is forced because the border changes even if both areas are equal.
void KyControl::invalidatewithmargin(int16_t p_old_margin) {
  if (!isaffected()) return;
  KyRectangle t_rect;
  KyBitmapEffectsGrowRect(m_bitmap_effects, GrowRect(m_rect, p_old_margin), t_rect);
  invalidaterectchange(t_rect, true, isshown());
}

// The old effective rectangle has to be read before setrect. A changed size always repaints,
// except for a scrolling group, whose layer covers its content and not its frame.
void KyControl::setrectandinvalidate(const KyRectangle &p_rect, bool p_force) {
  KyRectangle t_old;
  geteffectiverect(t_old);
  const bool t_resized = p_rect.width != m_rect.width || p_rect.height != m_rect.height;
  setrect(p_rect);
  if (!isaffected()) return;
  invalidaterectchange(t_old, p_force || (!isscrollingkind() && t_resized), isshown());
}

void KyControl::invalidatemoved(const KyRectangle &p_old_rect, bool p_force) {
  if (!isaffected()) return;
  // The old effective rectangle is the old rectangle's, with the margins
  // and effects the control has now.
  KyRectangle t_new_rect = m_rect;
  // For callers that have already changed m_rect. The old rectangle is put in only while
  // geteffectiverect runs, and nothing else may look at m_rect in between.
  m_rect = p_old_rect;
  KyRectangle t_old;
  geteffectiverect(t_old);
  m_rect = t_new_rect;
  const bool t_resized = p_old_rect.width != m_rect.width || p_old_rect.height != m_rect.height;
  invalidaterectchange(t_old, p_force || (!isscrollingkind() && t_resized), isshown());
}

void KyControl::invalidateeffectivechanged(const KyRectangle &p_old_effective) {
  if (!isaffected()) return;
  invalidaterectchange(p_old_effective, true, isshown());
}

void KyControl::invalidateappearance(const KyRectangle &p_old_effective) {
  if (!isopen()) return;
  KyObject *t_parent = m_parent;
  if (IsGroupObject(t_parent) && !static_cast<KyControl *>(t_parent)->isshown()) return;
  // Called after the visible flag has changed. A control just shown had no area before, so the old
  // one is empty; a control just hidden must clear the area it used to cover. The last argument is
  // true because isshown would be false for the hidden one and nothing would be marked.
  KyRectangle t_old = getflag(kKyObjectFlagVisible) ? KyRectangle{0, 0, 0, 0} : p_old_effective;
  invalidaterectchange(t_old, false, true);
}

void KyControl::invalidatescrolled() {
  if (!isaffected()) return;
  KyRectangle t_rect;
  geteffectiverect(t_rect);
  if (isscrollingkind()) {
    if (isshown()) DirtyStackOf(this, t_rect);
    return;
  }
  invalidatethroughparents(t_rect, isshown());
}

// Marks what a change uncovers and what it now covers. A control that is not shown has an empty
// new area. Moving from x 10 to x 30 marks both rectangles one after the other; equal rectangles
// mark the area once, and only if forced.
void KyControl::invalidaterectchange(const KyRectangle &p_old, bool p_force, bool p_dirty) {
  KyRectangle t_new{0, 0, 0, 0};
  if (isshown()) geteffectiverect(t_new);
  if (SameRect(p_old, t_new)) {
    if (!p_force) return;
    if (isscrollingkind()) {
      invalidatescrolling(getscrollinglayerrect(), p_dirty);
      return;
    }
  } else {
    invalidatethroughparents(p_old, p_dirty);
  }
  invalidatethroughparents(t_new, p_dirty);
}

// Walks up through the enclosing groups. Each one cuts the area to its own rectangle, as its
// members are not drawn outside, and then grows it by its effects. An area from x 10 to 110 in a
// group that ends at 50 is reduced to 10 to 50.
void KyControl::invalidatethroughparents(const KyRectangle &p_rect, bool p_dirty) {
  KyRectangle t_rect = p_rect;
  for (KyObject *t_parent = m_parent; IsGroupObject(t_parent); t_parent = t_parent->getparent()) {
    KyControl *t_group = static_cast<KyControl *>(t_parent);
    // A scrolling group takes over from here and the walk ends, since it limits the area to what
    // it shows by itself.
    if (t_group->isscrollingkind()) {
      t_group->invalidatescrolling(t_rect, p_dirty);
      return;
    }
    KyBitmapEffectsGrowRect(t_group->getbitmapeffects(), KyRectangleIntersect(t_rect, t_group->getrect()), t_rect);
  }
  if (p_dirty) DirtyStackOf(this, t_rect);
}

void KyControl::invalidatescrolling(const KyRectangle &p_rect, bool p_dirty) {
  if (KyRectangleIsEmpty(p_rect) || !p_dirty) return;
  KyRectangle t_effective;
  geteffectiverect(t_effective);
  // The content may reach far beyond the group, so only the part inside its effective rectangle is
  // marked in the stack.
  DirtyStackOf(this, KyRectangleIntersect(p_rect, t_effective));
}

void KyControl::scrolllayercontent(int32_t, int32_t) { invalidateall(); }

// ---------------------------------------------------------------------------
// Helpers

uint32_t KyControl::gettool() {
  // A control outside a stack counts as being browsed, so it is never treated as under edit.
  KyStack *t_stack = getstack();
  return t_stack != nullptr ? t_stack->gettool(this) : kKyToolBrowse;
}

// Climbs through nested groups to the first parent that is not a group. Null if that is no card,
// as for a control that hangs directly on the stack.
KyObject *KyControl::getowningcard() {
  KyObject *t_object = m_parent;
  while (t_object != nullptr && t_object->gettype() == kKyObjectTypeGroup) t_object = t_object->getparent();
  return t_object != nullptr && t_object->gettype() == kKyObjectTypeCard ? t_object : nullptr;
}

// 0 stands for a control without a card, and layers beyond 16 bits are held at the largest value
// rather than wrapped.
uint16_t KyControl::getlayer() {
  KyObject *t_card = getowningcard();
  if (t_card == nullptr) return 0;
  uint32_t t_layer = static_cast<KyCard *>(t_card)->getlayer(this);
  return static_cast<uint16_t>(t_layer > UINT16_MAX ? UINT16_MAX : t_layer);
}

// ---------------------------------------------------------------------------

KyRectangle KyRectangleTransformInner(const KyRectangle &p_rect, const KyGfxAffineTransform &p_transform) {
  const float t_xs[2] = {float(p_rect.x), float(int32_t{p_rect.x} + p_rect.width)};
  const float t_ys[2] = {float(p_rect.y), float(int32_t{p_rect.y} + p_rect.height)};
  float t_left = 0, t_top = 0, t_right = 0, t_bottom = 0;
  // Bit 0 of i picks the x and bit 1 the y, which gives the four corners. All are needed, because
  // under rotation each of them can become the outermost one.
  for (int i = 0; i < 4; i++) {
    float x = t_xs[i & 1], y = t_ys[i >> 1];
    float t_x = p_transform.a * x + p_transform.c * y + p_transform.tx;
    float t_y = p_transform.b * x + p_transform.d * y + p_transform.ty;
    if (i == 0 || t_x < t_left) t_left = t_x;
    if (i == 0 || t_x > t_right) t_right = t_x;
    if (i == 0 || t_y < t_top) t_top = t_y;
    if (i == 0 || t_y > t_bottom) t_bottom = t_y;
  }
  // Rounds inwards, so the result does not stick out of the box around the transformed corners:
  // 0.4 to 10.6 becomes 1 to 10. If less than a pixel is left the difference can be negative, and
  // the clamp makes that size 0.
  int32_t t_x0 = static_cast<int32_t>(std::ceil(t_left));
  int32_t t_y0 = static_cast<int32_t>(std::ceil(t_top));
  int32_t t_x1 = static_cast<int32_t>(std::floor(t_right));
  int32_t t_y1 = static_cast<int32_t>(std::floor(t_bottom));
  return KyRectangleSet(ClampInt16(t_x0), ClampInt16(t_y0), ClampUInt16(t_x1 - t_x0), ClampUInt16(t_y1 - t_y0));
}
