// put, get and set.
#include "builtins/put.h"

#include <unistd.h>

#include <new>

#include "core/engine_start.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/names.h"
#include "core/screen.h"
#include "core/variable.h"
#include "script/cursor.h"
#include "script/expression_parser.h"
#include "script/expression.h"
#include "script/factories.h"
#include "script/keywords.h"
#include "script/variable_expression.h"
#include "services/stream.h"

namespace {

// The option words of the output table.
enum : uint16_t {
  kOutputOptionNew = 3,
  kOutputOptionUnicode = 4,
  kOutputOptionSecure = 5,
  kOutputOptionHttpOnly = 6,
};

// Words of the repeat table that the cookie form reads.
enum : uint16_t {
  kRepeatWordFor = 2,
  kRepeatWordUntil = 5,
  kRepeatWordWith = 7,
};

// The message-box modes of KyMsgVariablePut; from kModePlainUnicode on no
// output channel exists in this runtime.
enum : uint32_t {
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

const KyStringSlice kEmptyText = {"", 0};

void AddParseError(uint16_t p_code, KyScriptCursor &p_cursor) {
  if (Kyparseerrors != nullptr) Kyparseerrors->addatscriptpoint(p_code, p_cursor);
}

void AddExecError(uint16_t p_code, uint16_t p_line, uint16_t p_column) {
  if (Kyexecerrors != nullptr) Kyexecerrors->addsimple(p_code, p_line, p_column);
}

void AddExecErrorText(uint16_t p_code, uint16_t p_line, uint16_t p_column, const KyStringSlice &p_text) {
  if (Kyexecerrors != nullptr) Kyexecerrors->add(p_code, p_line, p_column, p_text);
}

void AddExecErrorName(uint16_t p_code, uint16_t p_line, uint16_t p_column, KyName *p_name) {
  if (Kyexecerrors != nullptr) Kyexecerrors->addname(p_code, p_line, p_column, p_name);
}

bool AtEnd(KyParseStatus p_status) {
  return p_status == kKyParseStatusEndOfLine || p_status == kKyParseStatusEndOfScript;
}

// The value as text for an error token or an output: an array has none.
KyStringSlice ValueText(KyEvalContext &x_context) {
  if (x_context.getformat() == kKyValueFormatArray || x_context.getformat() == kKyValueFormatEmpty)
    return kEmptyText;
  return x_context.getstring();
}

bool TokenIsWord(KyScriptCursor &p_cursor, const char *p_word) {
  KyStringSlice t_word;
  t_word.setcstring(p_word);
  return p_cursor.gettokenbuffer().isequalexact(t_word);
}

bool TokenIsMessageBoxWord(KyScriptCursor &p_cursor) {
  return TokenIsWord(p_cursor, "message") || TokenIsWord(p_cursor, "msg") || TokenIsWord(p_cursor, "box");
}

// A single operand without commas, as every part of the cookie form is.
KyParseStatus ParseOperand(KyScriptCursor &p_cursor, KyExpression *&r_expression) {
  KyExpression *t_expression = nullptr;
  if (p_cursor.parseexpression(true, false, t_expression) != kKyParseStatusNormal) {
    delete t_expression;
    AddParseError(kKyParseErrorPutBadSource, p_cursor);
    return kKyParseStatusError;
  }
  r_expression = t_expression;
  return kKyParseStatusNormal;
}

// An optional word followed by an operand.
KyParseStatus ParseOptionalOperand(KyScriptCursor &p_cursor, KyKeywordClass p_class, KyTokenType p_type,
                                   uint16_t p_which, KyExpression *&r_expression) {
  KyParseStatus t_status = p_cursor.skiptoken(p_class, p_type, p_which);
  if (t_status == kKyParseStatusError) return kKyParseStatusError;
  if (t_status != kKyParseStatusNormal) return kKyParseStatusNormal;
  return ParseOperand(p_cursor, r_expression);
}

// The message box without a user interface: the text on standard output,
// ended by a line feed. With one, the message-box stack comes with the object
// model, and until then nothing is shown.
void ShowMessageBoxOnOutput(KyEvalContext &p_context) {
  if (!Kynoui) return;
  KyStringSlice t_text = ValueText(p_context);
  if (t_text.length == 0) return;
  bool t_newline = t_text.chars[t_text.length - 1] != '\n';
  if (Kystdout != nullptr) {
    KyStreamWrite(t_text.chars, 1, t_text.length, Kystdout);
    if (t_newline) KyStreamWrite("\n", 1, 1, Kystdout);
    return;
  }
  const char *t_bytes = t_text.chars;
  uint32_t t_left = t_text.length;
  while (t_left > 0) {
    ssize_t t_done = write(STDOUT_FILENO, t_bytes, t_left);
    if (t_done <= 0) return;
    t_bytes += t_done;
    t_left -= static_cast<uint32_t>(t_done);
  }
  if (t_newline && write(STDOUT_FILENO, "\n", 1) != 1) return;
}

KyStatement *NewPut(KyStatementCode) { return new (std::nothrow) KyPut; }
KyStatement *NewGet(KyStatementCode) { return new (std::nothrow) KyGet; }
KyStatement *NewSet(KyStatementCode) { return new (std::nothrow) KySet; }

}  // namespace

// ---------------------------------------------------------------------------
// put

KyPut::KyPut()
    : m_source(nullptr),
      m_destination(nullptr),
      m_pending_word(nullptr),
      m_kind(0),
      m_flags(0),
      m_cookie_name(nullptr),
      m_cookie_path(nullptr),
      m_cookie_domain(nullptr),
      m_cookie_expiry(nullptr),
      m_secure(0),
      m_httponly(0),
      m_destination_line(0),
      m_destination_column(0) {}

KyPut::~KyPut() {
  delete m_source;
  delete m_destination;
  if (m_pending_word != nullptr) KyNameRelease(m_pending_word);
  delete m_cookie_name;
  delete m_cookie_path;
  delete m_cookie_domain;
  delete m_cookie_expiry;
}

KyParseStatus KyPut::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);

  KyParseStatus t_status = p_cursor.skiptoken(kKyKeywordClassOutput, kKyTokenTypeCookieOption, kOutputOptionSecure);
  if (t_status == kKyParseStatusError) return kKyParseStatusError;
  if (t_status == kKyParseStatusNormal) m_secure = 1;
  t_status = p_cursor.skiptoken(kKyKeywordClassOutput, kKyTokenTypeCookieOption, kOutputOptionHttpOnly);
  if (t_status == kKyParseStatusError) return kKyParseStatusError;
  if (t_status == kKyParseStatusNormal) m_httponly = 1;

  t_status = p_cursor.skiptoken(kKyKeywordClassOutput, kKyTokenTypePreposition, kKyPrepositionCookie);
  if (t_status == kKyParseStatusError) return kKyParseStatusError;
  if (t_status == kKyParseStatusNormal) {
    m_kind = kKyPrepositionCookie;
    return parsecookie(p_cursor);
  }
  if (m_secure != 0 || m_httponly != 0) {
    AddParseError(kKyParseErrorPutBadForm, p_cursor);
    return kKyParseStatusError;
  }

  t_status = p_cursor.skiptoken(kKyKeywordClassOutput, kKyTokenTypeCookieOption, kOutputOptionNew);
  if (t_status == kKyParseStatusError) return kKyParseStatusError;
  if (t_status == kKyParseStatusNormal) {
    t_status = p_cursor.skiptoken(kKyKeywordClassOutput, kKyTokenTypePreposition, kKyPrepositionHeader);
    if (t_status == kKyParseStatusError) return kKyParseStatusError;
    if (t_status == kKyParseStatusNormal) {
      m_kind = kKyPrepositionNewHeader;
      return parsesource(p_cursor);
    }
    // "new" alone belongs to the source ("put new into x").
    p_cursor.backup();
  }

  t_status = p_cursor.skiptoken(kKyKeywordClassOutput, kKyTokenTypeCookieOption, kOutputOptionUnicode);
  if (t_status == kKyParseStatusError) return kKyParseStatusError;
  if (t_status == kKyParseStatusNormal) m_flags |= kKyPutFlagUnicode;

  KyCharClass t_kind;
  t_status = p_cursor.nexttoken(t_kind);
  if (t_status == kKyParseStatusError) return kKyParseStatusError;
  if (t_status == kKyParseStatusNormal) {
    const KyKeywordEntry *t_entry;
    if (p_cursor.lookup(kKyKeywordClassOutput, t_entry) == kKyParseStatusNormal &&
        t_entry->type == kKyTokenTypePreposition) {
      m_kind = static_cast<uint8_t>(t_entry->which);
      if ((m_flags & kKyPutFlagUnicode) != 0 &&
          (m_kind == kKyPrepositionHeader || m_kind == kKyPrepositionBinary)) {
        AddParseError(kKyParseErrorPutBadForm, p_cursor);
        return kKyParseStatusError;
      }
    } else {
      p_cursor.backup();
    }
  }

  if (parsesource(p_cursor) != kKyParseStatusNormal) return kKyParseStatusError;
  // The output forms take nothing after their value.
  if (m_kind != 0) return kKyParseStatusNormal;

  t_status = p_cursor.nexttoken(t_kind);
  if (t_status == kKyParseStatusError) return kKyParseStatusError;
  if (AtEnd(t_status)) return kKyParseStatusNormal;
  const KyKeywordEntry *t_entry;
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
      AddParseError(kKyParseErrorPutBadForm, p_cursor);
      return kKyParseStatusError;
  }

  // "message", "msg" and "box", one or two of them, name the message box.
  t_status = p_cursor.nexttoken(t_kind);
  if (t_status == kKyParseStatusError) return kKyParseStatusError;
  if (t_status == kKyParseStatusNormal && t_kind == kKyCharClassIdentifier && TokenIsMessageBoxWord(p_cursor)) {
    t_status = p_cursor.nexttoken(t_kind);
    if (t_status == kKyParseStatusError) return kKyParseStatusError;
    if (t_status == kKyParseStatusNormal && !(t_kind == kKyCharClassIdentifier && TokenIsMessageBoxWord(p_cursor)))
      p_cursor.backup();
    return kKyParseStatusNormal;
  }
  if (t_status == kKyParseStatusNormal) p_cursor.backup();

  if (parsedestination(p_cursor) != kKyParseStatusNormal) {
    AddParseError(kKyParseErrorPutBadDestination, p_cursor);
    return kKyParseStatusError;
  }
  // The source may borrow the destination's own text: exec must copy it
  // before the store.
  KyVariableExpression *t_source_reference = m_source->getvarref();
  if (m_destination != nullptr && t_source_reference != nullptr && m_destination->issame(t_source_reference))
    m_flags |= kKyPutFlagSameVariable;
  else
    m_flags &= static_cast<uint8_t>(~kKyPutFlagSameVariable);
  return kKyParseStatusNormal;
}

KyParseStatus KyPut::parsesource(KyScriptCursor &p_cursor) {
  if (p_cursor.parseexpression(false, true, m_source) == kKyParseStatusNormal) return kKyParseStatusNormal;
  delete m_source;
  m_source = nullptr;
  AddParseError(kKyParseErrorPutBadSource, p_cursor);
  return kKyParseStatusError;
}

KyParseStatus KyPut::parsecookie(KyScriptCursor &p_cursor) {
  if (ParseOperand(p_cursor, m_cookie_name) != kKyParseStatusNormal) return kKyParseStatusError;
  if (ParseOptionalOperand(p_cursor, kKyKeywordClassRepeat, kKyTokenTypePlain, kRepeatWordFor, m_cookie_path) !=
      kKyParseStatusNormal)
    return kKyParseStatusError;
  if (ParseOptionalOperand(p_cursor, kKyKeywordClassFactor, kKyTokenTypeOf, kKyPrepositionOn, m_cookie_domain) !=
      kKyParseStatusNormal)
    return kKyParseStatusError;
  if (p_cursor.skiptoken(kKyKeywordClassRepeat, kKyTokenTypePlain, kRepeatWordWith) == kKyParseStatusError)
    return kKyParseStatusError;
  if (ParseOperand(p_cursor, m_source) != kKyParseStatusNormal) return kKyParseStatusError;
  return ParseOptionalOperand(p_cursor, kKyKeywordClassRepeat, kKyTokenTypePlain, kRepeatWordUntil,
                              m_cookie_expiry);
}

// The destination as a chunk in destination mode reads it, as far as this
// build can resolve it: a variable, or the words of a chunk kept for later.
KyParseStatus KyPut::parsedestination(KyScriptCursor &p_cursor) {
  KyCharClass t_kind;
  KyParseStatus t_status = p_cursor.nexttoken(t_kind);
  if (t_status == kKyParseStatusError) return kKyParseStatusError;
  if (AtEnd(t_status)) {
    AddParseError(kKyParseErrorChunkNoTarget, p_cursor);
    return kKyParseStatusError;
  }
  p_cursor.getparseposition(m_destination_line, m_destination_column);
  if (t_kind != kKyCharClassIdentifier) {
    AddParseError(kKyParseErrorChunkBadSource, p_cursor);
    return kKyParseStatusError;
  }

  bool t_the = false;
  const KyKeywordEntry *t_entry = nullptr;
  bool t_keyword = p_cursor.lookup(kKyKeywordClassFactor, t_entry) == kKyParseStatusNormal;
  if (t_keyword && t_entry->type == kKyTokenTypeThe) {
    t_the = true;
    t_status = p_cursor.nexttoken(t_kind);
    if (t_status == kKyParseStatusError) return kKyParseStatusError;
    if (AtEnd(t_status)) {
      AddParseError(kKyParseErrorChunkNoTarget, p_cursor);
      return kKyParseStatusError;
    }
    t_keyword = p_cursor.lookup(kKyKeywordClassFactor, t_entry) == kKyParseStatusNormal;
  }

  bool t_names_variable = t_kind == kKyCharClassIdentifier && (!t_keyword || t_entry->type == kKyTokenTypeProperty);
  if (!t_names_variable) {
    // Objects, text chunks of them, URLs and functions naming a chunk need
    // chunk expressions; the words are kept so that scripts still parse.
    KyName *t_word = p_cursor.gettokenname();
    if (t_word == nullptr || !KyNameRetain(t_word, m_pending_word)) return kKyParseStatusError;
    return KyStatementSkipWords(p_cursor);
  }

  if (t_the) {
    AddParseError(kKyParseErrorChunkBadDestination, p_cursor);
    return kKyParseStatusError;
  }
  KyName *t_name = p_cursor.gettokenname();
  if (t_name == nullptr) return kKyParseStatusError;
  KyVariableExpression *t_reference = nullptr;
  if (p_cursor.findvariable(t_name, t_reference) != kKyParseStatusNormal) {
    KyExpression *t_constant = nullptr;
    bool t_is_constant = p_cursor.lookupconstant(t_constant) == kKyParseStatusNormal;
    delete t_constant;
    if (t_is_constant || Kyexplicitvariables ||
        p_cursor.findorcreatevariable(p_cursor.gettokenname(), Kyemptyname, t_reference) != kKyParseStatusNormal) {
      AddParseError(kKyParseErrorChunkBadDestination, p_cursor);
      return kKyParseStatusError;
    }
  }
  t_reference->setposition(m_destination_line, m_destination_column);
  if (t_reference->parsesubscripts(p_cursor) != kKyParseStatusNormal) {
    delete t_reference;
    return kKyParseStatusError;
  }
  m_destination = t_reference;
  return kKyParseStatusNormal;
}

KyExecStatus KyPut::exec(KyEvalContext &x_context) {
  if (m_source == nullptr || !m_source->eval(x_context)) {
    AddExecError(kKyErrorPutBadSource, m_line, m_column);
    return kKyExecStatusError;
  }
  if (m_kind == kKyPrepositionCookie) {
    AddExecError(kKyErrorPutStore, m_line, m_column);
    return kKyExecStatusError;
  }
  if (m_destination != nullptr) return storeintovariable(x_context);
  if (m_pending_word != nullptr) {
    AddExecErrorName(kKyErrorNotAvailable, m_destination_line, m_destination_column, m_pending_word);
    AddExecError(kKyErrorPutStore, m_line, m_column);
    return kKyExecStatusError;
  }
  return putmessagebox(x_context);
}

KyExecStatus KyPut::storeintovariable(KyEvalContext &x_context) {
  bool t_stored = false;
  if ((m_flags & kKyPutFlagUnicode) != 0) {
    // UTF-16 text goes only into objects.
    AddExecError(kKyErrorChunkUnicodeIntoVariable, m_destination_line, m_destination_column);
  } else if ((m_flags & kKyPutFlagSameVariable) != 0 && !x_context.grab()) {
    AddExecError(kKyErrorChunkStore, m_destination_line, m_destination_column);
  } else {
    m_destination->dropnamevalue(x_context);
    if (m_kind == kKyPrepositionInto || m_kind == kKyPrepositionNone) {
      t_stored = m_destination->set(x_context, false);
    } else {
      // Before and after put text: an array puts nothing, a number its text.
      if (x_context.getformat() == kKyValueFormatArray) x_context.clear();
      if (x_context.getformat() == kKyValueFormatNumber && !x_context.numtostring()) {
        t_stored = false;
      } else if (m_kind == kKyPrepositionAfter) {
        t_stored = m_destination->set(x_context, true);
      } else {
        KyEvalContext t_old;
        KyEvalContextCopySettings(t_old, x_context);
        if (!m_destination->eval(t_old)) {
          AddExecError(kKyErrorChunkReadDestination, m_destination_line, m_destination_column);
          AddExecError(kKyErrorPutStore, m_line, m_column);
          return kKyExecStatusError;
        }
        KyEvalContext t_joined;
        KyEvalContextCopySettings(t_joined, x_context);
        t_stored = t_joined.copyslice(ValueText(x_context)) && t_joined.appendslice(ValueText(t_old)) &&
                   m_destination->set(t_joined, false);
      }
    }
    if (!t_stored) AddExecError(kKyErrorChunkStore, m_destination_line, m_destination_column);
  }
  if (!t_stored) {
    AddExecError(kKyErrorPutStore, m_line, m_column);
    return kKyExecStatusError;
  }
  return kKyExecStatusNormal;
}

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
      return t_unicode ? kModePlainUnicode : kModePlain;
  }
}

KyExecStatus KyPut::putmessagebox(KyEvalContext &x_context) {
  uint32_t t_mode = messageboxmode();
  if (t_mode >= kModePlainUnicode) {
    AddExecError(kKyErrorPutNoOutput, m_line, m_column);
    return kKyExecStatusError;
  }
  if (x_context.getformat() == kKyValueFormatNumber && !x_context.numtostring()) {
    AddExecError(kKyErrorPutStore, m_line, m_column);
    return kKyExecStatusError;
  }
  // "before" replaces the contents, as "into" does.
  if (!KyMsgVariablePut(x_context, t_mode, ValueText(x_context))) {
    AddExecError(kKyErrorPutStore, m_line, m_column);
    return kKyExecStatusError;
  }
  return kKyExecStatusNormal;
}

// ---------------------------------------------------------------------------
// get

KyGet::KyGet() : m_value(nullptr), m_it(nullptr) {}

KyGet::~KyGet() {
  delete m_value;
  delete m_it;
}

KyParseStatus KyGet::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  if (p_cursor.parseexpression(false, true, m_value) != kKyParseStatusNormal) {
    delete m_value;
    m_value = nullptr;
    AddParseError(kKyParseErrorGetBadValue, p_cursor);
    return kKyParseStatusError;
  }
  return parseitvariable(p_cursor, m_it);
}

KyExecStatus KyGet::exec(KyEvalContext &x_context) {
  if (m_value == nullptr || !m_value->eval(x_context)) {
    AddExecError(kKyErrorGetBadValue, m_line, m_column);
    return kKyExecStatusError;
  }
  if (m_it == nullptr || !m_it->set(x_context, false)) {
    AddExecErrorText(kKyErrorGetStore, m_line, m_column, ValueText(x_context));
    return kKyExecStatusError;
  }
  return kKyExecStatusNormal;
}

// ---------------------------------------------------------------------------
// set

namespace {

bool IsHandlerSetting(KyPropertyCode p_code) {
  return p_code >= kKyPropertyCaseSensitive && p_code <= kKyPropertyUseUnicode;
}

// Moves the cursor before the to-kind word that ends an object target: the
// last one outside parentheses before the end of the line or an "else", so
// that a range in the target ("char 1 to 3 of field 1") stays in it. With
// none the cursor stands at the end.
KyParseStatus SkipTarget(KyScriptCursor &p_cursor) {
  KyScriptCursor t_last(p_cursor);
  bool t_found = false;
  uint32_t t_depth = 0;
  for (;;) {
    KyScriptCursor t_before(p_cursor);
    KyCharClass t_kind;
    KyParseStatus t_status = p_cursor.nexttoken(t_kind);
    if (t_status == kKyParseStatusError) return kKyParseStatusError;
    if (t_status != kKyParseStatusNormal) break;
    if (t_kind == kKyCharClassLeftParenthesis) {
      t_depth++;
      continue;
    }
    if (t_kind == kKyCharClassRightParenthesis) {
      if (t_depth > 0) t_depth--;
      continue;
    }
    if (t_depth != 0 || t_kind != kKyCharClassIdentifier) continue;
    const KyKeywordEntry *t_entry;
    if (p_cursor.lookup(kKyKeywordClassCommand, t_entry) == kKyParseStatusNormal && t_entry->type == kKyTokenTypeElse)
      break;
    if (p_cursor.lookup(kKyKeywordClassFactor, t_entry) == kKyParseStatusNormal && t_entry->type == kKyTokenTypeTo) {
      t_last.copyposition(t_before);
      t_found = true;
    }
  }
  if (t_found) p_cursor.copyposition(t_last);
  return kKyParseStatusNormal;
}

// Whether "of" or "(" follows; the token is consumed only when it does.
KyParseStatus SkipOf(KyScriptCursor &p_cursor, bool &r_found) {
  r_found = false;
  KyCharClass t_kind;
  KyParseStatus t_status = p_cursor.nexttoken(t_kind);
  if (t_status == kKyParseStatusError) return kKyParseStatusError;
  if (t_status != kKyParseStatusNormal) return kKyParseStatusNormal;
  const KyKeywordEntry *t_entry;
  if (t_kind == kKyCharClassLeftParenthesis ||
      (p_cursor.lookup(kKyKeywordClassFactor, t_entry) == kKyParseStatusNormal && t_entry->type == kKyTokenTypeOf))
    r_found = true;
  else
    p_cursor.backup();
  return kKyParseStatusNormal;
}

}  // namespace

KySet::KySet()
    : m_property(kKyPropertyNone),
      m_word(nullptr),
      m_value(nullptr),
      m_property_line(0),
      m_property_column(0),
      m_has_target(false) {}

KySet::~KySet() {
  if (m_word != nullptr) KyNameRelease(m_word);
  delete m_value;
}

KyParseStatus KySet::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  KyParseStatus t_status = p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeThe, 0);
  if (t_status == kKyParseStatusError) {
    AddParseError(kKyParseErrorSetBadThe, p_cursor);
    return kKyParseStatusError;
  }
  if (parseproperty(p_cursor, t_status == kKyParseStatusNormal) != kKyParseStatusNormal) {
    AddParseError(kKyParseErrorSetBadProperty, p_cursor);
    return kKyParseStatusError;
  }
  if (p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeTo, 0) != kKyParseStatusNormal) {
    AddParseError(kKyParseErrorSetNoTo, p_cursor);
    return kKyParseStatusError;
  }
  if (p_cursor.parseexpression(false, true, m_value) != kKyParseStatusNormal) {
    delete m_value;
    m_value = nullptr;
    AddParseError(kKyParseErrorSetBadValue, p_cursor);
    return kKyParseStatusError;
  }
  return kKyParseStatusNormal;
}

// The property as far as set needs it here: its code, and past "of" the
// words of its object.
KyParseStatus KySet::parseproperty(KyScriptCursor &p_cursor, bool p_the) {
  KyCharClass t_kind;
  KyParseStatus t_status = p_cursor.nexttoken(t_kind);
  if (t_status == kKyParseStatusError) return kKyParseStatusError;
  if (t_status != kKyParseStatusNormal) {
    AddParseError(kKyParseErrorPropertyNoWord, p_cursor);
    return kKyParseStatusError;
  }
  p_cursor.getparseposition(m_property_line, m_property_column);

  const KyKeywordEntry *t_entry;
  bool t_keyword = p_cursor.lookup(kKyKeywordClassFactor, t_entry) == kKyParseStatusNormal;
  if (t_keyword && t_entry->type != kKyTokenTypeProperty) {
    AddParseError(kKyParseErrorPropertyNotAProperty, p_cursor);
    return kKyParseStatusError;
  }
  KyName *t_word = p_cursor.gettokenname();
  if (t_word == nullptr || !KyNameRetain(t_word, m_word)) return kKyParseStatusError;

  if (t_keyword) {
    m_property = static_cast<KyPropertyCode>(t_entry->which);
    if (IsHandlerSetting(m_property)) return kKyParseStatusNormal;
    if (SkipOf(p_cursor, m_has_target) != kKyParseStatusNormal) return kKyParseStatusError;
    return m_has_target ? SkipTarget(p_cursor) : kKyParseStatusNormal;
  }

  // A custom property (or a variable naming one) needs "the" before it and
  // "of" after it; otherwise the words are no property, without an error
  // of their own.
  if (!p_the) return kKyParseStatusError;
  if (SkipOf(p_cursor, m_has_target) != kKyParseStatusNormal || !m_has_target) return kKyParseStatusError;
  return SkipTarget(p_cursor);
}

bool KySet::sethandlersetting(KyEvalContext &x_context) {
  bool t_flag = false;
  uint16_t t_number = 0;
  uint16_t t_line = m_property_line;
  uint16_t t_column = m_property_column;
  switch (m_property) {
    case kKyPropertyCaseSensitive:
    case kKyPropertyConvertOctals:
    case kKyPropertyWholeMatches:
    case kKyPropertyUseSystemDate:
    case kKyPropertyUseUnicode:
      if (!x_context.getboolean(t_flag, t_line, t_column, kKyErrorPropertyNotABoolean)) return false;
      if (m_property == kKyPropertyCaseSensitive) x_context.setcasesensitive(t_flag);
      if (m_property == kKyPropertyConvertOctals) x_context.setconvertoctals(t_flag);
      if (m_property == kKyPropertyWholeMatches) x_context.setwholematches(t_flag);
      if (m_property == kKyPropertyUseSystemDate) x_context.setusesystemdate(t_flag);
      if (m_property == kKyPropertyUseUnicode) x_context.setuseunicode(t_flag);
      return true;
    case kKyPropertyCenturyCutoff:
      if (!x_context.getuint16(t_number, t_line, t_column, kKyErrorPropertyNotANumber)) return false;
      x_context.setcenturycutoff(t_number);
      return true;
    case kKyPropertyItemDelimiter:
      return x_context.setitemdelimiter(t_line, t_column);
    case kKyPropertyColumnDelimiter:
      return x_context.setcolumndelimiter(t_line, t_column);
    case kKyPropertyLineDelimiter:
      return x_context.setlinedelimiter(t_line, t_column);
    case kKyPropertyRowDelimiter:
      return x_context.setrowdelimiter(t_line, t_column);
    case kKyPropertyNumberFormat:
      x_context.setnumberformat();
      return true;
    default:
      return false;
  }
}

KyExecStatus KySet::exec(KyEvalContext &x_context) {
  if (m_value == nullptr || !m_value->eval(x_context)) {
    AddExecError(kKyErrorSetBadValue, m_line, m_column);
    return kKyExecStatusError;
  }
  if ((x_context.getformat() == kKyValueFormatString || x_context.getformat() == kKyValueFormatBoth) &&
      !x_context.ownstring()) {
    AddExecErrorText(kKyErrorSetFailed, m_line, m_column, kEmptyText);
    return kKyExecStatusError;
  }
  if (Kyresult != nullptr) Kyresult->clear();

  bool t_done;
  if (!m_has_target && IsHandlerSetting(m_property)) {
    t_done = sethandlersetting(x_context);
  } else {
    // Object properties, custom properties and the global settings come
    // with property expressions.
    AddExecErrorName(kKyErrorNotAvailable, m_property_line, m_property_column, m_word);
    t_done = false;
  }
  if (!t_done) {
    AddExecErrorText(kKyErrorSetFailed, m_line, m_column, ValueText(x_context));
    return kKyExecStatusError;
  }
  return kKyExecStatusNormal;
}

// ---------------------------------------------------------------------------

void KyPutRegisterStatements() {
  KyRegisterStatement(kKyStatementPut, NewPut);
  KyRegisterStatement(kKyStatementGet, NewGet);
  KyRegisterStatement(kKyStatementSet, NewSet);
  if (Kyvariablehooks.messageboxput == nullptr) Kyvariablehooks.messageboxput = ShowMessageBoxOnOutput;
}
