// The statement, function and operator factories, and the nodes they make
// for codes without a class of their own.
#include "script/factories.h"

#include "core/error_add.h"
#include "core/error_list.h"
#include "core/memory.h"
#include "core/seam.h"
#include "script/chunk.h"
#include "script/cursor.h"
#include "script/keywords.h"
#include "script/operators.h"
#include "script/property.h"

namespace {

// The first row of a table with that type and code, or null.
const char *FindKeyword(KyKeywordClass p_class, KyTokenType p_type, uint16_t p_code) {
  // The class indexes both arrays, so Kykeywordtables and Kykeywordcounts must list the classes in
  // the same order.
  const KyKeywordEntry *t_table = Kykeywordtables[p_class];
  // Type and code must both match, because codes are counted separately for each token type and
  // one table can hold several types. The scan runs from the front, so for a code with several
  // spellings the order of the rows decides which word is reported.
  for (uint32_t i = 0; i < Kykeywordcounts[p_class]; i++)
    if (t_table[i].type == p_type && t_table[i].which == p_code) return t_table[i].token;
  return nullptr;
}

// A plain range test, so the template codes must stay contiguous: 207 is outside, 208 and 219 are
// inside, 220 is outside.
bool IsTemplateFunction(KyFunctionCode p_code) {
  return p_code >= kKyFunctionTemplateButton && p_code <= kKyFunctionTemplateStack;
}

// Without an error list nothing is recorded, and the caller's failure result is the only sign. A
// code with no keyword passes null here and is reported with an empty word.
void AddNotAvailable(uint16_t p_line, uint16_t p_column, const char *p_word) {
  if (Kyexecerrors == nullptr) return;
  KyStringSlice t_word;
  t_word.setcstring(p_word != nullptr ? p_word : "");
  Kyexecerrors->add(kKyErrorNotAvailable, p_line, p_column, t_word);
}

}  // namespace

// ---------------------------------------------------------------------------
// Code tables

bool KyStatementCodeHasKeyword(KyStatementCode p_code) { return KyStatementCodeGetKeyword(p_code) != nullptr; }

// The template words do have keywords, so the keyword lookup alone would let them through to the
// seam; the range test turns them away first.
bool KyFunctionCodeHasClass(KyFunctionCode p_code) {
  return !IsTemplateFunction(p_code) && KyFunctionCodeGetKeyword(p_code) != nullptr;
}

const char *KyStatementCodeGetKeyword(KyStatementCode p_code) {
  // The none code is answered before the scan, so it can never be matched to a row.
  if (p_code == kKyStatementNone) return nullptr;
  return FindKeyword(kKyKeywordClassCommand, kKyTokenTypeStatement, p_code);
}

const char *KyFunctionCodeGetKeyword(KyFunctionCode p_code) {
  if (p_code == kKyFunctionNone) return nullptr;
  return FindKeyword(kKyKeywordClassFactor, kKyTokenTypeFunction, p_code);
}

// ---------------------------------------------------------------------------
// Statements

std::unique_ptr<KyStatement> KyNewStatement(KyStatementCode p_code) {
  // A code without a keyword is what the build mode's factory would get;
  // in this mode it makes nothing for it, so a bare statement stands in.
  if (p_code >= kKyStatementCodeLimit || !KyStatementCodeHasKeyword(p_code)) return KyMakeOwned<KyStatement>();
  // This code and the next have keywords and so pass the test above. They must be caught before
  // the seam is asked, since its contract excludes them.
  if (p_code == kKyStatementInternal) return KyMakeOwned<KyInternal>();
  if (p_code == kKyStatementCommand) return KyMakeOwned<KyCommand>();
  return KySeam<KyStatementFactory>().newstatement(p_code);
}

KyParseStatus KyCommand::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  return kKyParseStatusError;
}

// The position is marked before the words are skipped, because skipping moves the cursor and exec
// reports the line and column of the command itself.
KyParseStatus KyUnavailableStatement::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  return KyStatementSkipWords(p_cursor);
}

KyExecStatus KyUnavailableStatement::exec(KyEvalContext &) {
  AddNotAvailable(m_line, m_column, KyStatementCodeGetKeyword(m_code));
  return kKyExecStatusError;
}

std::unique_ptr<KyExpression> KyNewOperator(KyOperatorCode p_code) { return KyNewOperatorNode(p_code); }

// ---------------------------------------------------------------------------
// Functions

std::unique_ptr<KyExpression> KyNewFunction(KyFunctionCode p_code) {
  // The limit is tested first, so a code past the table never reaches the keyword scan. A template
  // word passes the limit but has no class, and so ends up here too.
  if (p_code >= kKyFunctionCodeLimit || !KyFunctionCodeHasClass(p_code)) return KyMakeOwned<KyGenericFunction>(p_code);
  return KySeam<KyStatementFactory>().newfunction(p_code);
}

std::unique_ptr<KyExpression> KyNewChunkExpression() { return KyMakeOwned<KyChunk>(false); }

std::unique_ptr<KyExpression> KyNewPropertyExpression() { return KyMakeOwned<KyProperty>(); }

KyParseStatus KyGenericFunction::parse(KyScriptCursor &p_cursor, bool p_the) {
  // Error 141 is added after whatever parsenoparams reported, so the list runs from the detail to
  // the function that failed.
  if (parsenoparams(p_cursor, p_the) == kKyParseStatusNormal) return kKyParseStatusNormal;
  KyParseErrorAdd(kKyParseErrorBadFunction, p_cursor);
  return kKyParseStatusError;
}

bool KyGenericFunction::eval(KyEvalContext &) {
  AddNotAvailable(m_line, m_column, KyFunctionCodeGetKeyword(m_code));
  return false;
}

KyUnavailableFunction::KyUnavailableFunction(KyFunctionCode p_code) : m_code(p_code) {}

KyParseStatus KyUnavailableFunction::parse(KyScriptCursor &p_cursor, bool p_the) {
  markposition(p_cursor);
  if (p_the) {
    // Three outcomes matter: an error status fails the parse, a normal one means the word was
    // taken and an operand must follow, and the rest mean the function stands alone.
    KyParseStatus t_status = p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeOf, 0);
    if (t_status == kKyParseStatusError) return kKyParseStatusError;
    if (t_status != kKyParseStatusNormal) return kKyParseStatusNormal;
    std::unique_ptr<KyExpression> t_operand;
    // The tree is built in a local, so a partly built operand is freed on failure and m_operand
    // stays null.
    if (p_cursor.parseexpression(true, false, t_operand) != kKyParseStatusNormal) {
      if (Kyparseerrors != nullptr) {
        Kyparseerrors->addatscriptpoint(kKyParseErrorBadParam, p_cursor);
        Kyparseerrors->addatscriptpoint(kKyParseErrorBadFunction, p_cursor);
      }
      return kKyParseStatusError;
    }
    m_operand = std::move(t_operand);
    return kKyParseStatusNormal;
  }
  // Without "the" the parentheses are required, so a bare word fails here.
  if (parseparameterlist(p_cursor, m_arguments) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorBadFunction, p_cursor);
    return kKyParseStatusError;
  }
  return kKyParseStatusNormal;
}

bool KyUnavailableFunction::eval(KyEvalContext &) {
  AddNotAvailable(m_line, m_column, KyFunctionCodeGetKeyword(m_code));
  return false;
}
