// The functions that run text as script or ask about the running call:
// merge, value, param, params, paramCount, localNames and variableNames.
// Each works in the handler that was being parsed when the function was
// (the recorded handler); outside a handler there is none.
#include "builtins/text_functions.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/scoped_restore.h"
#include "core/variable.h"
#include "core/variable_value.h"
#include "objects/message_path.h"
#include "script/chunk.h"
#include "script/expression.h"
#include "script/handler.h"

namespace {

// Rounded to the nearest integer; negative gives 0, beyond the range the
// largest value.
uint16_t NumberToUint16(double p_number) {
  if (!(p_number > 0)) return 0;
  double t_value = p_number + 0.5;
  if (t_value >= 65535.0) return 65535;
  return static_cast<uint16_t>(t_value);
}

// A private copy of a text, kept while script runs that may change where it
// came from.
class TextCopy {
 public:
  TextCopy() = default;
  TextCopy(const TextCopy &) = delete;
  TextCopy &operator=(const TextCopy &) = delete;
  bool set(const KyStringSlice &p_text) { return m_context.copyslice(p_text); }
  KyStringSlice get() { return KyTextFunctionText(m_context); }

 private:
  KyEvalContext m_context;
};

// merge's output, built as the template is scanned.
class MergeOutput {
 public:
  bool append(const char *p_chars, uint32_t p_length) {
    if (p_length == 0) return true;
    return m_context.appendchars(p_chars, p_length);
  }
  bool append(const KyStringSlice &p_text) { return append(p_text.chars, p_text.length); }
  KyStringSlice get() { return KyTextFunctionText(m_context); }

 private:
  KyEvalContext m_context;
};

// The index of "?>" at or after p_from, or p_length.
uint32_t FindScriptClose(const char *p_text, uint32_t p_from, uint32_t p_length) {
  for (uint32_t i = p_from; i + 1 < p_length; i++)
    if (p_text[i] == '?' && p_text[i + 1] == '>') return i;
  return p_length;
}

// The index of the first "]" of the "]]" that closes an expression block
// opened before p_from, or p_length. Brackets inside must pair up before a
// "]" at depth 0 may close, and a lone "]" at depth 0 does not.
uint32_t FindExpressionClose(const char *p_text, uint32_t p_from, uint32_t p_length) {
  uint32_t t_depth = 0;
  for (uint32_t i = p_from; i < p_length; i++) {
    if (p_text[i] == '[') {
      t_depth++;
    } else if (p_text[i] == ']') {
      if (t_depth > 0)
        t_depth--;
      else if (i + 1 < p_length && p_text[i + 1] == ']')
        return i;
    }
  }
  return p_length;
}

// The statements of a "<? ?>" block run in the handler; on success the
// result replaces the block and is emptied.
bool RunScriptBlock(KyHandler *p_handler, const KyEvalContext &p_settings, const KyStringSlice &p_statements,
                    uint16_t p_line, uint16_t p_column, MergeOutput &x_output, bool &r_replaced) {
  r_replaced = false;
  if (p_handler == nullptr) return true;
  KyEvalContext t_run;
  KyEvalContextCopySettings(t_run, p_settings);
  if (!t_run.copyslice(p_statements)) return false;
  if (p_handler->doscript(t_run, p_line, p_column) == kKyExecStatusError) return true;
  r_replaced = true;
  if (Kyresult == nullptr) return true;
  KyEvalContext t_result;
  bool t_ok = Kyresult->getvalue().fetch(t_result, false) && x_output.append(KyTextFunctionText(t_result));
  Kyresult->clear();
  return t_ok;
}

// The expression of a "[[ ]]" block evaluated in the handler; on success its
// value replaces the block.
bool RunExpressionBlock(KyHandler *p_handler, const KyEvalContext &p_settings, const KyStringSlice &p_expression,
                        MergeOutput &x_output, bool &r_replaced) {
  r_replaced = false;
  if (p_handler == nullptr) return true;
  KyEvalContext t_value;
  KyEvalContextCopySettings(t_value, p_settings);
  if (!t_value.copyslice(p_expression)) return false;
  if (!p_handler->evalexpression(t_value)) return true;
  r_replaced = true;
  return x_output.append(KyTextFunctionText(t_value));
}

}  // namespace

// ---------------------------------------------------------------------------
// merge

bool KyMerge::eval(KyEvalContext &x_context) {
  if (m_params[0] == nullptr || !m_params[0]->eval(x_context)) {
    adderror(kKyErrorMergeSource);
    return false;
  }
  TextCopy t_template;
  if (!t_template.set(KyTextFunctionText(x_context))) {
    adderror(kKyErrorOutOfMemory);
    return false;
  }
  KyStringSlice t_text = t_template.get();
  if (t_text.length == 0) {
    x_context.clear();
    return true;
  }

  // Failing blocks stay in the text; their errors are no one's business.
  MergeOutput t_output;
  bool t_ok = true;
  {
    KyScopedRestore<bool> t_ignored(Kyerrorsignored, true);
    uint32_t t_plain = 0;  // start of the text not yet copied
    uint32_t i = 0;
    while (t_ok && i + 1 < t_text.length) {
      bool t_script = t_text.chars[i] == '<' && t_text.chars[i + 1] == '?';
      bool t_expression = !t_script && t_text.chars[i] == '[' && t_text.chars[i + 1] == '[';
      if (!t_script && !t_expression) {
        i++;
        continue;
      }
      uint32_t t_close = t_script ? FindScriptClose(t_text.chars, i + 2, t_text.length)
                                  : FindExpressionClose(t_text.chars, i + 2, t_text.length);
      if (t_close == t_text.length) {
        i += 2;
        continue;
      }
      KyStringSlice t_inner = KyStringSliceMake(t_text.chars + i + 2, t_close - i - 2);
      uint32_t t_end = t_close + 2;
      t_ok = t_output.append(t_text.chars + t_plain, i - t_plain);
      bool t_replaced = false;
      if (t_ok && t_script)
        t_ok = RunScriptBlock(m_handler, x_context, t_inner, m_line, m_column, t_output, t_replaced);
      else if (t_ok)
        t_ok = RunExpressionBlock(m_handler, x_context, t_inner, t_output, t_replaced);
      if (t_ok && !t_replaced) t_ok = t_output.append(t_text.chars + i, t_end - i);
      t_plain = t_end;
      i = t_end;
    }
    if (t_ok) t_ok = t_output.append(t_text.chars + t_plain, t_text.length - t_plain);
  }

  if (!t_ok || !x_context.copyslice(t_output.get())) {
    adderror(kKyErrorOutOfMemory);
    adderror(kKyErrorMergeSource);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// value

bool KyValue::eval(KyEvalContext &x_context) {
  if (m_expression == nullptr || !m_expression->eval(x_context)) {
    adderror(kKyErrorValueSource);
    return false;
  }
  TextCopy t_text;
  if (!t_text.set(KyTextFunctionText(x_context))) {
    adderror(kKyErrorOutOfMemory);
    adderror(kKyErrorValueSource);
    return false;
  }
  if (t_text.get().length == 0) {
    x_context.clear();
    return true;
  }

  if (m_object == nullptr) {
    if (m_handler == nullptr || !x_context.copyslice(t_text.get()) || !m_handler->evalexpression(x_context)) {
      adderror(kKyErrorValueExpression, t_text.get());
      return false;
    }
    return true;
  }

  KyEvalContext t_resolve;
  KyEvalContextCopySettings(t_resolve, x_context);
  KyObject *t_object = nullptr;
  uint32_t t_part_id = 0;
  if (m_object->getobject(t_resolve, t_object, t_part_id, true) != 1 || t_object == nullptr) {
    adderror(kKyErrorValueObject);
    return false;
  }
  // The object and its behavior use are swapped in for the evaluation and
  // put back by the object model.
  if (!KyObjectEvalExpression(t_object, t_text.get(), x_context)) {
    adderror(kKyErrorValueExpression, t_text.get());
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// The running call

bool KyParam::eval(KyEvalContext &x_context) {
  if (m_params[0] == nullptr || !m_params[0]->eval(x_context) || !x_context.ensurenumber()) {
    adderror(kKyErrorParamNotNumber);
    return false;
  }
  uint16_t t_index = NumberToUint16(x_context.getnumber());
  TextCopy t_number;
  if (!t_number.set(KyTextFunctionText(x_context))) {
    adderror(kKyErrorOutOfMemory);
    return false;
  }
  if (m_handler == nullptr || !m_handler->getparam(t_index, x_context)) {
    adderror(kKyErrorParamBadNumber, t_number.get());
    return false;
  }
  return true;
}

bool KyParams::eval(KyEvalContext &x_context) {
  x_context.clear();
  if (m_handler == nullptr) return true;
  bool t_function = m_handler->getkind() == kKyHandlerKindFunction;
  bool t_ok = x_context.concatname(m_handler->getname(), kKyConcatDelimiterNone, true) &&
              x_context.appendchar(t_function ? '(' : ' ');
  uint16_t t_count = m_handler->getparamcount();
  for (uint16_t i = 1; t_ok && i <= t_count; i++) {
    KyEvalContext t_parameter;
    KyEvalContextCopySettings(t_parameter, x_context);
    // Its own error says why a parameter could not be read.
    if (!m_handler->getparam(i, t_parameter)) return false;
    t_ok = (i == 1 || x_context.appendchar(',')) && x_context.appendchar('"') &&
           x_context.appendslice(KyTextFunctionText(t_parameter)) && x_context.appendchar('"');
  }
  if (t_ok && t_function) t_ok = x_context.appendchar(')');
  if (!t_ok) {
    adderror(kKyErrorOutOfMemory);
    return false;
  }
  return true;
}

bool KyParamCount::eval(KyEvalContext &x_context) {
  if (m_handler == nullptr) {
    adderror(kKyErrorParamCountNoHandler);
    return false;
  }
  x_context.setnumber(static_cast<double>(m_handler->getparamcount()));
  return true;
}

bool KyLocalNames::eval(KyEvalContext &x_context) {
  x_context.clear();
  if (m_handler == nullptr) return true;
  if (!m_handler->listvariables(x_context, false)) {
    adderror(kKyErrorOutOfMemory);
    return false;
  }
  return true;
}

bool KyVariableNames::eval(KyEvalContext &x_context) {
  x_context.clear();
  if (m_handler == nullptr) return true;
  if (!m_handler->listvariables(x_context, true)) {
    adderror(kKyErrorOutOfMemory);
    return false;
  }
  return true;
}
