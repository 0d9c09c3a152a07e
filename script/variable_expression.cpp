// Variable references and their subscripts.
#include "script/variable_expression.h"

#include "core/error_add.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/seam.h"
#include "core/variable.h"
#include "script/cursor.h"
#include "script/handler.h"

namespace {

// One key looked up in the value reached so far, remembering its container.
bool StepKey(const KyEvalContext &p_caller, const KyStringSlice &p_key, bool p_add, KyVariableValue *&x_value,
             KyArrayEntry *&r_entry, KyVariableValue *&r_container) {
  // Once a key was missing x_value is null, and the keys after it pass through here as successes
  // that change nothing.
  if (x_value == nullptr) return true;
  // The container has to be saved first because the step below overwrites x_value with the element
  // it reaches.
  KyVariableValue *t_container = x_value;
  if (!KyVariableStepKey(p_caller, p_key, p_add, x_value, r_entry)) return false;
  // A missing key clears the container, which is how dodelete can tell that there is no element to
  // remove.
  r_container = x_value != nullptr ? t_container : nullptr;
  return true;
}

// One evaluated subscript: text is one key; an array is a path of keys, its
// elements 1, 2 ... in order (a vector whose keys start at 1).
bool StepSubscript(const KyEvalContext &p_caller, KyEvalContext &p_key, bool p_add, KyVariableValue *&x_value,
                   KyArrayEntry *&r_entry, KyVariableValue *&r_container) {
  // Both lambdas work on the same x_value by reference, so a step that ends in null shows at once
  // in the test for going on. For an array subscript holding "a" and "b", the second key is looked
  // up in the element the first one reached.
  return KyVariableForEachSubscriptKey(
      p_caller, p_key, [&] { return x_value != nullptr; },
      [&](const KyStringSlice &p_text) { return StepKey(p_caller, p_text, p_add, x_value, r_entry, r_container); });
}

}  // namespace

KyVariableExpression::KyVariableExpression(KyVariable *p_variable)
    : m_variable(p_variable), m_handler(nullptr), m_slots(nullptr), m_slot(0), m_subscript_count(0), m_flags(0) {}

// The handler's slot table is taken once here, so findvariable can read the slot without going
// through the handler. With a null handler the table is null too, and findvariable then answers
// null unless a behavior use supplies the variable.
KyVariableExpression::KyVariableExpression(KyHandler *p_handler, uint16_t p_slot, bool p_parameter)
    : m_variable(nullptr),
      m_handler(p_handler),
      m_slots(p_handler != nullptr ? p_handler->getslots() : nullptr),
      m_slot(p_slot),
      m_subscript_count(0),
      m_flags(p_parameter ? kKyVariableReferenceParameter : 0) {}

// The first subscript lives in its own member and the others in the array, shifted by one: index 0
// is m_subscript, index 3 is element 2 of m_more_subscripts.
KyExpression *KyVariableExpression::getsubscript(uint32_t p_index) const {
  if (p_index >= m_subscript_count) return nullptr;
  return p_index == 0 ? m_subscript.get() : m_more_subscripts.get(p_index - 1);
}

// The limit of 255 is also the largest value the 8-bit count can hold, so it must be tested before
// the increment. The count goes up last, after the subscript is stored, so a failed append leaves
// the reference as it was.
bool KyVariableExpression::addsubscript(std::unique_ptr<KyExpression> &&x_subscript) {
  if (m_subscript_count >= kKyMaxSubscripts) return false;
  if (m_subscript_count == 0)
    m_subscript = std::move(x_subscript);
  else if (!m_more_subscripts.append(std::move(x_subscript)))
    return false;
  m_subscript_count++;
  return true;
}

// Each round reads one bracketed subscript. For "x[1][2] + 3" two rounds add subscripts, the third
// reads "+", gives it back and answers normal. A name with no bracket after it is therefore a
// success with no subscripts.
KyParseStatus KyVariableExpression::parsesubscripts(KyScriptCursor &p_cursor) {
  for (;;) {
    KyCharClass t_kind;
    KyParseStatus t_status = p_cursor.nexttoken(t_kind);
    if (t_status == kKyParseStatusError) return kKyParseStatusError;
    if (t_status != kKyParseStatusNormal || t_kind != kKyCharClassLeftBracket) {
      // A token goes back to the cursor just when one was really read; the other statuses that get
      // here brought none to return.
      if (t_status == kKyParseStatusNormal) p_cursor.backup();
      return kKyParseStatusNormal;
    }
    std::unique_ptr<KyExpression> t_subscript;
    // The count is tested first, so a subscript over the limit is refused without parsing its
    // expression.
    if (m_subscript_count >= kKyMaxSubscripts ||
        p_cursor.parseexpression(false, false, t_subscript) != kKyParseStatusNormal) {
      KyParseErrorAdd(kKyParseErrorBadSubscript, p_cursor);
      return kKyParseStatusError;
    }
    if (!addsubscript(std::move(t_subscript))) {
      KyParseErrorAdd(kKyParseErrorBadSubscript, p_cursor);
      return kKyParseStatusError;
    }
    if (p_cursor.nexttoken(t_kind) != kKyParseStatusNormal || t_kind != kKyCharClassRightBracket) {
      KyParseErrorAdd(kKyParseErrorNoRightBracket, p_cursor);
      return kKyParseStatusError;
    }
  }
}

KyVariable *KyVariableExpression::findbehaviorvariable(KyEvalContext &x_context) const {
  return KySeam<KyBehaviorSlots>().slot(x_context.getparentscriptuse(), m_slot);
}

// Walks from the variable's own value down one subscript at a time. For x[a][b], r_value goes from
// x's value to element a and then to element b, while r_container trails one level behind and ends
// as element a. Without subscripts the entry and the container stay null.
bool KyVariableExpression::resolve(KyEvalContext &x_context, bool p_add, KyVariable *&r_variable,
                                   KyVariableValue *&r_value, KyArrayEntry *&r_entry,
                                   KyVariableValue *&r_container) {
  r_entry = nullptr;
  r_container = nullptr;
  r_value = nullptr;
  r_variable = findvariable(x_context);
  if (r_variable == nullptr) {
    KyExecErrorAdd(kKyErrorBadSubscript, m_line, m_column);
    return false;
  }
  r_value = &r_variable->getvalue();
  if (m_subscript_count == 0) return true;

  // The keys are evaluated in a context of their own, because during set x_context holds the value
  // about to be stored and must survive the walk.
  KyEvalContext t_key;
  KyEvalContextCopySettings(t_key, x_context);
  // The loop does not stop at a missing key: the later subscripts are still evaluated, and one
  // that fails still makes the whole walk fail.
  for (uint32_t i = 0; i < m_subscript_count; i++) {
    KyExpression *t_subscript = getsubscript(i);
    if (!t_subscript->eval(t_key) || !StepSubscript(x_context, t_key, p_add, r_value, r_entry, r_container)) {
      KyExecErrorAdd(kKyErrorBadSubscript, m_line, m_column);
      return false;
    }
  }
  return true;
}

bool KyVariableExpression::eval(KyEvalContext &x_context) {
  KyVariable *t_variable;
  KyVariableValue *t_value;
  KyArrayEntry *t_entry;
  KyVariableValue *t_container;
  if (!resolve(x_context, false, t_variable, t_value, t_entry, t_container)) return false;
  // A missing element reads as empty and counts as success; a failure is kept for subscripts that
  // cannot be evaluated or stepped.
  if (t_value == nullptr) {
    x_context.clear();
    return true;
  }
  return t_value->fetch(x_context, false);
}

bool KyVariableExpression::peeknumber(KyEvalContext &x_context, double &r_number) {
  if (m_subscript_count != 0) return false;
  KyVariable *t_variable = findvariable(x_context);
  if (t_variable == nullptr) return false;
  const KyVariableValue &t_value = t_variable->getvalue();
  // A value that already holds a number is answered directly, without a conversion.
  if (t_value.hasnumber()) {
    r_number = t_value.getrawnumber();
    return true;
  }
  // What eval then stringtonumber would give: empty text and no value are 0.
  return !t_value.isarray() && t_value.getnumber(x_context, r_number);
}

bool KyVariableExpression::evalcontainer(KyEvalContext &x_context, KyVariable *&r_variable,
                                         KyVariableValue *&r_value) {
  KyArrayEntry *t_entry;
  KyVariableValue *t_container;
  return resolve(x_context, true, r_variable, r_value, t_entry, t_container) && r_value != nullptr;
}

KyVariable *KyVariableExpression::evalvariable(KyEvalContext &x_context) {
  if (m_subscript_count != 0) return nullptr;
  return findvariable(x_context);
}

bool KyVariableExpression::set(KyEvalContext &x_context, bool p_append) {
  // In this branch the outcome is held in t_done so that the flag is cleared and the variable
  // synchronised even after a failed store. The element branch below returns before synchronising
  // when its store fails.
  if (m_subscript_count == 0) {
    KyVariable *t_variable = findvariable(x_context);
    if (t_variable == nullptr) return false;
    bool t_done = p_append ? t_variable->getvalue().append(x_context) : t_variable->getvalue().store(x_context);
    t_variable->clearflag(kKyVariableFlagNameValue);
    t_variable->synchronize(x_context, true);
    return t_done;
  }
  // Making elements may free text the value borrows from the variable.
  if (!x_context.ownsstring() &&
      (x_context.getformat() == kKyValueFormatString || x_context.getformat() == kKyValueFormatBoth) &&
      !x_context.ownstring())
    return false;
  KyVariable *t_variable;
  KyVariableValue *t_value;
  KyArrayEntry *t_entry;
  KyVariableValue *t_container;
  if (!resolve(x_context, true, t_variable, t_value, t_entry, t_container) || t_value == nullptr) return false;
  t_variable->clearflag(kKyVariableFlagNameValue);
  if (!(p_append ? t_value->append(x_context) : t_value->store(x_context))) return false;
  t_variable->synchronize(x_context, true);
  return true;
}

bool KyVariableExpression::dodelete(KyEvalContext &x_context) {
  if (m_subscript_count == 0) {
    KyVariable *t_variable = findvariable(x_context);
    if (t_variable == nullptr) return false;
    t_variable->remove(x_context);
    return true;
  }
  KyVariable *t_variable;
  KyVariableValue *t_value;
  KyArrayEntry *t_entry;
  KyVariableValue *t_container;
  // The walk runs without adding, so deleting a missing element does not create it on the way.
  // Such a delete changes nothing, skips the synchronise and still answers true.
  if (!resolve(x_context, false, t_variable, t_value, t_entry, t_container)) return false;
  if (t_entry != nullptr && t_container != nullptr) {
    // The element goes before the synchronise, so that what is passed on is the array without it.
    t_container->removeelement(t_entry);
    t_variable->synchronize(x_context, true);
  }
  return true;
}

// Subscripts are not looked at here or in setstring and dropnamevalue: for a reference to x[1]
// they act on the whole of x.
void KyVariableExpression::clearvalue(KyEvalContext &x_context) {
  KyVariable *t_variable = findvariable(x_context);
  if (t_variable != nullptr) t_variable->clear();
}

void KyVariableExpression::setstring(KyEvalContext &x_context, const KyStringSlice &p_slice) {
  KyVariable *t_variable = findvariable(x_context);
  if (t_variable != nullptr) t_variable->setstring(p_slice);
}

void KyVariableExpression::dropnamevalue(KyEvalContext &x_context) {
  KyVariable *t_variable = findvariable(x_context);
  if (t_variable != nullptr && t_variable->hasflag(kKyVariableFlagNameValue)) t_variable->dropnamevalue();
}

bool KyVariableExpression::dropandstore(KyEvalContext &x_context) {
  if (m_subscript_count != 0) {
    dropnamevalue(x_context);
    return set(x_context, false);
  }
  KyVariable *t_variable = findvariable(x_context);
  if (t_variable == nullptr) return false;
  // The drop comes before the store, while the flag still tells that there is something to drop;
  // the flag is cleared once the new value is in.
  if (t_variable->hasflag(kKyVariableFlagNameValue)) t_variable->dropnamevalue();
  bool t_done = t_variable->getvalue().store(x_context);
  t_variable->clearflag(kKyVariableFlagNameValue);
  t_variable->synchronize(x_context, true);
  return t_done;
}

// Compares which variable is meant and leaves subscripts out, so x[1] and x[2] count as the same.
// Fixed variables compare by pointer, and a fixed one never equals a slot reference. For slots the
// parameter flag matters too, since parameter 0 and local 0 of one handler share a slot number.
bool KyVariableExpression::issame(const KyVariableExpression *p_other) const {
  if (p_other == nullptr) return false;
  if (p_other == this) return true;
  if (p_other->m_variable != nullptr) return m_variable == p_other->m_variable;
  if (m_variable != nullptr) return false;
  return m_handler == p_other->m_handler && m_slot == p_other->m_slot &&
         (m_flags & kKyVariableReferenceParameter) == (p_other->m_flags & kKyVariableReferenceParameter);
}

// ---------------------------------------------------------------------------
// Variables with an access callback

bool KyWatchedVariableExpression::runcallback(KyEvalContext &x_context) {
  KyVariable *t_variable = findvariable(x_context);
  if (t_variable == nullptr || !t_variable->hasflag(kKyVariableFlagCallbackPending)) return true;
  // Cleared before the call, so that a read of the same variable from inside the callback does not
  // start it again.
  t_variable->clearflag(kKyVariableFlagCallbackPending);
  if (t_variable->getcallback() == nullptr) return true;
  // An answer of 1 is the success value; anything else makes eval and evalcontainer stop before
  // they touch the value.
  return t_variable->getcallback()(t_variable->getcallbackdata(), t_variable) == 1;
}

bool KyWatchedVariableExpression::eval(KyEvalContext &x_context) {
  return runcallback(x_context) && KyVariableExpression::eval(x_context);
}

bool KyWatchedVariableExpression::evalcontainer(KyEvalContext &x_context, KyVariable *&r_variable,
                                                KyVariableValue *&r_value) {
  return runcallback(x_context) && KyVariableExpression::evalcontainer(x_context, r_variable, r_value);
}

KyVariable *KyWatchedVariableExpression::evalvariable(KyEvalContext &x_context) {
  // The callback's answer is not used here: the variable is returned even when the callback
  // reports failure.
  runcallback(x_context);
  return KyVariableExpression::evalvariable(x_context);
}

std::unique_ptr<KyVariableExpression> KyVariableCopyAsExpression(KyVariable *p_variable) {
  if (p_variable == nullptr) return nullptr;
  // The kind is chosen by the flag as it stands now; a reference made after the callback has run
  // is a plain one and skips the check at each read.
  std::unique_ptr<KyVariableExpression> t_reference(p_variable->hasflag(kKyVariableFlagCallbackPending)
                                                        ? KyNew<KyWatchedVariableExpression>(p_variable)
                                                        : KyNew<KyVariableExpression>(p_variable));
  if (t_reference == nullptr) return nullptr;
  if (!p_variable->hasflag(kKyVariableFlagMessageBox) && !p_variable->hasflag(kKyVariableFlagEnvironment))
    t_reference->setflags(kKyVariableReferencePlain);
  return t_reference;
}

// Two failures are told apart: no match when the global cannot be had, so the lookup found
// nothing, and error when the global exists but the reference to it could not be allocated.
KyParseStatus KyReferenceToEnvironmentGlobal(KyName *p_name, std::unique_ptr<KyVariableExpression> &r_reference) {
  KyVariable *t_global;
  if (!KyVariableEnsureGlobal(p_name, t_global)) return kKyParseStatusNoMatch;
  return KyReferenceToVariable(t_global, r_reference);
}
