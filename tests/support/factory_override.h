// Scoped changes to the classes of the built-in commands and functions the
// program registers, put back when the override goes out of scope.
#ifndef KY_TESTS_SUPPORT_FACTORY_OVERRIDE_H
#define KY_TESTS_SUPPORT_FACTORY_OVERRIDE_H

#include "builtins/statement_classes.h"
#include "support/seam_override.h"

// One statement code's class (null: the script layer's stand-in), through
// the KyStatementFactory seam; every other code goes on to the factory it
// replaced.
class KyStatementOverride {
 public:
  KyStatementOverride(KyStatementCode p_code, KyStatementConstructor p_constructor);
  KyStatementOverride(const KyStatementOverride &) = delete;
  KyStatementOverride &operator=(const KyStatementOverride &) = delete;

 private:
  class OneStatement : public KyBuiltinStatementFactory {
   public:
    OneStatement(KyStatementCode p_code, KyStatementConstructor p_constructor);
    std::unique_ptr<KyStatement> newstatement(KyStatementCode p_code) override;
    std::unique_ptr<KyExpression> newfunction(KyFunctionCode p_code) override;

   private:
    KyStatementCode m_code;
    KyStatementFactory &m_next;
  };

  OneStatement m_fake;
  KySeamOverride<KyStatementFactory> m_use;
};

// The program's table of classes as it is when made; restore puts it back.
class KyFactorySnapshot {
 public:
  KyFactorySnapshot() : m_saved(KyBuiltinStatements()) {}
  void restore() const { KyBuiltinStatements() = m_saved; }

 private:
  KyBuiltinStatementFactory m_saved;
};

// The program's table without any class, as before start-up registers any.
class KyBareFactories {
 public:
  KyBareFactories() { KyBuiltinStatements() = KyBuiltinStatementFactory(); }
  ~KyBareFactories() { m_saved.restore(); }
  KyBareFactories(const KyBareFactories &) = delete;
  KyBareFactories &operator=(const KyBareFactories &) = delete;

 private:
  KyFactorySnapshot m_saved;
};

#endif  // KY_TESTS_SUPPORT_FACTORY_OVERRIDE_H
