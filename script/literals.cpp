// Literal expressions, and the cursor's constant lookup, which makes them.
#include "script/literals.h"

#include "core/eval_context.h"
#include "core/memory.h"
#include "core/names.h"
#include "script/cursor.h"
#include "script/handler.h"
#include "script/keywords.h"

// A null name leaves m_text null, and the destructor tests for that before it releases.
KyNumberLiteral::KyNumberLiteral(KyName *p_text, double p_value) : m_text(nullptr), m_value(p_value) {
  if (p_text != nullptr) KyNameRetain(p_text, m_text);
}

KyNumberLiteral::~KyNumberLiteral() {
  if (m_text != nullptr) KyNameRelease(m_text);
}

bool KyNumberLiteral::eval(KyEvalContext &x_context) {
  // The marker is compared exactly. A literal that carries it hands over its name alone, any other
  // hands over text and number in one call.
  if (m_value == kKyNoNumber)
    x_context.setname(m_text);
  else
    x_context.setstaticsliceandnumber(KyNameGetSlice(m_text), m_value);
  return true;
}

KyLiteral::KyLiteral(KyName *p_name) : m_name(nullptr) {
  if (p_name != nullptr) KyNameRetain(p_name, m_name);
}

KyLiteral::~KyLiteral() {
  if (m_name != nullptr) KyNameRelease(m_name);
}

bool KyLiteral::eval(KyEvalContext &x_context) {
  x_context.setname(m_name);
  return true;
}

KyConstantLiteral::KyConstantLiteral(const KyStringSlice &p_text, double p_number)
    : m_text(p_text), m_number(p_number) {}

bool KyConstantLiteral::eval(KyEvalContext &x_context) {
  if (m_number == kKyNoNumber)
    x_context.setstaticslice(m_text);
  else
    x_context.setstaticsliceandnumber(m_text, m_number);
  return true;
}

// Runs the full lookup and throws the expression away, so a constant whose expression could not be
// made also answers false here.
bool KyScriptCursor::namesconstant() {
  std::unique_ptr<KyExpression> t_constant;
  return lookupconstant(t_constant) == kKyParseStatusNormal;
}

// Script and handler constants are tried before the built-in table, so a script's own constant
// hides a built-in one of the same name. On no match r_expression is left untouched.
KyParseStatus KyScriptCursor::lookupconstant(std::unique_ptr<KyExpression> &r_expression) {
  KyStringSlice t_token = gettokenbuffer();
  if (t_token.length == 0) return kKyParseStatusNoMatch;

  // With neither a handler nor a handler list there is no scope to search, and the token goes
  // straight to the built-in table.
  if (m_handler != nullptr || m_handler_list != nullptr) {
    KyName *t_name = gettokenname();
    KyName *t_value = t_name != nullptr ? KyHandlerFindConstant(m_handler, m_handler_list, t_name) : nullptr;
    if (t_value != nullptr) {
      r_expression = KyMakeOwned<KyLiteral>(t_value);
      return r_expression != nullptr ? kKyParseStatusNormal : kKyParseStatusError;
    }
  }

  const KyConstantEntry *t_constant = KyConstantLookup(t_token);
  if (t_constant == nullptr) return kKyParseStatusNoMatch;
  // Goes through KyConstantGetText rather than the row's text, because "null" must become one NUL
  // byte.
  r_expression = KyMakeOwned<KyConstantLiteral>(KyConstantGetText(*t_constant), t_constant->number);
  return r_expression != nullptr ? kKyParseStatusNormal : kKyParseStatusError;
}
