// The built-in command and function classes by code: the program's
// KyStatementFactory. Each module of built-ins registers the makers of its
// classes here at engine start-up (KyBuiltinsRegister); a later registration
// of a code replaces an earlier one.
#ifndef KY_BUILTINS_STATEMENT_CLASSES_H
#define KY_BUILTINS_STATEMENT_CLASSES_H

#include <memory>

#include "core/memory.h"
#include "script/factories.h"

// Makers of statement and function classes. A maker serving several
// keywords tells them apart by the code it is given.
typedef std::unique_ptr<KyStatement> (*KyStatementConstructor)(KyStatementCode p_code);
typedef std::unique_ptr<KyExpression> (*KyFunctionConstructor)(KyFunctionCode p_code);

// Constructors for classes made with no arguments, and with their code.
template <typename T>
std::unique_ptr<KyStatement> KyStatementMake(KyStatementCode) {
  return KyMakeOwned<T>();
}
template <typename T>
std::unique_ptr<KyStatement> KyStatementMakeWithCode(KyStatementCode p_code) {
  return KyMakeOwned<T>(p_code);
}

// A table of makers by code; a code without one gives the script layer's
// stand-in. Copyable, so a test can keep the program's table and put it
// back.
class KyBuiltinStatementFactory : public KyStatementFactory {
 public:
  std::unique_ptr<KyStatement> newstatement(KyStatementCode p_code) override;
  std::unique_ptr<KyExpression> newfunction(KyFunctionCode p_code) override;

  // Installs (or with null removes) the maker of a code's class. False for
  // a code out of range, and for the codes the script layer serves itself
  // (none, _internal, the handler-start words, the codes without a keyword).
  bool registerstatement(KyStatementCode p_code, KyStatementConstructor p_constructor);
  // False for a code out of range or without a class (templates, no word).
  bool registerfunction(KyFunctionCode p_code, KyFunctionConstructor p_constructor);
  // The registered maker, or null.
  KyStatementConstructor getstatement(KyStatementCode p_code) const;
  KyFunctionConstructor getfunction(KyFunctionCode p_code) const;

 private:
  KyStatementConstructor m_statements[kKyStatementCodeLimit] = {};
  KyFunctionConstructor m_functions[kKyFunctionCodeLimit] = {};
};

// The program's table, which start-up registers as the KyStatementFactory.
KyBuiltinStatementFactory &KyBuiltinStatements();

// Registration into the program's table (KyBuiltinStatements()).
bool KyRegisterStatement(KyStatementCode p_code, KyStatementConstructor p_constructor);
bool KyRegisterFunction(KyFunctionCode p_code, KyFunctionConstructor p_constructor);
KyStatementConstructor KyGetStatementConstructor(KyStatementCode p_code);
KyFunctionConstructor KyGetFunctionConstructor(KyFunctionCode p_code);

#endif
