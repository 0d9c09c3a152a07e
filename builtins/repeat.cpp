// The repeat loop: its header forms, the body, and one runner per form.
#include "builtins/repeat.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "builtins/statement_classes.h"
#include "core/error_add.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/event_loop.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/scoped_restore.h"
#include "core/screen.h"
#include "core/variable.h"
#include "script/cursor.h"
#include "script/debug_state.h"
#include "script/expression.h"
#include "script/factories.h"
#include "script/variable_expression.h"

namespace {

bool TokenIsWord(KyScriptCursor &x_cursor, const char *p_word) {
  KyStringSlice t_token = x_cursor.gettokenbuffer();
  size_t t_length = strlen(p_word);
  return t_token.length == t_length && memcmp(t_token.chars, p_word, t_length) == 0;
}

bool FactorWordOfType(KyScriptCursor &x_cursor, KyTokenType p_type) {
  const KyKeywordEntry *t_entry;
  return x_cursor.lookup(kKyKeywordClassFactor, t_entry) == kKyParseStatusNormal && t_entry->type == p_type;
}

bool IsFactorWord(KyScriptCursor &x_cursor) {
  const KyKeywordEntry *t_entry;
  return x_cursor.lookup(kKyKeywordClassFactor, t_entry) == kKyParseStatusNormal;
}

bool IsWhiteSpace(char p_char) {
  return p_char == ' ' || p_char == '\t' || p_char == '\n' || p_char == '\v' || p_char == '\f' || p_char == '\r';
}

class RepeatBody : public KyStatementBody {
 public:
  explicit RepeatBody(KyStatementChain &x_chain) : m_chain(x_chain) {}
  void append(std::unique_ptr<KyStatement> p_statement) override { m_chain.append(std::move(p_statement)); }

 private:
  KyStatementChain &m_chain;
};

// The pieces of a text, one unit at a time, without copying any of them.
class PieceWalker {
 public:
  PieceWalker(const KyStringSlice &p_text, KyIoUnit p_unit, const KyEvalContext &p_settings)
      : m_text(p_text), m_position(0), m_unit(p_unit), m_tokens_tried(false), m_delimiter('\n') {
    if (p_unit == kKyIoUnitLine) m_delimiter = p_settings.getlinedelimiter();
    if (p_unit == kKyIoUnitItem) m_delimiter = p_settings.getitemdelimiter();
  }
  PieceWalker(const PieceWalker &) = delete;
  PieceWalker &operator=(const PieceWalker &) = delete;

  // False when the text has run out (or the token cursor cannot be made).
  bool next(KyStringSlice &r_piece);

 private:
  bool nextdelimited(KyStringSlice &r_piece);
  bool nextword(KyStringSlice &r_piece);
  bool nexttoken(KyStringSlice &r_piece);

  KyStringSlice m_text;
  uint32_t m_position;
  KyIoUnit m_unit;
  std::unique_ptr<KyScriptCursor> m_tokens;
  bool m_tokens_tried;
  char m_delimiter;
};

bool PieceWalker::next(KyStringSlice &r_piece) {
  switch (m_unit) {
    case kKyIoUnitLine:
    case kKyIoUnitItem:
      return nextdelimited(r_piece);
    case kKyIoUnitWord:
      return nextword(r_piece);
    case kKyIoUnitToken:
      return nexttoken(r_piece);
    default:
      // Characters, bytes and the binary units: one byte each.
      if (m_position >= m_text.length) return false;
      r_piece = KyStringSliceMake(m_text.chars + m_position, 1);
      m_position++;
      return true;
  }
}

// A final delimiter makes no empty last piece; two in a row make an empty one.
bool PieceWalker::nextdelimited(KyStringSlice &r_piece) {
  if (m_position >= m_text.length) return false;
  const char *t_start = m_text.chars + m_position;
  uint32_t t_left = m_text.length - m_position;
  const void *t_found = memchr(t_start, m_delimiter, t_left);
  uint32_t t_length = t_found != nullptr ? static_cast<uint32_t>(static_cast<const char *>(t_found) - t_start) : t_left;
  r_piece = KyStringSliceMake(t_start, t_length);
  m_position += t_length + (t_found != nullptr ? 1u : 0u);
  return true;
}

// A quoted word runs through the next quote or line feed, whichever comes
// first, both included.
bool PieceWalker::nextword(KyStringSlice &r_piece) {
  while (m_position < m_text.length && IsWhiteSpace(m_text.chars[m_position])) m_position++;
  if (m_position >= m_text.length) return false;
  uint32_t t_start = m_position;
  if (m_text.chars[m_position] == '"') {
    m_position++;
    while (m_position < m_text.length) {
      char t_char = m_text.chars[m_position++];
      if (t_char == '"' || t_char == '\n') break;
    }
  } else {
    while (m_position < m_text.length && !IsWhiteSpace(m_text.chars[m_position])) m_position++;
  }
  r_piece = KyStringSliceMake(m_text.chars + t_start, m_position - t_start);
  return true;
}

// Tokens as scripts are read, across line ends; quoted strings without their
// quotes. A lexical error ends the walk without reporting anything: the text
// is data, not script.
bool PieceWalker::nexttoken(KyStringSlice &r_piece) {
  if (m_tokens == nullptr) {
    // Made once, at the first token; when it cannot be made the walk ends.
    if (m_tokens_tried) return false;
    m_tokens_tried = true;
    m_tokens = KyMakeOwned<KyScriptCursor>(m_text);
    if (m_tokens == nullptr) return false;
  }
  KyScopedRestore<bool> t_ignored(Kyerrorsignored, true);
  KyCharClass t_kind;
  if (m_tokens->nexttokenanyline(t_kind) != kKyParseStatusNormal) return false;
  r_piece = m_tokens->gettoken();
  return true;
}

}  // namespace

void KyRepeatRegisterStatement() { KyRegisterStatement(kKyStatementRepeat, KyStatementMake<KyRepeat>); }

// ---------------------------------------------------------------------------
// Life and parse

KyRepeat::KyRepeat() : m_form(kKyRepeatFormForever), m_step(1.0), m_unit(kKyIoUnitNone) {}

KyParseStatus KyRepeat::parse(KyScriptCursor &x_cursor) {
  markposition(x_cursor);
  KyCharClass t_kind;
  KyParseStatus t_status = x_cursor.nexttoken(t_kind);
  bool t_on_next_line = false;
  if (t_status == kKyParseStatusError) {
    KyParseErrorAdd(kKyParseErrorRepeatToken, x_cursor);
    return kKyParseStatusError;
  }
  if (t_status != kKyParseStatusNormal) {
    m_form = kKyRepeatFormForever;
    if (x_cursor.skipline() == kKyParseStatusEndOfScript) {
      KyParseErrorAdd(kKyParseErrorRepeatForeverEnd, x_cursor);
      return kKyParseStatusError;
    }
    t_on_next_line = true;
  } else {
    const KyKeywordEntry *t_entry;
    if (t_kind == kKyCharClassIdentifier && x_cursor.lookup(kKyKeywordClassRepeat, t_entry) == kKyParseStatusNormal) {
      m_form = static_cast<KyRepeatForm>(t_entry->which);
      switch (m_form) {
        case kKyRepeatFormForever:
          break;
        case kKyRepeatFormUntil:
        case kKyRepeatFormWhile:
          if (x_cursor.parseexpression(false, true, m_limit) != kKyParseStatusNormal) {
            KyParseErrorAdd(kKyParseErrorRepeatExpression, x_cursor);
            return kKyParseStatusError;
          }
          break;
        case kKyRepeatFormFor:
          if (parseforeach(x_cursor) != kKyParseStatusNormal) return kKyParseStatusError;
          break;
        case kKyRepeatFormWith:
          if (parsewith(x_cursor) != kKyParseStatusNormal) return kKyParseStatusError;
          break;
        default:
          // "each" or "step" first: no loop can start so.
          fputs("Repeat: ERROR bad control form\n", stderr);
          return kKyParseStatusError;
      }
    } else {
      x_cursor.backup();
      m_form = kKyRepeatFormFor;
      if (x_cursor.parseexpression(false, true, m_limit) != kKyParseStatusNormal) {
        KyParseErrorAdd(kKyParseErrorRepeatExpression, x_cursor);
        return kKyParseStatusError;
      }
    }
  }

  // What follows the header on its line is not read ("times"), so
  // "repeat 10 times" and "repeat for 10 times" both count.
  if (!t_on_next_line && x_cursor.skipline() == kKyParseStatusEndOfScript) {
    KyParseErrorAdd(kKyParseErrorRepeatHeaderEnd, x_cursor);
    return kKyParseStatusError;
  }
  static const KyBodyErrors kErrors = {kKyParseErrorRepeatStatement, kKyParseErrorRepeatWord,
                                       kKyParseErrorRepeatBodyToken, kKyParseErrorRepeatNotCommand,
                                       kKyParseErrorRepeatEnd};
  RepeatBody t_body(m_body);
  return KyStatementReadBody(x_cursor, kKyStatementRepeat, kErrors, false, t_body);
}

// After "for": "each", a unit, the variable, "in" and the container; or a
// count.
KyParseStatus KyRepeat::parseforeach(KyScriptCursor &x_cursor) {
  KyCharClass t_kind;
  KyParseStatus t_status = x_cursor.nexttoken(t_kind);
  const KyKeywordEntry *t_entry;
  bool t_each = t_status == kKyParseStatusNormal && t_kind == kKyCharClassIdentifier &&
                x_cursor.lookup(kKyKeywordClassRepeat, t_entry) == kKyParseStatusNormal &&
                t_entry->which == kKyRepeatFormEach;
  if (!t_each) {
    if (t_status == kKyParseStatusNormal) x_cursor.backup();
    if (x_cursor.parseexpression(false, true, m_limit) != kKyParseStatusNormal) {
      KyParseErrorAdd(kKyParseErrorRepeatExpression, x_cursor);
      return kKyParseStatusError;
    }
    return kKyParseStatusNormal;
  }

  if (x_cursor.nexttoken(t_kind) != kKyParseStatusNormal ||
      x_cursor.lookup(kKyKeywordClassUnit, t_entry) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorRepeatExpression, x_cursor);
    return kKyParseStatusError;
  }
  m_unit = static_cast<KyIoUnit>(t_entry->which);
  if (parsevariable(x_cursor, kKyParseErrorRepeatExpression) != kKyParseStatusNormal) return kKyParseStatusError;
  if (x_cursor.nexttoken(t_kind) != kKyParseStatusNormal || !FactorWordOfType(x_cursor, kKyTokenTypeIn)) {
    KyParseErrorAdd(kKyParseErrorRepeatNoIn, x_cursor);
    return kKyParseStatusError;
  }
  if (x_cursor.parseexpression(false, true, m_limit) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorRepeatExpression, x_cursor);
    return kKyParseStatusError;
  }
  return kKyParseStatusNormal;
}

// The loop variable: found, or made as a local starting empty.
KyParseStatus KyRepeat::parsevariable(KyScriptCursor &x_cursor, uint16_t p_missing) {
  KyCharClass t_kind;
  if (x_cursor.nexttoken(t_kind) != kKyParseStatusNormal) {
    KyParseErrorAdd(p_missing, x_cursor);
    return kKyParseStatusError;
  }
  bool t_is_constant = x_cursor.namesconstant();
  if (t_kind != kKyCharClassIdentifier || t_is_constant ||
      x_cursor.findorcreatevariable(x_cursor.gettokenname(), Kyemptyname, m_variable) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorRepeatVariable, x_cursor);
    return kKyParseStatusError;
  }
  return kKyParseStatusNormal;
}

// After "with": the variable, "=", the start, "to" or "down to", the end and
// an optional step.
KyParseStatus KyRepeat::parsewith(KyScriptCursor &x_cursor) {
  if (parsevariable(x_cursor, kKyParseErrorRepeatNoVariable) != kKyParseStatusNormal) return kKyParseStatusError;
  KyCharClass t_kind;
  if (x_cursor.nexttoken(t_kind) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorRepeatNoEquals, x_cursor);
    return kKyParseStatusError;
  }
  if (t_kind != kKyCharClassOperator || !TokenIsWord(x_cursor, "=")) {
    KyParseErrorAdd(kKyParseErrorRepeatNotEquals, x_cursor);
    return kKyParseStatusError;
  }
  if (x_cursor.parseexpression(false, true, m_start) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorRepeatStartValue, x_cursor);
    return kKyParseStatusError;
  }

  KyParseStatus t_status = x_cursor.nexttoken(t_kind);
  if (t_status == kKyParseStatusNormal && FactorWordOfType(x_cursor, kKyTokenTypeTo)) {
    m_step = 1.0;
  } else if (t_status == kKyParseStatusNormal && t_kind == kKyCharClassIdentifier && TokenIsWord(x_cursor, "down")) {
    if (x_cursor.nexttoken(t_kind) != kKyParseStatusNormal || !FactorWordOfType(x_cursor, kKyTokenTypeTo)) {
      KyParseErrorAdd(kKyParseErrorRepeatDownTo, x_cursor);
      return kKyParseStatusError;
    }
    m_step = -1.0;
  } else {
    KyParseErrorAdd(t_status == kKyParseStatusNormal && IsFactorWord(x_cursor) ? kKyParseErrorRepeatFactorNotTo
                                                                               : kKyParseErrorRepeatNotTo,
                  x_cursor);
    return kKyParseStatusError;
  }
  if (x_cursor.parseexpression(false, true, m_limit) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorRepeatEndValue, x_cursor);
    return kKyParseStatusError;
  }

  // A look for "step" only; the rest of the line is skipped unread, so a
  // lexical fault there is no error.
  KyScriptCursor t_after_end(x_cursor);
  {
    KyScopedRestore<bool> t_ignored(Kyerrorsignored, true);
    t_status = x_cursor.nexttoken(t_kind);
  }
  if (t_status != kKyParseStatusNormal || t_kind != kKyCharClassIdentifier || !TokenIsWord(x_cursor, "step")) {
    x_cursor.copyposition(t_after_end);
    return kKyParseStatusNormal;
  }
  if (x_cursor.parseexpression(false, true, m_step_expression) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorRepeatStartValue, x_cursor);
    return kKyParseStatusError;
  }
  return kKyParseStatusNormal;
}

// ---------------------------------------------------------------------------
// Running

// One run of the body and the end-of-iteration steps. Stop with the status
// the loop answers, or go on.
KyRepeat::Step KyRepeat::runbody(KyEvalContext &x_context, KyExecStatus &r_status) {
  KyExecStatus t_status = KyStatementListRun(m_body.getfirst(), x_context, *this, kKyErrorRepeatStatement);
  switch (t_status) {
    case kKyExecStatusNormal:
      if (Kyexittop) {
        r_status = kKyExecStatusNormal;
        return kStepStop;
      }
      break;
    case kKyExecStatusNextRepeat:
      break;
    case kKyExecStatusExitRepeat:
      r_status = kKyExecStatusNormal;
      return kStepStop;
    default:
      // An error (490 is added already) or a status for an enclosing block.
      r_status = t_status;
      return kStepStop;
  }
  if (Kyscreen != nullptr && Kyscreen->checkabortkey()) {
    KyExecErrorAdd(kKyErrorRepeatAborted, m_line, m_column);
    r_status = kKyExecStatusError;
    return kStepStop;
  }
  if (KyDebugIsActive()) {
    KyDebugCheckLine(x_context, m_line, m_column);
    if (Kyexittop) {
      r_status = kKyExecStatusNormal;
      return kStepStop;
    }
  }
  return kStepGoOn;
}

KyExecStatus KyRepeat::exec(KyEvalContext &x_context) {
  if (stackexhausted()) return kKyExecStatusError;
  // Header values go to a context of the loop's own, which holds the
  // container for the whole walk.
  KyEvalContext t_private;
  KyEvalContextCopySettings(t_private, x_context);
  switch (m_form) {
    case kKyRepeatFormFor:
      return m_variable != nullptr ? execforeach(x_context, t_private) : execcount(x_context, t_private);
    case kKyRepeatFormWith:
      return execwith(x_context, t_private);
    case kKyRepeatFormWhile:
    case kKyRepeatFormUntil:
      return execcondition(x_context, t_private);
    default: {
      KyExecStatus t_status = kKyExecStatusNormal;
      while (runbody(x_context, t_status) == kStepGoOn) {
      }
      return t_status;
    }
  }
}

KyExecStatus KyRepeat::execcount(KyEvalContext &x_context, KyEvalContext &x_private) {
  double t_count;
  if (!KyControlEvalNumber(m_limit.get(), x_private, *this, kKyErrorRepeatCount, t_count)) return kKyExecStatusError;
  // Half away from zero; below one nothing runs.
  t_count = t_count < 0 ? -std::floor(-t_count + 0.5) : std::floor(t_count + 0.5);
  KyExecStatus t_status = kKyExecStatusNormal;
  for (double i = 0; i < t_count; i++)
    if (runbody(x_context, t_status) != kStepGoOn) return t_status;
  return kKyExecStatusNormal;
}

namespace {

// The keys of an array in the order a walk of its deep copy meets them
// (buckets in order, each chain reversed, as KyArray::copy builds it), held
// apart from the array so the loop body may change or delete it.
class KeySnapshot {
 public:
  KeySnapshot() = default;
  KeySnapshot(const KeySnapshot &) = delete;
  KeySnapshot &operator=(const KeySnapshot &) = delete;

  // One walk: the entries lie all over memory, so each is visited once.
  bool take(const KyArray &p_array) {
    uint32_t t_capacity = p_array.getcount() > 16 ? p_array.getcount() : 16;
    size_t t_char_capacity = static_cast<size_t>(t_capacity) * 8;
    Key *t_keys;
    if (!KyMemoryNewArray(t_capacity, t_keys)) return false;
    m_keys.reset(t_keys);
    char *t_chars;
    if (!KyMemoryAllocate(t_char_capacity, t_chars)) return false;
    m_chars.reset(t_chars);
    size_t t_offset = 0;
    uint32_t t_chain_start = 0;
    uint32_t t_chain_bucket = 0;
    uint32_t t_bucket = 0;
    for (KyArrayEntry *t_entry = p_array.nextentry(t_bucket, nullptr); t_entry != nullptr;
         t_entry = p_array.nextentry(t_bucket, t_entry)) {
      if (t_bucket != t_chain_bucket) {
        reverse(t_chain_start, m_count);
        t_chain_start = m_count;
        t_chain_bucket = t_bucket;
      }
      if (m_count == t_capacity && !grow(m_keys, t_capacity, sizeof(Key), t_capacity + 1)) return false;
      if (t_offset + t_entry->keylength > t_char_capacity &&
          !grow(m_chars, t_char_capacity, 1, t_offset + t_entry->keylength))
        return false;
      if (t_entry->keylength != 0) memcpy(m_chars.get() + t_offset, t_entry->getkeychars(), t_entry->keylength);
      m_keys[m_count].offset = t_offset;
      m_keys[m_count].length = t_entry->keylength;
      t_offset += t_entry->keylength;
      m_count++;
    }
    reverse(t_chain_start, m_count);
    return true;
  }

  uint32_t count() const { return m_count; }
  KyStringSlice key(uint32_t p_index) const {
    KY_ASSERT(p_index < m_count);
    return KyStringSliceMake(m_chars.get() + m_keys[p_index].offset, m_keys[p_index].length);
  }

 private:
  struct Key {
    size_t offset;
    uint32_t length;
  };
  // At least doubled, and at least p_need items.
  template <typename T, typename Capacity>
  static bool grow(KyOwnedBlock<T[]> &x_block, Capacity &x_capacity, size_t p_item_size, size_t p_need) {
    size_t t_capacity = static_cast<size_t>(x_capacity) * 2 > p_need ? static_cast<size_t>(x_capacity) * 2 : p_need;
    if (t_capacity > static_cast<Capacity>(-1)) return false;
    T *t_block;
    if (!KyMemoryReallocate(x_block.get(), t_capacity * p_item_size, t_block)) return false;
    // The reallocation freed the old block.
    (void)x_block.release();
    x_block.reset(t_block);
    x_capacity = static_cast<Capacity>(t_capacity);
    return true;
  }
  void reverse(uint32_t p_start, uint32_t p_end) {
    while (p_start + 1 < p_end) {
      Key t_key = m_keys[p_start];
      m_keys[p_start++] = m_keys[--p_end];
      m_keys[p_end] = t_key;
    }
  }

  KyOwnedBlock<char[]> m_chars;
  KyOwnedBlock<Key[]> m_keys;
  uint32_t m_count = 0;
};

}  // namespace

KyExecStatus KyRepeat::execforeach(KyEvalContext &x_context, KyEvalContext &x_private) {
  if (!KyControlEvalExpression(m_limit.get(), x_private, *this, kKyErrorRepeatCount)) return kKyExecStatusError;
  // A borrowed array's keys are enough for a key walk: no copy of the values.
  if (m_unit == kKyIoUnitKey && x_private.getformat() == kKyValueFormatArray && !x_private.ownsarrayflag())
    return execeachsnapshotkey(x_context, x_private);
  // The walk sees the container as it is now: a value borrowed from a
  // variable is copied, since the body may change that variable.
  if (!x_private.grab()) {
    KyExecErrorAdd(kKyErrorRepeatCount, m_line, m_column);
    return kKyExecStatusError;
  }
  if (m_unit == kKyIoUnitElement || m_unit == kKyIoUnitKey) return execeachelement(x_context, x_private);
  KyStringSlice t_text = KyStringSliceMake("", 0);
  if (x_private.getformat() != kKyValueFormatArray && x_private.ensurestring()) t_text = x_private.getstring();
  return execeachtext(x_context, t_text);
}

KyExecStatus KyRepeat::execeachtext(KyEvalContext &x_context, const KyStringSlice &p_text) {
  PieceWalker t_walker(p_text, m_unit, x_context);
  KyStringSlice t_piece;
  KyStringSlice t_last = KyStringSliceMake("", 0);
  KyExecStatus t_status = kKyExecStatusNormal;
  while (t_walker.next(t_piece)) {
    t_last = t_piece;
    // Untraced, a piece is only lent to the variable: no copy, no watches.
    if (Kytracing) {
      KyEvalContext t_value;
      KyEvalContextCopySettings(t_value, x_context);
      t_value.setstaticchars(t_piece.chars, t_piece.length);
      m_variable->set(t_value, false);
    } else {
      m_variable->setstring(x_context, t_piece);
    }
    if (runbody(x_context, t_status) != kStepGoOn) break;
  }
  // The lent text goes with the loop: the variable keeps a copy of the last
  // piece, and watches and the message box see it.
  KyEvalContext t_final;
  KyEvalContextCopySettings(t_final, x_context);
  t_final.setstaticchars(t_last.chars, t_last.length);
  if (!m_variable->set(t_final, false) && t_status != kKyExecStatusError) {
    KyExecErrorAdd(kKyErrorRepeatVariable, m_line, m_column);
    t_status = kKyExecStatusError;
  }
  return t_status;
}

KyExecStatus KyRepeat::execeachelement(KyEvalContext &x_context, KyEvalContext &x_private) {
  KyVariableValue *t_value = x_private.getarray();
  KyArray *t_array = t_value != nullptr ? t_value->getarray() : nullptr;
  if (t_array == nullptr) return kKyExecStatusNormal;

  bool t_index_order = m_unit == kKyIoUnitElement && t_array->isnumeric() && t_array->getdimensions() == 1;
  uint32_t t_counter = 0;
  KyArrayEntry *t_entry = nullptr;
  KyExecStatus t_status = kKyExecStatusNormal;
  for (;;) {
    t_entry = m_unit == kKyIoUnitElement ? t_array->nextelement(t_counter, t_entry, t_index_order, x_context)
                                         : t_array->nextentry(t_counter, t_entry);
    if (t_entry == nullptr) return kKyExecStatusNormal;
    KyEvalContext t_piece;
    KyEvalContextCopySettings(t_piece, x_context);
    bool t_ready = true;
    if (m_unit == kKyIoUnitElement)
      t_ready = t_entry->value.fetch(t_piece, false);
    else
      t_piece.setstaticslice(t_entry->getkey());
    if (!t_ready || !m_variable->set(t_piece, false)) {
      KyExecErrorAdd(kKyErrorRepeatVariable, m_line, m_column);
      return kKyExecStatusError;
    }
    if (runbody(x_context, t_status) != kStepGoOn) return t_status;
  }
}

KyExecStatus KyRepeat::execeachsnapshotkey(KyEvalContext &x_context, KyEvalContext &x_private) {
  KyVariableValue *t_value = x_private.getarray();
  KyArray *t_array = t_value != nullptr ? t_value->getarray() : nullptr;
  if (t_array == nullptr) return kKyExecStatusNormal;
  KeySnapshot t_keys;
  if (!t_keys.take(*t_array)) {
    KyExecErrorAdd(kKyErrorRepeatCount, m_line, m_column);
    return kKyExecStatusError;
  }
  // The body may free the array: nothing below looks at it again.
  x_private.clear();
  KyExecStatus t_status = kKyExecStatusNormal;
  for (uint32_t i = 0; i < t_keys.count(); i++) {
    KyEvalContext t_piece;
    KyEvalContextCopySettings(t_piece, x_context);
    t_piece.setstaticslice(t_keys.key(i));
    if (!m_variable->set(t_piece, false)) {
      KyExecErrorAdd(kKyErrorRepeatVariable, m_line, m_column);
      return kKyExecStatusError;
    }
    if (runbody(x_context, t_status) != kStepGoOn) return t_status;
  }
  return kKyExecStatusNormal;
}

namespace {

bool StoreNumber(KyVariableExpression *p_variable, KyEvalContext &x_context, double p_number) {
  // A plain counter that nothing mirrors or watches takes the number
  // straight into its value; set would do no more.
  if (p_variable->peekable()) {
    KyVariable *t_counter = p_variable->findvariable(x_context);
    if (t_counter != nullptr && !t_counter->needssynchronizing(true)) {
      t_counter->getvalue().setnumber(p_number);
      t_counter->clearflag(kKyVariableFlagNameValue);
      return true;
    }
  }
  KyEvalContext t_value;
  KyEvalContextCopySettings(t_value, x_context);
  t_value.setnumber(p_number);
  return p_variable->set(t_value, false);
}

}  // namespace

KyExecStatus KyRepeat::execwith(KyEvalContext &x_context, KyEvalContext &x_private) {
  double t_step = m_step;
  if (m_step_expression != nullptr) {
    if (!KyControlEvalNumber(m_step_expression.get(), x_private, *this, kKyErrorRepeatStep, t_step))
      return kKyExecStatusError;
    if (t_step == 0) {
      KyExecErrorAdd(kKyErrorRepeatStep, m_line, m_column);
      return kKyExecStatusError;
    }
  }
  double t_start;
  if (!KyControlEvalNumber(m_start.get(), x_private, *this, kKyErrorRepeatStartValue, t_start))
    return kKyExecStatusError;
  if (!StoreNumber(m_variable.get(), x_context, t_start - t_step)) {
    KyExecErrorAdd(kKyErrorRepeatVariable, m_line, m_column);
    return kKyExecStatusError;
  }
  double t_end;
  if (!KyControlEvalNumber(m_limit.get(), x_private, *this, kKyErrorRepeatEndValue, t_end)) return kKyExecStatusError;

  KyExecStatus t_status = kKyExecStatusNormal;
  bool t_plain = m_variable->peekable();
  for (;;) {
    // A plain counter holding a number that nothing mirrors or watches is
    // read and moved on in place, as the steps below would.
    KyVariable *t_counter = t_plain ? m_variable->findvariable(x_context) : nullptr;
    if (t_counter != nullptr && t_counter->getvalue().hasnumber() && !t_counter->needssynchronizing(true)) {
      double t_number = t_counter->getvalue().getrawnumber();
      if (t_step > 0 ? t_end <= t_number : t_end >= t_number) return kKyExecStatusNormal;
      t_counter->getvalue().setnumber(t_number + t_step);
      t_counter->clearflag(kKyVariableFlagNameValue);
      if (runbody(x_context, t_status) != kStepGoOn) return t_status;
      continue;
    }
    // Read back each time: the body may have moved the variable. A number
    // is read without a context; anything else the usual way.
    double t_value;
    if (!m_variable->peeknumber(x_private, t_value) &&
        !KyControlEvalNumber(m_variable.get(), x_private, *this, kKyErrorRepeatVariable, t_value))
      return kKyExecStatusError;
    if (t_step > 0 ? t_end <= t_value : t_end >= t_value) return kKyExecStatusNormal;
    if (!StoreNumber(m_variable.get(), x_context, t_value + t_step)) {
      KyExecErrorAdd(kKyErrorRepeatVariable, m_line, m_column);
      return kKyExecStatusError;
    }
    if (runbody(x_context, t_status) != kStepGoOn) return t_status;
  }
}

KyExecStatus KyRepeat::execcondition(KyEvalContext &x_context, KyEvalContext &x_private) {
  bool t_while = m_form == kKyRepeatFormWhile;
  uint16_t t_error = t_while ? kKyErrorRepeatWhile : kKyErrorRepeatUntil;
  KyExecStatus t_status = kKyExecStatusNormal;
  for (;;) {
    if (!KyControlEvalExpression(m_limit.get(), x_private, *this, t_error)) return kKyExecStatusError;
    if (KyValueIsTrue(x_private) != t_while) return kKyExecStatusNormal;
    if (runbody(x_context, t_status) != kStepGoOn) return t_status;
  }
}
