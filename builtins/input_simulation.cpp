/*
 * Carries out the script statements that imitate a user: clicking, dragging, typing, setting
 * focus, moving objects, beeping and grabbing. Parsing stores unevaluated expressions and flags in
 * the statement, and exec evaluates them later, adding an error with the stored line and column
 * when a value is bad. Click, drag and type then borrow the global input state, send events to the
 * default stack and put the state back, even after an abort. Pauses go through one helper that
 * reports an abort, which exec turns into an error. The registration function at the end ties the
 * classes to their statement numbers.
 */
#include "builtins/input_simulation.h"

#include <cmath>

#include "builtins/statement_classes.h"
#include "builtins/statement_words.h"
#include "core/error_add.h"
#include "core/error_list.h"
#include "core/event_loop.h"
#include "core/eval_context.h"
#include "core/geometry.h"
#include "core/memory.h"
#include "core/number_text.h"
#include "core/variable_value.h"
#include "core/scoped_restore.h"
#include "core/screen.h"
#include "objects/card.h"
#include "objects/control.h"
#include "objects/dispatcher.h"
#include "objects/interface_state.h"
#include "objects/object.h"
#include "objects/stack.h"
#include "script/cursor.h"
#include "script/factories.h"
#include "script/global_properties.h"
#include "script/keywords.h"
#include "services/system.h"

namespace {

// The statement's modifier bits (shift 1, command 2, option 4) as the
// engine's modifier state.
uint32_t ToModifierState(uint16_t p_bits) {
  // The bits add up independently, so 5 (shift and option) gives the shift and alt states. Command
  // sets the control state.
  uint32_t t_state = 0;
  if ((p_bits & kKyModifierShift) != 0) t_state |= kKyModifierStateShift;
  if ((p_bits & kKyModifierCommand) != 0) t_state |= kKyModifierStateControl;
  if ((p_bits & kKyModifierOption) != 0) t_state |= kKyModifierStateAlt;
  return t_state;
}

// Buttons count from 1 and bits from 0, so button 1 gives 1 and button 3 gives 4. Numbers outside
// 1 to 16 have no bit and give 0, which leaves a mask unchanged when it is ORed in or cleared.
uint16_t ButtonBit(uint16_t p_button) {
  return p_button >= 1 && p_button <= 16 ? static_cast<uint16_t>(1u << (p_button - 1)) : 0;
}

// Callers add intervals in seconds to this value and compare the results, so it has to count in
// seconds, with fractions.
double Now() { return static_cast<double>(KySystemGetTime()); }

// Whether the screen's wait ended for the abort key or the end of the
// program.
bool WaitAborted(double p_seconds, bool p_dispatch, bool p_any_event) {
  // Without a screen this returns false at once: nothing is waited for and the caller carries on
  // as if the time had passed.
  return Kyscreen != nullptr && Kyscreen->wait(p_seconds, p_dispatch, p_any_event);
}

// ["with"] ["button" expression]: what click and drag begin with.
bool ParseButton(KyScriptCursor &p_cursor, std::unique_ptr<KyExpression> &r_button, uint16_t p_error) {
  // The result is ignored because the word is optional here, and "button" may also follow without
  // it.
  p_cursor.skiptoken(kKyKeywordClassRepeat, kKyTokenTypePlain, 7);  // "with"
  // No "button" is still a success. The expression stays null, and exec then falls back on
  // m_button_number.
  if (p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeChunk, kKyChunkTypeButton) != kKyParseStatusNormal)
    return true;
  return KyStatementParseExpression(p_cursor, r_button, p_error);
}

// An optional "with" and modifier keys.
bool ParseModifiers(KyStatement &p_statement, KyScriptCursor &p_cursor, uint16_t &r_bits) {
  // Without "with" the bits keep the value they had, and the statement parses normally. Once
  // "with" has been read, a failure to read the keys fails the statement.
  if (p_cursor.skiptoken(kKyKeywordClassRepeat, kKyTokenTypePlain, 7) != kKyParseStatusNormal) return true;
  return p_statement.parsemodifierkeys(p_cursor, r_bits) == kKyParseStatusNormal;
}

// The button number of the expression: a number (else p_error), held to 16
// bits, negatives 0.
bool EvalButton(KyExpression *p_button, KyEvalContext &x_context, uint16_t p_line, uint16_t p_column,
                uint16_t p_error, uint16_t &x_number) {
  // With no expression x_number keeps what the caller put in it, so callers must load the default
  // button first.
  if (p_button == nullptr) return true;
  if (!p_button->eval(x_context) || !x_context.ensurenumber()) {
    KyExecErrorAdd(p_error, p_line, p_column);
    return false;
  }
  x_number = static_cast<uint16_t>(x_context.roundtouint());
  return true;
}

// What simulated input replaces for its run and puts back afterwards.
struct SavedInput {
  uint32_t modifiers;
  uint16_t buttons;
  KyPoint mouse;
};

// Must run before the first change to the globals, or the simulated values would be put back as if
// they were the user's.
SavedInput SaveInput() { return SavedInput{Kymodifierstate, Kybuttonstate, Kymouseloc}; }

// Leaves the mouse position alone: click puts the pointer back through the screen, and drag resets
// Kymouseloc itself.
void RestoreInput(const SavedInput &p_saved) {
  Kymodifierstate = p_saved.modifiers;
  Kybuttonstate = p_saved.buttons;
}

// The position a scripted drag has reached at time t of its run.
int16_t DragCoordinate(int16_t p_start, int32_t p_delta, double p_elapsed, double p_duration) {
  // The distance is taken as positive so that the cast drops the fraction alike in both
  // directions. From 100 with a delta of -50, a quarter of the way through, 12.5 becomes 12 and
  // the result is 88. p_duration must not be zero.
  double t_done = std::fabs(static_cast<double>(p_delta)) * p_elapsed / p_duration;
  int32_t t_step = static_cast<int32_t>(t_done);
  if (p_delta < 0) t_step = -t_step;
  return static_cast<int16_t>(p_start + t_step);
}

bool SamePoint(KyPoint a, KyPoint b) { return a.x == b.x && a.y == b.y; }

}  // namespace

// ---------------------------------------------------------------------------
// click

KyParseStatus KyClick::parse(KyScriptCursor &p_cursor) {
  // The order accepted is an optional button, "at" with a point, then optional modifiers. The
  // button part can begin with "with" too, so it has to be tried before "at".
  markposition(p_cursor);
  if (!ParseButton(p_cursor, m_button, kKyParseErrorClickBadButton)) return kKyParseStatusError;
  if (p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypePreposition, kKyPrepositionAt) !=
      kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorClickNoAt, p_cursor);
    return kKyParseStatusError;
  }
  if (!KyStatementParseExpression(p_cursor, m_point, kKyParseErrorClickBadPoint)) return kKyParseStatusError;
  return ParseModifiers(*this, p_cursor, m_modifiers) ? kKyParseStatusNormal : kKyParseStatusError;
}

// Both expressions are evaluated and the stack is checked before any input state changes, so these
// early error returns have nothing to restore.
KyExecStatus KyClick::exec(KyEvalContext &x_context) {
  uint16_t t_button = m_button_number;
  if (!EvalButton(m_button.get(), x_context, m_line, m_column, kKyErrorClickButton, t_button))
    return kKyExecStatusError;
  int16_t t_x, t_y;
  if (!KyStatementEvalPoint(m_point.get(), x_context, m_line, m_column, kKyErrorClickBadPoint,
                            kKyErrorClickNotPoint, t_x, t_y))
    return kKyExecStatusError;
  KyStack *t_stack = Kydefaultstack;
  if (t_stack == nullptr || !t_stack->isopen() || !t_stack->haswindow() || Kyscreen == nullptr ||
      Kydispatcher == nullptr) {
    KyExecErrorAdd(kKyErrorClickNoStack, m_line, m_column, x_context.getstring());
    return kKyExecStatusError;
  }
  // The script gives the point in stack coordinates, while the screen and dispatcher calls below
  // are given window coordinates.
  KyPoint t_point = t_stack->stacktowindowloc(KyPoint{t_x, t_y});
  SavedInput t_saved = SaveInput();
  KyStack *t_mouse_stack = nullptr;
  KyPoint t_mouse_point{0, 0};
  // Remembers where the pointer is before the click moves it, along with the stack it is over,
  // which can be null.
  Kyscreen->getmouseloc(t_mouse_stack, t_mouse_point);

  uint32_t t_modifiers = ToModifierState(m_modifiers);
  uint16_t t_bit = ButtonBit(t_button);
  // Location, modifiers and buttons are all in place before the first event goes out, so code that
  // runs in response reads the simulated state. The move comes before the press, so the stack has
  // the pointer at the new point when the button goes down.
  Kyscreen->setmouseloc(t_stack, t_point);
  Kymodifierstate = t_modifiers;
  // The button is added to those already held. With saved buttons 1 and button 3 the mask becomes
  // 5. Drag differs by replacing the mask.
  Kybuttonstate = static_cast<uint16_t>(t_saved.buttons | t_bit);
  Kydispatcher->stackmousemove(t_stack, t_point.x, t_point.y);
  Kydispatcher->stackmousedown(t_stack, t_button);

  if (Kymousestack != nullptr) Kyscreen->sync(Kymousestack->getwindow());
  // An abort is only noted here. The button must still come up and the input state be restored
  // before the error is reported.
  bool t_aborted = WaitAborted(kKyClickHoldSeconds, false, false);

  Kyscreen->setclickloc(t_stack, t_point);
  // Set again because handlers or the wait may have changed the globals since the press.
  Kymodifierstate = t_modifiers;
  // Built from the saved mask, not the current one, so only the simulated button is cleared: saved
  // buttons 1 with button 3 leaves 1.
  Kybuttonstate = static_cast<uint16_t>(t_saved.buttons & ~t_bit);
  Kydispatcher->stackmouseup(t_stack, t_button);
  RestoreInput(t_saved);

  // The pointer goes back where it was, unless its stack closed meanwhile.
  if (t_mouse_stack == nullptr) {
    // Over no stack there is nobody to tell about the move, so only the location is put back.
    Kyscreen->setmouseloc(nullptr, t_mouse_point);
  } else if (t_mouse_stack->isopen()) {
    Kyscreen->setmouseloc(t_mouse_stack, t_mouse_point);
    Kydispatcher->stackmousemove(t_mouse_stack, t_mouse_point.x, t_mouse_point.y);
  }
  if (t_aborted) {
    KyExecErrorAdd(kKyErrorClickAborted, m_line, m_column);
    return kKyExecStatusError;
  }
  return kKyExecStatusNormal;
}

// ---------------------------------------------------------------------------
// drag

KyParseStatus KyDrag::parse(KyScriptCursor &p_cursor) {
  // Accepts an optional button, "from" with a point, "to" with a point, then optional modifiers.
  // Both points are required, and each missing word has its own error.
  markposition(p_cursor);
  if (!ParseButton(p_cursor, m_button, kKyParseErrorDragBadButton)) return kKyParseStatusError;
  if (p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeFrom, 0) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorDragNoFrom, p_cursor);
    return kKyParseStatusError;
  }
  if (!KyStatementParseExpression(p_cursor, m_start, kKyParseErrorDragBadStart)) return kKyParseStatusError;
  if (p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeTo, 0) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorDragNoTo, p_cursor);
    return kKyParseStatusError;
  }
  if (!KyStatementParseExpression(p_cursor, m_end, kKyParseErrorDragBadEnd)) return kKyParseStatusError;
  return ParseModifiers(*this, p_cursor, m_modifiers) ? kKyParseStatusNormal : kKyParseStatusError;
}

// Events go straight to the default stack, not through the dispatcher as in click, and the points
// are passed on without conversion to window coordinates.
KyExecStatus KyDrag::exec(KyEvalContext &x_context) {
  uint16_t t_button = m_button_number;
  if (!EvalButton(m_button.get(), x_context, m_line, m_column, kKyErrorDragButton, t_button))
    return kKyExecStatusError;
  int16_t t_start_x, t_start_y, t_end_x, t_end_y;
  if (!KyStatementEvalPoint(m_start.get(), x_context, m_line, m_column, kKyErrorDragBadStart,
                            kKyErrorDragStartNotPoint, t_start_x, t_start_y) ||
      !KyStatementEvalPoint(m_end.get(), x_context, m_line, m_column, kKyErrorDragBadEnd, kKyErrorDragEndNotPoint,
                            t_end_x, t_end_y))
    return kKyExecStatusError;
  // Nothing to drag over without a default stack.
  KyStack *t_stack = Kydefaultstack;
  if (t_stack == nullptr) return kKyExecStatusNormal;

  const KyPoint t_start{t_start_x, t_start_y};
  const KyPoint t_end{t_end_x, t_end_y};
  SavedInput t_saved = SaveInput();
  // Replaces the modifiers and buttons outright: whatever the user holds down does not count until
  // RestoreInput.
  Kymodifierstate = ToModifierState(m_modifiers);
  Kybuttonstate = ButtonBit(t_button);
  Kymouseloc = t_start;
  t_stack->mousemove(t_start.x, t_start.y);
  t_stack->mousedown(t_button);

  bool t_aborted = false;
  // A speed of 0 means no animation: one move takes the mouse straight to the end. It also keeps 0
  // out of the division below.
  if (Kydragspeed == 0) {
    Kymouseloc = t_end;
    t_stack->mousemove(t_end.x, t_end.y);
  } else {
    if (Kyscreen != nullptr) Kyscreen->sync(t_stack->getwindow());
    int32_t t_dx = int32_t{t_end.x} - t_start.x;
    int32_t t_dy = int32_t{t_end.y} - t_start.y;
    // The duration is the straight-line length divided by the speed. From 0,0 to 300,400 at a
    // speed of 250 it is 500 / 250, or 2 seconds. The factors are doubles, so the squares cannot
    // overflow an integer.
    double t_duration = std::sqrt(static_cast<double>(t_dx) * t_dx + static_cast<double>(t_dy) * t_dy) / Kydragspeed;
    double t_t0 = Now();
    double t_t = t_t0;
    // Holds the flag true for the animated part only. It returns to its earlier value at the end
    // of this block, before the mouse button is released.
    KyScopedRestore<bool> t_dragging(Kyscriptdragging, true);
    // The last point sent to the stack. When start and end are equal the loop does not run at all,
    // and the drag is just a press and a release.
    KyPoint t_at = t_start;
    // Each step comes from the time gone by, so a slow machine takes fewer,
    // larger steps and still ends on time.
    while (!SamePoint(t_at, t_end)) {
      // The point is worked out from the time read in the previous pass and sent after the wait,
      // so the first pass yields the start point and sends nothing unless the time is already up.
      KyPoint t_next = t_at;
      if (t_duration > 0.0)
        t_next = KyPoint{DragCoordinate(t_start.x, t_dx, t_t - t_t0, t_duration),
                         DragCoordinate(t_start.y, t_dy, t_t - t_t0, t_duration)};
      // Kysyncrate is in milliseconds and the wait takes seconds. An abort leaves the loop instead
      // of returning, so that the release and restore below still run.
      if (WaitAborted(Kysyncrate / 1000.0, false, true)) {
        t_aborted = true;
        break;
      }
      t_t = Now();
      // Ends on the exact point. The loop stops only when t_at equals t_end, and the truncated
      // steps alone could stop short of it or run past it.
      if (t_t >= t_t0 + t_duration) t_next = t_end;
      // Short steps can round to the same pixel, and the stack then gets no repeated move.
      if (!SamePoint(t_next, t_at)) {
        t_at = t_next;
        Kymouseloc = t_at;
        t_stack->mousemove(t_at.x, t_at.y);
      }
    }
  }
  // Sent after an abort as well, so the stack is not left with a button down.
  t_stack->mouseup(t_button, false);
  RestoreInput(t_saved);
  Kymouseloc = t_saved.mouse;
  if (t_aborted) {
    KyExecErrorAdd(kKyErrorDragAborted, m_line, m_column);
    return kKyExecStatusError;
  }
  return kKyExecStatusNormal;
}

// ---------------------------------------------------------------------------
// type

KyParseStatus KyType::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  if (!KyStatementParseExpression(p_cursor, m_text, kKyParseErrorTypeBadText)) return kKyParseStatusError;
  return ParseModifiers(*this, p_cursor, m_modifiers) ? kKyParseStatusNormal : kKyParseStatusError;
}

KyExecStatus KyType::exec(KyEvalContext &x_context) {
  if (!m_text->eval(x_context) || !x_context.ensurestring()) {
    KyExecErrorAdd(kKyErrorTypeBadText, m_line, m_column);
    return kKyExecStatusError;
  }
  // The text is taken into a context that lasts to the end of the method, because t_keys refers to
  // its characters throughout the loop.
  KyEvalContext t_text;
  t_text.takevalue(x_context);
  KyStringSlice t_keys = t_text.getstring();
  KyStack *t_stack = Kydefaultstack;
  if (t_stack == nullptr || t_keys.length == 0) return kKyExecStatusNormal;

  // The scoped restore puts the modifiers back on every way out, including the return for an
  // abort.
  KyScopedRestore<uint32_t> t_modifiers(Kymodifierstate, ToModifierState(m_modifiers));
  // The stack takes the focus before the first key is sent.
  t_stack->focusin();
  // Due times build on each other, not on when a key finished. At 100 milliseconds, a key that
  // takes 30 is followed by a wait of 70. After one that takes 250, the next keys go out without a
  // wait until the schedule is caught up.
  double t_due = Now();
  for (uint32_t i = 0; i < t_keys.length; i++) {
    if (i != 0) {
      // Each key is due a typing interval after the one before was due.
      t_due += Kytypingrate / 1000.0;
      double t_wait = t_due - Now();
      if (t_wait > 0.0 && WaitAborted(t_wait, false, false)) {
        KyExecErrorAdd(kKyErrorTypeAborted, m_line, m_column);
        return kKyExecStatusError;
      }
    }
    // Unsigned, so that a byte above 127 gives a key number such as 233 and not a negative one,
    // and so that the test for 255 can match.
    uint8_t t_byte = static_cast<uint8_t>(t_keys.chars[i]);
    char t_char[2] = {static_cast<char>(t_byte), '\0'};
    const char *t_key_text = t_char;
    uint32_t t_keysym = t_byte;
    // Control bytes are keys without text; a line feed is Return.
    if (t_byte < 32 || t_byte == 255) {
      t_key_text = "";
      // Byte 9 becomes 0xFF09 and 255 becomes 0xFFFF. Line feed, byte 10, is the exception: it
      // gives 0xFF0D, the same as byte 13.
      t_keysym = t_byte == 10 ? 0xFF0Du : 0xFF00u + t_byte;
    }
    t_stack->keydown(t_key_text, t_keysym);
    t_stack->keyup(t_key_text, t_keysym);
  }
  return kKyExecStatusNormal;
}

// ---------------------------------------------------------------------------
// focus

KyParseStatus KyFocus::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeOf, 0);  // "on"
  // Leaves m_object null, which is how exec recognises the request to take the focus away.
  if (KyStatementSkipWord(p_cursor, "nothing")) return kKyParseStatusNormal;
  return KyStatementParseObject(p_cursor, m_object, kKyParseErrorFocusBadObject) ? kKyParseStatusNormal
                                                                                 : kKyParseStatusError;
}

KyExecStatus KyFocus::exec(KyEvalContext &x_context) {
  if (m_object == nullptr) {
    // Works on the stack that has the focus, which need not be the default stack. With no focused
    // stack or no current card there is nothing to do, and that is not an error.
    KyStack *t_focused = static_cast<KyStack *>(Kyfocusedstack);
    KyObject *t_card = t_focused != nullptr ? t_focused->getcurrentcard() : nullptr;
    if (t_card != nullptr) t_card->focusout();
    return kKyExecStatusNormal;
  }
  KyObject *t_object = nullptr;
  uint32_t t_part = 0;
  // The order matters: t_object may be used only once getobject has succeeded. Types that sort
  // before button are refused, as are objects without the traversal flag or without a stack.
  if (m_object->getobject(x_context, t_object, t_part, true) == 0 || t_object->gettype() < kKyObjectTypeButton ||
      !t_object->getflag(kKyObjectFlagTraversalOn) || t_object->getstack() == nullptr) {
    KyExecErrorAdd(kKyErrorFocusBadObject, m_line, m_column);
    return kKyExecStatusError;
  }
  // Goes to the object's own stack, so focus can be set outside the default stack.
  t_object->getstack()->clearfocus(t_object);
  return kKyExecStatusNormal;
}

// ---------------------------------------------------------------------------
// move

KyParseStatus KyMove::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  if (!KyStatementParseObject(p_cursor, m_object, kKyParseErrorMoveBadObject)) return kKyParseStatusError;
  // The "from" part may be left out. m_from then stays null and evalpath starts from the object
  // itself.
  if (p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeFrom, 0) == kKyParseStatusNormal &&
      !KyStatementParseExpression(p_cursor, m_from, kKyParseErrorMoveBadFrom))
    return kKyParseStatusError;
  if (p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeTo, 0) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorMoveNoTo, p_cursor);
    return kKyParseStatusError;
  }
  // The keyword table files more than one word under this token type, so the text of the word just
  // read decides: anything other than "to" makes the destination an offset.
  m_relative = !p_cursor.gettoken().isequalto(KyStringSliceFromCString("to"));
  if (!KyStatementParseExpression(p_cursor, m_to, kKyParseErrorMoveBadDestination)) return kKyParseStatusError;
  if (parseduration(p_cursor, m_duration, m_unit) != kKyParseStatusNormal) return kKyParseStatusError;
  if (p_cursor.skiptoken(kKyKeywordClassModifier, kKyTokenTypePreposition, kKyPrepositionWithout) !=
      kKyParseStatusNormal)
    return kKyParseStatusNormal;
  const KyKeywordEntry *t_word = KyStatementSkipTableWord(p_cursor, kKyKeywordClassMessages);
  if (t_word == nullptr) {
    KyParseErrorAdd(kKyParseErrorMoveBadWithout, p_cursor);
    return kKyParseStatusError;
  }
  // Word 1 of the table turns off message handling during the wait. Any other word in it makes
  // exec return as soon as the move has been handed to the screen.
  if (t_word->which == 1)
    m_messages = false;
  else
    m_waiting = false;
  return kKyParseStatusNormal;
}

// Gives the caller a block of points it owns. With "from" the path is two points, a single
// destination gives a path from the object's centre, and a longer list is used as it stands. After
// a failure the block is empty and the count 0, with the error already added.
bool KyMove::evalpath(KyEvalContext &x_context, KyObject *p_object, KyOwnedBlock<KyPoint> &r_points,
                      uint32_t &r_count) {
  r_points.reset();
  r_count = 0;
  if (!m_to->eval(x_context) || !x_context.ensurestring()) {
    KyExecErrorAdd(kKyErrorMoveDestination, m_line, m_column);
    return false;
  }
  // Keeps the destination apart, because evaluating "from" reuses x_context.
  KyEvalContext t_to;
  t_to.takevalue(x_context);
  KyPoint *t_points = nullptr;
  if (m_from != nullptr) {
    int16_t t_x, t_y, t_from_x, t_from_y;
    // With "from", the destination has to be one pair, and a list of points is an error.
    if (!KyNumberParsePair(t_to.getstring(), t_x, t_y)) {
      KyExecErrorAdd(kKyErrorMoveNotPoints, m_line, m_column, t_to.getstring());
      return false;
    }
    if (!KyStatementEvalPoint(m_from.get(), x_context, m_line, m_column, kKyErrorMoveBadFrom,
                              kKyErrorMoveFromNotPoint, t_from_x, t_from_y))
      return false;
    if (!KyMemoryAllocate(2 * sizeof(KyPoint), t_points)) {
      KyExecErrorAdd(kKyErrorOutOfMemory, m_line, m_column);
      return false;
    }
    t_points[0] = KyPoint{t_from_x, t_from_y};
    t_points[1] = KyPoint{t_x, t_y};
    r_points.reset(t_points);
    r_count = 2;
    return true;
  }
  uint32_t t_count = 0;
  bool t_parsed = KyPointListParse(t_points, t_count, t_to.getstring());
  // Takes ownership before the result is checked, so points allocated by a parse that then failed
  // are freed too.
  KyOwnedBlock<KyPoint> t_list(t_points);
  if (!t_parsed) {
    KyExecErrorAdd(kKyErrorMoveNotPoints, m_line, m_column, t_to.getstring());
    return false;
  }
  // An empty list also leaves here, with a count of 0, which exec treats as nothing to move.
  if (t_count != 1) {
    r_points = std::move(t_list);
    r_count = t_count;
    return true;
  }
  // One point: from the object's centre to the point, or by it.
  KyPoint *t_path = nullptr;
  if (!KyMemoryAllocate(2 * sizeof(KyPoint), t_path)) {
    KyExecErrorAdd(kKyErrorOutOfMemory, m_line, m_column);
    return false;
  }
  const KyRectangle &t_rect = p_object->getrect();
  // Integer division drops the half: a left edge of 10 and a width of 25 give a centre at 22.
  KyPoint t_centre{static_cast<int16_t>(t_rect.x + t_rect.width / 2), static_cast<int16_t>(t_rect.y + t_rect.height / 2)};
  KyPoint t_target = t_points[0];
  // The offset counts from the centre, so a centre of 22,40 moved by 5,-10 ends at 27,30. Only a
  // single point is treated this way, and longer lists hold absolute positions.
  if (m_relative)
    t_target = KyPoint{static_cast<int16_t>(t_centre.x + t_target.x), static_cast<int16_t>(t_centre.y + t_target.y)};
  t_path[0] = t_centre;
  t_path[1] = t_target;
  r_points.reset(t_path);
  r_count = 2;
  return true;
}

KyExecStatus KyMove::exec(KyEvalContext &x_context) {
  KyObject *t_object = nullptr;
  uint32_t t_part = 0;
  if (!KyStatementResolveObject(m_object.get(), x_context, m_line, m_column, kKyErrorMoveObject, t_object, t_part))
    return kKyExecStatusError;
  KyOwnedBlock<KyPoint> t_points;
  uint32_t t_count = 0;
  if (!evalpath(x_context, t_object, t_points, t_count)) return kKyExecStatusError;
  if (t_count == 0) return kKyExecStatusNormal;
  double t_duration = 0.0;
  if (m_duration != nullptr) {
    if (!m_duration->eval(x_context)) {
      KyExecErrorAdd(kKyErrorMoveBadDuration, m_line, m_column);
      return kKyExecStatusError;
    }
    if (!x_context.ensurenumber()) {
      KyExecErrorAdd(kKyErrorMoveDurationNotNumber, m_line, m_column);
      return kKyExecStatusError;
    }
    // Brings the duration to seconds: 500 milliseconds and 30 ticks both become 0.5. Any other
    // unit is taken as seconds already.
    t_duration = x_context.getnumber();
    if (m_unit == kKyFunctionMillisec)
      t_duration /= 1000.0;
    else if (m_unit == kKyFunctionTick)
      t_duration /= 60.0;
    // Written as a negated test so that a value that is not a number ends up as 0 too, along with
    // negative ones.
    if (!(t_duration > 0.0)) t_duration = 0.0;
  }
  // Without a screen nothing can animate. The points are still owned here and are freed on return.
  if (Kyscreen == nullptr) return kKyExecStatusNormal;
  // The move list takes a 16-bit count. The limit matters because a plain cast would turn 65537
  // points into 1.
  uint16_t t_point_count = t_count > UINT16_MAX ? UINT16_MAX : static_cast<uint16_t>(t_count);
  // The screen's move list owns the points from here.
  Kyscreen->addmove(t_object, t_points.release(), t_point_count, t_duration, m_waiting);
  if (!m_waiting) return kKyExecStatusNormal;
  // Waits out the full duration, letting messages through only if the script did not turn them
  // off.
  if (WaitAborted(t_duration, m_messages, false)) {
    KyExecErrorAdd(kKyErrorMoveAborted, m_line, m_column);
    return kKyExecStatusError;
  }
  // The wait and the animation are timed separately, so the move is ended explicitly before the
  // next statement runs.
  Kyscreen->stopmove(t_object, true);
  return kKyExecStatusNormal;
}

// ---------------------------------------------------------------------------
// beep

KyParseStatus KyBeep::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  if (KyStatementAtLineEnd(p_cursor)) return kKyParseStatusNormal;
  // The count is optional, so it is tried out: errors are silenced, and on failure the partial
  // expression is dropped and the cursor goes back, leaving the text for whatever parses next.
  KyScriptCursor t_before(p_cursor);
  KyScopedRestore<bool> t_quiet(Kyerrorsignored, true);
  if (p_cursor.parseexpression(false, true, m_count) != kKyParseStatusNormal) {
    m_count.reset();
    p_cursor.copyposition(t_before);
  }
  return kKyParseStatusNormal;
}

KyExecStatus KyBeep::exec(KyEvalContext &x_context) {
  uint32_t t_count = 1;
  if (m_count != nullptr) {
    if (!m_count->eval(x_context) || !x_context.ensurenumber()) {
      KyExecErrorAdd(kKyErrorBeepCount, m_line, m_column);
      return kKyExecStatusError;
    }
    t_count = x_context.roundtouint();
  }
  // The gap falls between beeps only: 3 beeps have 2 waits, and a count of 0 makes neither sound
  // nor wait.
  for (uint32_t i = 0; i < t_count; i++) {
    if (i != 0 && WaitAborted(kKyBeepGapSeconds, false, false)) {
      KyExecErrorAdd(kKyErrorBeepAborted, m_line, m_column);
      return kKyExecStatusError;
    }
    if (Kyscreen != nullptr) Kyscreen->beep();
  }
  return kKyExecStatusNormal;
}

// ---------------------------------------------------------------------------
// grab

KyParseStatus KyGrab::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  if (parseobjectlist(p_cursor, false, m_objects) != kKyParseStatusNormal) return kKyParseStatusError;
  // The list can parse without error and still yield no object, and exec uses m_objects without a
  // null check, so that case has to fail here.
  if (m_objects == nullptr) {
    KyParseErrorAdd(kKyParseErrorGrabBadObject, p_cursor);
    return kKyParseStatusError;
  }
  return kKyParseStatusNormal;
}

KyExecStatus KyGrab::exec(KyEvalContext &x_context) {
  KyObject *t_object = nullptr;
  uint32_t t_part = 0;
  // These type tests are what make the cast to KyControl below valid: types that sort before group
  // are refused, and so is the type kKyObjectTypeControl itself.
  if (m_objects->getobject(x_context, t_object, t_part, true) == 0 || t_object->gettype() < kKyObjectTypeGroup ||
      t_object->gettype() == kKyObjectTypeControl) {
    KyExecErrorAdd(kKyErrorGrabBadObject, m_line, m_column);
    return kKyExecStatusError;
  }
  // Only a control whose button is down follows the mouse.
  static_cast<KyControl *>(t_object)->startgrab();
  return kKyExecStatusNormal;
}

// A statement class added above also needs a line here, paired with its own statement number,
// since this is where the classes are handed to the registry.
void KyInputSimulationRegisterStatements() {
  KyRegisterStatement(kKyStatementClick, KyStatementMake<KyClick>);
  KyRegisterStatement(kKyStatementDrag, KyStatementMake<KyDrag>);
  KyRegisterStatement(kKyStatementType, KyStatementMake<KyType>);
  KyRegisterStatement(kKyStatementFocus, KyStatementMake<KyFocus>);
  KyRegisterStatement(kKyStatementMove, KyStatementMake<KyMove>);
  KyRegisterStatement(kKyStatementBeep, KyStatementMake<KyBeep>);
  KyRegisterStatement(kKyStatementGrab, KyStatementMake<KyGrab>);
}
