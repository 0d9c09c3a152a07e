// KyVariableExpression: the expression that names a variable in a script,
// optionally with array subscripts ("x", "x[1]", "x[a][b]"). Every read and
// write of a variable by a script goes through one, and every change made
// through it synchronises the variable (environment, message box, debugger
// watches).
//
// Which variable a reference means:
// - flag 2 (a script-local of a behavior) with a behavior use in the
//   context: that use's copy of the script-local at the slot;
// - else the fixed variable (a global or a script-local) when there is one;
// - else the handler's parameter (flag 1) or local at the slot.
// Handler slots are read straight from the handler's innermost run; behavior
// copies are the object layer's (KyBehaviorSlots).
//
// Main thread only.
#ifndef KY_SCRIPT_VARIABLE_EXPRESSION_H
#define KY_SCRIPT_VARIABLE_EXPRESSION_H

#include <cstdint>
#include <memory>

#include "script/expression.h"
#include "script/handler_slots.h"
#include "script/owned_array.h"

class KyHandler;
class KyParentScriptUse;
struct KyArrayEntry;

enum : uint8_t {
  kKyVariableReferenceParameter = 1,
  kKyVariableReferenceBehavior = 2,
  kKyVariableReferencePlain = 4,  // neither message box nor environment variable
};

// At most this many subscripts on one reference.
enum : uint32_t { kKyMaxSubscripts = 255 };

// Parse errors of subscripts.
enum : uint16_t {
  kKyParseErrorBadSubscript = 442,
  kKyParseErrorNoRightBracket = 443,
};

class KyVariableExpression : public KyExpression {
 public:
  // A reference to a fixed variable (a global or a script-local).
  explicit KyVariableExpression(KyVariable *p_variable);
  // A reference to a handler's parameter or local slot.
  KyVariableExpression(KyHandler *p_handler, uint16_t p_slot, bool p_parameter);

  // Without subscripts the value, borrowed; with subscripts the element,
  // borrowed, or empty when it is missing (nothing is made).
  bool eval(KyEvalContext &x_context) override;
  // The variable and the value record a change goes to; a missing element
  // is made.
  bool evalcontainer(KyEvalContext &x_context, KyVariable *&r_variable, KyVariableValue *&r_value) override;
  // The variable itself when there are no subscripts, else null.
  KyVariable *evalvariable(KyEvalContext &x_context) override;
  KyVariableExpression *getvarref() override { return this; }
  // Without subscripts: the value of a number, of text that is one, or 0
  // for empty.
  bool peekable() override { return m_subscript_count == 0; }
  bool peeknumber(KyEvalContext &x_context, double &r_number) override;

  // Reads "[" expression "]" repeatedly after the name; 442 when an
  // expression fails or 255 are held already, 443 without "]".
  KyParseStatus parsesubscripts(KyScriptCursor &p_cursor);

  // Stores (or appends) the context's value into the variable or the
  // element (made when missing), then synchronises with notify.
  bool set(KyEvalContext &x_context, bool p_append);
  // The whole variable: KyVariable::remove, no notify. An element: removed
  // when it exists, then synchronised with notify.
  bool dodelete(KyEvalContext &x_context);
  void clearvalue(KyEvalContext &x_context);
  void setstring(KyEvalContext &x_context, const KyStringSlice &p_slice);
  void dropnamevalue(KyEvalContext &x_context);
  // dropnamevalue, then set without appending: what putting into the whole
  // reference does, with one lookup of the variable.
  bool dropandstore(KyEvalContext &x_context);
  bool issame(const KyVariableExpression *p_other) const;

  // The variable meant in this context (see the file comment), or null.
  KyVariable *findvariable(KyEvalContext &x_context) const {
    if ((m_flags & kKyVariableReferenceBehavior) != 0 && x_context.getparentscriptuse() != nullptr)
      return findbehaviorvariable(x_context);
    if (m_variable != nullptr) return m_variable;
    if (m_slots == nullptr) return nullptr;
    return m_slots->get(m_slot, (m_flags & kKyVariableReferenceParameter) != 0);
  }
  KyVariable *getfixedvariable() const { return m_variable; }
  KyHandler *gethandler() const { return m_handler; }
  uint16_t getslot() const { return m_slot; }
  uint8_t getflags() const { return m_flags; }
  void setflags(uint8_t p_flags) { m_flags = p_flags; }
  // A script local is also meant by its index, so that a script running as
  // a behavior reaches the copies of the object it runs for.
  void setbehaviorslot(uint16_t p_slot) {
    m_slot = p_slot;
    m_flags |= kKyVariableReferenceBehavior;
  }
  uint32_t getsubscriptcount() const { return m_subscript_count; }
  KyExpression *getsubscript(uint32_t p_index) const;
  // Appends a subscript, taking it over. False when 255 are held already or
  // memory runs out; the subscript is then still the caller's.
  bool addsubscript(std::unique_ptr<KyExpression> &&x_subscript);

 protected:
  // The walk of the subscripts: the variable, the value reached (null when
  // a key is missing and nothing is added), the entry holding it and the
  // value that contains that entry. False after kKyErrorBadSubscript.
  bool resolve(KyEvalContext &x_context, bool p_add, KyVariable *&r_variable, KyVariableValue *&r_value,
               KyArrayEntry *&r_entry, KyVariableValue *&r_container);

 private:
  KyVariable *findbehaviorvariable(KyEvalContext &x_context) const;

  KyVariable *m_variable;
  KyHandler *m_handler;
  const KyHandlerSlots *m_slots;  // the handler's, for slot references
  // The first subscript, and the ones after it.
  std::unique_ptr<KyExpression> m_subscript;
  KyOwnedArray<KyExpression> m_more_subscripts;
  uint16_t m_slot;
  uint8_t m_subscript_count;
  uint8_t m_flags;
};

// A reference to a variable with an access callback: the first eval,
// evalcontainer or evalvariable clears the pending flag and runs the
// callback once; eval and evalcontainer fail when it answers other than
// normal.
class KyWatchedVariableExpression : public KyVariableExpression {
 public:
  explicit KyWatchedVariableExpression(KyVariable *p_variable) : KyVariableExpression(p_variable) {}
  bool eval(KyEvalContext &x_context) override;
  bool evalcontainer(KyEvalContext &x_context, KyVariable *&r_variable, KyVariableValue *&r_value) override;
  KyVariable *evalvariable(KyEvalContext &x_context) override;
  // The callback must run first.
  bool peekable() override { return false; }
  bool peeknumber(KyEvalContext &, double &) override { return false; }

 private:
  bool runcallback(KyEvalContext &x_context);
};

// KyVariable::copyasexpression: a reference to the variable (watched when
// its callback is pending), flag 4 set when it is neither the message box
// nor an environment variable. Empty when out of memory.
std::unique_ptr<KyVariableExpression> KyVariableCopyAsExpression(KyVariable *p_variable);

// The answer of a lookup that made p_reference: normal, or error when it
// could not be made (out of memory).
inline KyParseStatus KyReferenceMade(const KyVariableExpression *p_reference) {
  return p_reference != nullptr ? kKyParseStatusNormal : kKyParseStatusError;
}

// A lookup's answer that is p_variable itself.
inline KyParseStatus KyReferenceToVariable(KyVariable *p_variable, std::unique_ptr<KyVariableExpression> &r_reference) {
  r_reference = KyVariableCopyAsExpression(p_variable);
  return KyReferenceMade(r_reference.get());
}

// A name starting with "$" is an environment global, made on first use: its
// reference; no match when the global cannot be made.
KyParseStatus KyReferenceToEnvironmentGlobal(KyName *p_name, std::unique_ptr<KyVariableExpression> &r_reference);

// KyBehaviorSlots: what references need of behaviors, which the object
// model keeps. Main thread only.
// - slot: the use's own copy of the behavior script's local p_slot; null
//   when p_use is null or has no such copy.
class KyBehaviorSlots {
 public:
  virtual ~KyBehaviorSlots() = default;
  virtual KyVariable *slot(KyParentScriptUse *p_use, uint16_t p_slot) = 0;
};

#endif
