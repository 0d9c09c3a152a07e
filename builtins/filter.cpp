// filter, and the matchers it uses.
#include "builtins/filter.h"

#include <cstring>

#include "builtins/statement_classes.h"
#include "builtins/wildcard.h"
#include "core/error_add.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/scoped_restore.h"
#include "core/variable_value.h"
#include "script/chunk.h"
#include "script/cursor.h"
#include "script/expression.h"
#include "script/expression_parser.h"
#include "script/factories.h"
#include "script/keywords.h"
#include "script/variable_expression.h"

namespace {

// Words of the modifier table.
enum : uint16_t {
  kModifierPattern = 20,
  kModifierRegex = 21,
  kModifierWildcard = 22,
  kModifierMatching = 23,
};

// The repeat table's "with".
enum : uint16_t { kRepeatWordWith = 7 };

bool AtEnd(KyParseStatus p_status) {
  return p_status == kKyParseStatusEndOfLine || p_status == kKyParseStatusEndOfScript;
}

// The token where a container must stand; false when there is none (an
// error added when the line ends there).
bool NextContainerToken(KyScriptCursor &p_cursor, KyCharClass &r_kind) {
  KyParseStatus t_status = p_cursor.nexttoken(r_kind);
  if (t_status == kKyParseStatusError) return false;
  if (AtEnd(t_status)) {
    KyParseErrorAdd(kKyParseErrorFilterBadContainer, p_cursor);
    return false;
  }
  return true;
}

bool LookupIs(KyScriptCursor &p_cursor, KyKeywordClass p_class, KyTokenType p_type, uint16_t p_which) {
  const KyKeywordEntry *t_entry;
  return p_cursor.lookup(p_class, t_entry) == kKyParseStatusNormal && t_entry->type == p_type &&
         t_entry->which == p_which;
}

// Whether the current token begins the condition of the command.
bool IsConditionWord(KyScriptCursor &p_cursor) {
  return LookupIs(p_cursor, kKyKeywordClassRepeat, kKyTokenTypePlain, kRepeatWordWith) ||
         LookupIs(p_cursor, kKyKeywordClassModifier, kKyTokenTypePreposition, kKyPrepositionWithout) ||
         LookupIs(p_cursor, kKyKeywordClassModifier, kKyTokenTypePlain, kModifierMatching) ||
         LookupIs(p_cursor, kKyKeywordClassFactor, kKyTokenTypeUnaryOperator, kKyOperatorNot);
}

// A variable reference (with subscripts) for the word at the cursor, read
// the way a container names a variable; null when the word names none. An
// unknown name becomes a new, empty variable of the handler.
std::unique_ptr<KyVariableExpression> ParseVariableWord(KyScriptCursor &p_cursor, uint16_t p_line, uint16_t p_column) {
  KyName *t_name = p_cursor.gettokenname();
  if (t_name == nullptr) return nullptr;
  std::unique_ptr<KyVariableExpression> t_reference;
  if (p_cursor.findvariable(t_name, t_reference) != kKyParseStatusNormal) {
    if (p_cursor.namesconstant() || Kyexplicitvariables ||
        p_cursor.findorcreatevariable(p_cursor.gettokenname(), Kyemptyname, t_reference) != kKyParseStatusNormal)
      return nullptr;
  }
  t_reference->setposition(p_line, p_column);
  if (t_reference->parsesubscripts(p_cursor) != kKyParseStatusNormal) return nullptr;
  return t_reference;
}

// Whether the token at the cursor is a word that a variable may be named by:
// no keyword, or a property word.
bool NamesVariable(KyScriptCursor &p_cursor, KyCharClass p_kind) {
  if (p_kind != kKyCharClassIdentifier) return false;
  const KyKeywordEntry *t_entry;
  if (p_cursor.lookup(kKyKeywordClassFactor, t_entry) != kKyParseStatusNormal) return true;
  return t_entry->type == kKyTokenTypeProperty;
}

}  // namespace

// ---------------------------------------------------------------------------
// Matchers

KyPatternMatcher::KyPatternMatcher(bool p_case_sensitive) : m_length(0), m_case_sensitive(p_case_sensitive) {}

bool KyPatternMatcher::setpattern(const KyStringSlice &p_pattern) {
  char *t_copy;
  if (!KyMemoryAllocate(static_cast<size_t>(p_pattern.length) + 1, t_copy)) return false;
  if (p_pattern.length != 0) memcpy(t_copy, p_pattern.chars, p_pattern.length);
  t_copy[p_pattern.length] = '\0';
  m_pattern.reset(t_copy);
  m_length = p_pattern.length;
  return true;
}

KyExecStatus KyWildcardMatcher::compile(uint16_t, uint16_t) { return kKyExecStatusNormal; }

KyRegexResult KyWildcardMatcher::match(const char *p_chars, uint32_t p_length) {
  return KyWildcardMatch(KyStringSliceMake(p_chars, p_length), pattern(), m_case_sensitive) ? kKyRegexMatched
                                                                                            : kKyRegexNoMatch;
}

KyExecStatus KyRegexMatcher::compile(uint16_t p_line, uint16_t p_column) {
  m_record = KyRegexCompile(pattern(), m_case_sensitive);
  if (m_record != nullptr) return kKyExecStatusNormal;
  KyExecErrorAdd(kKyErrorFilterBadRegex, p_line, p_column, KyStringSliceFromCString(KyRegexGetError()));
  return kKyExecStatusError;
}

KyRegexResult KyRegexMatcher::match(const char *p_chars, uint32_t p_length) {
  return KyRegexExec(m_record, p_chars, p_length);
}

// ---------------------------------------------------------------------------
// Filtering

KyFilterOutcome KyFilterText(const KyStringSlice &p_text, char p_delimiter, KyPatternMatcher &p_matcher, bool p_without,
                             char *&r_output, uint32_t &r_length) {
  r_output = nullptr;
  r_length = 0;
  if (p_text.length == 0) return kKyFilterDone;

  uint32_t t_length = p_text.length;
  bool t_closed = p_text.chars[t_length - 1] == p_delimiter;
  if (t_closed) t_length--;

  // What is kept is never longer than the text.
  char *t_output;
  if (!KyMemoryAllocate(p_text.length, t_output)) return kKyFilterOutOfMemory;
  KyOwnedBlock<char> t_owned(t_output);
  uint32_t t_used = 0;
  bool t_kept_any = false;
  uint32_t t_start = 0;
  for (;;) {
    const char *t_piece = p_text.chars + t_start;
    const void *t_found = memchr(t_piece, p_delimiter, t_length - t_start);
    uint32_t t_end =
        t_found != nullptr ? static_cast<uint32_t>(static_cast<const char *>(t_found) - p_text.chars) : t_length;
    KyRegexResult t_answer = p_matcher.match(t_piece, t_end - t_start);
    if (t_answer == kKyRegexFailed) return kKyFilterMatchFailed;
    if ((t_answer == kKyRegexMatched) != p_without) {
      if (t_kept_any) t_output[t_used++] = p_delimiter;
      memcpy(t_output + t_used, t_piece, t_end - t_start);
      t_used += t_end - t_start;
      t_kept_any = true;
    }
    if (t_end >= t_length) break;
    t_start = t_end + 1;
  }
  if (t_kept_any && t_closed) t_output[t_used++] = p_delimiter;
  if (t_used == 0) return kKyFilterDone;
  r_output = t_owned.release();
  r_length = t_used;
  return kKyFilterDone;
}

// ---------------------------------------------------------------------------
// filter

KyFilter::KyFilter() : m_chunk_type(kKyChunkTypeLine), m_match_kind(kKyFilterMatchWildcard), m_without(false) {}

KyParseStatus KyFilter::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);

  // "lines of" or "items of".
  KyCharClass t_kind;
  if (!NextContainerToken(p_cursor, t_kind)) return kKyParseStatusError;
  const KyKeywordEntry *t_entry;
  if (t_kind == kKyCharClassIdentifier && p_cursor.lookup(kKyKeywordClassFactor, t_entry) == kKyParseStatusNormal &&
      t_entry->type == kKyTokenTypePluralChunk &&
      (t_entry->which == kKyChunkTypeLine || t_entry->which == kKyChunkTypeItem)) {
    m_chunk_type = static_cast<KyChunkType>(t_entry->which);
    if (p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeOf, kKyPrepositionOf) != kKyParseStatusNormal) {
      KyParseErrorAdd(kKyParseErrorFilterBadContainer, p_cursor);
      return kKyParseStatusError;
    }
  } else {
    p_cursor.backup();
  }

  if (parsesource(p_cursor) != kKyParseStatusNormal) return kKyParseStatusError;
  if (parsecondition(p_cursor) != kKyParseStatusNormal) return kKyParseStatusError;

  KyParseStatus t_status = p_cursor.skiptoken(kKyKeywordClassModifier, kKyTokenTypePlain, kModifierRegex);
  if (t_status == kKyParseStatusError) return kKyParseStatusError;
  if (t_status == kKyParseStatusNormal) {
    m_match_kind = kKyFilterMatchRegex;
  } else if (t_status == kKyParseStatusNoMatch) {
    t_status = p_cursor.skiptoken(kKyKeywordClassModifier, kKyTokenTypePlain, kModifierWildcard);
    if (t_status == kKyParseStatusError) return kKyParseStatusError;
  }
  if (p_cursor.skiptoken(kKyKeywordClassModifier, kKyTokenTypePlain, kModifierPattern) == kKyParseStatusError)
    return kKyParseStatusError;

  if (p_cursor.parseexpression(false, true, m_pattern) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorFilterBadPattern, p_cursor);
    return kKyParseStatusError;
  }

  t_status = p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypePreposition, kKyPrepositionInto);
  if (t_status == kKyParseStatusError) return kKyParseStatusError;
  if (t_status == kKyParseStatusNormal) {
    if (parsedestination(p_cursor) != kKyParseStatusNormal) {
      KyParseErrorAdd(kKyParseErrorFilterBadContainer, p_cursor);
      return kKyParseStatusError;
    }
    return kKyParseStatusNormal;
  }
  if (m_source != nullptr) return parseitvariable(p_cursor, m_it);
  return kKyParseStatusNormal;
}

// A container first, quietly; when the words name none, an expression. A
// container is taken only when the condition follows it, since nothing else
// could: "filter f(x) with ..." and "filter x & y with ..." are expressions.
KyParseStatus KyFilter::parsesource(KyScriptCursor &p_cursor) {
  KyScriptCursor t_start(p_cursor);
  KyCharClass t_kind;
  if (!NextContainerToken(p_cursor, t_kind)) return kKyParseStatusError;
  uint16_t t_line, t_column;
  p_cursor.getparseposition(t_line, t_column);

  const KyKeywordEntry *t_entry;
  bool t_chunk_word = t_kind == kKyCharClassIdentifier &&
                      p_cursor.lookup(kKyKeywordClassFactor, t_entry) == kKyParseStatusNormal &&
                      t_entry->type == kKyTokenTypeChunk;
  if (t_chunk_word) {
    // A container when the words read as a destination chunk (quietly);
    // otherwise ("item 2 of "a,b"") an expression.
    p_cursor.backup();
    std::unique_ptr<KyChunk> t_chunk = KyMakeOwned<KyChunk>(true);
    if (t_chunk == nullptr) return kKyParseStatusError;
    bool t_parsed;
    {
      KyScopedRestore<bool> t_ignored(Kyerrorsignored, true);
      t_parsed = t_chunk->parse(p_cursor, false) == kKyParseStatusNormal;
    }
    if (t_parsed) {
      m_source_chunk = std::move(t_chunk);
      return kKyParseStatusNormal;
    }
  } else if (NamesVariable(p_cursor, t_kind)) {
    std::unique_ptr<KyVariableExpression> t_container;
    bool t_followed = false;
    {
      KyScopedRestore<bool> t_ignored(Kyerrorsignored, true);
      t_container = ParseVariableWord(p_cursor, t_line, t_column);
      if (t_container != nullptr) {
        KyCharClass t_next;
        KyParseStatus t_after = p_cursor.nexttoken(t_next);
        t_followed = AtEnd(t_after) || (t_after == kKyParseStatusNormal && t_next == kKyCharClassIdentifier &&
                                        IsConditionWord(p_cursor));
        if (t_after == kKyParseStatusNormal) p_cursor.backup();
      }
    }
    if (t_followed) {
      m_source_container = std::move(t_container);
      return kKyParseStatusNormal;
    }
  }

  p_cursor.copyposition(t_start);
  if (p_cursor.parseexpression(false, true, m_source) != kKyParseStatusNormal) {
    m_source.reset();
    KyParseErrorAdd(kKyParseErrorFilterBadContainer, p_cursor);
    return kKyParseStatusError;
  }
  return kKyParseStatusNormal;
}

KyParseStatus KyFilter::parsecondition(KyScriptCursor &p_cursor) {
  KyCharClass t_kind;
  KyParseStatus t_status = p_cursor.nexttoken(t_kind);
  if (t_status == kKyParseStatusError) return kKyParseStatusError;
  if (t_status == kKyParseStatusNormal && t_kind == kKyCharClassIdentifier) {
    if (LookupIs(p_cursor, kKyKeywordClassRepeat, kKyTokenTypePlain, kRepeatWordWith) ||
        LookupIs(p_cursor, kKyKeywordClassModifier, kKyTokenTypePlain, kModifierMatching)) {
      m_without = false;
      return kKyParseStatusNormal;
    }
    if (LookupIs(p_cursor, kKyKeywordClassModifier, kKyTokenTypePreposition, kKyPrepositionWithout)) {
      m_without = true;
      return kKyParseStatusNormal;
    }
    if (LookupIs(p_cursor, kKyKeywordClassFactor, kKyTokenTypeUnaryOperator, kKyOperatorNot)) {
      t_status = p_cursor.skiptoken(kKyKeywordClassModifier, kKyTokenTypePlain, kModifierMatching);
      if (t_status == kKyParseStatusError) return kKyParseStatusError;
      if (t_status == kKyParseStatusNormal) {
        m_without = true;
        return kKyParseStatusNormal;
      }
    }
  }
  KyParseErrorAdd(kKyParseErrorFilterNoCondition, p_cursor);
  return kKyParseStatusError;
}

// The destination after "into": a variable, else a chunk read as a
// destination (objects, chunks of them and of variables).
KyParseStatus KyFilter::parsedestination(KyScriptCursor &p_cursor) {
  KyCharClass t_kind;
  KyParseStatus t_status = p_cursor.nexttoken(t_kind);
  if (t_status != kKyParseStatusNormal) return kKyParseStatusError;
  uint16_t t_line, t_column;
  p_cursor.getparseposition(t_line, t_column);
  if (t_kind != kKyCharClassIdentifier) return kKyParseStatusError;
  if (NamesVariable(p_cursor, t_kind)) {
    m_destination = ParseVariableWord(p_cursor, t_line, t_column);
    return m_destination != nullptr ? kKyParseStatusNormal : kKyParseStatusError;
  }
  p_cursor.backup();
  std::unique_ptr<KyChunk> t_chunk = KyMakeOwned<KyChunk>(true);
  if (t_chunk == nullptr || t_chunk->parse(p_cursor, false) != kKyParseStatusNormal) return kKyParseStatusError;
  m_destination_chunk = std::move(t_chunk);
  return kKyParseStatusNormal;
}

KyExecStatus KyFilter::exec(KyEvalContext &x_context) {
  bool t_evaluated = m_source_container != nullptr ? m_source_container->eval(x_context)
                     : m_source_chunk != nullptr   ? m_source_chunk->eval(x_context)
                                                   : m_source != nullptr && m_source->eval(x_context);
  if (!t_evaluated) {
    KyExecErrorAdd(kKyErrorFilterBadSource, m_line, m_column);
    return kKyExecStatusError;
  }
  // The source's own text may be the destination's, or change while the
  // pattern is evaluated.
  KyEvalContext t_text;
  KyEvalContextCopySettings(t_text, x_context);
  if (!t_text.copyslice(x_context.gettextorempty())) {
    KyExecErrorAdd(kKyErrorOutOfMemory, m_line, m_column);
    return kKyExecStatusError;
  }

  if (m_pattern == nullptr || !m_pattern->eval(x_context)) {
    KyExecErrorAdd(kKyErrorFilterBadPattern, m_line, m_column);
    return kKyExecStatusError;
  }
  bool t_case_sensitive = x_context.getcasesensitive();
  KyWildcardMatcher t_wildcard(t_case_sensitive);
  KyRegexMatcher t_regex(t_case_sensitive);
  KyPatternMatcher &t_matcher =
      m_match_kind == kKyFilterMatchRegex ? static_cast<KyPatternMatcher &>(t_regex) : t_wildcard;
  if (!t_matcher.setpattern(x_context.gettextorempty())) {
    KyExecErrorAdd(kKyErrorOutOfMemory, m_line, m_column);
    return kKyExecStatusError;
  }
  if (t_matcher.compile(m_line, m_column) != kKyExecStatusNormal) return kKyExecStatusError;

  char t_delimiter = m_chunk_type == kKyChunkTypeItem ? x_context.getitemdelimiter() : x_context.getlinedelimiter();
  char *t_output = nullptr;
  uint32_t t_length = 0;
  switch (KyFilterText(t_text.getstring(), t_delimiter, t_matcher, m_without, t_output, t_length)) {
    case kKyFilterOutOfMemory:
      KyExecErrorAdd(kKyErrorOutOfMemory, m_line, m_column);
      return kKyExecStatusError;
    case kKyFilterMatchFailed:
      KyExecErrorAdd(kKyErrorFilterBadRegex, m_line, m_column, KyStringSliceFromCString(KyRegexGetError()));
      return kKyExecStatusError;
    case kKyFilterDone:
      break;
  }
  x_context.grabbuffer(t_output, t_length);
  return store(x_context);
}

KyExecStatus KyFilter::store(KyEvalContext &x_context) {
  bool t_stored;
  if (m_destination != nullptr) {
    t_stored = storeinto(m_destination.get(), x_context);
  } else if (m_destination_chunk != nullptr) {
    t_stored = m_destination_chunk->set(x_context, kKyPrepositionInto);
  } else if (m_source_container != nullptr) {
    t_stored = storeinto(m_source_container.get(), x_context);
  } else if (m_source_chunk != nullptr) {
    t_stored = m_source_chunk->set(x_context, kKyPrepositionInto);
  } else {
    t_stored = storeinto(m_it.get(), x_context);
  }
  if (!t_stored) {
    KyExecErrorAdd(kKyErrorFilterStore, m_line, m_column);
    return kKyExecStatusError;
  }
  return kKyExecStatusNormal;
}

bool KyFilter::storeinto(KyVariableExpression *p_target, KyEvalContext &x_context) {
  if (p_target == nullptr) return false;
  p_target->dropnamevalue(x_context);
  return p_target->set(x_context, false);
}

void KyFilterRegisterStatement() { KyRegisterStatement(kKyStatementFilter, KyStatementMake<KyFilter>); }
