// What go and the window-mode commands share inside builtins/go*.cpp.
#ifndef KY_BUILTINS_GO_INTERNAL_H
#define KY_BUILTINS_GO_INTERNAL_H

class KyEvalContext;
class KyExpression;
class KyStack;

namespace ky_go {

// Sets the result to the text only while it is empty.
void SetResultIfEmpty(const char *p_text);
// The value of an expression as text, in a context of the caller's
// settings; an array counts as empty. False when it does not evaluate.
bool EvalText(KyExpression *p_expression, KyEvalContext &x_context, KyEvalContext &r_value);
// The stack of the object whose handler runs; null outside objects.
KyStack *RunningStack(KyEvalContext &x_context);

}  // namespace ky_go

#endif
