// The sort command: the lines or items of a container (a variable, a chunk,
// a button's text, a whole field), or the cards (or marked cards) of a
// stack, by text, numeric, international or dateTime keys, ascending or
// descending, optionally by an expression of "each".
//
//   sort [marked] [cards | lines | items] [of | in <container>]
//        [ascending | descending] [text | numeric | international | dateTime]
//        [by <expression>]
//
// Every sort makes one record per piece with one key rule (KySortAddItem)
// and orders them with the one stable sort of the core (KySortRecords).
// The text is copied once and cut in place; the container gets the joined
// result only once the sort is done, so a failure leaves it as it was. A
// key expression that fails gives the lowest key (empty text, or the
// lowest number) and never stops the sort.
//
// Main thread only.
#ifndef KY_BUILTINS_SORT_H
#define KY_BUILTINS_SORT_H

#include <cstdint>
#include <memory>

#include "core/text_utils.h"
#include "script/chunk.h"
#include "script/statement.h"

class KyEvalContext;
class KyExpression;

// What a sort orders.
enum : uint32_t {
  kKySortWhatNothing = 58,  // nothing chosen: lines
  kKySortWhatLines = 60,
  kKySortWhatItems = 61,
  kKySortWhatCards = 45,
  kKySortWhatMarkedCards = 46,
};

enum : uint16_t {
  kKyParseErrorSortBadExpression = 383,
  kKyParseErrorSortBadContainer = 384,
  kKyParseErrorSortNothing = 385,
  kKyErrorSortBadContainer = 550,
  kKyErrorSortCannot = 551,
  kKyErrorSortNothing = 552,
};

class KySort : public KyStatement {
 public:
  KySort();
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

  uint32_t getwhat() const { return m_what; }
  uint32_t getdirection() const { return m_direction; }
  uint32_t gettype() const { return m_type; }

 private:
  KyParseStatus parsecontainer(KyScriptCursor &p_cursor);
  KyExecStatus sortvalue(KyEvalContext &x_context);
  KyExecStatus sortcards(KyEvalContext &x_context, KyObject *p_stack);

  std::unique_ptr<KyChunk> m_container;
  uint32_t m_what;
  uint32_t m_direction;
  uint32_t m_type;
  std::unique_ptr<KyExpression> m_by;
};

// Sorts the lines (p_what 58 or 60) or items of the context's text in place.
// False only when memory runs out, with the text as it was.
bool KySortText(KyEvalContext &x_context, uint32_t p_what, uint32_t p_direction, uint32_t p_type,
                KyExpression *p_by);

// The key of one piece into the record (payload and spare are the caller's):
// with a by-expression the piece is put into "each" and the expression's
// text is the key text. Numeric and dateTime keys become the number (the
// lowest double when there is none); text keys point at p_key_store when
// the key had to be made (lowered, or the by-expression's text), else at
// the piece itself. p_key_store receives a block the caller frees
// (KyMemoryFree) after the sort; null when none was made. False only when
// memory runs out.
bool KySortAddItem(KyEvalContext &p_settings, KySortRecord &r_record, uint32_t p_type, const char *p_piece,
                   uint32_t p_length, KyExpression *p_by, char *&r_key_store);

void KySortRegisterStatement();

#endif
