// KyDeclarations: the constants and globals a handler or a script declares.
// Each constant holds a reference to its name and value; the globals are
// only remembered (they live on as globals after the declaration goes).
//
// Main thread only.
#ifndef KY_SCRIPT_DECLARATIONS_H
#define KY_SCRIPT_DECLARATIONS_H

#include <cstdint>
#include <memory>

#include "core/memory.h"
#include "script/parse_status.h"

struct KyName;
class KyExpression;
class KyVariable;

class KyDeclarations {
 public:
  KyDeclarations();
  ~KyDeclarations();
  KyDeclarations(const KyDeclarations &) = delete;
  KyDeclarations &operator=(const KyDeclarations &) = delete;

  // Releases the constants and forgets the globals.
  void clear();

  // The value name of a constant (caseless), or null.
  KyName *findconstantvalue(KyName *p_name) const;
  bool addconstant(KyName *p_name, KyName *p_value);

  // The declared global of that name (caseless), or null.
  KyVariable *findglobal(KyName *p_name) const;
  // A name already declared is ignored; else finds or makes the global and
  // appends it.
  bool addglobal(KyName *p_name);
  uint16_t getglobalcount() const { return m_nglobals; }
  KyVariable *getglobal(uint16_t p_index) const;
  bool hasglobal(KyVariable *p_variable) const;

  // A literal of a constant's value; no match when p_value is null.
  static KyParseStatus newliteral(KyName *p_value, std::unique_ptr<KyExpression> &r_expression);

 private:
  struct Constant {
    KyName *name;
    KyName *value;
  };

  KyOwnedBlock<KyVariable *[]> m_globals;
  KyOwnedBlock<Constant[]> m_constants;
  uint16_t m_nglobals;
  uint16_t m_nconstants;
};

#endif
