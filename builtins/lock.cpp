// lock and unlock. Most forms set one of the per-event settings, which the
// event loop clears again after every event (lock cursor and lock colormap
// stay until unlocked); the screen forms raise and lower the lock count of
// the update pass.
#include "builtins/show_hide.h"
#include "builtins/statement_words.h"
#include "core/error_add.h"
#include "core/event_loop.h"
#include "core/eval_context.h"
#include "core/geometry.h"
#include "core/redraw.h"
#include "core/screen.h"
#include "objects/object.h"
#include "objects/stack.h"
#include "script/cursor.h"
#include "script/global_properties.h"
#include "script/keywords.h"

namespace {

// The lock word (p_missing when there is none, p_bad when it is no lock
// word); the error-dialogs form takes one more optional lock word.
KyParseStatus ParseLockWord(KyScriptCursor &p_cursor, uint16_t p_missing, uint16_t p_bad, uint32_t &r_form) {
  KyCharClass t_kind;
  KyParseStatus t_status = p_cursor.nexttoken(t_kind);
  if (t_status != kKyParseStatusNormal) {
    // When nexttoken itself reports an error, p_missing is not added on top of it. The other
    // outcomes, such as the line ending here, get p_missing.
    if (t_status != kKyParseStatusError) KyParseErrorAdd(p_missing, p_cursor);
    return kKyParseStatusError;
  }
  const KyKeywordEntry *t_entry = nullptr;
  // The type is tested before the table, so a quoted string or a number is refused without a
  // lookup.
  if (t_kind != kKyCharClassIdentifier || p_cursor.lookup(kKyKeywordClassLock, t_entry) != kKyParseStatusNormal) {
    KyParseErrorAdd(p_bad, p_cursor);
    return kKyParseStatusError;
  }
  r_form = t_entry->which;
  if (r_form == kKyLockFormErrorDialogs) KyStatementSkipTableWord(p_cursor, kKyKeywordClassLock);
  return kKyParseStatusNormal;
}

// Consumes a token whether or not it matches, and answers false for a token that cannot be read
// too. Call it only where the word is required, because a wrong word is not given back.
bool IsRectangleWord(KyScriptCursor &p_cursor) {
  KyCharClass t_kind;
  if (p_cursor.nexttoken(t_kind) != kKyParseStatusNormal) return false;
  const KyStringSlice &t_token = p_cursor.gettoken();
  return t_token.isequalto(KyStringSliceFromCString("rect")) ||
         t_token.isequalto(KyStringSliceFromCString("rectangle"));
}

}  // namespace

// ---------------------------------------------------------------------------
// lock

KyParseStatus KyLock::parse(KyScriptCursor &p_cursor) {
  // exec puts this position on the error for a rectangle expression that fails to evaluate.
  markposition(p_cursor);
  if (ParseLockWord(p_cursor, kKyParseErrorLockNoWord, kKyParseErrorLockBadWord, m_form) != kKyParseStatusNormal)
    return kKyParseStatusError;
  // Only the screen form can carry a clause; for the others the statement ends here.
  if (m_form != kKyLockFormScreen) return kKyParseStatusNormal;
  if (p_cursor.skiptoken(kKyKeywordClassRepeat, kKyTokenTypePlain, 2) != kKyParseStatusNormal)  // "for"
    return kKyParseStatusNormal;
  // With "for" consumed, both words become required, in this order.
  if (!KyStatementSkipWord(p_cursor, "visual") || !KyStatementSkipWord(p_cursor, "effect")) {
    KyParseErrorAdd(kKyParseErrorLockBadWord, p_cursor);
    return kKyParseStatusError;
  }
  // The form changes only after the whole phrase has matched. m_rect stays null without an "in"
  // clause, and exec then falls back to the card's area.
  m_form = kKyLockFormScreenForEffect;
  if (p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeIn, 0) != kKyParseStatusNormal)
    return kKyParseStatusNormal;
  if (!IsRectangleWord(p_cursor)) {
    KyParseErrorAdd(kKyParseErrorLockNoRect, p_cursor);
    return kKyParseStatusError;
  }
  return KyStatementParseExpression(p_cursor, m_rect, kKyParseErrorLockBadRect) ? kKyParseStatusNormal
                                                                                : kKyParseStatusError;
}

KyExecStatus KyLock::exec(KyEvalContext &x_context) {
  switch (m_form) {
    case kKyLockFormColormap:
      Kylockcolormap = true;
      break;
    case kKyLockFormCursor:
      Kylockcursor = true;
      break;
    case kKyLockFormErrorDialogs:
      Kylockerrordialogs = true;
      // Remembers the object whose script runs the statement. Unlocking the error dialogs sets it
      // back to null.
      Kyerrorreportobject = x_context.getobject();
      break;
    case kKyLockFormMenus:
      Kylockmenus = true;
      break;
    case kKyLockFormMessages:
      Kylockmessages = true;
      break;
    case kKyLockFormMoves:
      // The moves setting lives in the screen object, not in a global flag, so without a screen
      // the statement succeeds and does nothing.
      if (Kyscreen != nullptr) Kyscreen->setlockmoves(true);
      break;
    case kKyLockFormRecent:
      Kylockrecent = true;
      break;
    case kKyLockFormScreenForEffect:
      // A screen already locked keeps the picture it had; the count still
      // rises.
      if (!KyRedrawIsScreenLocked()) {
        // The rectangle is evaluated only when a snapshot will be taken. Under an existing lock
        // the expression never runs, so a bad rectangle goes unreported there.
        if (m_rect != nullptr) {
          if (!m_rect->eval(x_context) || !x_context.ensurestring()) {
            // Both error returns leave before KyRedrawLockScreen, so a failed statement does not
            // raise the count and needs no matching unlock.
            KyExecErrorAdd(kKyErrorLockBadRect, m_line, m_column);
            return kKyExecStatusError;
          }
          int16_t t_left, t_top, t_right, t_bottom;
          if (!KyRectangleParse(x_context.getstring(), t_left, t_top, t_right, t_bottom)) {
            KyExecErrorAdd(kKyErrorLockNotRect, 0, 0, x_context.getstring());
            return kKyExecStatusError;
          }
          // The parsed corners become a position and a size: 10, 20, 110, 70 gives left 10, top
          // 20, width 100 and height 50.
          Kyeffectrect = KyRectangle{t_left, t_top, static_cast<uint16_t>(t_right - t_left),
                                     static_cast<uint16_t>(t_bottom - t_top)};
        } else if (Kydefaultstack != nullptr && Kydefaultstack->getcurrentcard() != nullptr) {
          // With neither a rectangle nor a current card, Kyeffectrect keeps the value it already
          // had.
          Kyeffectrect = Kydefaultstack->getcurrentcard()->getrect();
        }
        if (Kydefaultstack != nullptr) Kydefaultstack->snapshotforeffect(Kyeffectrect);
      }
      KyRedrawLockScreen();
      break;
    case kKyLockFormScreen:
      // Raises the count without a snapshot. Locks nest: after two locks, one unlock still leaves
      // the screen locked.
      KyRedrawLockScreen();
      break;
    default:
      break;
  }
  return kKyExecStatusNormal;
}

// ---------------------------------------------------------------------------
// unlock

KyParseStatus KyUnlock::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  if (ParseLockWord(p_cursor, kKyParseErrorUnlockNoWord, kKyParseErrorUnlockBadWord, m_form) !=
      kKyParseStatusNormal)
    return kKyParseStatusError;
  // Only the screen form can be followed by a visual effect clause.
  if (m_form != kKyLockFormScreen) return kKyParseStatusNormal;
  return KyStatementParseVisualEffect(p_cursor, m_effect, kKyParseErrorUnlockBadEffect) ? kKyParseStatusNormal
                                                                                         : kKyParseStatusError;
}

KyExecStatus KyUnlock::exec(KyEvalContext &) {
  switch (m_form) {
    case kKyLockFormColormap:
      Kylockcolormap = false;
      break;
    case kKyLockFormCursor:
      Kylockcursor = false;
      // The flag is cleared first, so whatever resetcursor runs already sees the cursor unlocked.
      if (Kydefaultstack != nullptr) Kydefaultstack->resetcursor(true);
      break;
    case kKyLockFormErrorDialogs:
      Kylockerrordialogs = false;
      Kyerrorreportobject = nullptr;
      break;
    case kKyLockFormMenus:
      Kylockmenus = false;
      // As with the cursor, the flag goes down before the menu bar is brought up to date.
      if (Kyscreen != nullptr) Kyscreen->updatemenubar(true);
      break;
    case kKyLockFormMessages:
      Kylockmessages = false;
      break;
    case kKyLockFormMoves:
      if (Kyscreen != nullptr) Kyscreen->setlockmoves(false);
      break;
    case kKyLockFormRecent:
      Kylockrecent = false;
      break;
    case kKyLockFormScreen:
      // The queued effects play when the count reaches zero; with none to
      // queue, an effect clause adds nothing.
      KyRedrawUnlockScreenWithEffects();
      break;
    default:
      break;
  }
  return kKyExecStatusNormal;
}
