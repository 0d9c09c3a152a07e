// put, get and set.
#include "builtins/put.h"

#include <typeinfo>

#include "builtins/statement_classes.h"
#include "core/error_add.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/screen.h"
#include "core/variable.h"
#include "script/cursor.h"
#include "script/debugger.h"
#include "script/expression.h"
#include "script/expression_parser.h"
#include "script/factories.h"
#include "script/keywords.h"
#include "script/operators.h"
#include "script/property.h"
#include "script/variable_expression.h"

namespace {

// The option words of the output table.
enum : uint16_t {
  // All four option words share the token type kKyTokenTypeCookieOption in the output table, so
  // "new" and "unicode" are told apart from the cookie modifiers by these values alone.
  kOutputOptionNew = 3,
  kOutputOptionUnicode = 4,
  kOutputOptionSecure = 5,
  kOutputOptionHttpOnly = 6,
};

// Words of the repeat table that the cookie form reads.
enum : uint16_t {
  // "on" is missing here because parsecookie looks it up in the factor table instead.
  kRepeatWordFor = 2,
  kRepeatWordUntil = 5,
  kRepeatWordWith = 7,
};

// The message-box modes of KyMsgVariablePut; from kModePlainUnicode on no
// output channel exists in this runtime.
enum : uint32_t {
  // The order carries meaning: putmessagebox refuses each mode from kModePlainUnicode (5) upwards
  // with one comparison, so a mode that does reach the message box has to be numbered below 5.
  kModeInto = 1,
  kModeAfter = 2,
  kModeBefore = 3,
  kModePlain = 4,
  kModePlainUnicode = 5,
  kModeBinary = 6,
  kModeHeader = 7,
  kModeNewHeader = 8,
  kModeContent = 9,
  kModeContentUnicode = 10,
  kModeMarkup = 11,
  kModeMarkupUnicode = 12,
};

// The error token for a set whose value could not be given its own text.
const KyStringSlice kEmptyText = {"", 0};

// An error status is not an end, so callers test for kKyParseStatusError first.
bool AtEnd(KyParseStatus p_status) {
  return p_status == kKyParseStatusEndOfLine || p_status == kKyParseStatusEndOfScript;
}

bool TokenIsWord(KyScriptCursor &p_cursor, const char *p_word) {
  KyStringSlice t_word;
  t_word.setcstring(p_word);
  return p_cursor.gettokenbuffer().isequalexact(t_word);
}

// Looks only at the text of the current token and does not advance. The caller checks that the
// token is an identifier.
bool TokenIsMessageBoxWord(KyScriptCursor &p_cursor) {
  return TokenIsWord(p_cursor, "message") || TokenIsWord(p_cursor, "msg") || TokenIsWord(p_cursor, "box");
}

// A single operand without commas, as every part of the cookie form is.
KyParseStatus ParseOperand(KyScriptCursor &p_cursor, std::unique_ptr<KyExpression> &r_expression) {
  // Parsing into a local leaves r_expression untouched on failure, so a member passed in never
  // holds a half-read operand.
  std::unique_ptr<KyExpression> t_expression;
  if (p_cursor.parseexpression(true, false, t_expression) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorPutBadSource, p_cursor);
    return kKyParseStatusError;
  }
  r_expression = std::move(t_expression);
  return kKyParseStatusNormal;
}

// An optional word followed by an operand.
KyParseStatus ParseOptionalOperand(KyScriptCursor &p_cursor, KyKeywordClass p_class, KyTokenType p_type,
                                   uint16_t p_which, std::unique_ptr<KyExpression> &r_expression) {
  // A missing word is no error: the result is Normal and r_expression stays null. Once the word
  // has been read, though, the operand after it is required.
  KyParseStatus t_status = p_cursor.skiptoken(p_class, p_type, p_which);
  if (t_status == kKyParseStatusError) return kKyParseStatusError;
  if (t_status != kKyParseStatusNormal) return kKyParseStatusNormal;
  return ParseOperand(p_cursor, r_expression);
}

}  // namespace

// ---------------------------------------------------------------------------
// put

KyPut::KyPut() : m_kind(0), m_flags(0), m_secure(0), m_httponly(0) {}

// Tries the most specific forms first, because each may consume leading words that would otherwise
// be read as the value. For "put x into y" the cookie and new header forms find nothing,
// parseoutputword gives "x" back, parsesource reads it, and parseplace takes "into y".
KyParseStatus KyPut::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  bool t_done = false;
  KyParseStatus t_status = parsecookieform(p_cursor, t_done);
  // A form that recognised its words ends the parse whether it succeeded or failed; Normal with
  // t_done still false means nothing was consumed and the next form may try.
  if (t_status != kKyParseStatusNormal || t_done) return t_status;
  t_status = parsenewheaderform(p_cursor, t_done);
  if (t_status != kKyParseStatusNormal || t_done) return t_status;
  if (parseoutputword(p_cursor) != kKyParseStatusNormal) return kKyParseStatusError;
  // The source has to be in place before parseplace runs, which dereferences m_source without a
  // null test to choose the shortcuts for exec.
  if (parsesource(p_cursor) != kKyParseStatusNormal) return kKyParseStatusError;
  // The output forms take nothing after their value.
  if (m_kind != 0) return kKyParseStatusNormal;
  return parseplace(p_cursor);
}

// The modifiers are accepted in one order only, secure then httponly. "put httponly secure cookie
// ..." takes "httponly", finds "secure" where "cookie" should be, and ends in the bad form error.
KyParseStatus KyPut::parsecookieform(KyScriptCursor &p_cursor, bool &r_done) {
  KyParseStatus t_status = p_cursor.skiptoken(kKyKeywordClassOutput, kKyTokenTypeCookieOption, kOutputOptionSecure);
  if (t_status == kKyParseStatusError) return kKyParseStatusError;
  if (t_status == kKyParseStatusNormal) m_secure = 1;
  t_status = p_cursor.skiptoken(kKyKeywordClassOutput, kKyTokenTypeCookieOption, kOutputOptionHttpOnly);
  if (t_status == kKyParseStatusError) return kKyParseStatusError;
  if (t_status == kKyParseStatusNormal) m_httponly = 1;

  t_status = p_cursor.skiptoken(kKyKeywordClassOutput, kKyTokenTypePreposition, kKyPrepositionCookie);
  if (t_status == kKyParseStatusError) return kKyParseStatusError;
  if (t_status == kKyParseStatusNormal) {
    // The kind and r_done are set before the rest is read, so a failure in parsecookie still stops
    // parse from trying the other forms.
    m_kind = kKyPrepositionCookie;
    r_done = true;
    return parsecookie(p_cursor);
  }
  // A modifier already consumed is not given back, so without "cookie" after it the statement is
  // an error, even where the word was meant as a value, as in "put secure into x".
  if (m_secure != 0 || m_httponly != 0) {
    KyParseErrorAdd(kKyParseErrorPutBadForm, p_cursor);
    return kKyParseStatusError;
  }
  return kKyParseStatusNormal;
}

// Needs both words, "new" and then "header". "new" is consumed on trial and handed back when
// "header" does not follow.
KyParseStatus KyPut::parsenewheaderform(KyScriptCursor &p_cursor, bool &r_done) {
  KyParseStatus t_status = p_cursor.skiptoken(kKyKeywordClassOutput, kKyTokenTypeCookieOption, kOutputOptionNew);
  if (t_status == kKyParseStatusError) return kKyParseStatusError;
  if (t_status != kKyParseStatusNormal) return kKyParseStatusNormal;
  t_status = p_cursor.skiptoken(kKyKeywordClassOutput, kKyTokenTypePreposition, kKyPrepositionHeader);
  if (t_status == kKyParseStatusError) return kKyParseStatusError;
  if (t_status == kKyParseStatusNormal) {
    m_kind = kKyPrepositionNewHeader;
    r_done = true;
    return parsesource(p_cursor);
  }
  // "new" alone belongs to the source ("put new into x").
  p_cursor.backup();
  return kKyParseStatusNormal;
}

// "unicode" is kept even when no output word follows: the flag stays set and later makes store
// call setunicode instead of set.
KyParseStatus KyPut::parseoutputword(KyScriptCursor &p_cursor) {
  KyParseStatus t_status = p_cursor.skiptoken(kKyKeywordClassOutput, kKyTokenTypeCookieOption, kOutputOptionUnicode);
  if (t_status == kKyParseStatusError) return kKyParseStatusError;
  if (t_status == kKyParseStatusNormal) m_flags |= kKyPutFlagUnicode;

  KyCharClass t_kind;
  t_status = p_cursor.nexttoken(t_kind);
  if (t_status == kKyParseStatusError) return kKyParseStatusError;
  // An end of line is not reported here; parsesource is called next and reports the missing value.
  if (t_status != kKyParseStatusNormal) return kKyParseStatusNormal;
  const KyKeywordEntry *t_entry;
  // Only a preposition of the output table is an output word. Any other token, option words
  // included, is the start of the value and goes back to the cursor.
  if (p_cursor.lookup(kKyKeywordClassOutput, t_entry) != kKyParseStatusNormal ||
      t_entry->type != kKyTokenTypePreposition) {
    p_cursor.backup();
    return kKyParseStatusNormal;
  }
  m_kind = static_cast<uint8_t>(t_entry->which);
  // Header and binary output have no unicode variant in messageboxmode, so the combination is
  // refused at parse time instead of the flag being silently dropped.
  if ((m_flags & kKyPutFlagUnicode) != 0 && (m_kind == kKyPrepositionHeader || m_kind == kKyPrepositionBinary)) {
    KyParseErrorAdd(kKyParseErrorPutBadForm, p_cursor);
    return kKyParseStatusError;
  }
  return kKyParseStatusNormal;
}

// Without a preposition the statement is complete: m_kind stays 0 and m_destination stays null,
// which exec takes as a plain put to the message box.
KyParseStatus KyPut::parseplace(KyScriptCursor &p_cursor) {
  KyCharClass t_kind;
  KyParseStatus t_status = p_cursor.nexttoken(t_kind);
  if (t_status == kKyParseStatusError) return kKyParseStatusError;
  if (AtEnd(t_status)) return kKyParseStatusNormal;
  const KyKeywordEntry *t_entry;
  // A token that is no preposition is left for whoever reads on after the statement, while a
  // preposition other than the three below is an error.
  if (p_cursor.lookup(kKyKeywordClassFactor, t_entry) != kKyParseStatusNormal ||
      t_entry->type != kKyTokenTypePreposition) {
    p_cursor.backup();
    return kKyParseStatusNormal;
  }
  switch (t_entry->which) {
    case kKyPrepositionInto:
    case kKyPrepositionAfter:
    case kKyPrepositionBefore:
      m_kind = static_cast<uint8_t>(t_entry->which);
      break;
    default:
      KyParseErrorAdd(kKyParseErrorPutBadForm, p_cursor);
      return kKyParseStatusError;
  }

  // "message", "msg" and "box", one or two of them, name the message box.
  t_status = p_cursor.nexttoken(t_kind);
  if (t_status == kKyParseStatusError) return kKyParseStatusError;
  // These words win over variables of the same name, so "put 1 into box" writes to the message
  // box. m_destination stays null and m_kind keeps the preposition, from which messageboxmode
  // picks the mode. Returning here also skips the flag checks below, which dereference
  // m_destination.
  if (t_status == kKyParseStatusNormal && t_kind == kKyCharClassIdentifier && TokenIsMessageBoxWord(p_cursor)) {
    t_status = p_cursor.nexttoken(t_kind);
    if (t_status == kKyParseStatusError) return kKyParseStatusError;
    // Only a token that was really read is backed up; at the end of the line there is nothing to
    // return. After "message box" both words are consumed, and after "msg" the one token read
    // ahead goes back.
    if (t_status == kKyParseStatusNormal && !(t_kind == kKyCharClassIdentifier && TokenIsMessageBoxWord(p_cursor)))
      p_cursor.backup();
    return kKyParseStatusNormal;
  }
  if (t_status == kKyParseStatusNormal) p_cursor.backup();

  if (parsedestination(p_cursor) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorPutBadDestination, p_cursor);
    return kKyParseStatusError;
  }
  // The source may borrow the destination's own text: exec must copy it
  // before the store.
  KyVariableExpression *t_source_reference = m_source->getvarref();
  // For "put x into x" both references name the same variable and the flag is set. It only matters
  // in store, which decides from it whether the value needs a copy of its own.
  KyVariableExpression *t_destination_reference = m_destination != nullptr ? m_destination->getvarref() : nullptr;
  if (t_destination_reference != nullptr && t_source_reference != nullptr &&
      t_destination_reference->issame(t_source_reference))
    m_flags |= kKyPutFlagSameVariable;
  else
    m_flags &= static_cast<uint8_t>(~kKyPutFlagSameVariable);
  // Nothing between reading V and storing can change V, so the join can be
  // an append; the exact class leaves the spaced join out.
  KyExpression *t_left = m_source->getleft();
  KyVariableExpression *t_left_reference = t_left != nullptr ? t_left->getvarref() : nullptr;
  // typeid on a reference to a polymorphic class gives the dynamic type, so a class derived from
  // KyConcat does not match, as it would with dynamic_cast.
  const KyExpression &t_source = *m_source;
  // "put v & e into v" qualifies. "put e & v into v" does not, since v must be the left operand,
  // and neither does a left operand with subscripts. A right side that could run script is
  // excluded because that script might change v between reading and storing.
  if (m_kind == kKyPrepositionInto && m_destination->isvariable() && typeid(t_source) == typeid(KyConcat) &&
      t_destination_reference != nullptr && t_left_reference != nullptr &&
      t_left_reference->getsubscriptcount() == 0 && t_destination_reference->issame(t_left_reference) &&
      KyExpressionRunsNoScript(m_source.get()))
    m_flags |= kKyPutFlagAppendSelf;
  // An arithmetic value is only ever a number (no text of its own, never an
  // array when it can be peeked).
  if (m_kind == kKyPrepositionInto && (m_flags & kKyPutFlagUnicode) == 0 && m_destination->isvariable() &&
      t_destination_reference != nullptr && t_destination_reference->getsubscriptcount() == 0 &&
      dynamic_cast<KyArithmeticOperator *>(m_source.get()) != nullptr)
    m_flags |= kKyPutFlagNumberInto;
  return kKyParseStatusNormal;
}

// Parses straight into m_source, so a failure has to reset it; exec treats a null source as a bad
// one.
KyParseStatus KyPut::parsesource(KyScriptCursor &p_cursor) {
  if (p_cursor.parseexpression(false, true, m_source) == kKyParseStatusNormal) return kKyParseStatusNormal;
  m_source.reset();
  KyParseErrorAdd(kKyParseErrorPutBadSource, p_cursor);
  return kKyParseStatusError;
}

// Reads, in this order, the name, an optional "for" path, an optional "on" domain, an optional
// "with", the value, and an optional "until" expiry.
KyParseStatus KyPut::parsecookie(KyScriptCursor &p_cursor) {
  if (ParseOperand(p_cursor, m_cookie_name) != kKyParseStatusNormal) return kKyParseStatusError;
  if (ParseOptionalOperand(p_cursor, kKyKeywordClassRepeat, kKyTokenTypePlain, kRepeatWordFor, m_cookie_path) !=
      kKyParseStatusNormal)
    return kKyParseStatusError;
  if (ParseOptionalOperand(p_cursor, kKyKeywordClassFactor, kKyTokenTypeOf, kKyPrepositionOn, m_cookie_domain) !=
      kKyParseStatusNormal)
    return kKyParseStatusError;
  // Only an error status stops the parse, so the value may follow directly without "with".
  if (p_cursor.skiptoken(kKyKeywordClassRepeat, kKyTokenTypePlain, kRepeatWordWith) == kKyParseStatusError)
    return kKyParseStatusError;
  // The value goes into m_source like that of the other forms, so exec evaluates it the same way.
  if (ParseOperand(p_cursor, m_source) != kKyParseStatusNormal) return kKyParseStatusError;
  return ParseOptionalOperand(p_cursor, kKyKeywordClassRepeat, kKyTokenTypePlain, kRepeatWordUntil,
                              m_cookie_expiry);
}

// The destination: a chunk read in destination mode (a variable, a chunk of
// one, an object, a chunk of an object's text, a URL).
KyParseStatus KyPut::parsedestination(KyScriptCursor &p_cursor) {
  // Adds no error of its own; parseplace reports the bad destination. m_destination is assigned
  // only after a full parse, since a null one means the message box.
  std::unique_ptr<KyChunk> t_chunk = KyMakeOwned<KyChunk>(true);
  if (t_chunk == nullptr || t_chunk->parse(p_cursor, false) != kKyParseStatusNormal) return kKyParseStatusError;
  m_destination = std::move(t_chunk);
  return kKyParseStatusNormal;
}

// Tries the two shortcuts chosen at parse time, then the plain path of evaluating into x_context
// and storing. A shortcut that declines leaves its done flag false and must do so before it stores
// a value or adds an error, because the plain path then does the whole job again.
KyExecStatus KyPut::exec(KyEvalContext &x_context) {
  if ((m_flags & kKyPutFlagNumberInto) != 0) {
    bool t_done;
    KyExecStatus t_status = putnumber(x_context, t_done);
    if (t_done) return t_status;
  }
  if ((m_flags & kKyPutFlagAppendSelf) != 0) {
    bool t_done;
    KyExecStatus t_status = appendself(x_context, t_done);
    if (t_done) return t_status;
  }
  if (m_source == nullptr || !m_source->eval(x_context)) {
    KyExecErrorAdd(kKyErrorPutBadSource, m_line, m_column);
    return kKyExecStatusError;
  }
  // This test must come before the destination test: a cookie put has no destination and would
  // otherwise reach putmessagebox, where messageboxmode maps its kind to the plain mode. The value
  // is evaluated first, so its own errors are reported ahead of this one.
  if (m_kind == kKyPrepositionCookie) {
    KyExecErrorAdd(kKyErrorPutStore, m_line, m_column);
    return kKyExecStatusError;
  }
  if (m_destination != nullptr) return store(x_context);
  return putmessagebox(x_context);
}

KyExecStatus KyPut::store(KyEvalContext &x_context) {
  uint32_t t_preposition = m_kind == kKyPrepositionNone ? static_cast<uint32_t>(kKyPrepositionInto) : m_kind;
  // Text going into a whole variable needs no copy here: the variable's
  // store and append read their source before freeing anything, and an
  // element's or a chunk's store copies it itself.
  bool t_copy = (m_flags & kKyPutFlagSameVariable) != 0 &&
                (x_context.getformat() == kKyValueFormatArray || !m_destination->isvariable());
  // For "put x into x" t_copy is false while x holds text and true when x holds an array. It is
  // also true for a destination that is only a part of x. grab then runs before the store touches
  // x.
  bool t_stored;
  if (t_copy && !x_context.grab()) {
    KyExecErrorAdd(kKyErrorChunkStore, m_destination->getline(), m_destination->getcolumn());
    t_stored = false;
  } else if ((m_flags & kKyPutFlagUnicode) != 0) {
    t_stored = m_destination->setunicode(x_context, t_preposition);
  } else {
    t_stored = m_destination->set(x_context, t_preposition);
  }
  // The more specific error is added first and put's own last, the same order appendself keeps.
  if (!t_stored) {
    KyExecErrorAdd(kKyErrorPutStore, m_line, m_column);
    return kKyExecStatusError;
  }
  return kKyExecStatusNormal;
}

// The errors are those of the plain path: the join's (at its position) then
// put's, or the destination's then put's.
KyExecStatus KyPut::appendself(KyEvalContext &x_context, bool &r_done) {
  // Example: v holds "ab" and the statement is "put v & e into v" with e giving "c". Only e is
  // evaluated, and its text is appended to v, giving "abc" without the join building a new string.
  r_done = false;
  KyVariableExpression *t_target = m_destination->getvarref();
  KyVariable *t_variable = t_target->evalvariable(x_context);
  if (t_variable == nullptr) return kKyExecStatusNormal;
  KyValueFormat t_format = t_variable->getvalue().getformat();
  // A number must first become text for a join, and an array counts as empty text there, so
  // appending to the stored value would be wrong for both. With 5 in v, the plain path joins "5"
  // and "c" into "5c".
  if (t_format == kKyValueFormatNumber || t_format == kKyValueFormatArray) return kKyExecStatusNormal;
  r_done = true;
  // The join's own eval is bypassed on this path, so the stack has to be tested here before
  // descending into the right operand.
  if (m_source->stackexhausted()) {
    KyExecErrorAdd(kKyErrorPutBadSource, m_line, m_column);
    return kKyExecStatusError;
  }
  KyExpression *t_right = m_source->getright();
  if (t_right == nullptr || !t_right->eval(x_context)) {
    // Reported at the join's position, then at put's, so a script sees the same pair of errors
    // whichever path ran.
    KyExecErrorAdd(kKyErrorConcatRight, m_source->getline(), m_source->getcolumn());
    KyExecErrorAdd(kKyErrorPutBadSource, m_line, m_column);
    return kKyExecStatusError;
  }
  // A join reads an array as empty text.
  if (x_context.getformat() == kKyValueFormatArray) x_context.clear();
  // The second argument asks for an append; KyGet::exec passes false to replace the value.
  if (!t_target->set(x_context, true)) {
    KyExecErrorAdd(kKyErrorChunkStore, m_destination->getline(), m_destination->getcolumn());
    KyExecErrorAdd(kKyErrorPutStore, m_line, m_column);
    return kKyExecStatusError;
  }
  return kKyExecStatusNormal;
}

// What the plain path does when the value is a number and the variable
// needs no synchronizing: the name value dropped, the number stored.
KyExecStatus KyPut::putnumber(KyEvalContext &x_context, bool &r_done) {
  // For "put n + 1 into v" with 4 in n, t_number becomes 5 and is written straight into v, with no
  // value passing through x_context. Each return before r_done is set leaves v as it was.
  r_done = false;
  double t_number;
  if (!m_source->peekable() || !m_source->peeknumber(x_context, t_number)) return kKyExecStatusNormal;
  KyVariable *t_variable = m_destination->getvarref()->findvariable(x_context);
  // Writing through getvalue() goes round the variable's own store, so a variable that needs
  // synchronizing has to take the plain path or the change would go unnoticed. A variable that is
  // not found is left to the plain path as well.
  if (t_variable == nullptr || t_variable->needssynchronizing(true)) return kKyExecStatusNormal;
  r_done = true;
  // The direct write does not touch the name value, so it is dropped here; otherwise it would
  // outlive the value it belonged to.
  if (t_variable->hasflag(kKyVariableFlagNameValue)) t_variable->dropnamevalue();
  t_variable->getvalue().setnumber(t_number);
  t_variable->clearflag(kKyVariableFlagNameValue);
  return kKyExecStatusNormal;
}

// Preposition codes and modes are numbered differently, hence the mapping: into is 7 as a
// preposition but mode 1, after is 1 but mode 2, and before is 4 but mode 3. The unicode flag
// changes only the plain, content and markup modes.
uint32_t KyPut::messageboxmode() const {
  bool t_unicode = (m_flags & kKyPutFlagUnicode) != 0;
  switch (m_kind) {
    case kKyPrepositionInto:
      return kModeInto;
    case kKyPrepositionAfter:
      return kModeAfter;
    case kKyPrepositionBefore:
      return kModeBefore;
    case kKyPrepositionBinary:
      return kModeBinary;
    case kKyPrepositionHeader:
      return kModeHeader;
    case kKyPrepositionNewHeader:
      return kModeNewHeader;
    case kKyPrepositionContent:
      return t_unicode ? kModeContentUnicode : kModeContent;
    case kKyPrepositionMarkup:
      return t_unicode ? kModeMarkupUnicode : kModeMarkup;
    default:
      // Kind 0, a put with no preposition or output word, ends here: mode 4 normally, or mode 5
      // with "unicode".
      return t_unicode ? kModePlainUnicode : kModePlain;
  }
}

KyExecStatus KyPut::putmessagebox(KyEvalContext &x_context) {
  uint32_t t_mode = messageboxmode();
  // "put x" has mode 4 and goes on; "put unicode x" has mode 5 and is refused, as are the binary,
  // header, content and markup forms.
  if (t_mode >= kModePlainUnicode) {
    KyExecErrorAdd(kKyErrorPutNoOutput, m_line, m_column);
    return kKyExecStatusError;
  }
  // The message box is given text, so a value that is only a number is converted in the context
  // first.
  if (x_context.getformat() == kKyValueFormatNumber && !x_context.numtostring()) {
    KyExecErrorAdd(kKyErrorPutStore, m_line, m_column);
    return kKyExecStatusError;
  }
  // "before" replaces the contents, as "into" does.
  if (!KyMsgVariablePut(x_context, t_mode, x_context.gettextorempty())) {
    KyExecErrorAdd(kKyErrorPutStore, m_line, m_column);
    return kKyExecStatusError;
  }
  return kKyExecStatusNormal;
}

// ---------------------------------------------------------------------------
// get

KyParseStatus KyGet::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  if (p_cursor.parseexpression(false, true, m_value) != kKyParseStatusNormal) {
    m_value.reset();
    KyParseErrorAdd(kKyParseErrorGetBadValue, p_cursor);
    return kKyParseStatusError;
  }
  // The reference to "it" is set up once, at parse time, and exec only stores through it.
  return parseitvariable(p_cursor, m_it);
}

// The value is fully evaluated before "it" is written, so "get it + 1" with 4 in "it" reads the 4
// and stores 5.
KyExecStatus KyGet::exec(KyEvalContext &x_context) {
  if (m_value == nullptr || !m_value->eval(x_context)) {
    KyExecErrorAdd(kKyErrorGetBadValue, m_line, m_column);
    return kKyExecStatusError;
  }
  if (m_it == nullptr || !m_it->set(x_context, false)) {
    // x_context still holds the value here, and its text becomes the error's token.
    KyExecErrorAdd(kKyErrorGetStore, m_line, m_column, x_context.gettextorempty());
    return kKyExecStatusError;
  }
  return kKyExecStatusNormal;
}

// ---------------------------------------------------------------------------
// set

KyPropertyCode KySet::getproperty() const {
  return m_property != nullptr ? static_cast<KyPropertyCode>(m_property->getcode()) : kKyPropertyNone;
}

// "the" is optional. t_status must survive unchanged until the property is parsed, because it
// tells the property parser whether "the" has already been consumed.
KyParseStatus KySet::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  KyParseStatus t_status = p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeThe, 0);
  if (t_status == kKyParseStatusError) {
    KyParseErrorAdd(kKyParseErrorSetBadThe, p_cursor);
    return kKyParseStatusError;
  }
  m_property = KyMakeOwned<KyProperty>();
  if (m_property == nullptr) return kKyParseStatusError;
  // Has to be set before the parse, so that the property is read as the target of a set.
  m_property->setstatementmode(true);
  if (m_property->parse(p_cursor, t_status == kKyParseStatusNormal) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorSetBadProperty, p_cursor);
    return kKyParseStatusError;
  }
  // "to" is required, so unlike the optional words in put every status but Normal is an error,
  // including the end of the line.
  if (p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeTo, 0) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorSetNoTo, p_cursor);
    return kKyParseStatusError;
  }
  if (p_cursor.parseexpression(false, true, m_value) != kKyParseStatusNormal) {
    m_value.reset();
    KyParseErrorAdd(kKyParseErrorSetBadValue, p_cursor);
    return kKyParseStatusError;
  }
  return kKyParseStatusNormal;
}

// The order matters: evaluate, own the text, clear the result, then set the property. A value
// taken from the result is thus read before the result is emptied.
KyExecStatus KySet::exec(KyEvalContext &x_context) {
  if (m_value == nullptr || !m_value->eval(x_context)) {
    KyExecErrorAdd(kKyErrorSetBadValue, m_line, m_column);
    return kKyExecStatusError;
  }
  // An evaluated string may still borrow its characters from a variable or another holder. Owning
  // them first keeps the value valid when the result is cleared and when the property being set is
  // the one the text came from.
  if ((x_context.getformat() == kKyValueFormatString || x_context.getformat() == kKyValueFormatBoth) &&
      !x_context.ownstring()) {
    KyExecErrorAdd(kKyErrorSetFailed, m_line, m_column, kEmptyText);
    return kKyExecStatusError;
  }
  // Cleared before the property is set, so that a result found afterwards was not left over from
  // an earlier statement.
  if (Kyresult != nullptr) Kyresult->clear();
  if (m_property == nullptr || !m_property->set(x_context)) {
    KyExecErrorAdd(kKyErrorSetFailed, m_line, m_column, x_context.gettextorempty());
    return kKyExecStatusError;
  }
  return kKyExecStatusNormal;
}

// ---------------------------------------------------------------------------

void KyPutRegisterStatements() {
  // Passes the maker functions themselves; no statement object is built here.
  KyRegisterStatement(kKyStatementPut, KyStatementMake<KyPut>);
  KyRegisterStatement(kKyStatementGet, KyStatementMake<KyGet>);
  KyRegisterStatement(kKyStatementSet, KyStatementMake<KySet>);
}
