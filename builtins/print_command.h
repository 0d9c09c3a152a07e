// print: cards of a stack, a card or part of one, a page break, or an
// anchor, link or bookmark, sent to the print job of Kyprinter:
//   print anchor *name* at *point*
//   print link to [anchor | url] *target* with rect | rectangle *rect*
//   print [unicode] bookmark *title* [with level *n*] [at *point*]
//     [initially open | closed | *expression*]
//   print all | marked cards [of *stack*] [from *point* to *point*]
//     [into [rect] *rect*]
//   print break | page [break]
//   print [*card* | *stack*] [from ... to ...] [into [rect] *rect*]
//   print *count* cards [from ... to ...] [into [rect] *rect*]
// A print outside an open job opens and closes one of its own.
//
// The card walks here drive the printer's layout and page operations: the
// printer cannot reach stacks and cards itself.
#ifndef KY_BUILTINS_PRINT_COMMAND_H
#define KY_BUILTINS_PRINT_COMMAND_H

#include <memory>

#include "core/screen_types.h"
#include "script/chunk.h"
#include "script/statement.h"

class KyPrinter;
class KyStack;
class KyCard;

enum : uint16_t {
  kKyParseErrorPrintBadChunk = 285,
  kKyParseErrorPrintBadFrom = 286,
  kKyParseErrorPrintBadInto = 287,
  kKyParseErrorPrintNoTo = 288,
  kKyParseErrorPrintBadTo = 289,
  kKyParseErrorPrintAnchorName = 486,
  kKyParseErrorPrintAnchorNoAt = 487,
  kKyParseErrorPrintAnchorPoint = 488,
  kKyParseErrorPrintLinkNoTo = 489,
  kKyParseErrorPrintLinkTarget = 490,
  kKyParseErrorPrintLinkNoWith = 491,
  kKyParseErrorPrintLinkRect = 492,
  kKyParseErrorPrintBookmarkTitle = 499,
  kKyParseErrorPrintBookmarkNoLevel = 500,
  kKyParseErrorPrintBookmarkLevel = 501,
  kKyParseErrorPrintBookmarkPoint = 502,
  kKyParseErrorPrintBookmarkNoBookmark = 503,
  kKyParseErrorPrintBookmarkInitially = 504,
  kKyErrorPrintFrom = 403,
  kKyErrorPrintCount = 404,
  kKyErrorPrintInto = 405,
  kKyErrorPrintFromValue = 408,
  kKyErrorPrintIntoValue = 409,
  kKyErrorPrintNotCardOrStack = 410,
  kKyErrorPrintStackNotOpen = 411,
  kKyErrorPrintBadObject = 412,
  kKyErrorPrintAnchorName = 711,
  kKyErrorPrintAnchorPoint = 712,
  kKyErrorPrintAnchorPointValue = 713,
  kKyErrorPrintLinkTarget = 714,
  kKyErrorPrintLinkRect = 715,
  kKyErrorPrintLinkRectValue = 716,
  kKyErrorPrintBookmarkTitle = 724,
  kKyErrorPrintBookmarkLevel = 725,
  kKyErrorPrintBookmarkPoint = 726,
  kKyErrorPrintBookmarkInitially = 727,
};

enum KyPrintKind : uint8_t {
  kKyPrintAllCards = 1,
  kKyPrintBreak = 2,
  kKyPrintCard = 3,
  kKyPrintMarkedCards = 4,
  kKyPrintCardCount = 5,
  kKyPrintAnchor = 6,
  kKyPrintLink = 7,
  kKyPrintBookmark = 8,
  kKyPrintUnicodeBookmark = 9,
  kKyPrintLinkToAnchor = 10,
  kKyPrintLinkToUrl = 11,
};

class KyPrint : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  KyParseStatus parsecards(KyScriptCursor &p_cursor);
  KyExecStatus execanchor(KyEvalContext &x_context);
  KyExecStatus execlink(KyEvalContext &x_context);
  KyExecStatus execbookmark(KyEvalContext &x_context);
  KyExecStatus execcards(KyEvalContext &x_context);
  KyExecStatus fail(uint16_t p_code);
  KyExecStatus failwith(uint16_t p_code, KyEvalContext &x_context);

  uint8_t m_kind = kKyPrintCard;
  bool m_closed = false;
  std::unique_ptr<KyChunk> m_chunk;
  std::unique_ptr<KyExpression> m_count;
  std::unique_ptr<KyExpression> m_first;
  std::unique_ptr<KyExpression> m_second;
  std::unique_ptr<KyExpression> m_third;
  std::unique_ptr<KyExpression> m_fourth;
};

// The document name of a job: the default stack's title, else its name.
const char *KyPrintDocumentName();

// The card walks of the printer, each in a job level of its own. A null
// rectangle prints each card whole.
void KyPrinterPrintAllCards(KyPrinter &x_printer, KyStack *p_stack, bool p_marked_only, const KyRectangle *p_rect);
void KyPrinterPrintStackCards(KyPrinter &x_printer, KyStack *p_stack, uint32_t p_count, const KyRectangle *p_rect);
void KyPrinterPrintCard(KyPrinter &x_printer, KyCard *p_card, const KyRectangle *p_rect);
// The source rectangle of the card into a rectangle of the page.
void KyPrinterPrintObjectRect(KyPrinter &x_printer, KyCard *p_card, const KyRectangle &p_source,
                              const KyRectangle &p_page);

// After a job ends: a printer made for a destination is deleted and the
// system printer is Kyprinter again. With p_end_job (cancel printing) the
// levels still open are closed first.
void KyPrinterRestoreSystem(bool p_end_job);

void KyPrintRegisterStatement();

#endif
