// The window-mode commands: a stack opened as toplevel, modeless, palette,
// modal (which returns once the stack is closed), sheet, drawer or one of
// the menu modes; and the registration of go and of them.
#include <cstdio>

#include "builtins/go.h"
#include "builtins/statement_classes.h"
#include "controls/button.h"
#include "builtins/go_internal.h"
#include "core/cstring.h"
#include "core/error_add.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/event_loop.h"
#include "core/geometry.h"
#include "core/globals.h"
#include "core/memory.h"
#include "core/number_text.h"
#include "core/redraw.h"
#include "core/scoped_restore.h"
#include "core/screen.h"
#include "core/text_utils.h"
#include "core/variable.h"
#include "objects/message_path.h"
#include "objects/object.h"
#include "objects/stack.h"
#include "objects/stack_list.h"
#include "objects/tools.h"
#include "script/cursor.h"
#include "script/debug_state.h"
#include "script/expression.h"
#include "script/factories.h"
#include "script/keywords.h"

using ky_go::EvalText;
using ky_go::RunningStack;

namespace {

// The stack whose rectangle a new window is placed against. The top stack is chosen when a default
// stack is set but not open; with no default stack the result is null, even if there is a top
// stack, so callers test it before asking for its rectangle.
KyStack *DefaultOrTopStack() {
  if (Kydefaultstack != nullptr && !Kydefaultstack->isopen() && Kytopstack != nullptr) return Kytopstack;
  return Kydefaultstack;
}

// A prefix test, not a whole-word one: "rightmost" matches "right". The length is compared first,
// so the character compare stays inside the slice.
bool StartsWithCaseless(const KyStringSlice &p_text, const char *p_word) {
  uint32_t t_length = KyCStringLength(p_word);
  return p_text.length >= t_length && KyMemoryCompareCaseless(p_text.chars, p_word, t_length) == 0;
}

// Moves the start of the slice past spaces and tabs without copying the text. Trailing blanks
// stay, which does not matter to the prefix tests made on the result.
KyStringSlice Trimmed(KyStringSlice p_text) {
  while (p_text.length > 0 && (p_text.chars[0] == ' ' || p_text.chars[0] == '\t')) {
    p_text.chars++;
    p_text.length--;
  }
  return p_text;
}

// Which edge of its owner a drawer opens at.
int32_t DrawerEdge(const KyStringSlice &p_text) {
  // These codes go to openrect as they are. 0 stands for text that names no edge, the same value
  // drawerplace gives when there is no at clause.
  if (StartsWithCaseless(p_text, "right")) return 5;
  if (StartsWithCaseless(p_text, "left")) return 6;
  if (StartsWithCaseless(p_text, "top")) return 7;
  if (StartsWithCaseless(p_text, "bottom")) return 8;
  return 0;
}

// Where along its edge a drawer sits. The numbers are not those of DrawerEdge: "left" is 1 here
// and 6 there, "top" is 6 here and 7 there, so the two results must not be swapped. Empty or
// unknown text gives 3.
int32_t DrawerAlignment(const KyStringSlice &p_text) {
  if (StartsWithCaseless(p_text, "right")) return 5;
  if (StartsWithCaseless(p_text, "bottom")) return 10;
  if (StartsWithCaseless(p_text, "top")) return 6;
  if (StartsWithCaseless(p_text, "left")) return 1;
  return 3;
}

// Callers tell three results apart: normal means the word was there and is consumed, error stops
// the parse, and anything else means the word was absent.
KyParseStatus SkipStackWord(KyScriptCursor &p_cursor) {
  return p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeChunk, kKyChunkTypeStack);
}

// The code a command is registered under becomes its mode, so one class serves all nine window
// commands.
std::unique_ptr<KyStatement> MakeSubwindow(KyStatementCode p_code) {
  return KyMakeOwned<KySubwindow>(KyGoModeOfStatement(p_code));
}

}  // namespace

// ---------------------------------------------------------------------------
// Parse

KyParseStatus KySubwindow::parse(KyScriptCursor &p_cursor) {
  // The clauses come in a fixed order: the target, then at, in and aligned, each of these three
  // optional. A clause whose first word is absent leaves its member unset, and exec reads that as
  // "not given".
  markposition(p_cursor);
  auto t_fail = [&]() {
    KyParseErrorAdd(kKyParseErrorSubwindowBad, p_cursor);
    return kKyParseStatusError;
  };
  // Parsed as a chunk, because exec uses it in two ways: as a reference to a button or stack, and
  // failing that as an expression whose text names a stack.
  m_target = KyMakeOwned<KyChunk>(false);
  if (m_target == nullptr || m_target->parse(p_cursor, false) != kKyParseStatusNormal) return t_fail();

  KyParseStatus t_at = p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypePreposition, kKyPrepositionAt);
  if (t_at == kKyParseStatusError) return t_at;
  if (t_at == kKyParseStatusNormal && p_cursor.parseexpression(false, false, m_at) != kKyParseStatusNormal)
    return t_fail();

  // The in clause takes two forms: "this", or the word stack followed by an expression for the
  // stack's name. In the second form an of and another stack word may stand before the expression.
  KyParseStatus t_in = p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeIn, 0);
  if (t_in == kKyParseStatusError) return t_in;
  if (t_in == kKyParseStatusNormal) {
    KyParseStatus t_this = p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeChunk, kKyChunkTypeThis);
    if (t_this == kKyParseStatusError) return t_this;
    if (t_this == kKyParseStatusNormal) {
      // m_window stays unset in this form; findparent tests m_this_stack before it. The word stack
      // after "this" may be left out.
      m_this_stack = true;
      return SkipStackWord(p_cursor) == kKyParseStatusError ? kKyParseStatusError : kKyParseStatusNormal;
    }
    if (SkipStackWord(p_cursor) != kKyParseStatusNormal) return t_fail();
    if (p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeOf, 0) == kKyParseStatusError) return kKyParseStatusError;
    if (SkipStackWord(p_cursor) == kKyParseStatusError) return kKyParseStatusError;
    if (p_cursor.parseexpression(true, false, m_window) != kKyParseStatusNormal) return t_fail();
  }

  KyParseStatus t_aligned = p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypePreposition, kKyPrepositionAligned);
  if (t_aligned == kKyParseStatusError) return t_aligned;
  if (t_aligned == kKyParseStatusNormal) {
    // The word to is optional; the alignment expression after it is not.
    if (p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeTo, 0) == kKyParseStatusError) return kKyParseStatusError;
    if (p_cursor.parseexpression(false, false, m_aligned) != kKyParseStatusNormal) return t_fail();
  }
  return kKyParseStatusNormal;
}

// ---------------------------------------------------------------------------
// Exec

KyExecStatus KySubwindow::exec(KyEvalContext &x_context) {
  // Emptied first so that "can't find stack" below can be stored: SetResultIfEmpty keeps whatever
  // text is already there.
  KyResultClear();
  KyObject *t_object = nullptr;
  {
    // Failing to resolve as an object is not final, so its errors are kept quiet. The scope ends
    // before the target is evaluated as a name, where an error counts again.
    KyScopedRestore<bool> t_quiet(Kyerrorsignored, true);
    uint32_t t_part = 0;
    if (m_target->getobject(x_context, t_object, t_part, true) == 0) t_object = nullptr;
  }
  // An object of another type is treated as no object at all. A target that refers to a field, for
  // example, goes on to be evaluated, and its text is looked up as a stack name.
  if (t_object != nullptr && t_object->gettype() != kKyObjectTypeButton && t_object->gettype() != kKyObjectTypeStack)
    t_object = nullptr;
  if (t_object == nullptr) {
    KyEvalContext t_value(x_context.getobject(), x_context.gethandlerlist(), x_context.gethandler());
    if (!EvalText(m_target.get(), x_context, t_value)) {
      KyExecErrorAdd(kKyErrorSubwindowBad, m_line, m_column);
      return kKyExecStatusError;
    }
    // The name is looked up starting from the stack of the running object, or from the default
    // stack when no object is running. With neither, the target counts as not found.
    KyStack *t_from = RunningStack(x_context);
    if (t_from == nullptr) t_from = Kydefaultstack;
    if (t_from != nullptr) t_object = t_from->findstackbyname(t_value.gettextorempty());
  }
  // An unknown stack does not stop the script: the status is normal and the result carries the
  // message.
  if (t_object == nullptr) {
    ky_go::SetResultIfEmpty("can't find stack");
    return kKyExecStatusNormal;
  }
  if (t_object->gettype() == kKyObjectTypeButton) return openbutton(x_context, t_object);
  return openstack(x_context, static_cast<KyStack *>(t_object));
}

// A button's menu as a popup at the mouse (or the at point). A button
// with no menu to show ends normally with nothing opened.
KyExecStatus KySubwindow::openbutton(KyEvalContext &x_context, KyObject *p_object) {
  // A button is accepted by the popup mode alone, and there must be a stack under the mouse. A
  // palette command aimed at a button ends here with an error.
  if (m_mode != kKyStackModePopup || Kymousestack == nullptr) {
    KyExecErrorAdd(kKyErrorSubwindowButton, m_line, m_column, x_context.gettextorempty());
    return kKyExecStatusError;
  }
  if (m_at != nullptr) {
    KyEvalContext t_value(x_context.getobject(), x_context.gethandlerlist(), x_context.gethandler());
    KyPoint t_point{0, 0};
    if (!EvalText(m_at.get(), x_context, t_value) ||
        !KyNumberParsePair(t_value.gettextorempty(), t_point.x, t_point.y)) {
      KyExecErrorAdd(kKyErrorSubwindowBad, m_line, m_column);
      return kKyExecStatusError;
    }
    // The at point reaches the menu through the global mouse location, which keeps the new value
    // after the command. With at "120,80" it becomes x 120, y 80.
    Kymouseloc = t_point;
  }
  KyButton *t_button = KyButtonOf(p_object);
  if (t_button == nullptr) {
    KyExecErrorAdd(kKyErrorSubwindowButton, m_line, m_column, x_context.gettextorempty());
    return kKyExecStatusError;
  }
  // Set before findmenu and openmenu, so both run with the button in popup mode.
  t_button->usemenumode(kKyButtonMenuModePopup);
  if (!t_button->findmenu()) return kKyExecStatusNormal;
  // The press that led here is over for whoever had it: the menu now
  // takes the pointer.
  if (Kybuttonstate != 0 && Kytarget != nullptr) {
    // Finds the lowest pressed button, bit 0 being button 1. A state of 4 has bit 2 set: 1 and 2
    // fail the test and t_down stops at 3. The search ends at 16 whether or not that bit is set.
    uint16_t t_down = 1;
    while (t_down < 16 && (Kybuttonstate & (1u << (t_down - 1))) == 0) t_down++;
    Kytarget->mouseup(t_down, false);
  }
  t_button->openmenu(true);
  return kKyExecStatusNormal;
}

// The parent of a sheet or drawer: the stack the in clause names, which
// must be open. False after 582.
bool KySubwindow::findparent(KyEvalContext &x_context, KyStack *p_stack, KyStack *&r_parent) {
  // Null together with true means no parent was settled: there was no in clause, or it named the
  // stack being opened. openstack then picks one itself.
  r_parent = nullptr;
  if (m_this_stack) {
    // Not tested for being open here; openstack replaces a closed or null parent with
    // DefaultOrTopStack.
    r_parent = Kydefaultstack;
  } else if (m_window != nullptr) {
    KyEvalContext t_value(x_context.getobject(), x_context.gethandlerlist(), x_context.gethandler());
    KyStack *t_found = nullptr;
    bool t_evaluated;
    {
      // Covers both the evaluation and the lookup, so a failure of either is reported once, by the
      // error added after reporting is restored.
      KyScopedRestore<bool> t_quiet(Kyerrorsignored, true);
      t_evaluated = EvalText(m_window.get(), x_context, t_value);
      KyStack *t_from = RunningStack(x_context);
      if (t_from == nullptr) t_from = Kydefaultstack;
      if (t_evaluated && t_from != nullptr) t_found = t_from->findstackbyname(t_value.gettextorempty());
    }
    // Three failures meet here: the expression did not evaluate, no stack has that name, or the
    // stack is closed.
    if (t_found == nullptr || !t_found->isopen()) {
      KyExecErrorAdd(kKyErrorSubwindowBad, m_line, m_column);
      return false;
    }
    r_parent = t_found;
  }
  if (r_parent == p_stack) r_parent = nullptr;
  return true;
}

// The edge and alignment of a drawer from the at and aligned clauses.
bool KySubwindow::drawerplace(KyEvalContext &x_context, int32_t &r_edge, int32_t &r_alignment) {
  // Without an at clause these defaults stand and the aligned clause is not evaluated.
  r_edge = 0;
  r_alignment = 3;
  if (m_at == nullptr) return true;
  KyEvalContext t_at(x_context.getobject(), x_context.gethandlerlist(), x_context.gethandler());
  if (!EvalText(m_at.get(), x_context, t_at)) return false;
  KyStringSlice t_text = t_at.gettextorempty();
  KyStringSlice t_edge = t_text;
  KyStringSlice t_alignment = KyStringSliceMake("", 0);
  // The first comma splits edge from alignment. For "left, bottom" the comma is at 4: the edge is
  // "left", code 6, and the rest, trimmed to "bottom", gives alignment 10. Without a comma the
  // whole text is the edge and the alignment is 3. Both slices point into the text of t_at, which
  // must outlive them.
  for (uint32_t i = 0; i < t_text.length; i++) {
    if (t_text.chars[i] != ',') continue;
    t_edge.length = i;
    t_alignment = KyStringSliceMake(t_text.chars + i + 1, t_text.length - i - 1);
    break;
  }
  r_edge = DrawerEdge(Trimmed(t_edge));
  r_alignment = DrawerAlignment(Trimmed(t_alignment));
  // An aligned clause replaces the alignment taken from the at text, even when its own text is
  // unknown and yields 3.
  if (m_aligned != nullptr) {
    KyEvalContext t_aligned(x_context.getobject(), x_context.gethandlerlist(), x_context.gethandler());
    if (!EvalText(m_aligned.get(), x_context, t_aligned)) return false;
    r_alignment = DrawerAlignment(Trimmed(t_aligned.gettextorempty()));
  }
  return true;
}

// Works out a rectangle, and for sheets and drawers a parent and placement, then leaves the
// opening to openrect. Failures inside the switch set t_status instead of returning, so the cursor
// and default stack are settled on every path.
KyExecStatus KySubwindow::openstack(KyEvalContext &x_context, KyStack *p_stack) {
  KyStack *t_running = RunningStack(x_context);
  const bool t_menu = m_mode == kKyStackModePulldown || m_mode == kKyStackModePopup || m_mode == kKyStackModeOption;
  if (!t_menu) KyCursorBeginBusy(t_running);

  // Kept from before the opening, because modes other than toplevel put it back at the end.
  KyStack *t_default = Kydefaultstack;
  KyExecStatus t_status = kKyExecStatusNormal;
  {
    // Tracing is off just for this block; the cursor and default stack steps below run with it
    // restored.
    KyScopedRestore<bool> t_tracing(Kytracing, false);
    // The test relies on the numeric order of the mode values: renumbering them changes which
    // modes release the screen lock.
    if (m_mode >= kKyStackModeModeless) KyRedrawForceUnlockScreen();
    auto t_error = [&]() {
      KyExecErrorAdd(kKyErrorSubwindowBad, m_line, m_column);
      t_status = kKyExecStatusError;
    };
    switch (m_mode) {
      case kKyStackModeToplevel:
      case kKyStackModeModeless:
      case kKyStackModePalette:
      case kKyStackModeModal: {
        KyStack *t_reference = DefaultOrTopStack();
        KyRectangle t_rect = t_reference != nullptr ? t_reference->getrect() : p_stack->getrect();
        p_stack->openrect(t_rect, m_mode, nullptr, 0, 0);
        break;
      }
      case kKyStackModeSheet:
      case kKyStackModeDrawer: {
        KyStack *t_parent = nullptr;
        int32_t t_edge = 0;
        int32_t t_alignment = 3;
        // findparent has already added its error, so only the status is set. drawerplace adds none
        // of its own, hence the t_error call below.
        if (!findparent(x_context, p_stack, t_parent)) {
          t_status = kKyExecStatusError;
          break;
        }
        if (m_mode == kKyStackModeDrawer && !drawerplace(x_context, t_edge, t_alignment)) {
          t_error();
          break;
        }
        // Applies when the in clause gave no parent or the one it gave is closed. The fallback may
        // be the very stack being opened, so that case is ruled out once more.
        if (t_parent == nullptr || !t_parent->isopen()) t_parent = DefaultOrTopStack();
        if (t_parent == p_stack) t_parent = nullptr;
        KyRectangle t_rect = t_parent != nullptr ? t_parent->getrect() : p_stack->getrect();
        p_stack->openrect(t_rect, m_mode, t_parent, t_edge, t_alignment);
        break;
      }
      case kKyStackModePulldown:
      case kKyStackModePopup:
      case kKyStackModeOption: {
        // A menu opens at the object that asked for it.
        if (Kytarget == nullptr) break;
        // A menu stack cannot be opened from an object that lies in it.
        if (Kytarget->getstack() == p_stack) {
          t_error();
          break;
        }
        KyRectangle t_rect = Kytarget->getrect();
        KyStack *t_owner = Kytarget->getstack();
        // An object's rectangle is relative to its stack and needs converting to screen
        // coordinates. When the target is the stack itself, its rectangle is used as it is.
        if (t_owner != nullptr && Kytarget != t_owner) KyStackRectangleToScreen(t_owner, t_rect, t_rect);
        if (m_mode == kKyStackModePopup && m_at != nullptr) {
          KyEvalContext t_value(x_context.getobject(), x_context.gethandlerlist(), x_context.gethandler());
          KyPoint t_point{0, 0};
          if (!EvalText(m_at.get(), x_context, t_value) ||
              !KyNumberParsePair(t_value.gettextorempty(), t_point.x, t_point.y)) {
            t_error();
            break;
          }
          // The point is passed on through the mouse location; the rectangle given to openrect is
          // still that of the target.
          Kymouseloc = t_point;
        }
        p_stack->openrect(t_rect, m_mode, nullptr, 0, 0);
        if (Kynomemory) t_status = kKyExecStatusError;
        break;
      }
      default:
        fprintf(stderr, "Subwindow: ERROR bad mode\n");
        break;
    }
  }
  // Reached after failures too, so the busy cursor does not outlast the command. The stack under
  // the mouse is reset as well when it is a different one.
  if (Kybusycursor) {
    Kybusycursor = false;
    p_stack->resetcursor(true);
    if (Kymousestack != nullptr && Kymousestack != p_stack) Kymousestack->resetcursor(true);
  }
  // For a modal stack this runs after it has closed. A toplevel stack becomes the default if it is
  // still open by now; otherwise the default stays as the opening left it.
  if (m_mode != kKyStackModeToplevel)
    Kydefaultstack = t_default;
  else if (t_status == kKyExecStatusNormal && p_stack->isopen())
    Kydefaultstack = p_stack;
  return t_status;
}

// go has its own class. The others share MakeSubwindow, which derives the mode from the code
// alone, so the code given here decides how the stack opens.
void KyGoRegisterStatements() {
  KyRegisterStatement(kKyStatementGo, KyStatementMake<KyGo>);
  KyRegisterStatement(kKyStatementTopLevel, MakeSubwindow);
  KyRegisterStatement(kKyStatementModeless, MakeSubwindow);
  KyRegisterStatement(kKyStatementPalette, MakeSubwindow);
  KyRegisterStatement(kKyStatementModal, MakeSubwindow);
  KyRegisterStatement(kKyStatementSheet, MakeSubwindow);
  KyRegisterStatement(kKyStatementDrawer, MakeSubwindow);
  KyRegisterStatement(kKyStatementPulldown, MakeSubwindow);
  KyRegisterStatement(kKyStatementPopup, MakeSubwindow);
  KyRegisterStatement(kKyStatementOption, MakeSubwindow);
}
