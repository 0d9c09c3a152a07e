// choose: the current tool, by a word of the tool table ("choose spray can
// tool") or by the value of an expression (a tool number or name).
#ifndef KY_BUILTINS_CHOOSE_H
#define KY_BUILTINS_CHOOSE_H

#include <cstdint>
#include <memory>

#include "script/expression.h"
#include "script/statement.h"

enum : uint16_t {
  kKyParseErrorChooseBadTool = 32,
  kKyParseErrorChooseNoTool = 33,
  kKyErrorChooseBadTool = 60,
};

class KyChoose : public KyStatement {
 public:
  KyChoose() : m_tool(0) {}
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;
  uint32_t gettool() const { return m_tool; }

 private:
  uint32_t m_tool;
  std::unique_ptr<KyExpression> m_expression;
};

void KyChooseRegisterStatement();

#endif
