// go: the reference read word by word (levels innermost first: card, then
// background, then stack), then the move to the card with its close and
// open messages, the recent cards, and the window it shows in.
#include "builtins/go.h"

#include "builtins/go_internal.h"

#include <cstdio>
#include <cstring>

#include "controls/button.h"
#include "core/error_add.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/event_loop.h"
#include "core/geometry.h"
#include "core/globals.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/number_text.h"
#include "core/redraw.h"
#include "core/seam.h"
#include "core/scoped_restore.h"
#include "core/screen.h"
#include "core/stream.h"
#include "core/variable.h"
#include "objects/card.h"
#include "objects/card_list.h"
#include "objects/dispatcher.h"
#include "objects/group.h"
#include "objects/menu_stack.h"
#include "objects/message_path.h"
#include "objects/object.h"
#include "objects/stack.h"
#include "objects/stack_list.h"
#include "script/cursor.h"
#include "script/debug_state.h"
#include "script/exec_contexts.h"
#include "script/expression.h"
#include "script/factories.h"
#include "script/keywords.h"

namespace {

// Shared by nosuchcard for a level that finds nothing; findstack writes its own lower-case "no
// such card" for text that names nothing.
const char kNoSuchCard[] = "No such card";

// The code of "dialog", "dialogs" and "error" in the lock words.
constexpr uint16_t kLockDialogCode = 3;

}  // namespace

// Keeps the first, more specific message. When findstack has already written "can't build stack
// from string", the later call from nosuchcard leaves that text in the result.
void ky_go::SetResultIfEmpty(const char *p_text) {
  if (Kyresult == nullptr || Kyresult->getvalue().isempty()) KyResultSetText(p_text);
}

// Fails on a null expression, a failed evaluation or a value that cannot become a string. An array
// is cleared and so counts as empty text, and empty is a success without conversion, which is why
// callers read the value with gettextorempty.
bool ky_go::EvalText(KyExpression *p_expression, KyEvalContext &x_context, KyEvalContext &r_value) {
  KyEvalContextCopySettings(r_value, x_context);
  if (p_expression == nullptr || !p_expression->eval(r_value)) return false;
  if (r_value.getformat() == kKyValueFormatArray) r_value.clear();
  return r_value.getformat() == kKyValueFormatEmpty || r_value.ensurestring();
}

// Null when the context has no object. run then falls back to the top stack and takewindow to the
// default stack.
KyStack *ky_go::RunningStack(KyEvalContext &x_context) {
  KyObject *t_object = x_context.getobject();
  return t_object != nullptr ? t_object->getstack() : nullptr;
}

using ky_go::EvalText;
using ky_go::RunningStack;
using ky_go::SetResultIfEmpty;

// 0 means the statement is not a mode word. parsemode tests for it before storing, so a command
// keyword that is no mode ends in its bad-mode error.
uint32_t KyGoModeOfStatement(uint32_t p_code) {
  switch (p_code) {
    case kKyStatementTopLevel: return kKyStackModeToplevel;
    case kKyStatementModeless: return kKyStackModeModeless;
    case kKyStatementPalette: return kKyStackModePalette;
    case kKyStatementModal: return kKyStackModeModal;
    case kKyStatementSheet: return kKyStackModeSheet;
    case kKyStatementPulldown: return kKyStackModePulldown;
    case kKyStatementPopup: return kKyStackModePopup;
    case kKyStatementOption: return kKyStackModeOption;
    case kKyStatementDrawer: return kKyStackModeDrawer;
    default: return 0;
  }
}

namespace {

// These modes open the stack as the menu of a button: stacklevel demands the button, and run then
// opens through KyMenuStackOpen instead of openrect.
bool IsMenuMode(uint32_t p_mode) {
  return p_mode == kKyStackModePulldown || p_mode == kKyStackModePopup || p_mode == kKyStackModeOption;
}

// The next token looked up in the go words first ("home" and "start" mean
// something else elsewhere), then in the general table; null when it is
// not an identifier or neither has it.
const KyKeywordEntry *LookupWord(KyScriptCursor &p_cursor, KyCharClass p_kind) {
  // A question token is looked up as well. Tokens of other kinds, such as numbers and literals,
  // give null, which parsetoken takes as a value rather than a word.
  if (p_kind != kKyCharClassIdentifier && p_kind != kKyCharClassQuestion) return nullptr;
  const KyKeywordEntry *t_entry = nullptr;
  if (p_cursor.lookup(kKyKeywordClassGo, t_entry) == kKyParseStatusNormal) return t_entry;
  if (p_cursor.lookup(kKyKeywordClassFactor, t_entry) == kKyParseStatusNormal) return t_entry;
  return nullptr;
}

// Reads the next token when it is a stack word.
KyParseStatus SkipStackWord(KyScriptCursor &p_cursor) {
  return p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeChunk, kKyChunkTypeStack);
}

// An optional word of a table (any type); errors pass through.
KyParseStatus SkipWordOf(KyScriptCursor &p_cursor, KyKeywordClass p_class, const char *p_word) {
  // A null p_word accepts any word of the class. A token that does not fit is put back and
  // answered with no match, so the next read sees it again; callers here treat nothing but an
  // error as a failure.
  KyCharClass t_kind;
  KyParseStatus t_status = p_cursor.nexttoken(t_kind);
  if (t_status != kKyParseStatusNormal) return t_status;
  const KyKeywordEntry *t_entry = nullptr;
  if (p_cursor.lookup(p_class, t_entry) == kKyParseStatusNormal &&
      (p_word == nullptr || strcmp(t_entry->token, p_word) == 0))
    return kKyParseStatusNormal;
  p_cursor.backup();
  return kKyParseStatusNoMatch;
}

// "without" and "dialog" ("dialogs", "error"), each optional.
KyParseStatus SkipWithoutDialog(KyScriptCursor &p_cursor) {
  if (SkipWordOf(p_cursor, kKyKeywordClassModifier, "without") == kKyParseStatusError) return kKyParseStatusError;
  KyParseStatus t_dialog = p_cursor.skiptoken(kKyKeywordClassLock, kKyTokenTypePlain, kLockDialogCode);
  // A missing word is no failure: no match and end of line both become normal, since callers hand
  // this status on as the result of the clause.
  return t_dialog == kKyParseStatusError ? t_dialog : kKyParseStatusNormal;
}

bool Fail(uint16_t p_code, KyScriptCursor &p_cursor) {
  KyParseErrorAdd(p_code, p_cursor);
  return false;
}

// The legacy header: the marker at the very start, or on the line after a
// first line that starts "#!".
bool StartsWithLegacyHeader(const KyStringSlice &p_text) {
  static const char kMarker[] = "# Pellisar ";
  // The size leaves out the terminating zero, so the marker counts 11 characters.
  const uint32_t t_marker = sizeof(kMarker) - 1;
  // The length test comes before the compare, so a short text is never read past its end. Case is
  // ignored.
  auto t_at = [&](uint32_t p_offset) {
    return p_text.length >= p_offset + t_marker &&
           KyMemoryCompareCaseless(p_text.chars + p_offset, kMarker, t_marker) == 0;
  };
  if (t_at(0)) return true;
  if (p_text.length < 2 || p_text.chars[0] != '#' || p_text.chars[1] != '!') return false;
  // The slice is searched by its length, not for a terminating zero. With "#!/x" and a newline,
  // the newline is at offset 4, so the marker is tested at offset 5. Without a newline there is no
  // second line to test.
  const void *t_line_end = memchr(p_text.chars, '\n', p_text.length);
  if (t_line_end == nullptr) return false;
  return t_at(static_cast<uint32_t>(static_cast<const char *>(t_line_end) - p_text.chars) + 1);
}

// Locks the screen as often as asked and gives back exactly those locks
// when it goes, whatever way the command ends.
class ScreenLocks {
 public:
  ScreenLocks() = default;
  ~ScreenLocks() { release(); }
  // Not copyable: a copy would carry the same count and give the same locks back twice.
  ScreenLocks(const ScreenLocks &) = delete;
  ScreenLocks &operator=(const ScreenLocks &) = delete;
  void lock() {
    KyRedrawLockScreen();
    m_count++;
  }
  // Counts down to zero, so it may be called early and again by the destructor. After one lock,
  // the first release unlocks once and the second finds 0 and does nothing.
  void release() {
    for (; m_count > 0; m_count--) KyRedrawUnlockScreen();
  }

 private:
  uint32_t m_count = 0;
};

// The card-search restrictions a go sets on its target; both are lifted
// from every stack they were set on when the record goes.
class SearchRestrictions {
 public:
  SearchRestrictions() = default;
  ~SearchRestrictions() { lift(); }
  SearchRestrictions(const SearchRestrictions &) = delete;
  SearchRestrictions &operator=(const SearchRestrictions &) = delete;
  // The stack is noted in the same call that sets the filter, so an early return from any later
  // step still has it lifted by the destructor.
  void background(KyStack *p_stack, KyObject *p_group) {
    remember(p_stack);
    p_stack->setbackgroundfilter(p_group);
  }
  void marked(KyStack *p_stack) {
    remember(p_stack);
    p_stack->setmarkedonly();
  }
  // Lifts the background filter but keeps the stacks noted, so a marked restriction stays in force
  // until lift.
  void liftbackground() {
    for (KyStack *t_stack : m_stacks)
      if (t_stack != nullptr) t_stack->clearbackgroundfilter();
  }
  // Clears both restrictions on a noted stack even if just one was set, then empties the slot. run
  // calls this before the move, and the destructor then finds nothing left to do.
  void lift() {
    for (KyStack *&t_stack : m_stacks) {
      if (t_stack == nullptr) continue;
      t_stack->clearbackgroundfilter();
      t_stack->clearmarkedonly();
      t_stack = nullptr;
    }
  }

 private:
  // Notes a stack once, however many restrictions it gets. Both slots taken means a further stack
  // would not be noted, so a new caller that restricts more than two stacks needs more slots.
  void remember(KyStack *p_stack) {
    for (KyStack *t_stack : m_stacks)
      if (t_stack == p_stack) return;
    for (KyStack *&t_stack : m_stacks)
      if (t_stack == nullptr) {
        t_stack = p_stack;
        return;
      }
  }
  // A go sets them on its target, and on one stack it built.
  KyStack *m_stacks[2] = {nullptr, nullptr};
};

// The evaluation context on the execution contexts while the go runs, when
// there is room.
class ContextPush {
 public:
  ContextPush(KyEvalContext &p_context, uint16_t p_line) : m_pushed(KyExecutionContextsPush(p_context, p_line)) {}
  // Pops only what this record pushed. When there was no room, a pop here would remove the entry
  // of an outer command.
  ~ContextPush() {
    if (m_pushed) KyExecutionContextsPop();
  }
  ContextPush(const ContextPush &) = delete;
  ContextPush &operator=(const ContextPush &) = delete;

 private:
  bool m_pushed;
};

}  // namespace

// The binary marker is matched with its exact case and needs more than 8 bytes, so a stack simply
// named "KALO" stays a name. The length test also keeps memcmp inside the slice.
bool KyGoIsStackData(const KyStringSlice &p_text) {
  if (p_text.length > 8 && memcmp(p_text.chars, "KALO", 4) == 0) return true;
  return StartsWithLegacyHeader(p_text);
}

// ---------------------------------------------------------------------------
// Parse

struct KyGo::ParseState {
  // True while a reference is still owed: at the start and after "of". A level that has been read
  // clears it, and parsetoken uses it to tell a new value from a word that ends the statement.
  bool expecting = true;
  // The type of the last object level read, 0 before the first; parseobject checks the order of
  // levels against it.
  uint32_t last_type = 0;
  // An ordinal waiting for its object word, 0 when there is none. parseobject uses it up; one
  // still waiting at the end of the line stands for a card.
  uint16_t ordinal = 0;
};

KyParseStatus KyGo::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  // "invisible" is accepted here alone, before any part of the reference. When it is absent the
  // cursor goes on to the reference and m_visible keeps its value.
  KyParseStatus t_invisible = p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeProperty, kKyPropertyInvisible);
  if (t_invisible == kKyParseStatusError) return t_invisible;
  if (t_invisible == kKyParseStatusNormal) m_visible = false;

  ParseState t_state;
  // Each pass takes one token or one whole level. The loop ends by an error, by a clause that
  // completes the statement, or by the end of the line or script, and only that last case goes on
  // to the checks below.
  for (;;) {
    bool t_stop = false;
    KyParseStatus t_status = parsetoken(p_cursor, t_state, t_stop);
    if (t_status == kKyParseStatusError) return t_status;
    if (t_stop) return kKyParseStatusNormal;
    if (t_status == kKyParseStatusEndOfLine || t_status == kKyParseStatusEndOfScript) break;
  }
  if (!t_state.expecting) return kKyParseStatusNormal;
  // The line ended while a reference was still owed. An ordinal without an object word, as in "go
  // any", is completed to a card level; otherwise, as in "go card 3 of", the statement is an
  // error.
  if (t_state.ordinal >= kKyChunkFormRecent && t_state.ordinal <= kKyChunkFormAny) {
    m_card = KyMakeOwned<KyChunkLevel>();
    if (m_card == nullptr) return kKyParseStatusError;
    m_card->type = kKyChunkTypeCard;
    m_card->form = t_state.ordinal;
    return kKyParseStatusNormal;
  }
  Fail(kKyParseErrorGoNothing, p_cursor);
  return kKyParseStatusError;
}

// One token of the reference. Answers end of line at the end; r_stop when
// the statement is complete before it.
KyParseStatus KyGo::parsetoken(KyScriptCursor &p_cursor, ParseState &x_state, bool &r_stop) {
  KyCharClass t_kind;
  KyParseStatus t_status = p_cursor.nexttoken(t_kind);
  if (t_status != kKyParseStatusNormal) return t_status;
  const KyKeywordEntry *t_entry = LookupWord(p_cursor, t_kind);

  // Not a keyword: the value names a stack (or, at run time, a card).
  if (t_entry == nullptr) {
    // Set before the token is judged, so a return from here ends the statement. It is taken back
    // below once a value has been read as a level.
    r_stop = true;
    // The token goes back because both paths read it again: as "without" or "dialog" after a
    // complete reference, or as the first token of the value.
    p_cursor.backup();
    if (!x_state.expecting) return SkipWithoutDialog(p_cursor);
    if (parsevalue(p_cursor, x_state, kKyChunkTypeStack) != kKyParseStatusNormal) return kKyParseStatusError;
    // Clauses may follow the value.
    r_stop = false;
    return kKyParseStatusNormal;
  }

  switch (t_entry->type) {
    case kKyTokenTypeThe:
    // Filler words: the state is unchanged, so "go to the card 3" reads as "go card 3".
    case kKyTokenTypeTo:
      return kKyParseStatusNormal;
    case kKyTokenTypeChunk:
      // Codes below kKyChunkTypeUrl are forms or go words and are settled here; the other chunk
      // words name an object type and go to parseobject.
      if (t_entry->which < kKyChunkTypeUrl) {
        uint16_t t_code = t_entry->which;
        // A form in this range is only held; no level exists until an object word follows or parse
        // reaches the end of the line. These codes return before the switch below sees them.
        if (t_code >= 8 && t_code <= kKyChunkFormAny) {
          x_state.ordinal = t_code;
          return kKyParseStatusNormal;
        }
        r_stop = true;
        switch (t_code) {
          case kKyGoFormStart:
          case kKyGoFormFinish:
          case kKyGoFormBack:
          case kKyGoFormForth: {
            m_card = KyMakeOwned<KyChunkLevel>();
            if (m_card == nullptr) return kKyParseStatusError;
            m_card->type = kKyChunkTypeCard;
            m_card->form = t_code;
            // "start" and "finish" take an optional "card" word and no count.
            if (t_code == kKyGoFormStart || t_code == kKyGoFormFinish) {
              KyParseStatus t_card = p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeChunk, kKyChunkTypeCard);
              return t_card == kKyParseStatusError ? t_card : kKyParseStatusNormal;
            }
            // An optional count, tried quietly.
            KyScriptCursor t_saved(p_cursor);
            KyParseStatus t_count;
            {
              // Errors are silenced for the trial alone, because a missing count is legal; the
              // flag returns to its old value at the end of the block.
              KyScopedRestore<bool> t_quiet(Kyerrorsignored, true);
              t_count = p_cursor.parseexpression(true, false, m_card->start);
            }
            if (t_count != kKyParseStatusNormal) {
              // An empty start is what recentlist reads as a count of 1.
              m_card->start.reset();
              p_cursor.copyposition(t_saved);
            }
            return kKyParseStatusNormal;
          }
          case kKyGoFormHome:
          case kKyGoFormHelp:
            // These words need no value, and the statement ends with them: no clause is read after
            // "home" or "help".
            m_stacks = KyMakeOwned<KyChunkLevel>();
            if (m_stacks == nullptr) return kKyParseStatusError;
            m_stacks->type = kKyChunkTypeStack;
            m_stacks->form = t_code;
            return kKyParseStatusNormal;
          case 6:
            Fail(kKyParseErrorGoBadForm, p_cursor);
            return kKyParseStatusError;
          default:
            Fail(kKyParseErrorGoBadWord, p_cursor);
            return kKyParseStatusError;
        }
      }
      return parseobject(p_cursor, x_state, t_entry->which);
    case kKyTokenTypePreposition:
      r_stop = true;
      // A clause needs a finished reference before it. After one, "as" takes a mode, and another
      // preposition is put back so that "without" can be tried. Either way the statement ends
      // here.
      if (x_state.expecting) {
        Fail(kKyParseErrorGoPreposition, p_cursor);
        return kKyParseStatusError;
      }
      if (t_entry->which == kKyPrepositionAs) return parsemode(p_cursor);
      p_cursor.backup();
      return SkipWithoutDialog(p_cursor);
    case kKyTokenTypeOf:
      // Another level must follow now, so a line that ends right after "of" is refused in parse.
      x_state.expecting = true;
      return kKyParseStatusNormal;
    case kKyTokenTypeIn:
      r_stop = true;
      return parsein(p_cursor);
    case kKyTokenTypePluralChunk:
      if (t_entry->which == kKyChunkTypeMarked) {
        // Just a flag: the search is narrowed in cardlevel, once the target stack is known.
        m_marked = true;
        return kKyParseStatusNormal;
      }
      Fail(kKyParseErrorGoExtraReference, p_cursor);
      return kKyParseStatusError;
    default: {
      // A word that starts an expression: a card named by its value.
      r_stop = true;
      p_cursor.backup();
      // With the reference complete, this word is not part of the go; it is left for whoever reads
      // on.
      if (!x_state.expecting) return kKyParseStatusNormal;
      return parsevalue(p_cursor, x_state, kKyChunkTypeCard);
    }
  }
  return kKyParseStatusNormal;
}

// A value with no object word before it: the stack or card it names.
KyParseStatus KyGo::parsevalue(KyScriptCursor &p_cursor, ParseState &x_state, KyChunkType p_type) {
  // A bare value can only be the whole reference. In card 3 of "x" the card level exists when the
  // literal is reached, so this is an error; an outer level needs its object word.
  if (haslevel()) {
    Fail(kKyParseErrorGoExtraReference, p_cursor);
    return kKyParseStatusError;
  }
  std::unique_ptr<KyChunkLevel> t_level = KyMakeOwned<KyChunkLevel>();
  if (t_level == nullptr || p_cursor.parseexpression(false, false, t_level->start) != kKyParseStatusNormal) {
    Fail(kKyParseErrorGoBadExpression, p_cursor);
    return kKyParseStatusError;
  }
  t_level->type = p_type;
  t_level->form = kKyChunkFormByExpression;
  (p_type == kKyChunkTypeStack ? m_stacks : m_card) = std::move(t_level);
  x_state.expecting = false;
  return kKyParseStatusNormal;
}

// An object word of type p_type and the value after it.
KyParseStatus KyGo::parseobject(KyScriptCursor &p_cursor, ParseState &x_state, uint32_t p_type) {
  // Levels run from inner to outer, which here means type codes that do not rise. "card 3 of stack
  // x" passes and "stack x card 3" is refused. Equal codes pass, which lets a stack be named
  // inside another stack; a second card or background is caught at its slot below.
  if (x_state.last_type != 0 && x_state.last_type < p_type) {
    Fail(kKyParseErrorGoLevelOrder, p_cursor);
    return kKyParseStatusError;
  }
  uint32_t t_type = p_type;
  std::unique_ptr<KyChunkLevel> t_level = KyMakeOwned<KyChunkLevel>();
  if (t_level == nullptr) return kKyParseStatusError;
  if (x_state.ordinal != 0) {
    // An ordinal replaces the value, so no expression is parsed. It is cleared at once, or the
    // next outer level would take it too: in "any card of stack x" the stack must read its own
    // value.
    t_level->form = x_state.ordinal;
    x_state.ordinal = 0;
  } else if (t_type > kKyChunkTypeColorPalette || t_type == kKyChunkTypeUrl) {
    // A chunk ("field 1", "line 2 of x", a url) whose value names the card.
    p_cursor.backup();
    t_level->form = kKyChunkFormByExpression;
    // The chunk word was put back, so the expression parser reads the whole chunk. From here on
    // the level counts as a card, both for its slot and for the order check.
    t_type = kKyChunkTypeCard;
    if (p_cursor.parseexpression(false, false, t_level->start) != kKyParseStatusNormal) {
      Fail(kKyParseErrorGoBadExpression, p_cursor);
      return kKyParseStatusError;
    }
  } else {
    // An id word selects the lookup by id; without one, the value is a name or number and the form
    // is by expression.
    KyParseStatus t_id = p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeProperty, 0);
    if (t_id == kKyParseStatusError) return t_id;
    t_level->form = t_id == kKyParseStatusNormal ? kKyChunkFormById : kKyChunkFormByExpression;
    if (p_cursor.parseexpression(true, false, t_level->start) != kKyParseStatusNormal) {
      Fail(kKyParseErrorGoBadExpression, p_cursor);
      return kKyParseStatusError;
    }
  }
  t_level->type = static_cast<KyChunkType>(t_type);
  switch (t_type) {
    case kKyChunkTypeStack:
      // Outermost first: each stack read is outside the ones before it.
      t_level->next = std::move(m_stacks);
      // For "stack a of stack b", a is stored first; then b takes a as its next and becomes the
      // head. stacklevel therefore finds b first and looks for a as its substack.
      m_stacks = std::move(t_level);
      break;
    case kKyChunkTypeBackground:
    case kKyChunkTypeCard: {
      std::unique_ptr<KyChunkLevel> &t_slot = t_type == kKyChunkTypeCard ? m_card : m_background;
      // One card and one background at most; without this test a second one would silently replace
      // the first.
      if (t_slot != nullptr) {
        Fail(kKyParseErrorGoLevelOrder, p_cursor);
        return kKyParseStatusError;
      }
      t_slot = std::move(t_level);
      break;
    }
    default:
      Fail(kKyParseErrorGoBadObject, p_cursor);
      return kKyParseStatusError;
  }
  x_state.last_type = t_type;
  x_state.expecting = false;
  return kKyParseStatusNormal;
}

// After "as": a mode keyword or a mode number from 1 to 15.
KyParseStatus KyGo::parsemode(KyScriptCursor &p_cursor) {
  KyCharClass t_kind;
  KyParseStatus t_status = p_cursor.nexttoken(t_kind);
  if (t_status == kKyParseStatusError) return t_status;
  // The end of the line is no mode, so "as" with nothing after it falls through to the error at
  // the bottom.
  if (t_status == kKyParseStatusNormal) {
    const KyKeywordEntry *t_entry = nullptr;
    // Mode words are looked up as commands because they are statements in their own right, and
    // KyGoModeOfStatement turns the statement code into a mode.
    if (t_kind == kKyCharClassIdentifier && p_cursor.lookup(kKyKeywordClassCommand, t_entry) == kKyParseStatusNormal &&
        t_entry->type == kKyTokenTypeStatement && KyGoModeOfStatement(t_entry->which) != 0) {
      m_mode = KyGoModeOfStatement(t_entry->which);
      return kKyParseStatusNormal;
    }
    uint32_t t_number = 0;
    // Both ends are checked: 0 and 16 are refused, 1 and 15 are kept as given.
    if (t_kind == kKyCharClassNumber && KyNumberParseUInt32(p_cursor.gettoken(), t_number) && t_number >= 1 &&
        t_number <= 15) {
      m_mode = t_number;
      return kKyParseStatusNormal;
    }
  }
  Fail(kKyParseErrorGoBadMode, p_cursor);
  return kKyParseStatusError;
}

// After "in": "[the] window [of] this", "[the] window <expression>", or
// "a new window" (nothing to record).
KyParseStatus KyGo::parsein(KyScriptCursor &p_cursor) {
  if (p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeThe, 0) == kKyParseStatusError) return kKyParseStatusError;
  KyParseStatus t_stack = SkipStackWord(p_cursor);
  if (t_stack == kKyParseStatusError) return t_stack;
  // With a window word the clause names an existing window, recorded as a flag or an expression
  // and resolved by takewindow at run time. Without one, the words of a new window are skipped and
  // nothing is recorded.
  if (t_stack == kKyParseStatusNormal) {
    if (p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeOf, 0) == kKyParseStatusError) return kKyParseStatusError;
    KyParseStatus t_this = p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeChunk, kKyChunkTypeThis);
    if (t_this == kKyParseStatusError) return t_this;
    if (t_this == kKyParseStatusNormal) {
      // Only a flag is kept, because which stack is the default one is known when the go runs, not
      // when it is parsed.
      m_this_window = true;
      return SkipStackWord(p_cursor) == kKyParseStatusError ? kKyParseStatusError : kKyParseStatusNormal;
    }
    if (SkipStackWord(p_cursor) == kKyParseStatusError) return kKyParseStatusError;
    if (p_cursor.parseexpression(true, false, m_window) != kKyParseStatusNormal) {
      Fail(kKyParseErrorGoBadWindow, p_cursor);
      return kKyParseStatusError;
    }
    return kKyParseStatusNormal;
  }
  // The article, "new" and the window word are each optional. With m_window empty and
  // m_this_window unset, run opens the target without taking over another window.
  if (SkipWordOf(p_cursor, kKyKeywordClassIsType, nullptr) == kKyParseStatusError) return kKyParseStatusError;
  if (SkipWordOf(p_cursor, kKyKeywordClassModifier, "new") == kKyParseStatusError) return kKyParseStatusError;
  if (SkipStackWord(p_cursor) == kKyParseStatusError) return kKyParseStatusError;
  return SkipWithoutDialog(p_cursor);
}

// ---------------------------------------------------------------------------
// The stack a value names

KyStack *KyGo::findstack(KyEvalContext &x_context, const KyStringSlice &p_text, uint32_t p_form, KyObject *&r_card,
                         bool &r_built) {
  // Tries three readings of the text in turn: stack data, the name or alternate id of a stack, and
  // a reference to an object. r_card is written only when the reference names a card, so the
  // caller must set it beforehand.
  r_built = false;
  // Clears what an earlier command left, so that SetResultIfEmpty can record why this search
  // failed.
  KyResultClear();
  if (KyGoIsStackData(p_text)) {
    if (Kydispatcher == nullptr) return nullptr;
    KyStream *t_stream = KyStreamCreateOnMemory(p_text);
    KyStack *t_stack = nullptr;
    if (t_stream != nullptr) {
      if (Kydispatcher->loadfile("", "", t_stream, t_stack) != kKyDispatcherFileDone) t_stack = nullptr;
      // The stream is closed whether or not the load worked. A load that did not finish leaves
      // t_stack null and so ends with the message below.
      KyStreamClose(t_stream);
    }
    if (t_stack == nullptr) SetResultIfEmpty("can't build stack from string");
    r_built = t_stack != nullptr;
    return t_stack;
  }
  // cardlevel passes the stack type in place of a form to ask for stack data alone, so names and
  // references are not tried for it.
  if (p_form == kKyChunkTypeStack) return nullptr;

  KyStack *t_found = nullptr;
  if (Kydefaultstack != nullptr) {
    if (p_form == kKyChunkFormById) {
      uint32_t t_id = 0;
      // Alternate ids are 16 bits wide. The range test stops 70000 from being cut down to 4464 and
      // finding an unrelated stack; such text goes on to be tried as a reference.
      if (KyNumberParseUInt32(p_text, t_id) && t_id <= UINT16_MAX)
        t_found = Kydefaultstack->findstackbyaltid(static_cast<uint16_t>(t_id));
    } else {
      t_found = Kydefaultstack->findstackbyname(p_text);
    }
  }
  if (t_found != nullptr) return t_found;

  // Otherwise the text may be a reference: "card 3 of stack x".
  KyEvalContext t_value(x_context.getobject(), x_context.gethandlerlist(), x_context.gethandler());
  // The text is parsed and resolved in a context of its own, with the same object and handler, so
  // the caller's value is not overwritten.
  KyEvalContextCopySettings(t_value, x_context);
  if (!t_value.copyslice(p_text)) return nullptr;
  KyObject *t_object = nullptr;
  uint32_t t_part = 0;
  bool t_resolved;
  {
    // Text that is no reference is an ordinary outcome here, so its parse and lookup errors are
    // silenced and the failure is reported through the result.
    KyScopedRestore<bool> t_quiet(Kyerrorsignored, true);
    KyScriptCursor t_cursor(t_value);
    std::unique_ptr<KyChunk> t_chunk = KyMakeOwned<KyChunk>(false);
    t_resolved = t_chunk != nullptr && t_chunk->parse(t_cursor, false) == kKyParseStatusNormal &&
                 t_chunk->getobject(t_value, t_object, t_part, false) != 0 && t_object != nullptr;
  }
  if (!t_resolved) {
    SetResultIfEmpty("no such card");
    return nullptr;
  }
  if (t_object->gettype() == kKyObjectTypeStack) return static_cast<KyStack *>(t_object);
  if (t_object->gettype() == kKyObjectTypeCard) {
    // The answer is still a stack; the card travels beside it, and cardlevel uses it when the go
    // names no card of its own.
    r_card = t_object;
    return t_object->getstack();
  }
  // An object that is neither a stack nor a card cannot be gone to. No message is set here;
  // stacklevel supplies it for the null.
  return nullptr;
}

// ---------------------------------------------------------------------------
// Exec

struct KyGo::Exec {
  KyGo &go;
  KyEvalContext &context;
  // Set by stacklevel; cardlevel may replace it when the card's value turns out to be stack data.
  KyStack *target = nullptr;
  // Null until a reference or the card level names one. run refuses to move while it is null.
  KyObject *card = nullptr;
  KyRectangle origin_rect{};
  KyStack *origin = nullptr;
  // The button whose menu the stack opens as, for the menu modes.
  KyButton *menu_owner = nullptr;
  SearchRestrictions restrictions;
  ScreenLocks locks;

  Exec(KyGo &p_go, KyEvalContext &x_context) : go(p_go), context(x_context) {}

  // Reports at the position of the go statement, which parse marked, and not at the expression
  // that failed.
  KyExecStatus error(uint16_t p_code) {
    KyExecErrorAdd(p_code, go.m_line, go.m_column);
    return kKyExecStatusError;
  }
  // A destination that does not exist is no script error: the command ends normally and the script
  // learns of it from the result.
  KyExecStatus nosuchcard() {
    SetResultIfEmpty(kNoSuchCard);
    return kKyExecStatusNormal;
  }

  // Step 4: the stack level. Normal to go on, else the command's answer in
  // r_status.
  bool stacklevel(KyExecStatus &r_status) {
    KyChunkLevel *t_level = go.m_stacks.get();
    // Without a stack level the go stays in the default stack. That may be null, which run tests
    // after this step.
    target = Kydefaultstack;
    if (t_level == nullptr) return true;
    r_status = kKyExecStatusNormal;
    switch (t_level->form) {
      case kKyGoFormHome: {
        target = Kydispatcher != nullptr ? Kydispatcher->getstacks() : nullptr;
        // Home is the first of the dispatcher's stacks. Going there closes the default stack and
        // queues it for deletion, unless that stack is home itself.
        if (target != nullptr && Kydefaultstack != nullptr && Kydefaultstack != target) {
          KyStack *t_left = Kydefaultstack;
          t_left->close();
          t_left->queuefordeletion();
        }
        break;
      }
      case kKyGoFormHelp:
        target = Kydefaultstack != nullptr ? Kydefaultstack->findstackbyname(KyStringSliceFromCString("Help")) : nullptr;
        if (target == nullptr) {
          r_status = nosuchcard();
          return false;
        }
        break;
      case kKyChunkFormThis:
        target = Kydefaultstack;
        break;
      case kKyChunkFormById:
      case kKyChunkFormByExpression: {
        // A separate context receives the text, so evaluating the level does not disturb the value
        // in the command's context.
        KyEvalContext t_value(context.getobject(), context.gethandlerlist(), context.gethandler());
        if (!EvalText(t_level->start.get(), context, t_value)) {
          r_status = error(kKyErrorGoStack);
          return false;
        }
        bool t_built = false;
        // The text may be a full reference such as "card 3 of stack x"; card is then filled in
        // here along with the target.
        target = findstack(context, t_value.gettextorempty(), t_level->form, card, t_built);
        KyChunkLevel *t_inner = t_level->next.get();
        if (target != nullptr && t_inner != nullptr) {
          KyEvalContext t_sub(context.getobject(), context.gethandlerlist(), context.gethandler());
          // The inner stack is looked up by id or by name, so an ordinal in this place is an
          // error, as is a value that has no text.
          if ((t_inner->form != kKyChunkFormById && t_inner->form != kKyChunkFormByExpression) ||
              !EvalText(t_inner->start.get(), context, t_sub)) {
            r_status = error(kKyErrorGoBadSubstack);
            return false;
          }
          KyStringSlice t_text = t_sub.gettextorempty();
          if (t_inner->form == kKyChunkFormById) {
            uint32_t t_id = 0;
            // The same 16-bit limit as in findstack: a number above 65535, or text that is no
            // number, finds no substack instead of a wrong one.
            target = KyNumberParseUInt32(t_text, t_id) && t_id <= UINT16_MAX
                         ? target->findsubstackbyaltid(static_cast<uint16_t>(t_id))
                         : nullptr;
          } else {
            target = target->findsubstackbyname(t_text);
          }
          // A card found with the outer stack does not belong to the substack, so it is dropped
          // and the substack's current card is used unless a card level names one.
          card = nullptr;
        }
        break;
      }
      default:
        r_status = kKyExecStatusError;
        return false;
    }
    if (target == nullptr) {
      r_status = nosuchcard();
      return false;
    }
    if (IsMenuMode(go.m_mode)) {
      // Only a button running the script opens a stack as its menu, and
      // only while no other menu shows.
      menu_owner = KyButtonOf(context.getobject());
      if (menu_owner == nullptr || menu_owner->getstack() == nullptr || Kymenustack != nullptr) {
        r_status = error(kKyErrorGoMenu);
        return false;
      }
      origin_rect = menu_owner->getstack()->stacktorootrect(menu_owner->getrect());
    }
    return true;
  }

  // Step 6: the background level.
  bool backgroundlevel(KyExecStatus &r_status) {
    KyChunkLevel *t_level = go.m_background.get();
    if (t_level == nullptr) return true;
    r_status = kKyExecStatusNormal;
    KyObject *t_group = nullptr;
    // Forms are sorted by class: an ordinal is passed with empty text, an id or a value with its
    // evaluated text. Another class leaves the group null and ends as no such card.
    uint32_t t_class = KyChunkTypeClass(t_level->form);
    if (t_class == kKyChunkFormOrdinal) {
      t_group = target->getbackground(t_level->form, KyStringSliceMake("", 0), kKyChunkTypeBackground);
    } else if (t_class == kKyChunkFormById || t_class == kKyChunkFormByExpression) {
      KyEvalContext t_value(context.getobject(), context.gethandlerlist(), context.gethandler());
      if (!EvalText(t_level->start.get(), context, t_value)) {
        r_status = error(kKyErrorGoBackground);
        return false;
      }
      t_group = target->getbackground(t_level->form, t_value.gettextorempty(), kKyChunkTypeBackground);
    }
    if (t_group == nullptr) {
      r_status = nosuchcard();
      return false;
    }
    // The group is not itself the destination. It restricts the target's card search, so this step
    // has to come before cardlevel.
    restrictions.background(target, t_group);
    return true;
  }

  // Step 7: the card level.
  bool cardlevel(KyExecStatus &r_status) {
    KyChunkLevel *t_level = go.m_card.get();
    if (t_level == nullptr) {
      // A card that came with the stack reference wins over the stack's current card.
      if (card == nullptr) card = target->getcurrentcard();
      return true;
    }
    r_status = kKyExecStatusNormal;
    uint32_t t_class = KyChunkTypeClass(t_level->form);
    switch (t_class) {
      case 8:
        // The recent cards are not searched under the background level, so its filter goes before
        // the list moves.
        restrictions.liftbackground();
        r_status = recentlist(t_level);
        // False although nothing failed: the recent list makes the move itself, so run must not go
        // on to its own mode, window and open steps.
        return false;
      case kKyChunkFormOrdinal:
        if (t_level->form == kKyChunkFormRecent) {
          // The recent card is one step back in the list, the same as "back" without a count.
          if (Kyrecentcards != nullptr) Kyrecentcards->gorel(-1);
          return false;
        }
        // Must precede getcard, which does the search that the restriction narrows.
        if (go.m_marked) restrictions.marked(target);
        card = target->getcard(t_level->form, KyStringSliceMake("", 0), kKyChunkTypeCard);
        return true;
      case kKyChunkFormById:
      case kKyChunkFormByExpression: {
        KyEvalContext t_value(context.getobject(), context.gethandlerlist(), context.gethandler());
        if (!EvalText(t_level->start.get(), context, t_value)) {
          // Unlike a stack or background value, a card value that cannot be evaluated is reported
          // in the result and raises no script error.
          r_status = nosuchcard();
          return false;
        }
        if (go.m_marked) restrictions.marked(target);
        KyStringSlice t_text = t_value.gettextorempty();
        card = target->getcard(t_level->form, t_text, kKyChunkTypeCard);
        if (card != nullptr) return true;
        KyObject *t_unused = nullptr;
        bool t_built = false;
        // Reached when the stack has no such card: the value may hold a whole stack as data. If
        // the data does not load, findstack's message stays in the result, because nosuchcard does
        // not overwrite it.
        KyStack *t_stack = findstack(context, t_text, kKyChunkTypeStack, t_unused, t_built);
        if (t_stack == nullptr) {
          r_status = nosuchcard();
          return false;
        }
        // Restrictions set on the former target are still lifted, since SearchRestrictions keeps
        // its own note of the stack.
        target = t_stack;
        card = target->getcurrentcard();
        return true;
      }
      default:
        restrictions.liftbackground();
        fprintf(stderr, "Go: ERROR no card type %d\n", t_level->form);
        r_status = kKyExecStatusError;
        return false;
    }
  }

  // Start, finish, back and forth through the recent cards.
  KyExecStatus recentlist(KyChunkLevel *p_level) {
    // Without a recent list there is nowhere to go, and the command ends normally without a
    // message.
    if (Kyrecentcards == nullptr) return kKyExecStatusNormal;
    switch (p_level->form) {
      case kKyGoFormStart:
      case kKyGoFormFinish:
        Kyrecentcards->goend(p_level->form == kKyGoFormStart);
        return kKyExecStatusNormal;
      case kKyGoFormBack:
      case kKyGoFormForth: {
        // Used when no count was written.
        int32_t t_count = 1;
        if (p_level->start != nullptr) {
          KyEvalContext t_value(context.getobject(), context.gethandlerlist(), context.gethandler());
          KyEvalContextCopySettings(t_value, context);
          double t_number = 0;
          if (!p_level->start->eval(t_value) || !t_value.ensurenumber()) return nosuchcard();
          t_number = t_value.getnumber();
          // Clamped before the cast, because converting a double outside the integer's range is
          // undefined. 100000 becomes 32767, and a fraction such as 2.7 is cut to 2.
          if (t_number > INT16_MAX) t_number = INT16_MAX;
          if (t_number < INT16_MIN) t_number = INT16_MIN;
          t_count = static_cast<int32_t>(t_number);
        }
        // Forward is positive: "forth 3" moves by 3 and "back 3" by -3. A negative count turns the
        // direction round, so "back -2" moves by 2. The clamp above also keeps the negation within
        // range.
        Kyrecentcards->gorel(p_level->form == kKyGoFormForth ? t_count : -t_count);
        return kKyExecStatusNormal;
      }
      default:
        return kKyExecStatusError;
    }
  }

  // Step 11: the window of another stack. False after an error.
  bool takewindow(KyStack *&r_owner, uint32_t &x_mode, bool &r_changed) {
    // Stays false on errors and when the target already owns the window; run then skips the steps
    // that finish a takeover.
    r_changed = false;
    KyStack *t_owner = nullptr;
    if (go.m_this_window) {
      t_owner = Kydefaultstack;
    } else {
      KyEvalContext t_value(context.getobject(), context.gethandlerlist(), context.gethandler());
      if (!EvalText(go.m_window.get(), context, t_value)) {
        error(kKyErrorGoWindow);
        return false;
      }
      KyStringSlice t_text = t_value.gettextorempty();
      uint32_t t_handle = 0;
      // The text is tried as a window handle first. Zero, text that is no number, or a handle no
      // stack has falls through to a search by name from the running stack.
      if (t_text.length != 0 && KyNumberParseUInt32(t_text, t_handle) && t_handle != 0 && Kydispatcher != nullptr)
        t_owner = Kydispatcher->findstackbywindow(static_cast<KyNativeWindow>(t_handle));
      if (t_owner == nullptr) {
        KyStack *t_running = RunningStack(context);
        if (t_running == nullptr) t_running = Kydefaultstack;
        if (t_running != nullptr) t_owner = t_running->findstackbyname(t_text);
      }
    }
    // Only an open stack has a window to give, so a stack that was found but is closed is the same
    // error as none.
    if (t_owner == nullptr || !t_owner->isopen()) {
      error(kKyErrorGoWindow);
      return false;
    }
    r_owner = t_owner;
    // The target keeps its own window and x_mode stays as run worked it out.
    if (t_owner == target) return true;

    // The picture for a visual effect must be taken while the owner still shows its card, so this
    // comes before the lock and the takeover.
    if (!KyRedrawIsScreenLocked() && KySeam<KyRedrawServices>().haseffects()) {
      KyObject *t_card = t_owner->getcurrentcard();
      if (t_card != nullptr) t_owner->snapshotforeffect(t_card->getrect());
    }
    // Held past this method on success: run releases it once the new card is in place, so the
    // steps between are not drawn. The failures below release it before reporting.
    locks.lock();
    uint32_t t_owner_mode = t_owner->getmode();
    // A modal or sheet window cannot be taken over.
    if (t_owner_mode == kKyStackModeModal || t_owner_mode == kKyStackModeSheet) {
      locks.release();
      error(kKyErrorGoWindow);
      return false;
    }
    // The window keeps the mode it has, so this overrides a mode the go asked for with "as".
    x_mode = t_owner_mode;
    t_owner->focusout();
    // The target gives up its own window, if it had one open, before it receives the owner's.
    target->close();
    if (!target->takeoverwindow(t_owner)) {
      locks.release();
      error(kKyErrorGoWindow);
      return false;
    }
    r_changed = true;
    return true;
  }

  KyExecStatus run() {
    origin = RunningStack(context);
    // A running stack that is missing or closed is replaced by the top stack when there is one.
    // origin then supplies the opening rectangle and the parent for a sheet or drawer.
    if (origin == nullptr || !origin->isopen()) {
      if (Kytopstack != nullptr) origin = Kytopstack;
    }
    if (origin != nullptr) origin_rect = origin->getrect();
    KyResultClear();
    // parsein completes a statement without asking for a reference, so a go with nothing but an
    // "in" clause parses and is refused here.
    if (!go.haslevel()) return error(kKyErrorGoNoLevel);

    KyExecStatus t_status = kKyExecStatusNormal;
    // The steps depend on this order: the stack fixes the target, the background restricts its
    // search, and the card is looked up under that restriction. A false answer means t_status is
    // already the command's answer.
    if (!stacklevel(t_status)) return t_status;
    if (target == nullptr) return nosuchcard();
    target->stopediting();
    if (!backgroundlevel(t_status)) return t_status;
    if (!cardlevel(t_status)) return t_status;

    uint32_t t_mode = go.m_mode;
    // The stack's own style decides the mode only when the go gives neither a mode nor a window. A
    // style of 1 gives mode 3, since styles lie two below their modes.
    if (t_mode == kKyStackModeCurrent && go.m_window == nullptr && !go.m_this_window && target->getstyle() != 0)
      t_mode = target->getstyle() + 2;

    // The search is over. Lifting now means the messages sent during the move do not meet a
    // restricted stack.
    restrictions.lift();
    // Read before a takeover can change the size; resizeStack reports it below as the old size.
    KyRectangle t_old = target->getrect();
    if (card == nullptr) return nosuchcard();

    KyStack *t_owner = nullptr;
    bool t_changed = false;
    if (go.m_window != nullptr || go.m_this_window) {
      if (!takewindow(t_owner, t_mode, t_changed)) return kKyExecStatusError;
    } else if (go.m_mode != kKyStackModeCurrent && t_mode >= kKyStackModeModeless) {
      // Reached for an explicit mode from modeless up when no window is taken over: the screen is
      // unlocked before the stack opens.
      KyRedrawForceUnlockScreen();
    }

    bool t_failed;
    {
      // Tracing is off for the whole move, including the messages sent by the takeover steps, and
      // returns to its former state at the end of the block.
      KyScopedRestore<bool> t_tracing(Kytracing, false);
      // For "go invisible", a visible target loses its window and its visible flag before it is
      // opened below.
      if (!go.m_visible && target->getflag(kKyObjectFlagVisible)) {
        if (target->haswindow() && Kyscreen != nullptr) Kyscreen->closewindow(target->getwindow());
        target->setflag(false, kKyObjectFlagVisible);
      }
      KyStack *t_parent = t_mode == kKyStackModeSheet || t_mode == kKyStackModeDrawer ? origin : nullptr;
      // A stack cannot be its own parent, which would happen when a script in the target opens it
      // as a sheet or drawer.
      if (t_parent == target) t_parent = nullptr;
      ContextPush t_push(context, go.m_line);
      // The card is set before the stack is opened, and a failure there skips the opening. The
      // failure is only remembered, because a window that was taken over still has to be finished
      // below.
      if (menu_owner != nullptr)
        t_failed = !target->setcard(card, true, true) || !KyMenuStackOpen(menu_owner, target, t_mode);
      else
        t_failed = !target->setcard(card, true, true) || !target->openrect(origin_rect, t_mode, t_parent, 0, 0);

      if (t_changed) {
        KyObject *t_card = target->getcurrentcard();
        KyRectangle t_new = target->getrect();
        if (t_card != nullptr && Kyname_resizeStack != nullptr)
          t_card->messagewithfournumbers(Kyname_resizeStack, t_new.width, t_new.height, t_old.width, t_old.height);
        // The screen lock from takewindow ends here, before the effects run, so that they can
        // draw.
        locks.release();
        if (KySeam<KyRedrawServices>().haseffects()) KySeam<KyRedrawServices>().runeffects();
        {
          // The former owner has lost its window to the target, so it is closed with messages
          // locked. The lock covers this one call.
          KyScopedRestore<bool> t_quiet(Kylockmessages, true);
          t_owner->close();
        }
        target->focusin();
      }
    }
    // Read back from the stack rather than taken from t_mode, which may not be the mode it ended
    // up in. Only the two top-level modes change the default stack, so opening a palette or dialog
    // leaves it alone.
    uint32_t t_now = target->getmode();
    if (t_now == kKyStackModeToplevel || t_now == kKyStackModeToplevelLocked) Kydefaultstack = target;
    if (Kymousestack != nullptr) Kymousestack->resetcursor(true);
    // Reported last, so the focus, default stack and cursor are settled even after a failure.
    if (t_failed || Kynomemory) return kKyExecStatusError;
    return kKyExecStatusNormal;
  }
};

KyExecStatus KyGo::exec(KyEvalContext &x_context) {
  // The state of one run lives in this local record. Its destructors give back screen locks and
  // lift search restrictions on every way out of run.
  Exec t_exec(*this, x_context);
  return t_exec.run();
}
