// push and pop: cards saved on the pushed-card list and restored from it.
#ifndef KY_BUILTINS_CARD_COMMANDS_H
#define KY_BUILTINS_CARD_COMMANDS_H

#include <cstdint>
#include <memory>

#include "script/chunk.h"
#include "script/statement.h"

enum : uint16_t {
  kKyParseErrorPopBadDestination = 279,
  kKyParseErrorPopBadPreposition = 280,
  kKyParseErrorPopNoCard = 281,
  kKyParseErrorPushBadObject = 299,
  kKyErrorPopStore = 397,
  kKyErrorPushNotCard = 463,
  kKyErrorPushNoObject = 464,
};

// push ("recent" ["card"] | "card" | object).
class KyPush : public KyStatement {
 public:
  KyPush() : m_recent(false) {}
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  std::unique_ptr<KyChunk> m_object;
  bool m_recent;
};

// pop card [("after" | "before" | "into") container].
class KyPop : public KyStatement {
 public:
  KyPop() : m_preposition(0) {}
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  std::unique_ptr<KyChunk> m_destination;
  uint32_t m_preposition;
};

void KyCardCommandsRegisterStatements();

#endif
