// find: searches the text of the default stack's cards for a text, from the
// current card (going on after the text found last) round to it again.
//
//   find [normal | whole | word | words | chars | characters | string] <text>
//        [in <field>]
//
// Found: the card holding it becomes current and the result is empty.
// Not found, or an empty text (which forgets the found text): the result
// is "not found". Never an execution error but for a text that does not
// evaluate.
//
// Main thread only.
#ifndef KY_BUILTINS_FIND_H
#define KY_BUILTINS_FIND_H

#include <cstdint>
#include <memory>

#include "script/chunk.h"
#include "script/expression.h"
#include "script/statement.h"

enum : uint16_t {
  kKyParseErrorFindBadField = 130,
  kKyParseErrorFindBadText = 131,
  kKyParseErrorFindNothing = 132,
  kKyErrorFindBadText = 209,
};

class KyFind : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;
  uint32_t getmode() const { return m_mode; }

 private:
  uint32_t m_mode = 1;
  std::unique_ptr<KyExpression> m_text;
  std::unique_ptr<KyChunk> m_field;
};

void KyFindRegisterStatement();

#endif
