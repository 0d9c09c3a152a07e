// The convert command.
#include "builtins/dates.h"

#include "builtins/statement_classes.h"
#include "core/error_add.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/scoped_restore.h"
#include "core/variable.h"
#include "script/cursor.h"
#include "script/expression.h"
#include "script/factories.h"
#include "script/keywords.h"

namespace {

// Put into the result without its terminating zero, hence the sizeof minus 1 in exec.
const char kInvalidDate[] = "invalid date";

bool AtEnd(KyParseStatus p_status) {
  return p_status == kKyParseStatusEndOfLine || p_status == kKyParseStatusEndOfScript;
}

bool TokenIs(KyScriptCursor &p_cursor, const char *p_word) {
  KyStringSlice t_word;
  t_word.setcstring(p_word);
  return p_cursor.gettokenbuffer().isequalexact(t_word);
}

}  // namespace

// Without a "from" clause both source forms stay kKyDateFormAny, so the value may be read in
// whatever form fits. The zeros of the target forms never reach exec after a successful parse,
// because parseforms sets both.
KyConvert::KyConvert() : m_from(kKyDateFormAny), m_from_second(kKyDateFormAny), m_to(0), m_to_second(0) {}

KyParseStatus KyConvert::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  // A container when the words read as one, else an expression whose
  // converted value goes to "it".
  KyScriptCursor t_start(p_cursor);
  // After a successful parse either m_container is set, or m_source and m_it are; exec picks
  // source and destination by testing m_container.
  std::unique_ptr<KyChunk> t_chunk = KyMakeOwned<KyChunk>(true);
  if (t_chunk == nullptr) return kKyParseStatusError;
  bool t_parsed;
  {
    // The container parse is only an attempt, so its errors are muted for this scope alone. The
    // scope ends before the expression is parsed, whose errors must count.
    KyScopedRestore<bool> t_ignored(Kyerrorsignored, true);
    t_parsed = t_chunk->parse(p_cursor, false) == kKyParseStatusNormal;
  }
  if (t_parsed) {
    m_container = std::move(t_chunk);
  } else {
    p_cursor.copyposition(t_start);
    if (p_cursor.parseexpression(false, true, m_source) != kKyParseStatusNormal) {
      m_source.reset();
      KyParseErrorAdd(kKyParseErrorConvertBadContainer, p_cursor);
      return kKyParseStatusError;
    }
    if (parseitvariable(p_cursor, m_it) != kKyParseStatusNormal) return kKyParseStatusError;
  }

  // An error stops the parse, a found "from" reads its forms, and the third outcome means the
  // clause was left out, which is allowed. "to" below has no such freedom.
  KyParseStatus t_status = p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeFrom, 0);
  if (t_status == kKyParseStatusError) return kKyParseStatusError;
  if (t_status == kKyParseStatusNormal && parseforms(p_cursor, m_from, m_from_second) != kKyParseStatusNormal)
    return kKyParseStatusError;
  if (p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeTo, 0) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorConvertNoTo, p_cursor);
    return kKyParseStatusError;
  }
  return parseforms(p_cursor, m_to, m_to_second);
}

// A sequence of date-form words: "english" or "system" (added to every
// code completed after it), a kind ("short", "abbreviated", "long",
// "internet"), then "date" or "time"; "seconds" and "dateItems" alone; and
// "and" between a first and a second form.
KyParseStatus KyConvert::parseforms(KyScriptCursor &p_cursor, int32_t &r_first, int32_t &r_second) {
  // The vocabulary lasts for the rest of the clause, while t_pending serves one form and is then
  // zeroed. In "english long date and short time" both codes get the english part, but "long"
  // touches only the date.
  int32_t t_vocabulary = 0;
  int32_t t_pending = 0;
  // True while another word is required: at the start, after "and", after a vocabulary and after a
  // kind. A line end or a foreign word is accepted only when it is false, so "long" alone is an
  // error.
  bool t_expecting = true;
  bool t_any_word = false;
  r_first = kKyDateFormAny;
  r_second = kKyDateFormAny;
  for (;;) {
    KyCharClass t_kind;
    KyParseStatus t_status = p_cursor.nexttoken(t_kind);
    if (t_status == kKyParseStatusError) return kKyParseStatusError;
    if (AtEnd(t_status)) {
      if (!t_expecting) return kKyParseStatusNormal;
      KyParseErrorAdd(kKyParseErrorConvertNoForm, p_cursor);
      return kKyParseStatusError;
    }
    if (TokenIs(p_cursor, "and")) {
      // Refused before a first form, straight after another "and" or a dangling kind, and once
      // both forms are filled.
      if (t_expecting || r_first == kKyDateFormAny || r_second != kKyDateFormAny) {
        KyParseErrorAdd(kKyParseErrorConvertAnd, p_cursor);
        return kKyParseStatusError;
      }
      t_expecting = true;
      continue;
    }
    const KyKeywordEntry *t_entry;
    if (p_cursor.lookup(kKyKeywordClassDateForm, t_entry) != kKyParseStatusNormal) {
      if (t_expecting) {
        KyParseErrorAdd(t_any_word ? kKyParseErrorConvertNoForm : kKyParseErrorConvertBadForm, p_cursor);
        return kKyParseStatusError;
      }
      // The word belongs to whatever follows the clause, such as "to" after the "from" forms, so
      // it goes back for the caller to read.
      p_cursor.backup();
      return kKyParseStatusNormal;
    }
    t_any_word = true;
    int32_t t_code = t_entry->which;
    switch (t_code) {
      case kKyDateFormEnglish:
      case kKyDateFormSystem:
        t_vocabulary = t_code;
        t_expecting = true;
        break;
      case kKyDateFormShort:
      case kKyDateFormAbbreviated:
      case kKyDateFormLong:
      case kKyDateFormInternet:
        t_pending = t_code;
        t_expecting = true;
        break;
      // These need no "date" or "time" after them and end the clause at once, so nothing behind
      // them, not even "and", is read here.
      case kKyDateFormSeconds:
      case kKyDateFormDateItems:
        if (r_first == kKyDateFormAny)
          r_first = t_code;
        else
          r_second = t_code;
        return kKyParseStatusNormal;
      default: {
        // "date" or "time" completes a form.
        int32_t t_form = t_code + (t_pending != 0 ? t_pending : 1) + t_vocabulary;
        t_pending = 0;
        // The second form needs no "and" before it: "short date long time" fills both.
        if (r_first == kKyDateFormAny) {
          r_first = t_form;
        } else if (r_second == kKyDateFormAny) {
          r_second = t_form;
        } else {
          p_cursor.backup();
          return kKyParseStatusNormal;
        }
        t_expecting = false;
        break;
      }
    }
  }
}

KyExecStatus KyConvert::exec(KyEvalContext &x_context) {
  // Emptied first, so that an "invalid date" left by an earlier convert cannot be taken for the
  // answer of this one.
  if (Kyresult != nullptr) Kyresult->clear();
  KyEvalContext t_value;
  KyEvalContextCopySettings(t_value, x_context);
  bool t_evaluated = m_container != nullptr ? m_container->eval(t_value)
                                            : m_source != nullptr && m_source->eval(t_value);
  if (!t_evaluated) {
    KyExecErrorAdd(kKyErrorConvertBadContainer, m_line, m_column);
    return kKyExecStatusError;
  }
  if (!KyDateTimeConvert(t_value, m_from, m_from_second, m_to, m_to_second)) {
    // Not a date: an answer the script may test, the container untouched.
    if (Kyresult != nullptr) Kyresult->setstring(KyStringSliceMake(kInvalidDate, sizeof kInvalidDate - 1));
    return kKyExecStatusNormal;
  }
  bool t_stored = m_container != nullptr ? m_container->set(t_value, kKyPrepositionInto)
                                         : m_it != nullptr && m_it->set(t_value, false);
  if (!t_stored) {
    KyExecErrorAdd(kKyErrorConvertStore, m_line, m_column, t_value.gettextorempty());
    return kKyExecStatusError;
  }
  return kKyExecStatusNormal;
}

void KyDatesRegisterStatement() { KyRegisterStatement(kKyStatementConvert, KyStatementMake<KyConvert>); }
