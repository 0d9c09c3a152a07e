// Declared constants and globals, shared by handlers and scripts.
#include "script/declarations.h"

#include "core/memory.h"
#include "core/names.h"
#include "core/variable.h"
#include "script/literals.h"

KyDeclarations::KyDeclarations() : m_nglobals(0), m_nconstants(0) {}

KyDeclarations::~KyDeclarations() { clear(); }

// The entries are plain pointers, so the name and value references must be released before the
// array goes; resetting it first would leak them. With both counts at zero the object can be
// filled again.
void KyDeclarations::clear() {
  m_globals.reset();
  m_nglobals = 0;
  for (uint16_t i = 0; i < m_nconstants; i++) {
    KyNameRelease(m_constants[i].name);
    KyNameRelease(m_constants[i].value);
  }
  m_constants.reset();
  m_nconstants = 0;
}

KyName *KyDeclarations::findconstantvalue(KyName *p_name) const {
  if (p_name == nullptr) return nullptr;
  for (uint16_t i = 0; i < m_nconstants; i++)
    if (KyNameIsEqualTo(m_constants[i].name, p_name, true)) return m_constants[i].value;
  return nullptr;
}

// No check for duplicates: a second constant of the same name is appended, and findconstantvalue
// keeps answering the first. The references are taken before the append and given back if it
// fails, so a failed add changes no reference count.
bool KyDeclarations::addconstant(KyName *p_name, KyName *p_value) {
  if (p_name == nullptr || p_value == nullptr) return false;
  Constant t_constant = {nullptr, nullptr};
  KyNameRetain(p_name, t_constant.name);
  KyNameRetain(p_value, t_constant.value);
  if (KyMemoryAppendItem(m_constants, m_nconstants, t_constant)) return true;
  KyNameRelease(t_constant.name);
  KyNameRelease(t_constant.value);
  return false;
}

KyVariable *KyDeclarations::findglobal(KyName *p_name) const {
  if (p_name == nullptr) return nullptr;
  for (uint16_t i = 0; i < m_nglobals; i++)
    if (KyNameIsEqualTo(m_globals[i]->getname(), p_name, true)) return m_globals[i];
  return nullptr;
}

// True means the name is declared afterwards, whether or not it was before: "total" and then
// "TOTAL" leave one entry.
bool KyDeclarations::addglobal(KyName *p_name) {
  if (p_name == nullptr) return false;
  if (findglobal(p_name) != nullptr) return true;
  KyVariable *t_global;
  return KyVariableEnsureGlobal(p_name, t_global) && KyMemoryAppendItem(m_globals, m_nglobals, t_global);
}

KyVariable *KyDeclarations::getglobal(uint16_t p_index) const {
  return p_index < m_nglobals ? m_globals[p_index] : nullptr;
}

// Compares the variable itself, not its name.
bool KyDeclarations::hasglobal(KyVariable *p_variable) const {
  for (uint16_t i = 0; i < m_nglobals; i++)
    if (m_globals[i] == p_variable) return true;
  return false;
}

// The null case lets the answer of findconstantvalue be passed straight in; an error here means
// the literal could not be made.
KyParseStatus KyDeclarations::newliteral(KyName *p_value, std::unique_ptr<KyExpression> &r_expression) {
  if (p_value == nullptr) return kKyParseStatusNoMatch;
  r_expression = KyMakeOwned<KyLiteral>(p_value);
  return r_expression != nullptr ? kKyParseStatusNormal : kKyParseStatusError;
}
