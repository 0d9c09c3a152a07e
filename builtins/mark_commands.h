// mark and unmark: the mark flag of one card, of every card of the default
// stack, of those where a condition holds (evaluated with each card
// current), or of those whose text holds a text (find's modes).
//
//   mark <card> | all cards | cards where <condition>
//   mark cards by finding [<find mode>] <text> [in <field>]
//
// Main thread only.
#ifndef KY_BUILTINS_MARK_COMMANDS_H
#define KY_BUILTINS_MARK_COMMANDS_H

#include <cstdint>
#include <memory>

#include "script/chunk.h"
#include "script/expression.h"
#include "script/statement.h"

enum : uint16_t {
  kKyParseErrorMarkBadField = 228,
  kKyParseErrorMarkBadText = 229,
  kKyParseErrorMarkBadWhere = 230,
  kKyParseErrorMarkNoCardsForm = 231,
  kKyParseErrorMarkNothing = 232,
  kKyParseErrorMarkNoFinding = 233,
  kKyParseErrorMarkNoText = 234,
  kKyParseErrorMarkBadCardsForm = 235,
  kKyParseErrorMarkBadCard = 236,
  kKyErrorMarkNotACard = 297,
  kKyErrorMarkBadText = 298,
};

class KyMark : public KyStatement {
 public:
  explicit KyMark(KyStatementCode p_code) : m_mark(p_code == kKyStatementMark) {}
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  KyParseStatus parsecards(KyScriptCursor &p_cursor);

  std::unique_ptr<KyExpression> m_where;
  std::unique_ptr<KyExpression> m_text;
  std::unique_ptr<KyChunk> m_field;
  std::unique_ptr<KyChunk> m_card;
  uint32_t m_mode = 1;
  bool m_mark;
};

void KyMarkRegisterStatements();

#endif
