// The built-ins' table of classes as the statement factory seam: scripts
// take every command and function node from whatever the seam holds, and a
// code without a class still parses and fails when it runs.
#include "builtins/statement_classes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/factory_override.h"
#include "support/script_harness.h"
#include "support/seam_override.h"

namespace {

// The program's classes, noting every code it is asked for.
class AskedCodes : public KyBuiltinStatementFactory {
 public:
  explicit AskedCodes(KyStatementFactory &p_program) : m_program(p_program) {}
  std::unique_ptr<KyStatement> newstatement(KyStatementCode p_code) override {
    statements.push_back(p_code);
    return m_program.newstatement(p_code);
  }
  std::unique_ptr<KyExpression> newfunction(KyFunctionCode p_code) override {
    functions.push_back(p_code);
    return m_program.newfunction(p_code);
  }
  std::vector<KyStatementCode> statements;
  std::vector<KyFunctionCode> functions;

 private:
  KyStatementFactory &m_program;
};

template <typename T>
bool Has(const std::vector<T> &p_codes, T p_code) {
  return std::find(p_codes.begin(), p_codes.end(), p_code) != p_codes.end();
}

const char kScript[] = "global g\non t\nput abs(-2) into g\nadd 1 to g\nend t\n";

TEST(StatementClassesTest, ScriptsTakeTheirNodesFromTheFactorySeam) {
  KyScriptHarness t_harness;
  AskedCodes t_asked(KySeam<KyStatementFactory>());
  {
    KySeamOverride<KyStatementFactory> t_use(t_asked);
    ASSERT_TRUE(t_harness.load(kScript)) << t_harness.parseerrors();
  }
  EXPECT_TRUE(Has(t_asked.statements, kKyStatementPut));
  EXPECT_TRUE(Has(t_asked.statements, kKyStatementAdd));
  EXPECT_TRUE(Has(t_asked.functions, kKyFunctionAbs));
  // The script layer serves handler-start words itself.
  EXPECT_FALSE(Has(t_asked.statements, kKyStatementCommand));
  // The nodes are the program's own classes.
  EXPECT_EQ(t_harness.call("t").status, kKyExecStatusNormal);
  EXPECT_EQ(t_harness.global("g"), "3");

  // Once the override is gone the program's table answers again.
  size_t t_seen = t_asked.statements.size();
  ASSERT_TRUE(t_harness.load(kScript));
  EXPECT_EQ(t_asked.statements.size(), t_seen);
}

TEST(StatementClassesTest, ACommandWithoutAClassParsesAndFailsWhenItRuns) {
  KyScriptHarness t_harness;
  {
    KyStatementOverride t_none(kKyStatementAdd, nullptr);
    ASSERT_TRUE(t_harness.load(kScript)) << t_harness.parseerrors();
  }
  KyScriptOutcome t_run = t_harness.call("t");
  EXPECT_EQ(t_run.status, kKyExecStatusError);
  // The put before it ran; the add failed at its line with its word.
  EXPECT_EQ(t_harness.global("g"), "2");
  EXPECT_EQ(t_run.execerrors.substr(0, t_run.execerrors.find('\n')), "900,4,1,add");
}

}  // namespace
