/*
 * Gives a named variable its life cycle and the effects a change has outside it, keeps the global
 * list, and walks the keys of a subscript. A store through setvalue puts the context's value into
 * the variable first and synchronizes second, so the environment, the message box and the watches
 * see the new value. Globals hang off Kyglobalvariables through their own next pointers, and
 * KyVariableEnsureGlobal gives them the flags that synchronizing later tests. Subscript resolution
 * moves a value pointer from one array level to the next, one key text at a time.
 */
#include "core/variable.h"

#include "core/cstring.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/seam.h"
#include "core/system_services.h"

KyVariable *Kyglobalvariables;
KyVariable *Kyresult;
KyVariable *Kyurlresult;
KyVariable *Kydialogdata;
KyVariable *Kymsgvariable;
KyVariable *Kyeachvariable;
KyWatchedVariable *Kywatchedvariables;
// Zero before anything sets it, so notifywatches reads no entry. It must not exceed the number of
// entries at Kywatchedvariables, which that loop indexes without another check.
uint16_t Kynwatchedvariables;

KyVariable::KyVariable()
    : m_name(nullptr), m_next(nullptr), m_flags(0), m_callback(nullptr), m_callback_data(nullptr) {}

KyVariable::~KyVariable() { destroy(); }

// May run twice, once by an explicit call and again from the destructor, so the name is nulled
// after its release. A variable made without a name also comes through here, which relies on
// KyNameRelease accepting null.
void KyVariable::destroy() {
  KyNameRelease(m_name);
  m_name = nullptr;
  m_value.destroy();
}

void KyVariable::recycle(KyName *p_name) {
  m_value.destroy();
  m_value.setflags(0);
  m_next = nullptr;
  m_flags = 0;
  m_callback = nullptr;
  m_callback_data = nullptr;
  // With the name unchanged, the reference already held is kept. Otherwise the new name is
  // retained before the old one is released.
  if (m_name == p_name) return;
  KyName *t_old = m_name;
  m_name = nullptr;
  KyNameRetain(p_name, m_name);
  KyNameRelease(t_old);
}

void KyVariable::clear() { m_value.clear(); }

void KyVariable::setstring(const KyStringSlice &p_slice) {
  if (p_slice.length == 0)
    m_value.clear();
  else
    m_value.setstaticstring(p_slice);
}

bool KyVariable::setvalue(KyEvalContext &p_context, bool p_notify) {
  bool t_stored = m_value.store(p_context);
  synchronize(p_context, p_notify);
  return t_stored;
}

// The script arguments ($0, $1 ... and $#) are globals with the "$" prefix
// but mirror nothing; neither does a bare "$", which names no variable.
bool KyVariable::mirrorsenvironment() const {
  if (!hasflag(kKyVariableFlagEnvironment) || m_name == nullptr) return false;
  if (KyNameGetLength(m_name) < 2) return false;
  // Just the second character is tested: "$PATH" mirrors, while "$1", "$12" and "$2x" do not.
  char t_second = KyNameGetCharAtIndex(m_name, 1);
  return !(t_second >= '0' && t_second <= '9') && t_second != '#';
}

void KyVariable::remove(KyEvalContext &) {
  m_value.clear();
  KySystemServices *t_system = KySystemServicesGet();
  // Adding 1 skips the "$", so "$HOME" unsets HOME. mirrorsenvironment has already ensured that at
  // least one character follows it.
  if (mirrorsenvironment() && t_system != nullptr) t_system->unsetenv(KyNameGetCString(m_name) + 1);
}

// Compares addresses, not text: a value that merely spells the same as the name is kept, and one
// that borrows the name's characters is emptied. The flag goes in either case.
void KyVariable::dropnamevalue() {
  if (m_name != nullptr && m_value.getformat() == kKyValueFormatString &&
      m_value.getstring().chars == KyNameGetCString(m_name))
    m_value.clear();
  clearflag(kKyVariableFlagNameValue);
}

void KyVariable::synchronizeslow(KyEvalContext &p_context, bool p_notify) {
  if (mirrorsenvironment()) {
    m_value.tostring(p_context);
    KyStringSlice t_text = m_value.getstring();
    // Freed whether or not there is a system to hand it to.
    KyOwnedBlock<char> t_copy(KyCStringDuplicateChars(t_text.chars, t_text.length));
    // setenv takes no length, so it gets the duplicated text rather than the slice.
    KySystemServices *t_system = KySystemServicesGet();
    if (t_copy != nullptr && t_system != nullptr) t_system->setenv(KyNameGetCString(m_name) + 1, t_copy.get());
  } else if (hasflag(kKyVariableFlagMessageBox)) {
    // Reloads the context from the variable, so the message box shows what was stored.
    m_value.fetch(p_context, false);
    KySeam<KyVariableServices>().messageboxput(p_context);
  }
  // Tested again because the environment and message box flags bring a store here even when the
  // caller wants no watch notified.
  if (p_notify) notifywatches(p_context);
}

static bool WatchMatches(const KyWatchedVariable &p_watch, const KyVariable &p_variable,
                         const KyEvalContext &p_context) {
  if (p_watch.object != nullptr && p_watch.object != p_context.getobject()) return false;
  if (p_watch.handlername != nullptr) {
    KyHandler *t_handler = p_context.gethandler();
    if (t_handler == nullptr) return false;
    if (!KyNameIsEqualTo(p_watch.handlername, KySeam<KyVariableServices>().gethandlername(t_handler), true)) return false;
  }
  if (p_variable.getname() == nullptr || !KyNameIsEqualTo(p_watch.variablename, p_variable.getname(), true))
    return false;
  // A watch naming neither object nor handler stands for a global: a watch on "x" alone ignores a
  // handler's local x.
  if (p_watch.object == nullptr && p_watch.handlername == nullptr &&
      !p_variable.hasflag(kKyVariableFlagGlobal))
    return false;
  return true;
}

void KyVariable::notifywatches(KyEvalContext &p_context) {
  for (uint16_t i = 0; i < Kynwatchedvariables; i++) {
    const KyWatchedVariable &t_watch = Kywatchedvariables[i];
    if (!WatchMatches(t_watch, *this, p_context)) continue;

    // Leaves the new value in the caller's context, where updatevariable expects it.
    m_value.fetch(p_context, false);
    bool t_fires = true;
    if (!KyCStringIsEmpty(t_watch.condition.get())) {
      // A condition that cannot be evaluated counts as not met; otherwise its answer must be the
      // text "true".
      t_fires = false;
      // The condition runs on a copy, so the value handed on stays put.
      KyEvalContext t_copy;
      t_copy.copyvalue(p_context);
      if (KySeam<KyVariableServices>().evalcondition(p_context.gethandler(), t_copy, t_watch.condition.get())) {
        KyStringSlice t_answer = t_copy.getstring();
        t_fires = t_answer.isequalto(KyStringSliceFromCString("true"));
      }
    }
    if (t_fires) KySeam<KyVariableServices>().updatevariable(p_context, m_name);
    // The first match ends the search even if its condition was not met, so a second watch on the
    // same variable is not tried.
    return;
  }
}

// Creation.

bool KyVariableCreate(KyVariable *&r_variable) {
  KyVariable *t_variable = KyNew<KyVariable>();
  if (t_variable == nullptr) return false;
  r_variable = t_variable;
  return true;
}

bool KyVariableCreateWithName(KyName *p_name, KyVariable *&r_variable) {
  KyVariable *t_variable;
  if (!KyVariableCreate(t_variable)) return false;
  KyNameRetain(p_name, t_variable->m_name);
  r_variable = t_variable;
  return true;
}

bool KyVariableCreateWithCString(const char *p_name, KyVariable *&r_variable) {
  KyName *t_name;
  if (!KyNameCreateWithCString(p_name, t_name)) return false;
  bool t_made = KyVariableCreateWithName(t_name, r_variable);
  // The variable holds its own reference by now, so the temporary one is dropped whether or not
  // creation worked.
  KyNameRelease(t_name);
  return t_made;
}

bool KyVariableCreateCopy(const KyVariable &p_variable, KyVariable *&r_variable) {
  KyVariable *t_variable;
  if (!KyVariableCreateWithName(p_variable.getname(), t_variable)) return false;
  if (!t_variable->getvalue().copy(p_variable.getvalue())) {
    KyVariableFree(t_variable);
    return false;
  }
  r_variable = t_variable;
  return true;
}

bool KyVariableCreateWithCallback(const char *p_name, KyVariableAccessCallback p_callback, void *p_user_data,
                                  KyVariable *&r_variable) {
  KyVariable *t_variable;
  if (!KyVariableCreateWithCString(p_name, t_variable)) return false;
  t_variable->m_callback = p_callback;
  t_variable->m_callback_data = p_user_data;
  t_variable->setflag(kKyVariableFlagCallbackPending);
  r_variable = t_variable;
  return true;
}

// Does not unlink: a variable still on the global list must be taken off it first, as
// KyVariableDestroyGlobals does.
void KyVariableFree(KyVariable *p_variable) { delete p_variable; }

// Globals.

KyVariable *KyVariableFindGlobal(KyName *p_name) {
  // Lets KyVariableFindGlobalWithCString pass its lookup result straight on when the name was
  // never interned.
  if (p_name == nullptr) return nullptr;
  for (KyVariable *t_variable = Kyglobalvariables; t_variable != nullptr; t_variable = t_variable->getnext())
    if (KyNameIsEqualTo(t_variable->getname(), p_name, true)) return t_variable;
  return nullptr;
}

KyVariable *KyVariableFindGlobalWithCString(const char *p_name) {
  // A name nobody interned cannot name a global.
  return KyVariableFindGlobal(KyNameLookupWithCString(p_name, true));
}

bool KyVariableEnsureGlobal(KyName *p_name, KyVariable *&r_variable) {
  KyVariable *t_variable = KyVariableFindGlobal(p_name);
  if (t_variable == nullptr) {
    if (!KyVariableCreateWithName(p_name, t_variable)) return false;
    t_variable->setflag(kKyVariableFlagGlobal);
    // "$1" and "$#" get this flag too; mirrorsenvironment excludes them later. Nothing is read
    // from the environment here.
    if (KyNameGetCharAtIndex(p_name, 0) == '$') t_variable->setflag(kKyVariableFlagEnvironment);
    t_variable->setnext(Kyglobalvariables);
    Kyglobalvariables = t_variable;
  }
  r_variable = t_variable;
  return true;
}

bool KyVariableEnsureGlobalWithCString(const char *p_name, KyVariable *&r_variable) {
  KyName *t_name;
  if (!KyNameCreateWithCString(p_name, t_name)) return false;
  bool t_found = KyVariableEnsureGlobal(t_name, r_variable);
  KyNameRelease(t_name);
  return t_found;
}

void KyVariableDestroyGlobals() {
  while (Kyglobalvariables != nullptr) {
    KyVariable *t_variable = Kyglobalvariables;
    // The head moves on before the free, since the next pointer lives in the variable being freed.
    // Pointers to globals kept elsewhere, such as Kymsgvariable, are invalid afterwards.
    Kyglobalvariables = t_variable->getnext();
    KyVariableFree(t_variable);
  }
}

// Subscripts.

bool KyVariableStepKey(const KyEvalContext &p_caller, const KyStringSlice &p_key, bool p_add,
                       KyVariableValue *&x_value, KyArrayEntry *&r_entry) {
  KyArrayEntry *t_entry = nullptr;
  if (!x_value->findelement(p_caller, p_key, p_add, t_entry)) return false;
  if (t_entry == nullptr) {
    if (p_add) return false;
    // A missing key is success when not adding; the null value tells later steps to stop looking.
    x_value = nullptr;
    r_entry = nullptr;
    return true;
  }
  // Points into the entry itself, so it is good only while that array element exists.
  x_value = &t_entry->value;
  r_entry = t_entry;
  return true;
}

bool KyVariableKeyPathLast(KyVariableValue *p_keys, int32_t &r_last) {
  KyArray *t_path = p_keys->getarray();
  if (t_path == nullptr) return false;
  t_path->recomputeextents();
  // Checks the bounds alone: keys 1 and 3 pass with r_last 3, and the gap at 2 fails later in
  // KyVariableKeyPathElement. Keys starting at 0 fail here.
  if (t_path->getdimensions() != 1 || t_path->getextent(0).from != 1) return false;
  r_last = t_path->getextent(0).to;
  return true;
}

bool KyVariableKeyPathElement(KyVariableValue *p_keys, int32_t p_index, KyVariableValue *&r_element) {
  r_element = nullptr;
  return p_keys->lookupindexelement(static_cast<uint32_t>(p_index), false, r_element) && r_element != nullptr;
}

bool KyVariableKeyText(const KyEvalContext &p_caller, KyVariableValue *p_element, KyEvalContext &r_text) {
  // A number element is given its text under the caller's numberFormat.
  r_text.setnumberformatfields(p_caller.getnumberformatwidth(), p_caller.getnumberformattrailing(),
                               p_caller.getnumberformatforce());
  p_element->fetch(r_text, false);
  return r_text.ensurestring();
}

bool KyVariableResolveSubscript(const KyEvalContext &p_caller, KyEvalContext &p_key, bool p_add,
                                KyVariableValue *&x_value, KyArrayEntry *&r_entry) {
  // Both lambdas capture x_value by reference, so each key starts where the last one ended. A path
  // holding "a" then "b" reaches element "b" of element "a"; if "a" is missing and not added, "b"
  // is only checked. After a failure partway, the moves and additions of earlier keys remain.
  return KyVariableForEachSubscriptKey(
      p_caller, p_key, [&] { return x_value != nullptr; },
      [&](const KyStringSlice &p_text) { return KyVariableStepKey(p_caller, p_text, p_add, x_value, r_entry); });
}

// Goes through setstring and not setvalue, so no watch is notified.
void KyResultSetText(const char *p_text) {
  if (Kyresult != nullptr) Kyresult->setstring(KyStringSliceFromCString(p_text));
}

void KyResultClear() {
  if (Kyresult != nullptr) Kyresult->clear();
}
