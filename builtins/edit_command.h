// edit the script of <object> [at <position>]: asks the environment to open
// the object's script for editing by sending "editScript" to the current
// card of the object's stack (objects/message_path.h, KyObjectEditScript),
// with messages unlocked for the call.
//
// resolve image [id] <name or id> relative to <object>: the long id of the
// image that an icon or pattern reference of the object would find, into
// "it" (empty when none).
//
// Main thread only.
#ifndef KY_BUILTINS_EDIT_COMMAND_H
#define KY_BUILTINS_EDIT_COMMAND_H

#include <cstdint>
#include <memory>

#include "script/chunk.h"
#include "script/expression.h"
#include "script/statement.h"

class KyVariableExpression;

enum : uint16_t {
  kKyParseErrorEditNoOf = 93,
  kKyParseErrorEditNoProperty = 94,
  kKyParseErrorEditBadObject = 95,
  kKyParseErrorResolveBadImage = 534,
  kKyParseErrorResolveNoRelative = 535,
  kKyParseErrorEditBadAt = 536,
  kKyErrorEditBadObject = 179,
  kKyErrorEditBadAt = 799,
};

class KyEdit : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  std::unique_ptr<KyChunk> m_object;
  std::unique_ptr<KyExpression> m_at;
};

class KyResolve : public KyStatement {
 public:
  KyResolve();
  ~KyResolve() override;
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  std::unique_ptr<KyChunk> m_object;
  std::unique_ptr<KyExpression> m_image;
  std::unique_ptr<KyVariableExpression> m_it;
  bool m_by_id = false;
};

void KyEditCommandsRegisterStatements();

#endif
