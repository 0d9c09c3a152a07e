/*
 * Parses and runs the print statement: anchors, links, bookmarks, page breaks and cards. Parsing
 * picks a kind and stores up to four expressions whose meaning depends on that kind; exec checks
 * permission and the printer, then evaluates them and calls Kyprinter. Card printing goes through
 * the KyPrinterPrint functions, which open a job, draw, and close it again. To draw a card they
 * make it the current card of its stack with messages locked, and afterwards return to the card
 * that was showing.
 */
#include "builtins/print_command.h"

#include <cmath>

#include "builtins/io_commands.h"
#include "builtins/statement_classes.h"
#include "core/engine_init.h"
#include "core/error_add.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/event_loop.h"
#include "core/geometry.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/number_text.h"
#include "core/printer.h"
#include "core/scoped_restore.h"
#include "core/text_encoding.h"
#include "core/variable.h"
#include "objects/card.h"
#include "objects/object.h"
#include "objects/stack.h"
#include "objects/tools.h"
#include "script/cursor.h"
#include "services/security.h"

namespace {

// The parsers below try one word after another, which works because a word that does not match
// leaves the cursor where it was.
bool Skip(KyScriptCursor &p_cursor, const char *p_word) {
  return KyIoSkipWord(p_cursor, p_word) == kKyParseStatusNormal;
}

// Reads an expression the syntax cannot do without; p_error is reported at the cursor when there
// is none, so callers only have to return the error status.
bool Required(KyScriptCursor &p_cursor, std::unique_ptr<KyExpression> &r_expression, uint16_t p_error) {
  if (p_cursor.parseexpression(false, true, r_expression) == kKyParseStatusNormal) return true;
  KyParseErrorAdd(p_error, p_cursor);
  return false;
}

KyParseStatus ParseError(uint16_t p_error, KyScriptCursor &p_cursor) {
  KyParseErrorAdd(p_error, p_cursor);
  return kKyParseStatusError;
}

// A rectangle "left,top,right,bottom" as {left, top, width, height}, each
// size at least 1.
bool ParsePageRect(const KyStringSlice &p_text, KyRectangle &r_rect) {
  int16_t t_left, t_top, t_right, t_bottom;
  if (!KyNumberParseQuad(p_text, t_left, t_top, t_right, t_bottom)) return false;
  // Subtracted in 32 bits because two 16-bit edges can lie up to 65535 apart. "10,20,110,20" gives
  // {10, 20, 100, 1}: the height of 0 is raised to 1.
  int32_t t_width = int32_t{t_right} - t_left;
  int32_t t_height = int32_t{t_bottom} - t_top;
  r_rect = {t_left, t_top, static_cast<uint16_t>(t_width < 1 ? 1 : t_width),
            static_cast<uint16_t>(t_height < 1 ? 1 : t_height)};
  return true;
}

// Goes to the card with messages locked, answering the card it left.
KyCard *GoQuietly(KyStack *p_stack, KyCard *p_card) {
  KyCard *t_current = static_cast<KyCard *>(p_stack->getcurrentcard());
  // Null tells the caller that there is no card to go back to, as the wanted one was already
  // showing.
  if (t_current == p_card) return nullptr;
  KyScopedRestore<bool> t_quiet(Kylockmessages, true);
  p_stack->setcard(p_card, false, false);
  return t_current;
}

void PrintRect(KyPrinter &x_printer, KyCard *p_card, const KyRectangle &p_source, const KyRectangle &p_page) {
  // Tested before the card is changed, so a page outside the selection costs no switch of cards
  // and no drawing.
  if (!x_printer.isrunning() || !x_printer.ispageselected()) return;
  KyStack *t_stack = p_card->getstack();
  KyCard *t_left = GoQuietly(t_stack, p_card);
  KyDrawContext *t_context = x_printer.beginrect(p_source, p_page);
  if (t_context != nullptr) {
    p_card->draw(t_context, p_source);
    if (x_printer.getcardborders()) p_card->drawborder(t_context, p_source, 1);
    x_printer.endrect(t_context);
  }
  // Runs even when beginrect gave no context, so the stack does not stay on the printed card.
  if (t_left != nullptr) GoQuietly(t_stack, t_left);
}

// Walks the ring of cards to the next one that matches, and stops after a full circle. If no other
// card matches, the answer is p_card itself, whether or not it is marked.
KyCard *NextCard(KyCard *p_card, bool p_marked_only) {
  KyCard *t_card = p_card;
  do {
    t_card = static_cast<KyCard *>(t_card->next());
  } while (t_card != p_card && !t_card->matches(0, p_marked_only));
  return t_card;
}

// Prints p_count cards from p_first on, each through the same source rectangle. A count larger
// than the number of cards wraps around: 5 cards from the first of a stack of 3 prints 1, 2, 3, 1,
// 2.
void PrintCards(KyPrinter &x_printer, KyCard *p_first, uint32_t p_count, const KyRectangle &p_rect,
                bool p_marked_only) {
  if (!x_printer.isrunning() || p_first == nullptr) return;
  KyStack *t_stack = p_first->getstack();
  KyCard *t_remembered = static_cast<KyCard *>(t_stack->getcurrentcard());
  {
    KyScopedRestore<bool> t_quiet(Kylockmessages, true);
    KyCard *t_card = p_first;
    // The job is asked again on each turn, so printing that stops midway ends the loop early, and
    // the remembered card is still restored below.
    for (uint32_t i = 0; i < p_count && x_printer.isrunning(); i++) {
      // Makes the card current here, so PrintRect finds it already showing and does no switching
      // of its own.
      t_stack->setcard(t_card, false, false);
      KyRectangle t_page;
      // layoutrect fills t_page with the place for this card, and a true answer means a new page
      // has to be started before drawing there.
      if (x_printer.layoutrect(p_rect, t_page)) x_printer.newpage();
      PrintRect(x_printer, t_card, p_rect, t_page);
      t_card = NextCard(t_card, p_marked_only);
    }
    if (t_remembered != nullptr) t_stack->setcard(t_remembered, false, false);
  }
}

// The first card's rectangle moved down by the default stack's scroll.
KyRectangle ScrolledRect(KyCard *p_card) {
  // With a card of 400 by 300 at 0,0 and a scroll of 50, the result starts at y 50 and is 250
  // high. A scroll as large as the card's height or larger leaves a height of 0 instead of
  // wrapping the unsigned value.
  KyRectangle t_rect = p_card->getrect();
  int32_t t_scroll = Kydefaultstack != nullptr ? Kydefaultstack->getscroll() : 0;
  t_rect.y = static_cast<int16_t>(t_rect.y + t_scroll);
  t_rect.height = static_cast<uint16_t>(t_rect.height > t_scroll ? t_rect.height - t_scroll : 0);
  return t_rect;
}

}  // namespace

// Names the job after the default stack: its title if it has one, else its name, else an empty
// string, so the result is never null.
const char *KyPrintDocumentName() {
  if (Kydefaultstack == nullptr) return "";
  if (Kydefaultstack->gettitle() != nullptr) return Kydefaultstack->gettitle();
  KyName *t_name = Kydefaultstack->getname();
  return t_name != nullptr ? KyNameGetCString(t_name) : "";
}

// Counts the matching cards around the ring first, because PrintCards needs a number and a
// starting card. With cards A to D, A current and only B and D marked, the count is 2 and the
// start moves from A to B, so B and D are printed.
void KyPrinterPrintAllCards(KyPrinter &x_printer, KyStack *p_stack, bool p_marked_only, const KyRectangle *p_rect) {
  x_printer.openjob(KyPrintDocumentName());
  KyCard *t_first = static_cast<KyCard *>(p_stack->getcurrentcard());
  uint32_t t_count = 0;
  if (t_first != nullptr) {
    KyCard *t_card = t_first;
    do {
      if (t_card->matches(0, p_marked_only)) t_count++;
      t_card = static_cast<KyCard *>(t_card->next());
    } while (t_card != t_first);
    if (p_marked_only && t_count > 0 && !t_first->matches(0, true)) t_first = NextCard(t_first, true);
  }
  // A stack without a current card leaves the count at 0, which keeps t_first from being used
  // while null. Without p_rect the first card's rectangle serves for all the cards. The job is
  // closed either way.
  if (t_count > 0) PrintCards(x_printer, t_first, t_count, p_rect != nullptr ? *p_rect : t_first->getrect(), p_marked_only);
  x_printer.closejob();
}

void KyPrinterPrintStackCards(KyPrinter &x_printer, KyStack *p_stack, uint32_t p_count, const KyRectangle *p_rect) {
  x_printer.openjob(KyPrintDocumentName());
  KyCard *t_first = static_cast<KyCard *>(p_stack->getcurrentcard());
  if (t_first != nullptr)
    PrintCards(x_printer, t_first, p_count, p_rect != nullptr ? *p_rect : ScrolledRect(t_first), false);
  x_printer.closejob();
}

void KyPrinterPrintCard(KyPrinter &x_printer, KyCard *p_card, const KyRectangle *p_rect) {
  x_printer.openjob(KyPrintDocumentName());
  PrintCards(x_printer, p_card, 1, p_rect != nullptr ? *p_rect : ScrolledRect(p_card), false);
  x_printer.closejob();
}

// Places the source at an exact page rectangle, so it goes straight to PrintRect and skips the
// layout step that PrintCards uses to find a position.
void KyPrinterPrintObjectRect(KyPrinter &x_printer, KyCard *p_card, const KyRectangle &p_source,
                              const KyRectangle &p_page) {
  x_printer.openjob(KyPrintDocumentName());
  PrintRect(x_printer, p_card, p_source, p_page);
  x_printer.closejob();
}

// ---------------------------------------------------------------------------
// Parse

KyParseStatus KyPrint::parse(KyScriptCursor &p_cursor) {
  // The forms with a leading keyword are tried first, and whatever is left goes to parsecards. The
  // members are shared between forms: m_first holds the name, target, title or "from" corner,
  // m_second the level or "to" corner, and m_third the point, link rectangle or "into" rectangle.
  markposition(p_cursor);
  if (Skip(p_cursor, "anchor")) {
    m_kind = kKyPrintAnchor;
    if (!Required(p_cursor, m_first, kKyParseErrorPrintAnchorName)) return kKyParseStatusError;
    if (!Skip(p_cursor, "at")) return ParseError(kKyParseErrorPrintAnchorNoAt, p_cursor);
    if (!Required(p_cursor, m_third, kKyParseErrorPrintAnchorPoint)) return kKyParseStatusError;
    return kKyParseStatusNormal;
  }
  if (Skip(p_cursor, "link")) {
    if (!Skip(p_cursor, "to")) return ParseError(kKyParseErrorPrintLinkNoTo, p_cursor);
    // Without "anchor" or "url" the plain link kind is kept, and the target expression follows
    // directly.
    m_kind = Skip(p_cursor, "anchor") ? kKyPrintLinkToAnchor : Skip(p_cursor, "url") ? kKyPrintLinkToUrl : kKyPrintLink;
    if (!Required(p_cursor, m_first, kKyParseErrorPrintLinkTarget)) return kKyParseStatusError;
    if (!Skip(p_cursor, "with")) return ParseError(kKyParseErrorPrintLinkNoWith, p_cursor);
    if (!Skip(p_cursor, "rect") && !Skip(p_cursor, "rectangle"))
      return ParseError(kKyParseErrorPrintLinkNoWith, p_cursor);
    if (!Required(p_cursor, m_third, kKyParseErrorPrintLinkRect)) return kKyParseStatusError;
    return kKyParseStatusNormal;
  }
  bool t_unicode = Skip(p_cursor, "unicode");
  if (t_unicode && !Skip(p_cursor, "bookmark")) return ParseError(kKyParseErrorPrintBookmarkNoBookmark, p_cursor);
  // After "unicode" the word "bookmark" has already been read, so t_unicode is tested first and
  // the word is not asked for twice.
  if (t_unicode || Skip(p_cursor, "bookmark")) {
    m_kind = t_unicode ? kKyPrintUnicodeBookmark : kKyPrintBookmark;
    if (!Required(p_cursor, m_first, kKyParseErrorPrintBookmarkTitle)) return kKyParseStatusError;
    if (Skip(p_cursor, "with")) {
      if (!Skip(p_cursor, "level")) return ParseError(kKyParseErrorPrintBookmarkNoLevel, p_cursor);
      if (!Required(p_cursor, m_second, kKyParseErrorPrintBookmarkLevel)) return kKyParseStatusError;
    }
    if (Skip(p_cursor, "at") && !Required(p_cursor, m_third, kKyParseErrorPrintBookmarkPoint))
      return kKyParseStatusError;
    if (Skip(p_cursor, "initially")) {
      // The literal words settle the state now. Anything else is kept in m_fourth as an
      // expression, which must yield "open" or "closed" at run time.
      if (Skip(p_cursor, "open"))
        m_closed = false;
      else if (Skip(p_cursor, "closed"))
        m_closed = true;
      else if (!Required(p_cursor, m_fourth, kKyParseErrorPrintBookmarkInitially))
        return kKyParseStatusError;
    }
    return kKyParseStatusNormal;
  }
  return parsecards(p_cursor);
}

// Reads what to print, then the optional "from ... to ..." and "into ..." clauses in that order.
// The subject may be missing altogether, and then m_kind is left as it was and exec falls to its
// default case, the current card.
KyParseStatus KyPrint::parsecards(KyScriptCursor &p_cursor) {
  bool t_all = Skip(p_cursor, "all");
  bool t_marked = !t_all && Skip(p_cursor, "marked");
  if (t_all || t_marked) {
    m_kind = t_all ? kKyPrintAllCards : kKyPrintMarkedCards;
    if (!Skip(p_cursor, "cards") && !Skip(p_cursor, "cds")) return ParseError(kKyParseErrorPrintBadChunk, p_cursor);
    if (Skip(p_cursor, "of")) {
      m_chunk = KyMakeOwned<KyChunk>(false);
      if (m_chunk == nullptr || m_chunk->parse(p_cursor, false) != kKyParseStatusNormal)
        return ParseError(kKyParseErrorPrintBadChunk, p_cursor);
    }
  } else if (Skip(p_cursor, "break") || Skip(p_cursor, "page")) {
    m_kind = kKyPrintBreak;
    // One of the two words is already read and the other is optional, so "break", "page", "page
    // break" and "break page" all mean the same.
    if (!Skip(p_cursor, "break")) Skip(p_cursor, "page");
    return kKyParseStatusNormal;
  } else {
    // A card, a stack or a count: tried quietly, given back when none.
    KyScriptCursor t_saved(p_cursor);
    KyCharClass t_kind;
    KyParseStatus t_next = p_cursor.nexttoken(t_kind);
    if (t_next == kKyParseStatusError) return t_next;
    if (t_next == kKyParseStatusNormal) {
      p_cursor.backup();
      // Looks ahead for a clause word and then rewinds, so that "print from ..." is not taken for
      // a chunk or a count.
      bool t_clause = Skip(p_cursor, "from") || Skip(p_cursor, "into");
      p_cursor.copyposition(t_saved);
      if (!t_clause) {
        std::unique_ptr<KyChunk> t_chunk = KyMakeOwned<KyChunk>(false);
        KyParseStatus t_status;
        {
          // Errors are muted only for this attempt, since failing to read a chunk is normal here:
          // the same text is then read again as a count expression.
          KyScopedRestore<bool> t_silent(Kyerrorsignored, true);
          t_status = t_chunk != nullptr ? t_chunk->parse(p_cursor, false) : kKyParseStatusError;
        }
        if (t_status == kKyParseStatusNormal) {
          m_chunk = std::move(t_chunk);
        } else {
          p_cursor.copyposition(t_saved);
          if (p_cursor.parseexpression(false, true, m_count) != kKyParseStatusNormal)
            return ParseError(kKyParseErrorPrintBadChunk, p_cursor);
        }
        // The word after the subject decides its meaning. "print 3 cards" is a count, "print card
        // 2" is an object, and a chunk followed by "cards" is also a count, taken from the chunk's
        // value. A plain expression without "cards" is an error.
        if (Skip(p_cursor, "cards") || Skip(p_cursor, "cds"))
          m_kind = kKyPrintCardCount;
        else if (m_chunk == nullptr)
          return ParseError(kKyParseErrorPrintBadChunk, p_cursor);
      }
    }
  }
  if (Skip(p_cursor, "from")) {
    if (!Required(p_cursor, m_first, kKyParseErrorPrintBadFrom)) return kKyParseStatusError;
    if (!Skip(p_cursor, "to")) return ParseError(kKyParseErrorPrintNoTo, p_cursor);
    if (!Required(p_cursor, m_second, kKyParseErrorPrintBadTo)) return kKyParseStatusError;
  }
  if (Skip(p_cursor, "into")) {
    if (!Skip(p_cursor, "rect")) Skip(p_cursor, "rectangle");
    if (!Required(p_cursor, m_third, kKyParseErrorPrintBadInto)) return kKyParseStatusError;
  }
  return kKyParseStatusNormal;
}

// ---------------------------------------------------------------------------
// Exec

KyExecStatus KyPrint::fail(uint16_t p_code) {
  KyExecErrorAdd(p_code, m_line, m_column);
  return kKyExecStatusError;
}

KyExecStatus KyPrint::failwith(uint16_t p_code, KyEvalContext &x_context) {
  // Reports the context's current text along with the code, so it has to be called before anything
  // else is evaluated into x_context.
  KyExecErrorAdd(p_code, m_line, m_column, x_context.getstring());
  return kKyExecStatusError;
}

KyExecStatus KyPrint::exec(KyEvalContext &x_context) {
  // Both checks come before any expression is evaluated, so a refused print has no side effects
  // from its operands. The exec methods below rely on Kyprinter not being null.
  if (!KySecureModeCanPrint()) return fail(kKyErrorPrintingDisallowed);
  if (Kyprinter == nullptr) return fail(kKyErrorPrintStackNotOpen);
  switch (m_kind) {
    case kKyPrintAnchor: return execanchor(x_context);
    case kKyPrintLink:
    case kKyPrintLinkToAnchor:
    case kKyPrintLinkToUrl: return execlink(x_context);
    case kKyPrintBookmark:
    case kKyPrintUnicodeBookmark: return execbookmark(x_context);
    default: return execcards(x_context);
  }
}

KyExecStatus KyPrint::execanchor(KyEvalContext &x_context) {
  if (!KyIoEvalText(m_first.get(), x_context)) return fail(kKyErrorPrintAnchorName);
  // The name is copied out because x_context is about to be reused for the point. The owned block
  // frees the copy on each return below.
  KyOwnedBlock<char> t_name(KyCStringDuplicateChars(x_context.getstring().chars, x_context.getstring().length));
  if (t_name == nullptr) return fail(kKyErrorPrintAnchorName);
  if (!KyIoEvalText(m_third.get(), x_context)) return fail(kKyErrorPrintAnchorPoint);
  int16_t t_x, t_y;
  if (!KyNumberParsePair(x_context.getstring(), t_x, t_y)) return failwith(kKyErrorPrintAnchorPointValue, x_context);
  Kyprinter->printanchor(KyPrintDocumentName(), t_name.get(), t_x, t_y);
  return kKyExecStatusNormal;
}

KyExecStatus KyPrint::execlink(KyEvalContext &x_context) {
  if (!KyIoEvalText(m_first.get(), x_context)) return fail(kKyErrorPrintLinkTarget);
  // Copied for the same reason as an anchor's name: evaluating the rectangle replaces the text
  // held in x_context.
  KyOwnedBlock<char> t_target(KyCStringDuplicateChars(x_context.getstring().chars, x_context.getstring().length));
  if (t_target == nullptr) return fail(kKyErrorPrintLinkTarget);
  if (!KyIoEvalText(m_third.get(), x_context)) return fail(kKyErrorPrintLinkRect);
  KyRectangle t_rect;
  if (!ParsePageRect(x_context.getstring(), t_rect)) return failwith(kKyErrorPrintLinkRectValue, x_context);
  // The printer takes the target's type as a number: 1 for an anchor, 2 for a URL and 0 for a
  // plain link.
  uint32_t t_kind = m_kind == kKyPrintLinkToAnchor ? 1 : m_kind == kKyPrintLinkToUrl ? 2 : 0;
  Kyprinter->printlink(KyPrintDocumentName(), t_target.get(), t_rect, t_kind);
  return kKyExecStatusNormal;
}

KyExecStatus KyPrint::execbookmark(KyEvalContext &x_context) {
  if (!KyIoEvalText(m_first.get(), x_context)) return fail(kKyErrorPrintBookmarkTitle);
  // The title is converted to UTF-8 before the other operands are evaluated, as they reuse
  // x_context. A unicode title is a run of 16-bit units, so its byte length is halved and an odd
  // last byte is dropped; other titles are read as Windows-1252.
  KyStringSlice t_text = x_context.getstring();
  char *t_utf8 = nullptr;
  uint32_t t_length = 0;
  bool t_converted =
      m_kind == kKyPrintUnicodeBookmark
          ? KyWideCharsToUtf8(reinterpret_cast<const uint16_t *>(t_text.chars), t_text.length / 2, t_utf8, t_length)
          : KyWindows1252CharsToUtf8(t_text.chars, t_text.length, t_utf8, t_length);
  if (!t_converted) return fail(kKyErrorPrintBookmarkTitle);
  KyOwnedBlock<char> t_title(t_utf8);
  int32_t t_level = 0;
  if (m_second != nullptr) {
    if (!m_second->eval(x_context) || !x_context.ensurenumber()) return failwith(kKyErrorPrintBookmarkLevel, x_context);
    // Rounds to the nearest whole level with halves going away from zero, so 2.5 becomes 3.
    // Without "with level" the level is 0.
    t_level = static_cast<int32_t>(std::lround(x_context.getnumber()));
  }
  // A bookmark without "at" points to 0,0.
  int16_t t_x = 0, t_y = 0;
  if (m_third != nullptr && (!KyIoEvalText(m_third.get(), x_context) ||
                             !KyNumberParsePair(x_context.getstring(), t_x, t_y)))
    return failwith(kKyErrorPrintBookmarkPoint, x_context);
  bool t_closed = m_closed;
  if (m_fourth != nullptr) {
    if (!KyIoEvalText(m_fourth.get(), x_context)) return fail(kKyErrorPrintBookmarkInitially);
    KyStringSlice t_word = x_context.getstring();
    // The length is compared first, so the caseless compare stays within the word and longer words
    // that merely begin with "closed" do not match.
    if (t_word.length == 6 && KyMemoryCompareCaseless(t_word.chars, "closed", 6) == 0)
      t_closed = true;
    else if (t_word.length == 4 && KyMemoryCompareCaseless(t_word.chars, "open", 4) == 0)
      t_closed = false;
    else
      return failwith(kKyErrorPrintBookmarkInitially, x_context);
  }
  Kyprinter->printbookmark(KyPrintDocumentName(), t_title.get(), t_x, t_y, t_level, t_closed);
  return kKyExecStatusNormal;
}

KyExecStatus KyPrint::execcards(KyEvalContext &x_context) {
  // Clears the result left by an earlier command before any operand is evaluated.
  KyResultClear();
  KyStack *t_stack = Kydefaultstack;
  uint32_t t_count = 1;
  KyRectangle t_source{};
  bool t_has_source = false;
  if (m_first != nullptr) {
    int16_t t_x1, t_y1, t_x2, t_y2;
    if (!KyIoEvalText(m_first.get(), x_context)) return fail(kKyErrorPrintFrom);
    if (!KyNumberParsePair(x_context.getstring(), t_x1, t_y1)) return failwith(kKyErrorPrintFromValue, x_context);
    if (!KyIoEvalText(m_second.get(), x_context)) return fail(kKyErrorPrintFrom);
    if (!KyNumberParsePair(x_context.getstring(), t_x2, t_y2)) return failwith(kKyErrorPrintFromValue, x_context);
    // The two corners become a position and a size: from "10,20" to "110,220" gives {10, 20, 100,
    // 200}.
    t_source = {t_x1, t_y1, static_cast<uint16_t>(t_x2 - t_x1), static_cast<uint16_t>(t_y2 - t_y1)};
    t_has_source = true;
  }
  KyRectangle t_page{};
  bool t_has_page = false;
  if (m_third != nullptr) {
    if (!KyIoEvalText(m_third.get(), x_context)) return fail(kKyErrorPrintInto);
    if (!ParsePageRect(x_context.getstring(), t_page)) return failwith(kKyErrorPrintIntoValue, x_context);
    t_has_page = true;
  }
  uint8_t t_kind = m_kind;
  KyCard *t_card = nullptr;
  if (t_kind == kKyPrintCardCount) {
    // The count comes from the chunk's value if the parser could read a chunk, otherwise from the
    // plain expression; only one of them is set.
    KyExpression *t_count_expression = m_chunk != nullptr ? static_cast<KyExpression *>(m_chunk.get()) : m_count.get();
    if (t_count_expression == nullptr || !t_count_expression->eval(x_context) || !x_context.ensurenumber())
      return fail(kKyErrorPrintCount);
    double t_number = x_context.getnumber();
    // Clamped before the cast, because converting a double that does not fit the integer type is
    // undefined. 2.7 prints 2 cards, and 0 or a negative number prints none, though the job is
    // still opened and closed.
    t_count = t_number <= 0 ? 0 : t_number >= 65535 ? 65535 : static_cast<uint32_t>(t_number);
  } else if (m_chunk != nullptr) {
    KyObject *t_object = nullptr;
    uint32_t t_part = 0;
    if (m_chunk->getobject(x_context, t_object, t_part, true) == 0 || t_object == nullptr)
      return fail(kKyErrorPrintBadObject);
    // "all cards of" and "marked cards of" accept nothing but a stack. Without such words a card
    // prints by itself, and a stack is turned into the all cards kind.
    if (t_kind == kKyPrintAllCards || t_kind == kKyPrintMarkedCards) {
      if (t_object->gettype() != kKyObjectTypeStack) return fail(kKyErrorPrintBadObject);
      t_stack = static_cast<KyStack *>(t_object);
    } else if (t_object->gettype() == kKyObjectTypeCard) {
      t_card = static_cast<KyCard *>(t_object);
      t_stack = t_card->getstack();
    } else if (t_object->gettype() == kKyObjectTypeStack) {
      t_stack = static_cast<KyStack *>(t_object);
      t_kind = kKyPrintAllCards;
    } else {
      return fail(kKyErrorPrintNotCardOrStack);
    }
  }
  // A page break draws no card, so it is the one kind that does without an open stack.
  if (t_kind != kKyPrintBreak && (t_stack == nullptr || !t_stack->isopen())) return fail(kKyErrorPrintStackNotOpen);
  // Started only after the last early return, so each begin is matched by the end below.
  KyCursorBeginBusy(t_stack);
  const KyRectangle *t_rect = t_has_source ? &t_source : nullptr;
  switch (t_kind) {
    case kKyPrintAllCards:
    case kKyPrintMarkedCards:
      // An "into" rectangle has no effect here or on a card count; only the single card case uses
      // t_page.
      KyPrinterPrintAllCards(*Kyprinter, t_stack, t_kind == kKyPrintMarkedCards, t_rect);
      break;
    case kKyPrintBreak: Kyprinter->printbreak(KyPrintDocumentName()); break;
    case kKyPrintCardCount:
      // The count always runs from the default stack's current card.
      if (Kydefaultstack != nullptr) KyPrinterPrintStackCards(*Kyprinter, Kydefaultstack, t_count, t_rect);
      break;
    default: {
      // No card was named, so the stack's current card is printed; if there is none, nothing is
      // printed and no error is raised.
      if (t_card == nullptr) t_card = static_cast<KyCard *>(t_stack->getcurrentcard());
      if (t_card == nullptr) break;
      // With "into" and no "from", the source is the card's whole rectangle. Without "into", a
      // null source lets KyPrinterPrintCard choose the scrolled rectangle, and the layout picks
      // the place on the page.
      if (t_has_page)
        KyPrinterPrintObjectRect(*Kyprinter, t_card, t_has_source ? t_source : t_card->getrect(), t_page);
      else
        KyPrinterPrintCard(*Kyprinter, t_card, t_has_source ? &t_source : nullptr);
      break;
    }
  }
  KyCursorEndBusy(t_stack);
  return kKyExecStatusNormal;
}

void KyPrintRegisterStatement() { KyRegisterStatement(kKyStatementPrint, KyStatementMake<KyPrint>); }
