// replaceText, matchText and matchChunk over the regular-expression wrapper.
//
// Order of work, as scripts can observe it: the pattern is compiled (and a
// bad pattern reported) before the text is evaluated. Evaluating the text
// may run script that compiles other patterns and pushes ours out of the
// cache, so the pattern is looked up again right before it is matched, and
// the group offsets are copied out of the record before any variable is
// evaluated.
#include <cstdio>
#include <cstring>

#include "builtins/regex.h"
#include "builtins/text_functions.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/variable.h"
#include "core/variable_value.h"
#include "script/expression.h"

namespace {

// The bytes before the first NUL.
KyStringSlice CutAtNul(const KyStringSlice &p_text) {
  const void *t_nul = p_text.length != 0 ? memchr(p_text.chars, '\0', p_text.length) : nullptr;
  if (t_nul == nullptr) return p_text;
  return KyStringSliceMake(p_text.chars, static_cast<uint32_t>(static_cast<const char *>(t_nul) - p_text.chars));
}

KyStringSlice RegexErrorText() { return KyStringSliceFromCString(KyRegexGetError()); }

bool IsMemoryFailure() { return strcmp(KyRegexGetError(), "failed to get memory") == 0; }

// The group a variable or pair receives: 1 to 49, then the whole match,
// then 1 again.
uint32_t GroupOfNumber(uint32_t p_number) { return p_number % kKyRegexPairCount; }

bool StoreNumber(KyVariableValue &x_value, int32_t p_number) {
  char t_text[16];
  int t_length = snprintf(t_text, sizeof(t_text), "%d", p_number);
  return x_value.setstring(KyStringSliceMake(t_text, static_cast<uint32_t>(t_length)));
}

}  // namespace

// ---------------------------------------------------------------------------
// replaceText

bool KyReplaceText::eval(KyEvalContext &x_context) {
  KyEvalContext t_replacement;
  KyEvalContextCopySettings(t_replacement, x_context);
  if (m_params[2] == nullptr || !m_params[2]->eval(t_replacement) || !t_replacement.grab()) {
    adderror(kKyErrorReplaceText);
    return false;
  }
  KyStringSlice t_with = CutAtNul(KyTextFunctionText(t_replacement));

  KyEvalContext t_pattern;
  KyEvalContextCopySettings(t_pattern, x_context);
  if (m_params[1] == nullptr || !m_params[1]->eval(t_pattern) || !t_pattern.grab()) {
    adderror(kKyErrorReplacePattern);
    return false;
  }
  KyStringSlice t_pattern_text = KyTextFunctionText(t_pattern);
  if (t_pattern_text.length == 0) {
    x_context.clear();
    return true;
  }
  if (KyRegexCompile(t_pattern_text, true) == nullptr) {
    adderror(kKyErrorReplacePattern, RegexErrorText());
    return false;
  }

  if (m_params[0] == nullptr || !m_params[0]->eval(x_context)) {
    adderror(kKyErrorReplaceText);
    return false;
  }
  if (x_context.getformat() == kKyValueFormatArray) x_context.clear();
  KyStringSlice t_text = KyTextFunctionText(x_context);
  if (t_text.length == 0) return true;

  KyRegexRecord *t_record = KyRegexCompile(t_pattern_text, true);
  char *t_output = nullptr;
  uint32_t t_length = 0;
  if (t_record == nullptr || !KyRegexReplace(t_record, t_text, t_with, t_output, t_length)) {
    // A match that runs out of its limits is a failure, not "no match":
    // half-replaced text must not pass for the answer.
    if (IsMemoryFailure())
      adderror(kKyErrorOutOfMemory);
    else
      adderror(kKyErrorReplacePattern, RegexErrorText());
    return false;
  }
  if (t_output == nullptr)
    x_context.setstaticchars("", 0);
  else
    x_context.grabbuffer(t_output, t_length);
  return true;
}

// ---------------------------------------------------------------------------
// matchText and matchChunk

bool KyMatchText::eval(KyEvalContext &x_context) {
  KyParameter *t_text_parameter = m_parameters.get();
  KyParameter *t_pattern_parameter = t_text_parameter != nullptr ? t_text_parameter->getnext() : nullptr;

  KyEvalContext t_pattern;
  KyEvalContextCopySettings(t_pattern, x_context);
  if (t_pattern_parameter == nullptr || !t_pattern_parameter->eval(t_pattern) || !t_pattern.grab()) {
    adderror(kKyErrorMatchPattern);
    return false;
  }
  KyStringSlice t_pattern_text = KyTextFunctionText(t_pattern);
  if (KyRegexCompile(t_pattern_text, true) == nullptr) {
    adderror(kKyErrorMatchPattern, RegexErrorText());
    return false;
  }

  // The text is owned here: the variables that receive its groups may be
  // the one it came from.
  if (!t_text_parameter->eval(x_context) || !x_context.grab()) {
    adderror(kKyErrorMatchText);
    return false;
  }
  KyStringSlice t_text = KyTextFunctionText(x_context);

  KyRegexRecord *t_record = KyRegexCompile(t_pattern_text, true);
  KyRegexResult t_result = t_record != nullptr ? KyRegexExec(t_record, t_text.chars, t_text.length) : kKyRegexFailed;
  if (t_result == kKyRegexFailed) {
    // Limits exceeded: saying "false" would hide that no answer was found.
    adderror(kKyErrorMatchPattern, RegexErrorText());
    return false;
  }
  bool t_matched = t_result == kKyRegexMatched;
  KyRegexOffsets t_pairs[kKyRegexPairCount];
  for (uint32_t i = 0; i < kKyRegexPairCount; i++)
    t_pairs[i] = t_matched ? t_record->pairs[i] : KyRegexOffsets{-1, -1};

  KyEvalContext t_scratch;
  KyEvalContextCopySettings(t_scratch, x_context);
  uint32_t t_number = 1;
  KyParameter *t_parameter = t_pattern_parameter->getnext();
  while (t_parameter != nullptr) {
    const KyRegexOffsets &t_group = t_pairs[GroupOfNumber(t_number)];
    bool t_took_part = t_group.start >= 0 && t_group.end >= t_group.start;
    if (!m_positions) {
      KyVariable *t_variable = t_parameter->evalvariable(t_scratch);
      if (t_variable == nullptr) {
        adderror(kKyErrorMatchVariable);
        return false;
      }
      // The variable no longer reads as its own name.
      t_variable->clearflag(kKyVariableFlagNameValue);
      if (!t_took_part) {
        t_variable->getvalue().clear();
      } else if (!t_variable->getvalue().setstring(KyStringSliceMake(
                     t_text.chars + t_group.start, static_cast<uint32_t>(t_group.end - t_group.start)))) {
        adderror(kKyErrorOutOfMemory);
        return false;
      }
      t_parameter = t_parameter->getnext();
    } else {
      KyParameter *t_partner = t_parameter->getnext();
      // A last container without a partner is left alone.
      if (t_partner == nullptr) break;
      KyParameter *t_pair[2] = {t_parameter, t_partner};
      int32_t t_positions[2] = {t_group.start + 1, t_group.end};
      for (uint32_t i = 0; i < 2; i++) {
        KyVariable *t_variable = nullptr;
        KyVariableValue *t_value = nullptr;
        if (!t_pair[i]->evalcontainer(t_scratch, t_variable, t_value) || t_value == nullptr) {
          adderror(kKyErrorMatchVariable);
          return false;
        }
        if (t_variable != nullptr) t_variable->clearflag(kKyVariableFlagNameValue);
        if (!t_took_part) {
          t_value->clear();
        } else if (!StoreNumber(*t_value, t_positions[i])) {
          adderror(kKyErrorOutOfMemory);
          return false;
        }
      }
      t_parameter = t_partner->getnext();
    }
    t_number++;
  }
  x_context.setboolean(t_matched);
  return true;
}
