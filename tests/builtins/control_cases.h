// Tables of small scripts with their expected outcome, shared by the tests
// of the control structures and of repeat.
//
// A run case is the body of a handler "on main p1" whose first line
// declares the global g, so the body starts at line 3, column 3 when indented
// by two blanks as the cases are. A parse case is a whole script that must
// not parse, with one line its parse errors must hold.
#ifndef KY_TESTS_BUILTINS_CONTROL_CASES_H
#define KY_TESTS_BUILTINS_CONTROL_CASES_H

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "builtins/control.h"
#include "builtins/put.h"
#include "builtins/repeat.h"
#include "support/script_harness.h"

// A case's execerrors when the list is not checked.
inline const std::string kKyNotChecked = "<not checked>";

struct KyRunCase {
  const char *label;
  const char *body;
  const char *p1;          // the handler's parameter
  const char *g;           // the global g afterwards
  KyExecStatus status;     // what the handler run answers
  std::string execerrors;  // the execution errors afterwards, or kKyNotChecked
  const char *result;      // the result afterwards; null: not checked
};

struct KyParseCase {
  const char *label;
  const char *script;
  std::string error;  // one whole line of the parse errors
};

class KyControlScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KyControlRegisterStatements();
    KyRepeatRegisterStatement();
    KyPutRegisterStatements();
  }

  static std::string Wrap(const char *p_body) {
    return std::string("on main p1\n  global g\n") + p_body + "\nend main\n";
  }

  void Run(const KyRunCase &p_case) {
    SCOPED_TRACE(p_case.label);
    m_harness.setglobal("g", "");
    ASSERT_TRUE(m_harness.load(Wrap(p_case.body))) << m_harness.parseerrors();
    KyScriptOutcome t_out = m_harness.call("main", {p_case.p1 != nullptr ? p_case.p1 : ""});
    EXPECT_EQ(m_harness.global("g"), p_case.g);
    EXPECT_EQ(t_out.status, p_case.status);
    if (p_case.execerrors != kKyNotChecked) {
      EXPECT_EQ(t_out.execerrors, p_case.execerrors);
    }
    if (p_case.result != nullptr) {
      EXPECT_EQ(t_out.result, p_case.result);
    }
  }

  void Refuse(const KyParseCase &p_case) {
    SCOPED_TRACE(p_case.label);
    EXPECT_FALSE(m_harness.load(p_case.script));
    std::istringstream t_lines(m_harness.parseerrors());
    std::string t_line;
    bool t_found = false;
    while (std::getline(t_lines, t_line)) t_found = t_found || t_line == p_case.error;
    EXPECT_TRUE(t_found) << "wanted " << p_case.error << " in:\n" << m_harness.parseerrors();
  }

  KyScriptHarness m_harness;
};

#endif
