// Scoped changes to the factories' tables of command and function classes
// the program registers, put back when the override goes out of scope.
#ifndef KY_TESTS_SUPPORT_FACTORY_OVERRIDE_H
#define KY_TESTS_SUPPORT_FACTORY_OVERRIDE_H

#include <vector>

#include "script/factories.h"

// One statement code's class.
class KyStatementOverride {
 public:
  KyStatementOverride(KyStatementCode p_code, KyStatementConstructor p_constructor);
  ~KyStatementOverride();
  KyStatementOverride(const KyStatementOverride &) = delete;
  KyStatementOverride &operator=(const KyStatementOverride &) = delete;

 private:
  KyStatementCode m_code;
  KyStatementConstructor m_saved;
};

// Every class as it is when made; restore puts them back.
class KyFactorySnapshot {
 public:
  KyFactorySnapshot();
  void restore() const;

 private:
  std::vector<KyStatementConstructor> m_statements;
  std::vector<KyFunctionConstructor> m_functions;
};

// Every code without a class, as before start-up registers any.
class KyBareFactories {
 public:
  KyBareFactories();
  ~KyBareFactories() { m_saved.restore(); }
  KyBareFactories(const KyBareFactories &) = delete;
  KyBareFactories &operator=(const KyBareFactories &) = delete;

 private:
  KyFactorySnapshot m_saved;
};

#endif  // KY_TESTS_SUPPORT_FACTORY_OVERRIDE_H
