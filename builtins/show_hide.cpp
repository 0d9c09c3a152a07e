// show and hide. The parse turns the word after the keyword into a form:
// a card or background word is a form of its own only before "picture" or
// "window", otherwise it begins an object reference and is read again by
// the chunk; "show 3 cards" is an object part followed by a card word.
#include "builtins/show_hide.h"

#include "builtins/statement_classes.h"
#include "builtins/statement_words.h"
#include "core/error_add.h"
#include "core/eval_context.h"
#include "core/redraw.h"
#include "core/screen.h"
#include "objects/object.h"
#include "objects/stack.h"
#include "script/cursor.h"
#include "script/factories.h"
#include "script/global_properties.h"
#include "script/keywords.h"

KyRectangle Kyeffectrect = {0, 0, 0, 0};

namespace {

const char kMessageBoxName[] = "Message Box";

bool SkipPluralCardWord(KyScriptCursor &p_cursor) {
  return p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypePluralChunk, kKyChunkTypeCard) ==
         kKyParseStatusNormal;
}

bool SkipShowWord(KyScriptCursor &p_cursor, uint16_t p_which) {
  return p_cursor.skiptoken(kKyKeywordClassShow, kKyTokenTypePlain, p_which) == kKyParseStatusNormal;
}

// Eats any further words of the show table. The form is already fixed by the first word, so these
// do not change it; the loop body is empty because the call itself moves the cursor.
void SkipShowWords(KyScriptCursor &p_cursor) {
  while (KyStatementSkipTableWord(p_cursor, kKyKeywordClassShow) != nullptr) {
  }
}

// What show and hide parse alike. Show alone has the "at" clause, the card
// count after an object and the flips through all or marked cards.
struct ShowHideWords {
  // True for show, false for hide. It is set before the parse and picks both the error codes and
  // the clauses that are accepted.
  bool show;
  // Starts as kKyShowFormObject and keeps that value when the word after the keyword is not in the
  // show table.
  uint32_t form;
  bool card_picture;
  bool effect;
  // The object to show or hide; with kKyShowFormCards it holds the number of cards instead.
  std::unique_ptr<KyChunk> object;
  // Null without an "at" clause, and so always null for hide.
  std::unique_ptr<KyExpression> at;
};

// Answers true when there is no clause to read, which includes every hide; false only when "at" is
// there and its expression does not parse.
bool ParseAt(KyScriptCursor &p_cursor, ShowHideWords &x_words) {
  if (!x_words.show ||
      p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypePreposition, kKyPrepositionAt) != kKyParseStatusNormal)
    return true;
  return KyStatementParseExpression(p_cursor, x_words.at, kKyParseErrorShowBadAt);
}

// The word after the keyword. Answers normal when the statement ends with
// it, no match when an object follows, error after adding one.
KyParseStatus ParseShowWord(KyScriptCursor &p_cursor, ShowHideWords &x_words) {
  uint16_t t_missing = x_words.show ? kKyParseErrorShowBadObject : kKyParseErrorHideBadObject;
  // Marks the place before the word, so that a word which turns out to begin an object reference
  // can be handed back and read again by the object parse.
  KyScriptCursor t_before(p_cursor);
  KyCharClass t_kind;
  KyParseStatus t_status = p_cursor.nexttoken(t_kind);
  if (t_status != kKyParseStatusNormal) {
    // A status that is already an error is passed on without adding the missing-object error to
    // it.
    if (t_status != kKyParseStatusError) KyParseErrorAdd(t_missing, p_cursor);
    return kKyParseStatusError;
  }
  const KyKeywordEntry *t_entry = nullptr;
  if (t_kind != kKyCharClassIdentifier || p_cursor.lookup(kKyKeywordClassShow, t_entry) != kKyParseStatusNormal) {
    p_cursor.backup();
    return kKyParseStatusNoMatch;
  }
  x_words.form = t_entry->which;
  switch (x_words.form) {
    case kKyShowFormAllCards:
    case kKyShowFormMarkedCards:
      if (!x_words.show) break;
      if (!SkipPluralCardWord(p_cursor)) {
        KyParseErrorAdd(kKyParseErrorShowBadObject, p_cursor);
        return kKyParseStatusError;
      }
      return kKyParseStatusNormal;
    case kKyShowFormBackground:
    case kKyShowFormCards:
      // Both words before "picture" end in the same form, and card_picture keeps the difference:
      // true for the card word, false for the background word. It has to be worked out before the
      // next line overwrites the form.
      if (SkipShowWord(p_cursor, kKyShowFormPicture)) {
        x_words.card_picture = x_words.form == kKyShowFormCards;
        x_words.form = kKyShowFormPicture;
        return kKyParseStatusNormal;
      }
      if (SkipShowWord(p_cursor, kKyShowFormWindow)) {
        x_words.form = kKyShowFormPattern;
        return kKyParseStatusNormal;
      }
      p_cursor.copyposition(t_before);
      x_words.form = kKyShowFormObject;
      return kKyParseStatusNoMatch;
    // As the first word this one begins an object reference, so the cursor goes back in front of
    // it and the form returns to object.
    case kKyShowFormWindow:
      p_cursor.copyposition(t_before);
      x_words.form = kKyShowFormObject;
      return kKyParseStatusNoMatch;
    case kKyShowFormGroups:
      return kKyParseStatusNormal;
    // The "of" is optional. No match sends the caller on to parse an object, but the form stays
    // picture, so exec does not treat the statement as one about that object.
    case kKyShowFormPicture:
      p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeOf, 0);
      return kKyParseStatusNoMatch;
    default:
      break;
  }
  SkipShowWords(p_cursor);
  return ParseAt(p_cursor, x_words) ? kKyParseStatusNormal : kKyParseStatusError;
}

KyParseStatus ParseShowHide(KyScriptCursor &p_cursor, ShowHideWords &x_words) {
  KyParseStatus t_status = ParseShowWord(p_cursor, x_words);
  // Anything but no match is final: the statement either ended with its form word or failed. Only
  // no match goes on to an object and the clauses behind it.
  if (t_status != kKyParseStatusNoMatch) return t_status;
  if (!KyStatementParseObject(p_cursor, x_words.object,
                              x_words.show ? kKyParseErrorShowBadObject : kKyParseErrorHideBadObject))
    return kKyParseStatusError;
  if (x_words.show) {
    KyParseStatus t_at = p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypePreposition, kKyPrepositionAt);
    // An "at" clause and a card count exclude each other. In "show 3 cards" the 3 is no
    // identifier, so it is given back and parsed as the object; no "at" follows, the card word
    // matches, and the form changes to cards with the 3 left in x_words.object as the count. An
    // effect clause may follow either way.
    if (t_at == kKyParseStatusNormal) {
      if (!KyStatementParseExpression(p_cursor, x_words.at, kKyParseErrorShowBadAt)) return kKyParseStatusError;
    } else if (t_at == kKyParseStatusNoMatch && (KyStatementSkipCardWord(p_cursor) || SkipPluralCardWord(p_cursor))) {
      x_words.form = kKyShowFormCards;
    }
  }
  return KyStatementParseVisualEffect(p_cursor, x_words.effect,
                                      x_words.show ? kKyParseErrorShowBadEffect : kKyParseErrorHideBadEffect)
             ? kKyParseStatusNormal
             : kKyParseStatusError;
}

// Goes to each of the next n cards of the default stack; none for 0.
void FlipCards(uint32_t p_count) {
  if (Kydefaultstack != nullptr && p_count != 0) Kydefaultstack->showcards(p_count);
}

// The search by name starts from the stack of the object in the context, or from the default stack
// when there is no object. Null means that there was no stack to start from or that the search
// found nothing; callers then do nothing.
KyStack *MessageBoxStack(KyEvalContext &x_context) {
  KyObject *t_object = x_context.getobject();
  KyStack *t_from = t_object != nullptr ? t_object->getstack() : Kydefaultstack;
  if (t_from == nullptr) return nullptr;
  return t_from->findstackbyname(KyStringSliceFromCString(kMessageBoxName));
}

void OpenMessageBox(KyEvalContext &x_context) {
  KyStack *t_box = MessageBoxStack(x_context);
  if (t_box == nullptr) return;
  KyObject *t_object = x_context.getobject();
  // The same choice of stack as in MessageBoxStack. It needs no null test, since a box was found
  // only by starting from a stack that exists.
  KyStack *t_from = t_object != nullptr ? t_object->getstack() : Kydefaultstack;
  t_box->openrect(t_from->getrect(), kKyStackModePalette, nullptr, 0, 0);
}

// The groups form of both statements ends here: it switches this global flag and leaves the
// visibility of objects alone. The flag is not tied to one stack, so the redraw covers all of
// them.
void SetUnderlineLinks(bool p_on) {
  Kyunderlinelinks = p_on;
  KyRedrawDirtyAllStacks();
}

// The visible property set to the text of the flag.
KyExecStatus SetVisible(KyObject *p_object, uint32_t p_part, bool p_visible) {
  KyEvalContext t_value;
  t_value.setstaticcstring(p_visible ? "true" : "false");
  // Every status other than normal is turned into error, so the callers can return the answer as
  // it is. No error entry is added here.
  return p_object->setprop(p_part, kKyPropertyVisible, t_value, false) == kKyExecStatusNormal ? kKyExecStatusNormal
                                                                                             : kKyExecStatusError;
}

}  // namespace

// ---------------------------------------------------------------------------
// show

KyParseStatus KyShow::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  ShowHideWords t_words{true, kKyShowFormObject, false, false, nullptr, nullptr};
  // The words are collected in a local and moved to the members only after the whole parse has
  // succeeded, so a failed parse leaves the statement's fields as they were.
  if (ParseShowHide(p_cursor, t_words) != kKyParseStatusNormal) return kKyParseStatusError;
  m_form = t_words.form;
  m_card_picture = t_words.card_picture;
  m_effect = t_words.effect;
  m_object = std::move(t_words.object);
  m_at = std::move(t_words.at);
  return kKyParseStatusNormal;
}

KyExecStatus KyShow::execobject(KyEvalContext &x_context) {
  KyObject *t_object = nullptr;
  uint32_t t_part = 0;
  if (!KyStatementResolveObject(m_object.get(), x_context, m_line, m_column, kKyErrorShowObject, t_object, t_part))
    return kKyExecStatusError;
  // The location is set before the object is made visible, so it appears at its new place. If the
  // expression or the location fails, the visible property has not been touched.
  if (m_at != nullptr) {
    if (!m_at->eval(x_context)) {
      KyExecErrorAdd(kKyErrorShowBadAt, m_line, m_column);
      return kKyExecStatusError;
    }
    if (t_object->setprop(t_part, kKyPropertyLocation, x_context, false) != kKyExecStatusNormal) {
      KyExecErrorAdd(kKyErrorShowLocation, m_line, m_column, x_context.gettextorempty());
      return kKyExecStatusError;
    }
  }
  // An effect clause changes nothing yet: there are no effects to play.
  return SetVisible(t_object, t_part, true);
}

KyExecStatus KyShow::exec(KyEvalContext &x_context) {
  switch (m_form) {
    case kKyShowFormAllCards:
      if (Kydefaultstack != nullptr) FlipCards(Kydefaultstack->count(kKyObjectTypeCard, nullptr));
      return kKyExecStatusNormal;
    case kKyShowFormMarkedCards:
      if (Kydefaultstack != nullptr) {
        // The marked-only mode has to be on for the count as well as for the flips, so that both
        // go by the same cards, and it is cleared afterwards because it is kept on the stack
        // itself.
        Kydefaultstack->setmarkedonly();
        FlipCards(Kydefaultstack->count(kKyObjectTypeCard, nullptr));
        Kydefaultstack->clearmarkedonly();
      }
      return kKyExecStatusNormal;
    case kKyShowFormCards: {
      // Only the branch of ParseShowHide that has already parsed an object sets this form, so
      // m_object is not null here. Its value must convert to a number.
      if (!m_object->eval(x_context) || !x_context.ensurenumber()) {
        KyExecErrorAdd(kKyErrorShowCardCount, m_line, m_column);
        return kKyExecStatusError;
      }
      // The rounded count is cut to 16 bits: 3 stays 3, while 65538 becomes 2. A count of 0 flips
      // nothing.
      FlipCards(static_cast<uint16_t>(x_context.roundtouint()));
      return kKyExecStatusNormal;
    }
    case kKyShowFormObject:
      return execobject(x_context);
    case kKyShowFormGroups:
      SetUnderlineLinks(true);
      return kKyExecStatusNormal;
    case kKyShowFormMenubar:
      if (Kyscreen != nullptr) Kyscreen->showmenubar();
      return kKyExecStatusNormal;
    case kKyShowFormTaskbar:
      if (Kyscreen != nullptr) Kyscreen->showtaskbar();
      return kKyExecStatusNormal;
    case kKyShowFormMessageBox:
      OpenMessageBox(x_context);
      return kKyExecStatusNormal;
    // Forms without a case of their own, such as picture and pattern, are accepted by the parse
    // and do nothing here, without an error.
    default:
      return kKyExecStatusNormal;
  }
}

// ---------------------------------------------------------------------------
// hide

KyParseStatus KyHide::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  ShowHideWords t_words{false, kKyShowFormObject, false, false, nullptr, nullptr};
  if (ParseShowHide(p_cursor, t_words) != kKyParseStatusNormal) return kKyParseStatusError;
  m_form = t_words.form;
  m_card_picture = t_words.card_picture;
  m_effect = t_words.effect;
  // There is no "at" expression to take over, because the parse reads that clause only for show.
  m_object = std::move(t_words.object);
  return kKyParseStatusNormal;
}

KyExecStatus KyHide::exec(KyEvalContext &x_context) {
  switch (m_form) {
    case kKyShowFormObject: {
      KyObject *t_object = nullptr;
      uint32_t t_part = 0;
      if (!KyStatementResolveObject(m_object.get(), x_context, m_line, m_column, kKyErrorHideObject, t_object,
                                    t_part))
        return kKyExecStatusError;
      return SetVisible(t_object, t_part, false);
    }
    case kKyShowFormGroups:
      SetUnderlineLinks(false);
      return kKyExecStatusNormal;
    case kKyShowFormMenubar:
      if (Kyscreen != nullptr) Kyscreen->hidemenubar();
      return kKyExecStatusNormal;
    case kKyShowFormTaskbar:
      if (Kyscreen != nullptr) Kyscreen->hidetaskbar();
      return kKyExecStatusNormal;
    case kKyShowFormMessageBox: {
      KyStack *t_box = MessageBoxStack(x_context);
      // A box that is not found or not open is no error; there is simply nothing to close.
      if (t_box != nullptr && t_box->isopen()) t_box->close();
      return kKyExecStatusNormal;
    }
    default:
      return kKyExecStatusNormal;
  }
}

// Registers lock, unlock and save along with show and hide, so all five keywords depend on this
// one call.
void KyShowHideRegisterStatements() {
  KyRegisterStatement(kKyStatementShow, KyStatementMake<KyShow>);
  KyRegisterStatement(kKyStatementHide, KyStatementMake<KyHide>);
  KyRegisterStatement(kKyStatementLock, KyStatementMake<KyLock>);
  KyRegisterStatement(kKyStatementUnlock, KyStatementMake<KyUnlock>);
  KyRegisterStatement(kKyStatementSave, KyStatementMake<KySave>);
}
