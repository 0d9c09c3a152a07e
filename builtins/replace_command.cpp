// replace: the two texts are evaluated apart from the container, so the
// container may be read in either of them.
#include "builtins/replace_command.h"

#include "builtins/statement_classes.h"
#include "core/error_add.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/text_utils.h"
#include "script/cursor.h"
#include "script/expression.h"
#include "script/keyword_codes.h"

namespace {

// Skips the next token when it is the word.
void SkipOptionalWord(KyScriptCursor &p_cursor, const char *p_word) {
  // When no token can be read there is nothing to give back, so the early return leaves the cursor
  // alone. A token that was read but is not the word goes back for the next parse step.
  KyCharClass t_kind;
  if (p_cursor.nexttoken(t_kind) != kKyParseStatusNormal) return;
  if (t_kind == kKyCharClassIdentifier && p_cursor.gettokenbuffer().isequalexact(KyStringSliceFromCString(p_word)))
    return;
  p_cursor.backup();
}

// Lowers through the shared string routine with a slice of length 1, so a destination of one byte
// is enough.
char LowerByte(char p_byte) {
  char t_lowered;
  KyStringLowerCopy(&t_lowered, KyStringSlice{&p_byte, 1});
  return t_lowered;
}

// The expression's value as text in a context of its own; false for an
// array or a failed evaluation.
bool EvalText(KyExpression *p_expression, const KyEvalContext &p_caller, KyEvalContext &r_text) {
  // The settings go in before the evaluation so that the expression runs under the caller's, while
  // its value stays out of the caller's context, which exec needs for the container.
  KyEvalContextCopySettings(r_text, p_caller);
  if (!p_expression->eval(r_text) || r_text.getformat() == kKyValueFormatArray) return false;
  return r_text.ensurestring();
}

}  // namespace

bool KyTextReplaceAll(const KyStringSlice &p_text, const KyStringSlice &p_old, const KyStringSlice &p_new,
                      bool p_case_sensitive, KyGrowableBytes &r_result) {
  // t_rest is the part not yet searched. New text goes only to the result and is not searched
  // again, so replacing "a" by "aa" ends. With "aaa", "aa" and "b", the match at offset 0 appends
  // "b", the rest "a" is shorter than p_old, and the final append gives "ba". An empty p_old would
  // never shorten the rest, so callers must rule it out, as exec does.
  KyStringSlice t_rest = p_text;
  uint32_t t_offset;
  while (t_rest.length >= p_old.length && KyStringFind(p_old, t_rest, t_offset, p_case_sensitive)) {
    if (!r_result.append(t_rest.chars, t_offset) || !r_result.append(p_new.chars, p_new.length)) return false;
    t_rest.chars += t_offset + p_old.length;
    t_rest.length -= t_offset + p_old.length;
  }
  return r_result.append(t_rest.chars, t_rest.length);
}

KyParseStatus KyReplace::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  if (p_cursor.parseexpression(false, false, m_old) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorReplaceBadText, p_cursor);
    return kKyParseStatusError;
  }
  SkipOptionalWord(p_cursor, "with");
  if (p_cursor.parseexpression(false, false, m_new) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorReplaceBadText, p_cursor);
    return kKyParseStatusError;
  }
  SkipOptionalWord(p_cursor, "in");
  // The container is parsed as a chunk, not as a plain expression, because exec both reads it and
  // stores into it.
  m_container = KyMakeOwned<KyChunk>(true);
  if (m_container == nullptr || m_container->parse(p_cursor, false) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorReplaceBadContainer, p_cursor);
    return kKyParseStatusError;
  }
  return kKyParseStatusNormal;
}

KyExecStatus KyReplace::exec(KyEvalContext &x_context) {
  KyEvalContext t_old, t_new;
  if (!EvalText(m_old.get(), x_context, t_old) || t_old.getstring().length == 0) {
    KyExecErrorAdd(kKyErrorReplaceBadOld, m_line, m_column);
    return kKyExecStatusError;
  }
  if (!EvalText(m_new.get(), x_context, t_new)) {
    KyExecErrorAdd(kKyErrorReplaceBadNew, m_line, m_column);
    return kKyExecStatusError;
  }
  if (!m_container->eval(x_context)) {
    KyExecErrorAdd(kKyErrorReplaceBadContainer, m_line, m_column);
    return kKyExecStatusError;
  }
  KyStringSlice t_from = t_old.getstring(), t_to = t_new.getstring();
  KyStringSlice t_text = x_context.gettextorempty();
  KyGrowableBytes t_result;
  bool t_built;
  if (t_from.length == 1 && t_to.length == 1) {
    // One byte for another: same length, so a plain pass.
    t_built = t_result.append(t_text.chars, t_text.length);
    char *t_bytes = reinterpret_cast<char *>(const_cast<uint8_t *>(t_result.data()));
    bool t_exact = x_context.getcasesensitive();
    char t_match = t_exact ? t_from.chars[0] : LowerByte(t_from.chars[0]);
    // Without case sensitivity both sides are lowered: replacing "A" by "x" in "aAb" matches the
    // first two bytes and gives "xxb".
    for (size_t i = 0; t_built && i < t_result.length(); i++)
      if ((t_exact ? t_bytes[i] : LowerByte(t_bytes[i])) == t_match) t_bytes[i] = t_to.chars[0];
  } else {
    t_built = KyTextReplaceAll(t_text, t_from, t_to, x_context.getcasesensitive(), t_result);
  }
  // The length must fit the 32-bit count handed to the context below; a longer result is reported
  // as out of memory.
  if (!t_built || t_result.length() > UINT32_MAX) {
    KyExecErrorAdd(kKyErrorOutOfMemory, m_line, m_column);
    return kKyExecStatusError;
  }
  uint32_t t_length = static_cast<uint32_t>(t_result.length());
  // release() gives up the buffer, so from here on it belongs with the context. t_text was a view
  // of the context's earlier value and must not be read after this.
  x_context.grabbuffer(reinterpret_cast<char *>(t_result.take().release()), t_length);
  if (!m_container->set(x_context, kKyPrepositionInto)) {
    KyExecErrorAdd(kKyErrorReplaceStore, m_line, m_column);
    return kKyExecStatusError;
  }
  return kKyExecStatusNormal;
}

void KyReplaceRegisterStatement() { KyRegisterStatement(kKyStatementReplace, KyStatementMake<KyReplace>); }
