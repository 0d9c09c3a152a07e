// KyVariable: a named KyVariableValue. Handler locals and parameters,
// script-locals and globals are all variables; globals form one list searched
// caselessly by name.
//
// Rules kept here:
// - a global whose name begins with "$" mirrors a process environment
//   variable (flag 2); storing into it writes the environment, except for
//   the script arguments $0, $1 ... and $#, whose second character is a digit
//   or "#";
// - the global "msg" (flag 1) is the message box: each change shows the new
//   value there;
// - after a change made through a reference, the debugger's watches are
//   searched for the first one that matches the variable (synchronize).
//
// The reference expressions of scripts (variable names with subscripts) are
// the script language's; what they share with the core, the walk of one
// evaluated subscript, is KyVariableResolveSubscript below.
//
// Main thread only.
#ifndef KY_CORE_VARIABLE_H
#define KY_CORE_VARIABLE_H

#include <cstdint>

#include "core/eval_context.h"
#include "core/memory.h"
#include "core/string_slice.h"
#include "core/variable_value.h"

struct KyName;
class KyObject;
class KyHandler;
class KyEvalContext;
class KyVariable;

enum : uint8_t {
  kKyVariableFlagMessageBox = 1,
  kKyVariableFlagEnvironment = 2,
  kKyVariableFlagGlobal = 4,
  // The access callback has yet to run (once, at the first use).
  kKyVariableFlagCallbackPending = 8,
  // The value borrows the variable's own name (a local never given a value
  // reads as its name).
  kKyVariableFlagNameValue = 16,
};

// Execution error of a subscript that cannot be used.
enum : uint16_t {
  kKyErrorBadSubscript = 620,
};

// Answers a KyExecStatus (1 normal).
typedef uint32_t (*KyVariableAccessCallback)(void *p_user_data, KyVariable *p_variable);

class KyVariable {
 public:
  KyVariable();
  // destroy, then the record goes.
  ~KyVariable();
  KyVariable(const KyVariable &) = delete;
  KyVariable &operator=(const KyVariable &) = delete;

  KyName *getname() const { return m_name; }
  KyVariable *getnext() const { return m_next; }
  void setnext(KyVariable *p_next) { m_next = p_next; }
  KyVariableValue &getvalue() { return m_value; }
  const KyVariableValue &getvalue() const { return m_value; }
  uint8_t getflags() const { return m_flags; }
  bool hasflag(uint8_t p_flag) const { return (m_flags & p_flag) != 0; }
  void setflag(uint8_t p_flag) { m_flags = static_cast<uint8_t>(m_flags | p_flag); }
  void clearflag(uint8_t p_flag) { m_flags = static_cast<uint8_t>(m_flags & ~p_flag); }
  KyVariableAccessCallback getcallback() const { return m_callback; }
  void *getcallbackdata() const { return m_callback_data; }

  // Releases the name and frees the value's storage.
  void destroy();
  // Made over as KyVariableCreateWithName(p_name) makes one: the value
  // freed, no flags, no callback, no next, the name p_name. For handlers
  // that keep the variables of a finished run for the next one.
  void recycle(KyName *p_name);
  void clear();
  // An empty slice empties the value; any other is BORROWED, so callers pass
  // text that outlives the variable's use (literal result texts).
  void setstring(const KyStringSlice &p_slice);
  // Stores the context's value, then synchronizes.
  bool setvalue(KyEvalContext &p_context, bool p_notify);
  // Empties the value and removes the environment variable it mirrors; no
  // synchronizing.
  void remove(KyEvalContext &p_context);
  void dropnamevalue();
  // Writes the environment, shows the message box, fires the first matching
  // watch (with p_notify).
  void synchronize(KyEvalContext &p_context, bool p_notify) {
    // Most variables mirror nothing and no watch is set: every store asks.
    if (!needssynchronizing(p_notify)) return;
    synchronizeslow(p_context, p_notify);
  }
  bool needssynchronizing(bool p_notify) const;

  // Whether storing into this variable writes the process environment.
  bool mirrorsenvironment() const;

 private:
  friend bool KyVariableCreateWithName(KyName *p_name, KyVariable *&r_variable);
  friend bool KyVariableCreateWithCallback(const char *p_name, KyVariableAccessCallback p_callback,
                                           void *p_user_data, KyVariable *&r_variable);
  void notifywatches(KyEvalContext &p_context);
  void synchronizeslow(KyEvalContext &p_context, bool p_notify);

  KyName *m_name;
  KyVariable *m_next;
  KyVariableValue m_value;
  uint8_t m_flags;
  KyVariableAccessCallback m_callback;
  void *m_callback_data;
};

// Each answers false (r_variable untouched, nothing left allocated) only when
// out of memory. Free a variable with KyVariableFree.
bool KyVariableCreate(KyVariable *&r_variable);
bool KyVariableCreateWithCString(const char *p_name, KyVariable *&r_variable);
bool KyVariableCreateWithName(KyName *p_name, KyVariable *&r_variable);
// Same name, a deep copy of the value, no flags.
bool KyVariableCreateCopy(const KyVariable &p_variable, KyVariable *&r_variable);
bool KyVariableCreateWithCallback(const char *p_name, KyVariableAccessCallback p_callback, void *p_user_data,
                                  KyVariable *&r_variable);
void KyVariableFree(KyVariable *p_variable);

// The global list; new globals go to the front.
extern KyVariable *Kyglobalvariables;

KyVariable *KyVariableFindGlobal(KyName *p_name);
KyVariable *KyVariableFindGlobalWithCString(const char *p_name);
// Finds the global, or makes it (flag 4, and 2 for a name beginning with
// "$") at the front of the list.
bool KyVariableEnsureGlobal(KyName *p_name, KyVariable *&r_variable);
bool KyVariableEnsureGlobalWithCString(const char *p_name, KyVariable *&r_variable);
// Shutdown: frees every global, from the head of the list.
void KyVariableDestroyGlobals();

// The walk of one evaluated subscript of a reference. x_value is the value
// reached so far (null once a key was missing: later subscripts change
// nothing); on return it is the element reached, r_entry its entry. A key
// that is an array is a path of keys: it must be one-dimensional with keys
// from 1, and each of its elements names the next level. Keys follow the
// caller's caseSensitive; with p_add missing elements are made. False (the
// caller adds kKyErrorBadSubscript at the reference) for an unusable key array, or when
// memory runs out while adding.
bool KyVariableResolveSubscript(const KyEvalContext &p_caller, KyEvalContext &p_key, bool p_add,
                                KyVariableValue *&x_value, KyArrayEntry *&r_entry);

// One key looked up in x_value, which moves to the element's value (null,
// with r_entry, when it is missing and not added). False, nothing changed,
// when the lookup fails or an element to add cannot be.
bool KyVariableStepKey(const KyEvalContext &p_caller, const KyStringSlice &p_key, bool p_add,
                       KyVariableValue *&x_value, KyArrayEntry *&r_entry);

// The key texts of one evaluated subscript, in order: a text is one key,
// an array a path of keys as above. Each key is checked; while p_walking()
// answers true its text goes to p_step (false stops with failure). Once a
// key is missing the walk has nothing left to reach, so later keys are only
// checked.
bool KyVariableKeyPathLast(KyVariableValue *p_keys, int32_t &r_last);
bool KyVariableKeyPathElement(KyVariableValue *p_keys, int32_t p_index, KyVariableValue *&r_element);
bool KyVariableKeyText(const KyEvalContext &p_caller, KyVariableValue *p_element, KyEvalContext &r_text);
template <typename Walking, typename Step>
bool KyVariableForEachSubscriptKey(const KyEvalContext &p_caller, KyEvalContext &p_key, Walking p_walking,
                                   Step p_step) {
  KyVariableValue *t_keys = p_key.getarray();
  if (t_keys == nullptr) {
    if (!p_walking()) return true;
    return p_key.ensurestring() && p_step(p_key.getstring());
  }
  int32_t t_last;
  if (!KyVariableKeyPathLast(t_keys, t_last)) return false;
  for (int32_t i = 1; i <= t_last; i++) {
    KyVariableValue *t_element;
    if (!KyVariableKeyPathElement(t_keys, i, t_element)) return false;
    if (!p_walking()) continue;
    KyEvalContext t_text;
    if (!KyVariableKeyText(p_caller, t_element, t_text) || !p_step(t_text.getstring())) return false;
  }
  return true;
}

// The engine's special variables. The result variables are not on the
// global list; msg and each are.
extern KyVariable *Kyresult;
// The result variable set to a text that outlives it (setstring borrows),
// or emptied; nothing while there is no result variable.
void KyResultSetText(const char *p_text);
void KyResultClear();
extern KyVariable *Kyurlresult;
extern KyVariable *Kydialogdata;
extern KyVariable *Kymsgvariable;
extern KyVariable *Kyeachvariable;

// The debugger's watch table, in the debugger's order: each entry names a
// variable and optionally the object and handler it is watched in, and a
// condition text (possibly empty). The debugger fills and clears it.
struct KyWatchedVariable {
  KyObject *object = nullptr;
  KyName *handlername = nullptr;
  KyName *variablename = nullptr;
  KyOwnedBlock<char> condition;
};
extern KyWatchedVariable *Kywatchedvariables;
extern uint16_t Kynwatchedvariables;

inline bool KyVariable::needssynchronizing(bool p_notify) const {
  return (m_flags & (kKyVariableFlagEnvironment | kKyVariableFlagMessageBox)) != 0 ||
         (p_notify && Kynwatchedvariables != 0);
}

// KyVariableServices: what synchronizing needs from the script language and
// the debugger; the program registers the one implementation (core/seam.h).
// Main thread only.
// - messageboxput: shows the context's value in the message box.
// - gethandlername: the handler's name (null for none).
// - evalcondition: evaluates the condition text in the handler (null when
//   none runs) into the context; false when it cannot be evaluated.
// - updatevariable: a watch fired; the context holds the new value.
class KyVariableServices {
 public:
  virtual ~KyVariableServices() = default;
  virtual void messageboxput(KyEvalContext &p_context) = 0;
  virtual KyName *gethandlername(KyHandler *p_handler) = 0;
  virtual bool evalcondition(KyHandler *p_handler, KyEvalContext &x_context, const char *p_condition) = 0;
  virtual void updatevariable(KyEvalContext &p_context, KyName *p_variable_name) = 0;
};

#endif
