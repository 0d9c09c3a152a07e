// "delete" over object lists, standing in for the program's own command:
// each chunk of the list is deleted in turn. Tests register it with
// KyRegisterStatement(kKyStatementClear, NewTestDelete).
#ifndef KY_TESTS_SUPPORT_TEST_DELETE_H
#define KY_TESTS_SUPPORT_TEST_DELETE_H

#include <memory>

#include "script/chunk.h"
#include "script/statement.h"

class TestDelete : public KyStatement {
 public:
  ~TestDelete() override;
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  std::unique_ptr<KyChunk> m_list;
};

std::unique_ptr<KyStatement> NewTestDelete(KyStatementCode);

#endif
