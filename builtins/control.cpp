// Control structures: the shared body reader and list runner, if, switch,
// try, throw, the jump statements and the declarations.
#include "builtins/control.h"

#include <cstring>

#include "builtins/statement_classes.h"
#include "core/error_add.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/event_loop.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/redraw.h"
#include "core/scoped_restore.h"
#include "core/variable.h"
#include "script/cursor.h"
#include "script/debug_state.h"
#include "script/expression.h"
#include "script/expression_parser.h"
#include "script/factories.h"
#include "script/handler.h"
#include "script/handler_list.h"
#include "script/stack_guard.h"
#include "script/variable_expression.h"

namespace {

// A script that stops without a final line break counts as a finished line too, so the declaration
// parsers accept a name list on the very last line.
bool AtLineEnd(KyParseStatus p_status) {
  return p_status == kKyParseStatusEndOfLine || p_status == kKyParseStatusEndOfScript;
}

// The current token's row of the statement table, or null. Numbers and
// quoted strings have an empty token buffer and never match.
const KyKeywordEntry *CommandWord(KyScriptCursor &x_cursor) {
  // The lookup works on the token the cursor has just read and consumes nothing, so callers can
  // test the same token again, for a block word first and for a statement afterwards.
  const KyKeywordEntry *t_entry;
  if (x_cursor.lookup(kKyKeywordClassCommand, t_entry) != kKyParseStatusNormal) return nullptr;
  return t_entry;
}

// The type is tested as well as the code, since rows of other types, such as then or end, share
// the table and their codes mean something else.
bool IsStatementWord(KyScriptCursor &x_cursor, KyStatementCode p_code) {
  const KyKeywordEntry *t_entry = CommandWord(x_cursor);
  return t_entry != nullptr && t_entry->type == kKyTokenTypeStatement && t_entry->which == p_code;
}

// The lowered token is exactly this word.
bool TokenIsWord(KyScriptCursor &x_cursor, const char *p_word) {
  // The length is compared first, so memcmp reads no further than either text. The word passed in
  // has to be lower case, because the token buffer it is matched against is already lowered.
  KyStringSlice t_token = x_cursor.gettokenbuffer();
  size_t t_length = strlen(p_word);
  return t_token.length == t_length && memcmp(t_token.chars, p_word, t_length) == 0;
}

// True for a word the expression grammar claims, such as a function or a chunk type.
// KyControlIsVariableName uses it to refuse such a word as a variable name.
bool IsFactorWord(KyScriptCursor &x_cursor) {
  const KyKeywordEntry *t_entry;
  return x_cursor.lookup(kKyKeywordClassFactor, t_entry) == kKyParseStatusNormal;
}

// An error goes to the debugger only while it is active, no try statement is running and error
// dialogs are not locked. Inside a try the error belongs to the catch list, so KyTryRun::retried
// makes a narrower test of its own.
bool CanOfferError() { return KyDebugIsActive() && Kytrydepth == 0 && !Kylockerrordialogs; }

// The value's text for comparing: a number gets its numberFormat text, an
// array compares as empty text.
KyStringSlice ComparableText(KyEvalContext &x_context) {
  // An array is ruled out before any conversion is tried, and a value that cannot become text also
  // yields a zero-length slice. In a switch, an array therefore matches a case whose value is
  // empty.
  if (x_context.getformat() == kKyValueFormatArray || !x_context.ensurestring()) return KyStringSliceMake("", 0);
  return x_context.getstring();
}

// Whether a name is declared in the handler itself: a local, a formal
// parameter or a declared global (script locals and globals do not count).
bool HandlerDeclares(KyHandler &p_handler, KyName *p_name) {
  for (uint16_t i = 0; i < p_handler.getlocalcount(); i++)
    if (KyNameIsEqualTo(p_handler.getlocalname(i), p_name, true)) return true;
  for (uint16_t i = 0; i < p_handler.getformalcount(); i++)
    if (KyNameIsEqualTo(p_handler.getformalname(i), p_name, true)) return true;
  // The handler can hold a global slot with no variable behind it, so the pointer is tested before
  // its name is read.
  for (uint16_t i = 0; i < p_handler.getglobalcount(); i++) {
    KyVariable *t_global = p_handler.getglobal(i);
    if (t_global != nullptr && KyNameIsEqualTo(t_global->getname(), p_name, true)) return true;
  }
  return false;
}

// Only what the script itself declared: the lookup's fallbacks (msg, each,
// "$" globals) are what a script local may hide.
// Only what the script itself declared: the lookup's fallbacks (msg, each,
// "$" globals) are what a script local may hide.
bool ListDeclares(KyHandlerList &p_list, KyName *p_name) {
  for (uint16_t i = 0; i < p_list.getlocalcount(); i++)
    if (KyNameIsEqualTo(p_list.getlocal(i)->getname(), p_name, true)) return true;
  for (uint16_t i = 0; i < p_list.getglobalcount(); i++)
    if (KyNameIsEqualTo(p_list.getglobalname(i), p_name, true)) return true;
  return false;
}

// Both "local" and "constant" are handled by KyConstant, so they need this factory, which turns
// the statement code into the flag the class branches on. For the local code the comparison gives
// false, and the entry declares a variable instead of a constant.
std::unique_ptr<KyStatement> NewConstant(KyStatementCode p_code) {
  return KyMakeOwned<KyConstant>(p_code == kKyStatementConstant);
}

}  // namespace

void KyControlRegisterStatements() {
  KyRegisterStatement(kKyStatementIf, KyStatementMake<KyIf>);
  KyRegisterStatement(kKyStatementSwitch, KyStatementMake<KySwitch>);
  KyRegisterStatement(kKyStatementTry, KyStatementMake<KyTry>);
  KyRegisterStatement(kKyStatementThrow, KyStatementMake<KyThrow>);
  KyRegisterStatement(kKyStatementExit, KyStatementMake<KyExit>);
  KyRegisterStatement(kKyStatementNext, KyStatementMake<KyNext>);
  KyRegisterStatement(kKyStatementPass, KyStatementMake<KyPass>);
  KyRegisterStatement(kKyStatementBreak, KyStatementMake<KyBreak>);
  KyRegisterStatement(kKyStatementReturn, KyStatementMake<KyReturn>);
  KyRegisterStatement(kKyStatementGlobal, KyStatementMake<KyGlobal>);
  KyRegisterStatement(kKyStatementConstant, NewConstant);
  KyRegisterStatement(kKyStatementLocal, NewConstant);
}

// ---------------------------------------------------------------------------
// Evaluating header expressions

bool KyControlEvalExpression(KyExpression *p_expression, KyEvalContext &x_context, const KyStatement &p_owner,
                             uint16_t p_error) {
  // A missing expression counts as a failed one. On failure the debugger may ask for another
  // attempt, and the loop then evaluates the whole expression again; otherwise the error is
  // recorded at the owning statement's position and the caller only has to return its error
  // status.
  for (;;) {
    if (p_expression != nullptr && p_expression->eval(x_context)) return true;
    // The debugger may let the script fix what failed and try again; the
    // retry has no bound of its own, the hook declines in the end.
    if (CanOfferError() && KyDebugTraceError(x_context, p_owner.getline(), p_owner.getcolumn(), p_error)) continue;
    KyExecErrorAdd(p_error, p_owner.getline(), p_owner.getcolumn());
    return false;
  }
}

bool KyControlEvalNumber(KyExpression *p_expression, KyEvalContext &x_context, const KyStatement &p_owner,
                         uint16_t p_error, double &r_number) {
  for (;;) {
    // Evaluation and conversion succeed or fail together, so a retry after a value that is not a
    // number evaluates the expression afresh. r_number is written on success only and keeps its
    // old value when false is returned.
    if (p_expression != nullptr && p_expression->eval(x_context) && x_context.ensurenumber()) {
      r_number = x_context.getnumber();
      return true;
    }
    if (CanOfferError() && KyDebugTraceError(x_context, p_owner.getline(), p_owner.getcolumn(), p_error)) continue;
    KyExecErrorAdd(p_error, p_owner.getline(), p_owner.getcolumn());
    return false;
  }
}

// ---------------------------------------------------------------------------
// Running statement lists

KyExecStatus KyControlExecStatement(KyStatement *p_statement, KyEvalContext &x_context) {
  // The screen is brought up to date after the statement whatever its status, so a pending redraw
  // is not lost when the statement fails or jumps.
  KyExecStatus t_status = p_statement->exec(x_context);
  if (Kyredrawpending) KyRedrawUpdateScreen();
  return t_status;
}

KyExecStatus KyStatementListRun(KyStatement *p_first, KyEvalContext &x_context, const KyStatement &p_owner,
                                uint16_t p_error) {
  // Runs the list until it ends, a statement jumps or an error stands. An empty list gives a
  // normal status, so an if without a matching branch succeeds without doing anything.
  for (KyStatement *t_statement = p_first; t_statement != nullptr; t_statement = t_statement->getnext()) {
    if (KyDebugIsActive()) {
      // The debugger sees the line before it runs. The user may abandon the script while stopped
      // there, which shows as Kyexittop, and then the statement must not be executed.
      KyDebugCheckLine(x_context, t_statement->getline(), t_statement->getcolumn());
      if (Kyexittop) return kKyExecStatusNormal;
    }
    KyExecStatus t_status = KyControlExecStatement(t_statement, x_context);
    if (t_status == kKyExecStatusNormal) {
      // "exit to top" comes back as a normal status with the flag raised, so the flag has to be
      // tested after each success. Without this test the rest of the list would still run.
      if (Kyexittop) return kKyExecStatusNormal;
      continue;
    }
    // Break, return, pass and the repeat jumps are handed up unchanged. Each enclosing list does
    // the same until a construct that understands the status takes it, as KySwitch::exec does with
    // break.
    if (t_status != kKyExecStatusError) return t_status;

    if (CanOfferError()) {
      // Runs the failing statement again for as long as it still fails, the debugger accepts the
      // error and tracing stays on. Once the statement no longer fails, the list goes on with the
      // one after it.
      while (t_status == kKyExecStatusError &&
             KyDebugTraceError(x_context, t_statement->getline(), t_statement->getcolumn(), p_error) && Kytracing)
        t_status = KyControlExecStatement(t_statement, x_context);
      if (t_status != kKyExecStatusError) continue;
    }
    // Leaving to the top while the error was being handled cancels it, so nothing is added to the
    // error list and the callers see a normal status with the flag set.
    if (Kyexittop) return kKyExecStatusNormal;
    // The failing statement has reported its own position by now. This entry adds the enclosing
    // construct's position, so the list builds up from the innermost statement outwards.
    KyExecErrorAdd(p_error, p_owner.getline(), p_owner.getcolumn());
    return kKyExecStatusError;
  }
  return kKyExecStatusNormal;
}

// ---------------------------------------------------------------------------
// Reading bodies

void KyStatementChain::append(std::unique_ptr<KyStatement> p_statement) {
  // The new statement becomes the tail, and the runner stops at a null link, so any link it
  // carried must be cut before it joins the list.
  p_statement->setnext(nullptr);
  KyOwnedListAppend(m_first, m_last, std::move(p_statement));
  // The count is also the index the next statement will get, which is what KySwitchBody stores as
  // the start of a case.
  m_count++;
}

// The default for a body without block words of its own: "no match" makes KyStatementReadBody
// report the word as misplaced. An override returns normal when it took the word, or error when it
// has already reported one.
KyParseStatus KyStatementBody::blockword(KyScriptCursor &, KyTokenType) { return kKyParseStatusNoMatch; }

// Makes the statement object but does not parse it; the caller calls parse next, with the cursor
// still on the statement's first word. Null means no statement can start here, and callers treat
// it like a failed parse.
std::unique_ptr<KyStatement> KyControlNewStatementForToken(KyScriptCursor &x_cursor, KyCharClass p_kind) {
  if (p_kind != kKyCharClassIdentifier) return nullptr;
  // Blocks nest by recursion: a statement too deep to parse is none.
  if (KyParseStackExhausted()) {
    KyParseErrorAdd(kKyParseErrorTooDeep, x_cursor);
    return nullptr;
  }
  const KyKeywordEntry *t_entry = CommandWord(x_cursor);
  if (t_entry != nullptr) {
    // A word in the table that does not start a statement, such as "then" or "end", must not be
    // mistaken for a call to a handler of that name.
    if (t_entry->type != kKyTokenTypeStatement) return nullptr;
    return KyNewStatement(static_cast<KyStatementCode>(t_entry->which));
  }
  KyName *t_name = x_cursor.gettokenname();
  if (t_name == nullptr) return nullptr;
  // A word the table does not know is taken as a call by name. Whether a handler with that name
  // exists is not checked at this point.
  return KyMakeOwned<KyCommandCall>(t_name);
}

bool KyControlIsVariableName(KyScriptCursor &x_cursor, KyCharClass p_kind) {
  // Words of the expression grammar and names of constants are refused, since an expression that
  // used such a name would read it as something other than the variable.
  if (p_kind != kKyCharClassIdentifier || IsFactorWord(x_cursor)) return false;
  return !x_cursor.namesconstant();
}

// Reads statements into x_body up to "end" and the construct's own word, for example "end switch"
// when p_own is the switch code. Block words go to x_body.blockword, which can redirect where
// later statements land. Each failure path leaves an error in the parse list.
KyParseStatus KyStatementReadBody(KyScriptCursor &x_cursor, KyStatementCode p_own, const KyBodyErrors &p_errors,
                                  bool p_script_end_ends, KyStatementBody &x_body) {
  for (;;) {
    KyCharClass t_kind;
    KyParseStatus t_status = x_cursor.nexttoken(t_kind);
    if (t_status == kKyParseStatusEndOfLine) {
      // Blank lines and the ends of statements both arrive here. If no line follows, the body was
      // left open and that is an error, whatever p_script_end_ends says.
      if (x_cursor.skipline() == kKyParseStatusEndOfScript) {
        KyParseErrorAdd(p_errors.end, x_cursor);
        return kKyParseStatusError;
      }
      continue;
    }
    if (t_status == kKyParseStatusEndOfScript) {
      // For a caller that allows it, the end of the script closes the body just as the "end" line
      // would. The switch and try parsers both pass true.
      if (p_script_end_ends) return kKyParseStatusNormal;
      KyParseErrorAdd(p_errors.end, x_cursor);
      return kKyParseStatusError;
    }
    if (t_status != kKyParseStatusNormal) {
      KyParseErrorAdd(p_errors.token, x_cursor);
      return kKyParseStatusError;
    }
    if (t_kind != kKyCharClassIdentifier) {
      KyParseErrorAdd(p_errors.command, x_cursor);
      return kKyParseStatusError;
    }

    const KyKeywordEntry *t_entry = CommandWord(x_cursor);
    if (t_entry != nullptr && t_entry->type == kKyTokenTypeEnd) {
      // An "end" must be followed by the word of this very construct. "end if" inside a switch
      // body that has no open if is reported here instead of closing the wrong block.
      if (x_cursor.nexttoken(t_kind) == kKyParseStatusNormal && IsStatementWord(x_cursor, p_own))
        return kKyParseStatusNormal;
      KyParseErrorAdd(p_errors.end, x_cursor);
      return kKyParseStatusError;
    }
    // Block words are handled before a statement is made, because KyControlNewStatementForToken
    // returns null for them and they would be reported as bad statements.
    if (t_entry != nullptr && t_entry->type != kKyTokenTypeStatement) {
      KyParseStatus t_taken = x_body.blockword(x_cursor, t_entry->type);
      if (t_taken == kKyParseStatusNormal) continue;
      // An error status means blockword has already reported its reason, so the misplaced-word
      // error is added only when the word was not recognised.
      if (t_taken != kKyParseStatusError) KyParseErrorAdd(p_errors.word, x_cursor);
      return kKyParseStatusError;
    }

    std::unique_ptr<KyStatement> t_statement = KyControlNewStatementForToken(x_cursor, t_kind);
    if (t_statement == nullptr || t_statement->parse(x_cursor) != kKyParseStatusNormal) {
      KyParseErrorAdd(p_errors.failed, x_cursor);
      return kKyParseStatusError;
    }
    x_body.append(std::move(t_statement));
  }
}

// ---------------------------------------------------------------------------
// if

// Where the lines of an if stand: the list a statement goes to, whether one
// may come now, and the phase: 0 on the header line, 1 after a statement on
// the header line, 2 awaiting "then" or "else" on a later line, 3 in a
// then-block, 4 in an else-block.
struct KyIf::Layout {
  // kListNone lasts until the first "then" or "else". After that the value names the branch which
  // receives the next statement.
  enum List { kListNone, kListThen, kListElse };
  List list = kListNone;
  // Raised by "then" and "else", and lowered once a one-line "then" is complete. While it is down,
  // a statement or an "end" belongs to the enclosing construct.
  bool allowed = false;
  bool then_seen = false;
  bool else_seen = false;
  // The phase moves on at line ends and after a statement on the header line. It decides whether a
  // single statement completes the branch, as in "else beep", or whether the branch runs on until
  // "end if".
  int phase = 0;
};

KyParseStatus KyIf::parse(KyScriptCursor &x_cursor) {
  markposition(x_cursor);
  if (x_cursor.parseexpression(false, true, m_condition) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorIfCondition, x_cursor);
    return kKyParseStatusError;
  }
  Layout t_layout;
  // Each helper returns "no match" to ask for another token, and any other status finishes the if.
  // For "if a then" and a line end, the "then" and the line end both return "no match", and the
  // loop goes on to read the block.
  for (;;) {
    KyCharClass t_kind;
    KyParseStatus t_status = x_cursor.nexttoken(t_kind);
    // The if may be the last thing in the script without an "end if"; the statements collected so
    // far then form its branches.
    if (t_status == kKyParseStatusEndOfScript) return kKyParseStatusNormal;
    if (t_status != kKyParseStatusNormal && t_status != kKyParseStatusEndOfLine) {
      KyParseErrorAdd(kKyParseErrorIfToken, x_cursor);
      return kKyParseStatusError;
    }
    KyParseStatus t_step;
    if (t_status == kKyParseStatusEndOfLine) {
      t_step = parselineend(x_cursor, t_layout);
    } else {
      const KyKeywordEntry *t_entry = CommandWord(x_cursor);
      KyTokenType t_type = t_entry != nullptr ? t_entry->type : kKyTokenTypePlain;
      // These seven words steer the layout or close a block. Every other token goes to
      // parsestatement, including a number or a quoted string, which is turned down there.
      bool t_block_word = t_type == kKyTokenTypeThen || t_type == kKyTokenTypeElse || t_type == kKyTokenTypeEnd ||
                          t_type == kKyTokenTypeCase || t_type == kKyTokenTypeCatch || t_type == kKyTokenTypeDefault ||
                          t_type == kKyTokenTypeFinally;
      t_step = t_block_word ? parseblockword(x_cursor, t_type, t_layout) : parsestatement(x_cursor, t_kind, t_layout);
    }
    if (t_step != kKyParseStatusNoMatch) return t_step;
  }
}

KyParseStatus KyIf::parselineend(KyScriptCursor &x_cursor, Layout &x_layout) {
  switch (x_layout.phase) {
    case 0:
      // "if a then" followed by a line end opens a then-block, phase 3. With "if a" alone on the
      // line, the "then" must come on a later line, so the phase becomes 2.
      x_layout.phase = x_layout.then_seen ? 3 : 2;
      break;
    case 1:
      if (x_layout.list == Layout::kListElse) return kKyParseStatusNormal;
      // After "if a then b" the next line may still bring an "else". Statements are disallowed
      // until it does, so any other word on that line is given back and ends the if.
      x_layout.phase = 2;
      x_layout.allowed = false;
      break;
    case 2:
      x_layout.phase = x_layout.else_seen ? 4 : 3;
      // A line that ends in phase 2 after an "else" starts an else-block, phase 4. Otherwise it
      // leads to phase 3, where a later "else" is still taken.
      break;
    case 3:
      // An "else" standing alone on its line turns the then-block into an else-block. If a
      // statement follows it on the same line, parsestatement has already finished the if and this
      // line end is not reached.
      if (x_layout.else_seen) x_layout.phase = 4;
      break;
    default:
      break;
  }
  if (x_cursor.skipline() == kKyParseStatusEndOfScript) {
    KyParseErrorAdd(kKyParseErrorIfEndOfText, x_cursor);
    return kKyParseStatusError;
  }
  // "No match" here means the line was consumed and the if goes on with the next one.
  return kKyParseStatusNoMatch;
}

KyParseStatus KyIf::parseblockword(KyScriptCursor &x_cursor, KyTokenType p_type, Layout &x_layout) {
  if (p_type == kKyTokenTypeThen || p_type == kKyTokenTypeElse) {
    // The word only switches the target list and allows a statement. Whether one statement or a
    // whole block follows is settled by the next token, which is either a statement or a line end.
    x_layout.list = p_type == kKyTokenTypeThen ? Layout::kListThen : Layout::kListElse;
    (p_type == kKyTokenTypeThen ? x_layout.then_seen : x_layout.else_seen) = true;
    x_layout.allowed = true;
    return kKyParseStatusNoMatch;
  }
  // An "end" while statements are allowed must be "end if". After a finished one-line form, such
  // as "if a then b" as the last statement of a switch, the "end" is that of "end switch" and is
  // given back.
  if (p_type == kKyTokenTypeEnd) {
    // Not ours to close: the enclosing construct reads "end" again.
    if (!x_layout.allowed) {
      x_cursor.backup();
      return kKyParseStatusNormal;
    }
    KyCharClass t_kind;
    if (x_cursor.nexttoken(t_kind) == kKyParseStatusNormal && IsStatementWord(x_cursor, kKyStatementIf))
      return kKyParseStatusNormal;
    KyParseErrorAdd(kKyParseErrorIfWord, x_cursor);
    return kKyParseStatusError;
  }
  // case, catch, default or finally.
  if (x_layout.allowed) {
    KyParseErrorAdd(kKyParseErrorIfWord, x_cursor);
    return kKyParseStatusError;
  }
  // The word belongs to an enclosing switch or try, which must read it itself. With "if a then b"
  // followed by a "case" line, the if ends here and the switch sees "case" next.
  x_cursor.backup();
  return kKyParseStatusNormal;
}

KyParseStatus KyIf::parsestatement(KyScriptCursor &x_cursor, KyCharClass p_kind, Layout &x_layout) {
  if (!x_layout.allowed) {
    // With a branch already read, this word simply starts the statement after the if, so it is
    // given back. With none read, the header lacks its "then", which is an error.
    if (x_layout.then_seen || x_layout.else_seen) {
      x_cursor.backup();
      return kKyParseStatusNormal;
    }
    KyParseErrorAdd(kKyParseErrorIfNoThen, x_cursor);
    return kKyParseStatusError;
  }
  if (p_kind != kKyCharClassIdentifier) {
    KyParseErrorAdd(kKyParseErrorIfNotCommand, x_cursor);
    return kKyParseStatusError;
  }
  std::unique_ptr<KyStatement> t_statement = KyControlNewStatementForToken(x_cursor, p_kind);
  if (t_statement == nullptr || t_statement->parse(x_cursor) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorIfStatement, x_cursor);
    return kKyParseStatusError;
  }
  if (x_layout.list != Layout::kListThen) {
    m_else.append(std::move(t_statement));
    // An "else" with its statement on the same line completes the whole if, so "else if" chains
    // need a single "end if", which the innermost if consumes. In phase 4 the else-block goes on.
    return x_layout.phase != 4 ? kKyParseStatusNormal : kKyParseStatusNoMatch;
  }
  m_then.append(std::move(t_statement));
  // A statement on the header line leads to phase 1, where an "else" may still follow on the same
  // line or on the next one.
  if (x_layout.phase == 0) {
    x_layout.phase = 1;
  } else if (x_layout.phase == 2) {
    // A "then" on a line of its own with one statement after it is complete, so a further
    // statement must not join the branch.
    x_layout.allowed = false;
  } else if (x_layout.phase != 3) {
    // A second "then" after the header line's statement or in the else
    // block.
    return kKyParseStatusError;
  }
  return kKyParseStatusNoMatch;
}

KyExecStatus KyIf::exec(KyEvalContext &x_context) {
  // Ifs nest by recursion at run time too, so the stack is checked before the condition or a
  // branch takes more of it.
  if (stackexhausted()) return kKyExecStatusError;
  if (!KyControlEvalExpression(m_condition.get(), x_context, *this, kKyErrorIfCondition)) return kKyExecStatusError;
  // A missing else gives a null list, which KyStatementListRun accepts as an empty one. Jumps from
  // the chosen branch pass through unchanged, so a break inside an if still reaches its switch.
  KyStatement *t_list = KyValueIsTrue(x_context) ? m_then.getfirst() : m_else.getfirst();
  return KyStatementListRun(t_list, x_context, *this, kKyErrorIfStatement);
}

// ---------------------------------------------------------------------------
// switch

class KySwitchBody : public KyStatementBody {
 public:
  explicit KySwitchBody(KySwitch &p_switch) : m_switch(p_switch) {}
  KyParseStatus blockword(KyScriptCursor &x_cursor, KyTokenType p_type) override;
  // All statements go into one list, whichever case they follow. That is what lets a case without
  // a break run on into the statements of the next one.
  void append(std::unique_ptr<KyStatement> p_statement) override { m_switch.m_body.append(std::move(p_statement)); }

 private:
  KySwitch &m_switch;
};

// Records where a case or the default begins as the number of statements read so far. With three
// statements ahead of it, a case starts at index 3; two case lines in a row get the same index and
// so share their statements.
KyParseStatus KySwitchBody::blockword(KyScriptCursor &x_cursor, KyTokenType p_type) {
  // Starts past 65535 statements cannot be told apart; they clamp to the
  // last index and run the tail of the body.
  uint32_t t_count = m_switch.m_body.getcount();
  // The ceiling is 0xFFFE because 0xFFFF in m_default means that there is no default.
  uint16_t t_start = static_cast<uint16_t>(t_count < 0xFFFEu ? t_count : 0xFFFEu);
  if (p_type == kKyTokenTypeDefault) {
    // A second "default" replaces the first. Its place among the cases does not matter for
    // matching, since exec tries all the cases before falling back on it.
    m_switch.m_default = t_start;
    return kKyParseStatusNormal;
  }
  if (p_type != kKyTokenTypeCase) return kKyParseStatusNoMatch;
  std::unique_ptr<KyExpression> t_case;
  if (x_cursor.parseexpression(false, true, t_case) != kKyParseStatusNormal ||
      !m_switch.addcase(std::move(t_case), t_start)) {
    KyParseErrorAdd(kKyParseErrorSwitchCase, x_cursor);
    return kKyParseStatusError;
  }
  return kKyParseStatusNormal;
}

// 0xFFFF marks the switch as having no default until the body reader meets one.
KySwitch::KySwitch() : m_default(0xFFFF) {}

bool KySwitch::addcase(std::unique_ptr<KyExpression> &&x_expression, uint16_t p_start) {
  // On a false return the expression is still the caller's. The first two failures leave it
  // untouched, and a failed append moves it back out of the case, which relies on append leaving
  // t_case in place when it fails.
  if (m_cases.count() == 0xFFFF) return false;
  std::unique_ptr<Case> t_case = KyMakeOwned<Case>();
  if (t_case == nullptr) return false;
  t_case->start = p_start;
  t_case->expression = std::move(x_expression);
  if (m_cases.append(std::move(t_case))) return true;
  x_expression = std::move(t_case->expression);
  return false;
}

KyStatement *KySwitch::statementat(uint32_t p_index) const {
  // Walks the links, so an index equal to the statement count gives null. That happens for a case
  // with nothing after it, and running it does nothing.
  KyStatement *t_statement = m_body.getfirst();
  while (t_statement != nullptr && p_index-- > 0) t_statement = t_statement->getnext();
  return t_statement;
}

KyParseStatus KySwitch::parse(KyScriptCursor &x_cursor) {
  markposition(x_cursor);
  KyCharClass t_kind;
  KyParseStatus t_status = x_cursor.nexttoken(t_kind);
  if (t_status == kKyParseStatusError) {
    KyParseErrorAdd(kKyParseErrorSwitchToken, x_cursor);
    return kKyParseStatusError;
  }
  // Any token on the header line starts the value, so it is given back for the expression parser
  // to read from its beginning. A bare "switch" leaves m_value null, which exec takes as a
  // comparison with "true".
  if (t_status == kKyParseStatusNormal) {
    x_cursor.backup();
    if (x_cursor.parseexpression(false, true, m_value) != kKyParseStatusNormal) {
      KyParseErrorAdd(kKyParseErrorSwitchExpression, x_cursor);
      return kKyParseStatusError;
    }
  } else if (x_cursor.skipline() == kKyParseStatusEndOfScript) {
    KyParseErrorAdd(kKyParseErrorSwitchEnd, x_cursor);
    return kKyParseStatusError;
  }

  static const KyBodyErrors kErrors = {kKyParseErrorSwitchStatement, kKyParseErrorSwitchCase,
                                       kKyParseErrorSwitchToken, kKyParseErrorSwitchNotCommand,
                                       kKyParseErrorSwitchEnd};
  KySwitchBody t_body(*this);
  return KyStatementReadBody(x_cursor, kKyStatementSwitch, kErrors, true, t_body);
}

KyExecStatus KySwitch::exec(KyEvalContext &x_context) {
  if (stackexhausted()) return kKyExecStatusError;
  // The value is held in a copy of its own, so a case that changes the
  // switch's variable does not change what is compared.
  KyEvalContext t_value;
  KyEvalContextCopySettings(t_value, x_context);
  if (m_value == nullptr) {
    // A switch without a value compares each case with the text "true", so "case x > 3" is chosen
    // when the comparison holds.
    t_value.setstaticcstring("true");
  } else if (!KyControlEvalExpression(m_value.get(), t_value, *this, kKyErrorSwitchValue)) {
    return kKyExecStatusError;
  }
  if (t_value.getformat() != kKyValueFormatArray) t_value.ensurestring();
  // The text is made the context's own before the slice below is taken, because that slice has to
  // stay valid while the cases are evaluated.
  if (!t_value.grab()) {
    KyExecErrorAdd(kKyErrorSwitchValue, m_line, m_column);
    return kKyExecStatusError;
  }
  KyStringSlice t_text = ComparableText(t_value);

  // Starts from the default, so it is used when no case matches. The cases are evaluated in script
  // order and the first match ends the search, leaving later case expressions unevaluated.
  uint32_t t_start = m_default;
  for (uint32_t i = 0; i < m_cases.count(); i++) {
    const Case &t_entry = *m_cases.get(i);
    if (!KyControlEvalExpression(t_entry.expression.get(), x_context, *this, kKyErrorSwitchCase))
      return kKyExecStatusError;
    KyStringSlice t_case = ComparableText(x_context);
    // Matching is by text: the number 1, written as "1", does not match a case of "01". Unequal
    // lengths are skipped at once, which also lets both comparisons below use a single length.
    if (t_case.length != t_text.length) continue;
    int t_difference = x_context.getcasesensitive()
                           ? memcmp(t_case.chars, t_text.chars, t_text.length)
                           : KyMemoryCompareCaseless(t_case.chars, t_text.chars, t_text.length);
    bool t_equal = t_difference == 0;
    if (t_equal) {
      t_start = t_entry.start;
      break;
    }
  }
  if (t_start == 0xFFFF) return kKyExecStatusNormal;

  KyExecStatus t_status = KyStatementListRun(statementat(t_start), x_context, *this, kKyErrorSwitchStatement);
  // Break ends the switch and goes no further. Return, pass and the repeat jumps are meant for
  // something outside and are passed on.
  return t_status == kKyExecStatusBreak ? kKyExecStatusNormal : t_status;
}

// ---------------------------------------------------------------------------
// try

class KyTryBody : public KyStatementBody {
 public:
  // Statements go to the try list until a block word moves the target.
  explicit KyTryBody(KyTry &p_try) : m_try(p_try), m_target(&p_try.m_try) {}
  KyParseStatus blockword(KyScriptCursor &x_cursor, KyTokenType p_type) override;
  void append(std::unique_ptr<KyStatement> p_statement) override { m_target->append(std::move(p_statement)); }

 private:
  KyTry &m_try;
  KyStatementChain *m_target;
};

KyParseStatus KyTryBody::blockword(KyScriptCursor &x_cursor, KyTokenType p_type) {
  if (p_type == kKyTokenTypeFinally) {
    // Only the target changes, so the statements that follow are added to the finally list until
    // the body ends or another block word comes.
    m_target = &m_try.m_finally;
    return kKyParseStatusNormal;
  }
  if (p_type != kKyTokenTypeCatch) return kKyParseStatusNoMatch;
  KyCharClass t_kind;
  std::unique_ptr<KyVariableExpression> t_variable;
  // A second "catch" is refused, since the statement has room for one variable. The name is
  // checked before findorcreatevariable runs, so a reserved word does not become a variable.
  if (x_cursor.nexttoken(t_kind) != kKyParseStatusNormal || m_try.m_error_variable != nullptr ||
      !KyControlIsVariableName(x_cursor, t_kind) ||
      x_cursor.findorcreatevariable(x_cursor.gettokenname(), Kyemptyname, t_variable) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorDeclarationName, x_cursor);
    return kKyParseStatusError;
  }
  m_try.m_error_variable = std::move(t_variable);
  m_target = &m_try.m_catch;
  return kKyParseStatusNormal;
}

KyParseStatus KyTry::parse(KyScriptCursor &x_cursor) {
  markposition(x_cursor);
  // Nothing after "try" on its line is examined; the body starts on the next line, which must
  // exist.
  if (x_cursor.skipline() == kKyParseStatusEndOfScript) {
    KyParseErrorAdd(kKyParseErrorTryEnd, x_cursor);
    return kKyParseStatusError;
  }
  static const KyBodyErrors kErrors = {kKyParseErrorTryStatement, kKyParseErrorTryStatement, kKyParseErrorTryToken,
                                       kKyParseErrorTryNotCommand, kKyParseErrorTryEnd};
  KyTryBody t_body(*this);
  return KyStatementReadBody(x_cursor, kKyStatementTry, kErrors, true, t_body);
}

namespace {

void ClearExecErrors() {
  if (Kyexecerrors != nullptr) Kyexecerrors->clear();
}

}  // namespace

// One run of a try statement: its phases, the statement running and the
// answer so far.
class KyTryRun {
 public:
  KyTryRun(KyTry &p_try, KyEvalContext &x_context)
      : m_try(p_try),
        m_context(x_context),
        m_phase(kPhaseTry),
        m_result(kKyExecStatusNormal),
        m_statement(p_try.m_try.getfirst()) {}
  KyExecStatus run();

 private:
  // The phases run in this order. Catch is entered from an error in the try list alone, while
  // finally follows the try list directly when nothing failed.
  enum Phase { kPhaseTry, kPhaseCatch, kPhaseFinally, kPhaseDone };

  // The catch phase ends by emptying the errors it handled.
  KyExecStatus leave(KyExecStatus p_status) {
    if (m_phase == kPhaseCatch) ClearExecErrors();
    return p_status;
  }
  void startfinally() {
    m_phase = kPhaseFinally;
    m_statement = m_try.m_finally.getfirst();
  }
  // Called when a list runs out or "exit to top" cuts it short. An empty list is passed over in
  // the same way, as its first statement is null.
  void nextphase();
  // An error of the try list: its text into the catch variable, then the
  // catch list (or the finally one).
  void caught();
  // An error of the catch or finally list the debugger let the script fix.
  bool retried();
  // A list left by a jump (exit, pass, return ...) before the finally list.
  void jumped(KyExecStatus p_status);

  KyTry &m_try;
  KyEvalContext &m_context;
  // Decides what a status means: an error leads to the catch list in the try phase, but ends the
  // statement in the catch and finally phases.
  Phase m_phase;
  // Holds a pending jump or rethrown error while the finally list runs, so that exec can return it
  // afterwards. It stays normal when the catch list handled the error.
  KyExecStatus m_result;
  KyStatement *m_statement;
};

void KyTryRun::nextphase() {
  switch (m_phase) {
    case kPhaseCatch:
      ClearExecErrors();
      // fall through
    case kPhaseTry:
      // The catch case falls into the try case, as both continue with the finally list; the
      // difference is that a finished catch first drops its errors.
      startfinally();
      break;
    default:
      m_phase = kPhaseDone;
      break;
  }
}

void KyTryRun::caught() {
  // The catch variable is looked up at the moment of the error, in the current context, and is
  // null if the statement has no catch line.
  KyVariable *t_variable =
      m_try.m_error_variable != nullptr ? m_try.m_error_variable->evalvariable(m_context) : nullptr;
  if (t_variable != nullptr && Kyexecerrors != nullptr) {
    // The text must be copied to the variable before the error list is emptied below, or the
    // script would find nothing to examine.
    t_variable->getvalue().setstring(Kyexecerrors->gettext());
    t_variable->clearflag(kKyVariableFlagNameValue);
  }
  ClearExecErrors();
  // Parse errors can be present as well, when the failing statement compiled script text of its
  // own. They are dropped so that a handled failure leaves nothing behind.
  if (Kyparseerrors != nullptr) Kyparseerrors->clear();
  // With no statements to catch it, the error counts as handled: the finally list comes next and
  // the result stays normal.
  if (m_try.m_catch.getfirst() != nullptr) {
    m_phase = kPhaseCatch;
    m_statement = m_try.m_catch.getfirst();
  } else {
    ClearExecErrors();
    startfinally();
  }
}

bool KyTryRun::retried() {
  // CanOfferError cannot be used here, because Kytrydepth is at least 1 while this try runs and
  // the test would refuse every time.
  if (!KyDebugIsActive() || Kylockerrordialogs) return false;
  KyExecStatus t_status = kKyExecStatusError;
  while (t_status == kKyExecStatusError &&
         KyDebugTraceError(m_context, m_statement->getline(), m_statement->getcolumn(), kKyErrorTryStatement) &&
         Kytracing)
    t_status = KyControlExecStatement(m_statement, m_context);
  // True only if the statement stopped failing; the caller then goes on with the statement after
  // it.
  return t_status != kKyExecStatusError;
}

void KyTryRun::jumped(KyExecStatus p_status) {
  // Plain "pass" in a catch list throws the error on. "pass" with "to top" has a status of its
  // own, so it is treated as an ordinary jump.
  if (p_status == kKyExecStatusPass && m_phase == kPhaseCatch) {
    // Rethrow: the caught value becomes the error again.
    KyVariable *t_variable =
        m_try.m_error_variable != nullptr ? m_try.m_error_variable->evalvariable(m_context) : nullptr;
    if (Kyexecerrors != nullptr) {
      // The value is fetched into a separate context, so what m_context holds is not overwritten
      // by the rethrow.
      KyEvalContext t_text;
      KyEvalContextCopySettings(t_text, m_context);
      if (t_variable != nullptr) t_variable->getvalue().fetch(t_text, false);
      // Unlike throw, this passes false and leaves the list open, so the entry added just below
      // and those of the callers are recorded after the text.
      Kyexecerrors->settext(ComparableText(t_text), false);
    }
    KyExecErrorAdd(kKyErrorTryStatement, m_try.getline(), m_try.getcolumn());
    m_result = kKyExecStatusError;
  } else {
    m_result = p_status;
  }
  // Either way the finally list runs before the jump or error takes effect. In "try", "return 1",
  // "finally", "put 2", the put runs first and the return status is given back afterwards.
  startfinally();
}

KyExecStatus KyTryRun::run() {
  while (m_phase != kPhaseDone) {
    // A null statement means that the current list is finished or was empty, so the phase moves on
    // without running anything.
    if (m_statement == nullptr) {
      nextphase();
      continue;
    }
    if (KyDebugIsActive()) {
      KyDebugCheckLine(m_context, m_statement->getline(), m_statement->getcolumn());
      if (Kyexittop) return leave(m_result);
    }
    KyExecStatus t_status = KyControlExecStatement(m_statement, m_context);
    if (t_status == kKyExecStatusNormal) {
      // "exit to top" abandons the rest of the current list. The flag is left set, so the lists
      // that enclose this try stop as well once it returns.
      if (Kyexittop) {
        m_result = kKyExecStatusNormal;
        nextphase();
      } else {
        m_statement = m_statement->getnext();
      }
    } else if (t_status == kKyExecStatusError && m_phase == kPhaseTry) {
      // Leaving to the top overrides the error, so it is not offered to the catch list.
      if (Kyexittop) return kKyExecStatusNormal;
      caught();
    } else if (t_status == kKyExecStatusError) {
      if (retried()) {
        m_statement = m_statement->getnext();
        continue;
      }
      if (Kyexittop) return leave(kKyExecStatusNormal);
      // A failing catch list skips the finally list, and its errors stay.
      KyExecErrorAdd(kKyErrorTryStatement, m_try.getline(), m_try.getcolumn());
      return kKyExecStatusError;
    } else if (m_phase == kPhaseFinally) {
      // A jump out of the finally list drops what was pending.
      ClearExecErrors();
      return kKyExecStatusNormal;
    } else {
      jumped(t_status);
    }
  }
  return m_result;
}

// While the depth is above zero CanOfferError says no, so an error in an if or a switch nested in
// the try list comes back here for the catch list instead of stopping in the debugger.
KyExecStatus KyTry::exec(KyEvalContext &x_context) {
  if (stackexhausted()) return kKyExecStatusError;
  // The count of running try statements, right on every way out.
  KyScopedRestore<uint16_t> t_depth(Kytrydepth, static_cast<uint16_t>(Kytrydepth + 1));
  KyTryRun t_run(*this, x_context);
  return t_run.run();
}

// ---------------------------------------------------------------------------
// throw

KyParseStatus KyThrow::parse(KyScriptCursor &x_cursor) {
  markposition(x_cursor);
  if (x_cursor.parseexpression(false, true, m_value) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorThrowValue, x_cursor);
    return kKyParseStatusError;
  }
  return kKyParseStatusNormal;
}

// Throwing is just an error status with a chosen text. Every enclosing list passes it up like any
// other failure, and KyTryRun::caught reads the text back into the catch variable.
KyExecStatus KyThrow::exec(KyEvalContext &x_context) {
  if (!KyControlEvalExpression(m_value.get(), x_context, *this, kKyErrorThrowValue)) return kKyExecStatusError;
  // Frozen, so the errors each caller adds on the way out leave the thrown
  // value as it is until a catch empties the list.
  if (Kyexecerrors != nullptr) Kyexecerrors->settext(ComparableText(x_context), true);
  return kKyExecStatusError;
}

// ---------------------------------------------------------------------------
// exit, next, pass, break

namespace {

// Codes of the exit keyword table.
enum : uint16_t {
  kExitWordTop = 1,
  kExitWordRepeat = 2,
  kExitWordSwitch = 3,
  kExitWordTo = 4,
};

// r_code is written on a match only, so a caller that gets false must not read it.
bool ExitWord(KyScriptCursor &x_cursor, uint16_t &r_code) {
  const KyKeywordEntry *t_entry;
  if (x_cursor.lookup(kKyKeywordClassExit, t_entry) != kKyParseStatusNormal) return false;
  r_code = t_entry->which;
  return true;
}

// False outside a handler, where there is no name to compare with. "exit" and "pass" use this to
// insist on the name of the handler they stand in.
bool IsHandlerName(KyScriptCursor &x_cursor) {
  KyHandler *t_handler = x_cursor.gethandler();
  KyName *t_token = x_cursor.gettokenname();
  return t_handler != nullptr && t_token != nullptr && t_handler->getname() != nullptr &&
         KyNameIsEqualTo(t_token, t_handler->getname(), true);
}

}  // namespace

KyParseStatus KyExit::parse(KyScriptCursor &x_cursor) {
  markposition(x_cursor);
  KyCharClass t_kind;
  if (x_cursor.nexttoken(t_kind) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorExitWord, x_cursor);
    return kKyParseStatusError;
  }
  uint16_t t_code;
  // The keyword table comes first, so in a handler named after one of its words, "exit" with that
  // word means the keyword and not the handler.
  if (!ExitWord(x_cursor, t_code)) {
    if (t_kind == kKyCharClassIdentifier && IsHandlerName(x_cursor)) {
      m_status = kKyExecStatusExitHandler;
      return kKyParseStatusNormal;
    }
    KyParseErrorAdd(kKyParseErrorExitWord, x_cursor);
    return kKyParseStatusError;
  }
  if (t_code == kExitWordTo) {
    if (x_cursor.nexttoken(t_kind) != kKyParseStatusNormal) {
      KyParseErrorAdd(kKyParseErrorExitToWord, x_cursor);
      return kKyParseStatusError;
    }
    // The second lookup overwrites t_code, so after "exit to top" the switch below sees the code
    // for "top" and takes its default branch.
    if (!ExitWord(x_cursor, t_code) || t_code != kExitWordTop) {
      KyParseErrorAdd(kKyParseErrorExitWord, x_cursor);
      return kKyParseStatusError;
    }
  }
  switch (t_code) {
    case kExitWordRepeat:
      m_status = kKyExecStatusExitRepeat;
      break;
    case kExitWordSwitch:
      // "exit switch" gives the same status as "break", so KySwitch::exec ends both in the same
      // way.
      m_status = kKyExecStatusBreak;
      break;
    default:
      m_status = kKyExecStatusExitToTop;
      break;
  }
  return kKyParseStatusNormal;
}

KyExecStatus KyExit::exec(KyEvalContext &) {
  // Leaving to the top travels as a global flag and not as a status, so constructs that act on a
  // status do not take it for one of theirs. The list runners look at Kyexittop after each
  // statement and stop.
  if (m_status == kKyExecStatusExitToTop) {
    Kyexittop = true;
    return kKyExecStatusNormal;
  }
  return static_cast<KyExecStatus>(m_status);
}

KyParseStatus KyNext::parse(KyScriptCursor &x_cursor) {
  markposition(x_cursor);
  KyCharClass t_kind;
  if (x_cursor.nexttoken(t_kind) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorNextNoWord, x_cursor);
    return kKyParseStatusError;
  }
  // "repeat" is the one word accepted after "next".
  if (!IsStatementWord(x_cursor, kKyStatementRepeat)) {
    KyParseErrorAdd(kKyParseErrorNextWord, x_cursor);
    return kKyParseStatusError;
  }
  return kKyParseStatusNormal;
}

KyExecStatus KyNext::exec(KyEvalContext &) { return kKyExecStatusNextRepeat; }

KyParseStatus KyPass::parse(KyScriptCursor &x_cursor) {
  markposition(x_cursor);
  KyHandler *t_handler = x_cursor.gethandler();
  // A private handler may not contain "pass" at all, so this is refused before the name is even
  // read.
  if (t_handler != nullptr && t_handler->isprivate()) {
    KyParseErrorAdd(kKyParseErrorPassPrivate, x_cursor);
    return kKyParseStatusError;
  }
  KyCharClass t_kind;
  if (x_cursor.nexttoken(t_kind) != kKyParseStatusNormal || t_kind != kKyCharClassIdentifier ||
      !IsHandlerName(x_cursor)) {
    KyParseErrorAdd(kKyParseErrorPassName, x_cursor);
    return kKyParseStatusError;
  }
  KyParseStatus t_status = x_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeTo, 0);
  if (t_status == kKyParseStatusError) return kKyParseStatusError;
  // Without a "to" this is a plain pass, and the rest of the line is left for the caller to read.
  if (t_status != kKyParseStatusNormal) return kKyParseStatusNormal;
  // The word after "to" is read but not examined.
  if (x_cursor.nexttoken(t_kind) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorPassName, x_cursor);
    return kKyParseStatusError;
  }
  m_to_top = 1;
  return kKyParseStatusNormal;
}

// The two statuses differ inside a catch list too, where KyTryRun::jumped turns the plain one into
// a rethrow.
KyExecStatus KyPass::exec(KyEvalContext &) { return m_to_top != 0 ? kKyExecStatusPassToTop : kKyExecStatusPass; }

// Ends the nearest enclosing switch. Ifs in between hand the status through, and KySwitch::exec
// turns it into a normal one.
KyExecStatus KyBreak::exec(KyEvalContext &) { return kKyExecStatusBreak; }

// ---------------------------------------------------------------------------
// return

KyParseStatus KyReturn::parse(KyScriptCursor &x_cursor) {
  markposition(x_cursor);
  if (x_cursor.parseexpression(false, true, m_value) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorReturnValue, x_cursor);
    return kKyParseStatusError;
  }
  KyCharClass t_kind;
  KyParseStatus t_status = x_cursor.nexttoken(t_kind);
  if (t_status == kKyParseStatusError) return kKyParseStatusError;
  if (t_status != kKyParseStatusNormal) return kKyParseStatusNormal;
  // Anything other than "with" after the value is given back untouched, so the caller decides
  // whether it may stand there.
  if (t_kind != kKyCharClassIdentifier || !TokenIsWord(x_cursor, "with")) {
    x_cursor.backup();
    return kKyParseStatusNormal;
  }
  return parsewith(x_cursor);
}

// Accepts two forms. "with url" and a variable name fills m_url_variable, whose value exec moves
// to the url result; everything else is parsed as an expression into m_url_result.
KyParseStatus KyReturn::parsewith(KyScriptCursor &x_cursor) {
  KyCharClass t_kind;
  KyParseStatus t_status = x_cursor.nexttoken(t_kind);
  if (t_status == kKyParseStatusError) return kKyParseStatusError;
  if (t_status == kKyParseStatusNormal) {
    const KyKeywordEntry *t_entry;
    bool t_url = x_cursor.lookup(kKyKeywordClassFactor, t_entry) == kKyParseStatusNormal &&
                 t_entry->type == kKyTokenTypeChunk && t_entry->which == kKyChunkTypeUrl;
    if (t_url) {
      t_status = x_cursor.nexttoken(t_kind);
      if (t_status == kKyParseStatusError) return kKyParseStatusError;
      if (t_status == kKyParseStatusNormal && t_kind == kKyCharClassIdentifier &&
          x_cursor.findvariable(x_cursor.gettokenname(), m_url_variable) == kKyParseStatusNormal) {
        if (m_url_variable->parsesubscripts(x_cursor) != kKyParseStatusNormal) {
          KyParseErrorAdd(kKyParseErrorReturnValue, x_cursor);
          return kKyParseStatusError;
        }
        return kKyParseStatusNormal;
      }
    }
    // Gives back the last token read. If it followed "url", the word "url" stays consumed and the
    // expression starts right after it; if there was no "url", the expression starts at the first
    // token after "with".
    if (t_status == kKyParseStatusNormal) x_cursor.backup();
  }
  // An optional cachedURL word before the url result itself.
  t_status = x_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeFunction, kKyFunctionCachedUrl);
  if (t_status == kKyParseStatusError) return kKyParseStatusError;
  if (x_cursor.parseexpression(false, true, m_url_result) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorReturnValue, x_cursor);
    return kKyParseStatusError;
  }
  return kKyParseStatusNormal;
}

namespace {

bool StoreInto(KyVariable *p_variable, KyEvalContext &x_context) {
  // With no result variable there is nowhere to store the value, and that counts as success, so
  // the return still goes through.
  if (p_variable == nullptr) return true;
  bool t_stored = p_variable->getvalue().store(x_context);
  p_variable->synchronize(x_context, true);
  return t_stored;
}

}  // namespace

KyExecStatus KyReturn::exec(KyEvalContext &x_context) {
  // The result is stored before the return status is given, so the value is in Kyresult while the
  // enclosing lists unwind.
  if (m_value == nullptr || !m_value->eval(x_context) || !StoreInto(Kyresult, x_context)) {
    KyExecErrorAdd(kKyErrorReturnValue, m_line, m_column);
    return kKyExecStatusError;
  }
  if (m_url_result != nullptr) {
    if (!m_url_result->eval(x_context) || !StoreInto(Kyurlresult, x_context)) {
      KyExecErrorAdd(kKyErrorReturnValue, m_line, m_column);
      return kKyExecStatusError;
    }
  } else if (m_url_variable != nullptr) {
    if (!m_url_variable->eval(x_context)) {
      KyExecErrorAdd(kKyErrorReturnValue, m_line, m_column);
      return kKyExecStatusError;
    }
    if (Kyurlresult != nullptr) Kyurlresult->setvalue(x_context, true);
    // The url result was moved, not copied.
    x_context.clear();
    // The script's variable is deleted once its value has gone to the url result, so the handler
    // should not count on it after this statement, for instance in a finally list.
    m_url_variable->dodelete(x_context);
  }
  return kKyExecStatusReturn;
}

// ---------------------------------------------------------------------------
// global

KyParseStatus KyGlobal::parse(KyScriptCursor &x_cursor) {
  markposition(x_cursor);
  for (;;) {
    KyCharClass t_kind;
    KyParseStatus t_status = x_cursor.nexttoken(t_kind);
    // Also taken after a comma, so a bare "global" and a list ending in a comma both parse.
    if (AtLineEnd(t_status)) return kKyParseStatusNormal;
    if (t_status != kKyParseStatusNormal || !KyControlIsVariableName(x_cursor, t_kind)) {
      KyParseErrorAdd(kKyParseErrorGlobalName, x_cursor);
      return kKyParseStatusError;
    }
    KyName *t_name = x_cursor.gettokenname();
    bool t_declared = t_name != nullptr;
    // Inside a handler the name is declared for that handler, otherwise for the whole script. The
    // cursor's handler therefore decides the scope, and a refusal by either one is reported as a
    // bad name.
    if (t_declared && x_cursor.gethandler() != nullptr)
      t_declared = x_cursor.gethandler()->addglobal(t_name);
    else if (t_declared && x_cursor.gethandlerlist() != nullptr)
      t_declared = x_cursor.gethandlerlist()->addglobal(t_name);
    if (!t_declared) {
      KyParseErrorAdd(kKyParseErrorGlobalName, x_cursor);
      return kKyParseStatusError;
    }

    t_status = x_cursor.nexttoken(t_kind);
    if (AtLineEnd(t_status)) return kKyParseStatusNormal;
    if (t_status != kKyParseStatusNormal || t_kind != kKyCharClassComma) {
      KyParseErrorAdd(kKyParseErrorBadAfterParameter, x_cursor);
      return kKyParseStatusError;
    }
  }
}

// The declaration took effect while parsing, so nothing is left to do when the line is reached.
// The same holds for KyConstant::exec.
KyExecStatus KyGlobal::exec(KyEvalContext &) { return kKyExecStatusNormal; }

// ---------------------------------------------------------------------------
// local and constant

KyParseStatus KyConstant::parse(KyScriptCursor &x_cursor) {
  markposition(x_cursor);
  for (;;) {
    KyCharClass t_kind;
    KyParseStatus t_status = x_cursor.nexttoken(t_kind);
    if (AtLineEnd(t_status)) return kKyParseStatusNormal;
    if (t_status != kKyParseStatusNormal) {
      KyParseErrorAdd(kKyParseErrorDeclarationName, x_cursor);
      return kKyParseStatusError;
    }
    // parseentry has already recorded its error, so nothing is added here. On success the cursor
    // stands after the entry, ready for a comma or the line end.
    if (parseentry(x_cursor, t_kind) != kKyParseStatusNormal) return kKyParseStatusError;

    t_status = x_cursor.nexttoken(t_kind);
    if (AtLineEnd(t_status)) return kKyParseStatusNormal;
    if (t_status != kKyParseStatusNormal || t_kind != kKyCharClassComma) {
      KyParseErrorAdd(kKyParseErrorBadAfterParameter, x_cursor);
      return kKyParseStatusError;
    }
  }
}

// The current token is the entry's name.
KyParseStatus KyConstant::parseentry(KyScriptCursor &x_cursor, KyCharClass p_kind) {
  // Only the built-in constants are refused here; a declared one is a
  // redeclaration, reported below.
  KyStringSlice t_lowered = x_cursor.gettokenbuffer();
  KyName *t_token = x_cursor.gettokenname();
  if (p_kind != kKyCharClassIdentifier || KyKeywordLookup(kKyKeywordClassFactor, t_lowered) != nullptr ||
      KyConstantLookup(t_lowered) != nullptr || t_token == nullptr) {
    KyParseErrorAdd(kKyParseErrorDeclarationName, x_cursor);
    return kKyParseStatusError;
  }
  KyName *t_name;
  // The name needs a reference of its own, because parsevalue reads further tokens and the
  // cursor's token name changes. From here on each way out has to release it.
  if (!KyNameRetain(t_token, t_name)) {
    KyParseErrorAdd(kKyParseErrorDeclarationName, x_cursor);
    return kKyParseStatusError;
  }

  KyHandler *t_handler = x_cursor.gethandler();
  KyHandlerList *t_list = x_cursor.gethandlerlist();
  bool t_shadows;
  if (m_constant != 0) {
    // A handler's constant may repeat a script constant's name, not its own.
    t_shadows = t_handler != nullptr ? t_handler->findconstantvalue(t_name) != nullptr &&
                                           (t_list == nullptr || t_list->findconstantvalue(t_name) == nullptr)
                                     : t_list != nullptr && t_list->findconstantvalue(t_name) != nullptr;
  } else {
    // A local inside a handler is checked against that handler's own declarations, so it may reuse
    // the name of a script local. At script level the check is against the script's list.
    t_shadows = t_handler != nullptr ? HandlerDeclares(*t_handler, t_name)
                                     : t_list != nullptr && ListDeclares(*t_list, t_name);
  }
  // With explicit variables on, the name of an existing global is refused as well, for constants
  // and locals alike.
  if (!t_shadows && Kyexplicitvariables) t_shadows = KyVariableFindGlobal(t_name) != nullptr;
  if (t_shadows) {
    KyNameRelease(t_name);
    KyParseErrorAdd(kKyParseErrorDeclarationShadow, x_cursor);
    return kKyParseStatusError;
  }

  // parsevalue fills this with a new reference on success. When it fails there is no value to
  // release, so only the name is given back.
  KyName *t_value = nullptr;
  if (parsevalue(x_cursor, t_value) != kKyParseStatusNormal) {
    KyNameRelease(t_name);
    return kKyParseStatusError;
  }

  bool t_declared;
  if (m_constant != 0) {
    t_declared = t_handler != nullptr ? t_handler->addconstant(t_name, t_value)
                                      : t_list != nullptr && t_list->addconstant(t_name, t_value);
  } else {
    std::unique_ptr<KyVariableExpression> t_unused;
    KyParseStatus t_status = t_handler != nullptr ? t_handler->newvariable(t_name, t_value, t_unused)
                             : t_list != nullptr  ? t_list->newvariable(t_name, t_value, t_unused, false)
                                                  : kKyParseStatusError;
    t_declared = t_status == kKyParseStatusNormal;
  }
  // Both references are released whether or not the declaration worked, which is why the outcome
  // is held in t_declared and tested afterwards.
  KyNameRelease(t_name);
  KyNameRelease(t_value);
  if (!t_declared) {
    KyParseErrorAdd(kKyParseErrorDeclarationName, x_cursor);
    return kKyParseStatusError;
  }
  return kKyParseStatusNormal;
}

// An optional "=" and the initial value, as a new reference: the empty name
// for a local without one.
KyParseStatus KyConstant::parsevalue(KyScriptCursor &x_cursor, KyName *&r_value) {
  uint16_t t_error = m_constant != 0 ? kKyParseErrorConstantValue : kKyParseErrorLocalValue;
  KyCharClass t_kind;
  KyParseStatus t_status = x_cursor.nexttoken(t_kind);
  if (t_status == kKyParseStatusError) return kKyParseStatusError;
  if (t_status != kKyParseStatusNormal || t_kind != kKyCharClassOperator || !TokenIsWord(x_cursor, "=")) {
    // In "local a, b" the token after "a" is the comma. It is given back here so that
    // KyConstant::parse can read it as the separator.
    if (t_status == kKyParseStatusNormal) x_cursor.backup();
    if (m_constant != 0) {
      KyParseErrorAdd(kKyParseErrorConstantNoValue, x_cursor);
      return kKyParseStatusError;
    }
    // The empty name is retained like any other value, so the caller can release what it gets
    // without asking where it came from.
    return KyNameRetain(Kyemptyname, r_value) ? kKyParseStatusNormal : kKyParseStatusError;
  }

  if (x_cursor.nexttoken(t_kind) != kKyParseStatusNormal) {
    KyParseErrorAdd(t_error, x_cursor);
    return kKyParseStatusError;
  }
  if (t_kind == kKyCharClassMinus) {
    // The tokenizer delivers the sign and the number separately. This copy of the cursor allows a
    // return to the minus if no number follows.
    KyScriptCursor t_at_minus(x_cursor);
    if (x_cursor.nexttoken(t_kind) == kKyParseStatusNormal && t_kind == kKyCharClassNumber) {
      const KyStringSlice &t_number = x_cursor.gettoken();
      char *t_text;
      // One character more than the number for the sign: "12" has length 2, so three characters
      // are allocated and hold "-12". No terminator is needed, as the length is passed along.
      if (!KyMemoryAllocate(t_number.length + 1u, t_text)) {
        KyParseErrorAdd(t_error, x_cursor);
        return kKyParseStatusError;
      }
      KyOwnedBlock<char> t_owned(t_text);
      t_text[0] = '-';
      memcpy(t_text + 1, t_number.chars, t_number.length);
      bool t_made = KyNameCreateWithChars(t_text, t_number.length + 1u, r_value);
      t_owned.reset();
      if (!t_made) {
        KyParseErrorAdd(t_error, x_cursor);
        return kKyParseStatusError;
      }
      return kKyParseStatusNormal;
    }
    x_cursor.copyposition(t_at_minus);
    // Reading ahead has overwritten the kind, so it is put back together with the position before
    // the check below looks at it.
    t_kind = kKyCharClassMinus;
  }
  // With explicit variables on, the value has to be quoted or a number. Otherwise a bare word
  // stands for its own text, so "local x = red" starts x as "red".
  if (Kyexplicitvariables && t_kind != kKyCharClassQuote && t_kind != kKyCharClassNumber) {
    KyParseErrorAdd(t_error, x_cursor);
    return kKyParseStatusError;
  }
  KyName *t_token = x_cursor.gettokenname();
  if (t_token == nullptr || !KyNameRetain(t_token, r_value)) {
    KyParseErrorAdd(t_error, x_cursor);
    return kKyParseStatusError;
  }
  return kKyParseStatusNormal;
}

KyExecStatus KyConstant::exec(KyEvalContext &) { return kKyExecStatusNormal; }
