// Length, the offset family, case mapping, isNumber, keys, extents, the
// name lists and the result; and the registration of every class of the
// text function group.
#include "builtins/text_functions.h"

#include "builtins/statement_classes.h"
#include "core/array.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/names.h"
#include "core/number_text.h"
#include "core/seam.h"
#include "core/text_utils.h"
#include "core/variable.h"
#include "core/variable_value.h"
#include "platform/host/charclass.h"
#include "script/factories.h"
#include "script/keywords.h"

// Works through the expression context: each eval runs its operand into the caller's context,
// reads the value there and overwrites it with the answer, so the context is input and output at
// once. A false return goes with an error added by adderror, while an array where text is wanted
// counts as empty text and a non-array where an array is wanted gives an empty list. Work that
// needs two values alive together, such as a needle and its haystack or an array and its list,
// uses a second context. The one table of registrations at the end ties function codes to these
// classes, and some classes serve several codes.
const char kKyKeysBoardUnavailable[] = "unable to query clipboard";


// An array has no text of its own.
KyStringSlice KyTextFunctionText(KyEvalContext &x_context) {
  // A failed conversion becomes a zero-length slice, so callers need no error path but cannot tell
  // it from a text that really is empty.
  if (!x_context.ensurestring()) return KyStringSliceMake("", 0);
  return x_context.getstring();
}

namespace {

// The cast keeps bytes above 127 from turning negative where char is signed.
bool IsBlank(char p_byte) { return KyCharIsSpace(static_cast<uint8_t>(p_byte)); }

// Codes without a case of their own, kKyFunctionOffset among them, count characters.
KyChunkType UnitOfCode(KyFunctionCode p_code) {
  switch (p_code) {
    case kKyFunctionItemOffset:
      return kKyChunkTypeItem;
    case kKyFunctionLineOffset:
      return kKyChunkTypeLine;
    case kKyFunctionWordOffset:
      return kKyChunkTypeWord;
    default:
      return kKyChunkTypeCharacter;
  }
}

// After p_count delimiters, or at the end when there are fewer.
const char *SkipDelimited(const char *p, const char *p_end, char p_delimiter, uint32_t p_count) {
  // Each delimiter ends one unit, so adjacent ones enclose empty units: skipping 2 in "a,b,c"
  // leaves "c", and skipping 2 in ",,b" leaves "b".
  for (uint32_t i = 0; i < p_count && p < p_end; i++) {
    while (p < p_end && *p != p_delimiter) p++;
    // Steps over the delimiter just found; at the end of the text there is none to step over.
    if (p < p_end) p++;
  }
  return p;
}

// Stops right behind the last skipped word, so the blanks after it stay in the rest: skipping 2 in
// one "two three" four leaves " four" with its leading blank.
const char *SkipWords(const char *p, const char *p_end, uint32_t p_count) {
  for (uint32_t i = 0; i < p_count && p < p_end; i++) {
    while (p < p_end && IsBlank(*p)) p++;
    // Only blanks were left, so there is no further word and *p must not be read.
    if (p == p_end) break;
    // A quote groups blanks only when it starts the word; inside a run of non-blanks it is an
    // ordinary byte.
    if (*p == '"') {
      p++;
      while (p < p_end && *p != '"' && *p != '\n') p++;
      // Only a closing quote is consumed. A line feed that cut the quoted word short stays in the
      // rest.
      if (p < p_end && *p == '"') p++;
    } else {
      while (p < p_end && !IsBlank(*p)) p++;
    }
  }
  return p;
}

// The text a list function hands out replaces the context's value (which may
// be the array it was made from).
bool TakeList(KyEvalContext &x_context, KyEvalContext &p_list) {
  KyStringSlice t_list = KyTextFunctionText(p_list);
  if (t_list.length == 0) {
    x_context.clear();
    return true;
  }
  return x_context.copyslice(t_list);
}

// Callers pass the same x_first to successive calls, so only the first key of the whole list goes
// without a line feed before it.
bool AppendBoardKey(KyEvalContext &x_context, const char *p_key, bool &x_first) {
  bool t_ok = x_context.concatcstring(p_key, kKyConcatDelimiterLineFeed, x_first);
  x_first = false;
  return t_ok;
}

}  // namespace

// ---------------------------------------------------------------------------
// length

bool KyLen::eval(KyEvalContext &x_context) {
  if (m_params[0] == nullptr || !m_params[0]->eval(x_context)) {
    adderror(kKyErrorLengthSource);
    return false;
  }
  // Reading through KyTextFunctionText makes the length of an array 0 instead of an error.
  uint32_t t_length = KyTextFunctionText(x_context).length;
  x_context.setnumber(static_cast<double>(t_length));
  return true;
}

// ---------------------------------------------------------------------------
// The offset family

KyItemOffset::KyItemOffset(KyFunctionCode p_code) : KyFunctionParams(p_code), m_unit(UnitOfCode(p_code)) {}

KyStringSlice KyOffsetSkipUnits(const KyStringSlice &p_text, KyChunkType p_unit, uint32_t p_skip,
                                char p_item_delimiter) {
  // Gives the pointer arithmetic below a valid base when the slice has no characters.
  const char *t_start = p_text.chars != nullptr ? p_text.chars : "";
  const char *t_end = t_start + p_text.length;
  const char *t_rest = t_start;
  switch (p_unit) {
    case kKyChunkTypeLine:
      // Skipped lines are counted at line feeds whatever the lineDelimiter.
      t_rest = SkipDelimited(t_start, t_end, '\n', p_skip);
      break;
    case kKyChunkTypeItem:
      t_rest = SkipDelimited(t_start, t_end, p_item_delimiter, p_skip);
      break;
    case kKyChunkTypeWord:
      t_rest = SkipWords(t_start, t_end, p_skip);
      break;
    default:
      // Comparing before adding keeps the pointer inside the text: skipping 10 of 4 characters
      // gives the end and so an empty rest.
      t_rest = p_skip < p_text.length ? t_start + p_skip : t_end;
      break;
  }
  // The rest always reaches the end of p_text: skipping 1 item in "a,b,c" moves 2 characters on
  // and leaves 5 - 2 = 3, "b,c".
  return KyStringSliceMake(t_rest, static_cast<uint32_t>(t_end - t_rest));
}

// Evaluates the skip count first, then the string, then the text. The count and the string both
// pass through x_context, so the count has to be saved in t_skip before the string overwrites it.
bool KyItemOffset::eval(KyEvalContext &x_context) {
  uint32_t t_skip = 0;
  if (m_params[2] != nullptr) {
    if (!m_params[2]->eval(x_context) || !x_context.ensurenumber()) {
      adderror(kKyErrorOffsetSkip);
      return false;
    }
    t_skip = x_context.roundtouint();
  }
  // The string is kept in its own copy: evaluating the text may run script
  // that changes the variable it came from.
  if (m_params[0] == nullptr || !m_params[0]->eval(x_context) || !x_context.grab()) {
    adderror(kKyErrorOffsetString);
    return false;
  }
  KyEvalContext t_text;
  // The text is evaluated in its own context, which would otherwise not carry the caller's
  // settings.
  KyEvalContextCopySettings(t_text, x_context);
  if (m_params[1] == nullptr || !m_params[1]->eval(t_text)) {
    adderror(kKyErrorOffsetText);
    return false;
  }
  KyStringSlice t_haystack = KyTextFunctionText(t_text);

  // The answer counts from the first character after the skipped ones, and 0 means not found. For
  // "na" in "banana" with a skip of 3, the rest is "ana", the match is at index 1 and the result
  // is 2.
  if (m_unit == kKyChunkTypeCharacter) {
    KyStringSlice t_needle = KyTextFunctionText(x_context);
    uint32_t t_offset = 0;
    // Without this test the unsigned subtraction below would wrap for a skip beyond the text. A
    // skip equal to the length is allowed and searches an empty rest.
    if (t_skip <= t_haystack.length) {
      KyStringSlice t_rest = KyStringSliceMake(t_haystack.chars + t_skip, t_haystack.length - t_skip);
      uint32_t t_found;
      if (KyStringFind(t_needle, t_rest, t_found, x_context.getcasesensitive())) t_offset = t_found + 1;
    }
    x_context.setnumber(static_cast<double>(t_offset));
    return true;
  }

  // KyChunkOffset reads the string from the context and leaves the number
  // there.
  KyStringSlice t_rest = KyOffsetSkipUnits(t_haystack, m_unit, t_skip, x_context.getitemdelimiter());
  x_context.ensurestring();
  uint32_t t_number;
  KyChunkOffset(x_context, t_rest, x_context.getwholematches(), m_unit, t_number);
  return true;
}

// ---------------------------------------------------------------------------
// Case and numbers

namespace {

// Keeps a failed source apart from a failed conversion, because only the latter adds the out of
// memory error.
enum CaseOutcome { kCaseDone, kCaseNoSource, kCaseNoMemory };

// An array source changes case as empty.
CaseOutcome ChangeCase(KyExpression *p_source, KyEvalContext &x_context, bool (KyEvalContext::*p_change)()) {
  if (p_source == nullptr || !p_source->eval(x_context)) return kCaseNoSource;
  if (x_context.getformat() == kKyValueFormatArray) x_context.clear();
  // The member pointer picks the mapping, which lets KyLower and KyToUpper share the evaluation
  // and the array rule.
  return (x_context.*p_change)() ? kCaseDone : kCaseNoMemory;
}

}  // namespace

bool KyLower::eval(KyEvalContext &x_context) {
  const CaseOutcome t_outcome = ChangeCase(m_params[0].get(), x_context, &KyEvalContext::lower);
  // Running out of memory adds two errors, this one first and then the function's own; a source
  // that fails adds only the second.
  if (t_outcome == kCaseNoMemory) adderror(kKyErrorOutOfMemory);
  if (t_outcome != kCaseDone) adderror(kKyErrorLowerSource);
  return t_outcome == kCaseDone;
}

bool KyToUpper::eval(KyEvalContext &x_context) {
  const CaseOutcome t_outcome = ChangeCase(m_params[0].get(), x_context, &KyEvalContext::upper);
  if (t_outcome == kCaseNoMemory) adderror(kKyErrorOutOfMemory);
  if (t_outcome != kCaseDone) adderror(kKyErrorUpperSource);
  return t_outcome == kCaseDone;
}

bool KyIsNumber::eval(KyEvalContext &x_context) {
  if (m_params[0] == nullptr || !m_params[0]->eval(x_context)) {
    adderror(kKyErrorIsNumberSource);
    return false;
  }
  bool t_number = false;
  // An array is answered with false before its text is asked for. Anything else is judged by
  // whether its text parses as a number, and the parsed value itself is dropped.
  if (x_context.getformat() != kKyValueFormatArray) {
    double t_value;
    t_number = KyNumberParseReal(KyTextFunctionText(x_context), t_value, x_context.getconvertoctals());
  }
  x_context.setboolean(t_number);
  return true;
}

// ---------------------------------------------------------------------------
// keys and extents

bool KyKeysListBoardTypes(const uint32_t *p_types, uint32_t p_count, KyEvalContext &r_context) {
  r_context.clear();
  // One flag spans all types, since a single type may add several keys. Repeated keys are kept:
  // the types unicode and text give "unicode", "text", "text".
  bool t_first = true;
  bool t_ok = true;
  for (uint32_t i = 0; i < p_count && t_ok; i++) {
    switch (p_types[i]) {
      case kKyBoardTypeText:
        t_ok = AppendBoardKey(r_context, "text", t_first);
        break;
      case kKyBoardTypeUnicode:
        // The && chain stops at the first key that cannot be added, and t_ok then ends the loop.
        t_ok = AppendBoardKey(r_context, "unicode", t_first) && AppendBoardKey(r_context, "text", t_first);
        break;
      case kKyBoardTypeStyles:
        t_ok = AppendBoardKey(r_context, "styledText", t_first) && AppendBoardKey(r_context, "styles", t_first) &&
               AppendBoardKey(r_context, "rtf", t_first) && AppendBoardKey(r_context, "unicode", t_first) &&
               AppendBoardKey(r_context, "text", t_first);
        break;
      case kKyBoardTypeImage:
        t_ok = AppendBoardKey(r_context, "image", t_first);
        break;
      case kKyBoardTypeFiles:
        t_ok = AppendBoardKey(r_context, "files", t_first) && AppendBoardKey(r_context, "text", t_first);
        break;
      case kKyBoardTypePrivate:
        t_ok = AppendBoardKey(r_context, "private", t_first);
        break;
      case kKyBoardTypeObjects:
        t_ok = AppendBoardKey(r_context, "objects", t_first);
        break;
      // Styled text, RTF and HTML types land here too; they add no key and are no failure.
      default:
        break;
    }
  }
  return t_ok;
}

namespace {

// The lines p_list makes of the array in x_context, into x_context; empty
// for a value that is not an array. False when memory runs out.
template <typename List>
bool ListOfArray(KyEvalContext &x_context, List p_list) {
  KyVariableValue *t_value = x_context.getarray();
  KyArray *t_array = t_value != nullptr ? t_value->getarray() : nullptr;
  if (t_array == nullptr) {
    x_context.clear();
    return true;
  }
  KyEvalContext t_list;
  // The array sits in x_context, so the list is built in t_list and moved over only once it is
  // complete.
  return p_list(t_array, t_list) && TakeList(x_context, t_list);
}

}  // namespace

// With a board set, the keys come from the board's types and m_operand is not evaluated; otherwise
// they come from the array the operand yields.
bool KyKeys::eval(KyEvalContext &x_context) {
  if (m_board != kKyPropertyNone) {
    // More types than a board can hold distinct ones.
    uint32_t t_types[32];
    uint32_t t_count = 0;
    // An unreadable board is no execution error: the script gets empty keys, finds the reason in
    // the result and runs on.
    if (!KySeam<KyBoardTypes>().querytypes(m_board, t_types, 32, t_count)) {
      x_context.clear();
      // 25 is the length of the message without its terminator and has to change along with the
      // text.
      if (Kyresult != nullptr) Kyresult->setstring(KyStringSliceMake(kKyKeysBoardUnavailable, 25));
      return true;
    }
    // Keeps the listing inside t_types even if the reported count is larger than the array.
    if (t_count > 32) t_count = 32;
    if (!KyKeysListBoardTypes(t_types, t_count, x_context)) {
      adderror(kKyErrorOutOfMemory);
      return false;
    }
    return true;
  }

  if (m_operand == nullptr || !m_operand->eval(x_context)) {
    adderror(kKyErrorKeysSource);
    return false;
  }
  if (ListOfArray(x_context, [](KyArray *p_array, KyEvalContext &r_list) { return p_array->listkeys(r_list); }))
    return true;
  // A value that is not an array already counted as success with an empty list, so only memory
  // failure gets here.
  adderror(kKyErrorOutOfMemory);
  return false;
}

// Takes the same path as the array form of KyKeys, with listextents supplying the lines.
bool KyExtents::eval(KyEvalContext &x_context) {
  if (m_params[0] == nullptr || !m_params[0]->eval(x_context)) {
    adderror(kKyErrorExtentsSource);
    return false;
  }
  if (ListOfArray(x_context, [](KyArray *p_array, KyEvalContext &r_list) { return p_array->listextents(r_list); }))
    return true;
  adderror(kKyErrorOutOfMemory);
  return false;
}

// ---------------------------------------------------------------------------
// Names

bool KyGlobalNames::eval(KyEvalContext &x_context) {
  x_context.clear();
  bool t_first = true;
  for (KyVariable *t_global = Kyglobalvariables; t_global != nullptr; t_global = t_global->getnext()) {
    // Skipping happens before t_first is cleared, so an empty global leaves no stray comma: with a
    // empty and b and c set, the list is "b,c".
    if (t_global->getvalue().getformat() == kKyValueFormatEmpty) continue;
    if (!x_context.concatname(t_global->getname(), kKyConcatDelimiterComma, t_first)) {
      adderror(kKyErrorOutOfMemory);
      return false;
    }
    t_first = false;
  }
  return true;
}

bool KyCommandNames::eval(KyEvalContext &x_context) {
  x_context.clear();
  KyKeywordListCommands(x_context);
  return true;
}

bool KyFunctionNames::eval(KyEvalContext &x_context) {
  x_context.clear();
  // Functions and properties come from the same lister; the token type selects which of them are
  // listed.
  KyKeywordListFactors(x_context, kKyTokenTypeFunction);
  return true;
}

bool KyPropertyNames::eval(KyEvalContext &x_context) {
  x_context.clear();
  KyKeywordListFactors(x_context, kKyTokenTypeProperty);
  return true;
}

bool KyConstantNames::eval(KyEvalContext &x_context) {
  x_context.clear();
  KyKeywordListConstants(x_context);
  return true;
}

bool KyResult::eval(KyEvalContext &x_context) {
  // With no result variable the function still succeeds and yields empty.
  if (Kyresult == nullptr) {
    x_context.clear();
    return true;
  }
  // A copy: the result changes with the next command.
  if (!Kyresult->getvalue().fetch(x_context, true)) {
    x_context.clear();
    adderror(kKyErrorOutOfMemory);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Registration

void KyTextFunctionsRegister() {
  // The factory hands each class its code, which matters where codes share a class: KyItemOffset
  // derives its unit from it, and KyMatchText uses it to choose between texts and positions. A new
  // code for a shared class therefore needs its case there as well as a line here.
  KyRegisterFunction(kKyFunctionLen, KyFunctionMake<KyLen>);
  KyRegisterFunction(kKyFunctionOffset, KyFunctionMake<KyItemOffset>);
  KyRegisterFunction(kKyFunctionItemOffset, KyFunctionMake<KyItemOffset>);
  KyRegisterFunction(kKyFunctionLineOffset, KyFunctionMake<KyItemOffset>);
  KyRegisterFunction(kKyFunctionWordOffset, KyFunctionMake<KyItemOffset>);
  KyRegisterFunction(kKyFunctionReplaceText, KyFunctionMake<KyReplaceText>);
  KyRegisterFunction(kKyFunctionMatchText, KyFunctionMake<KyMatchText>);
  KyRegisterFunction(kKyFunctionMatchChunk, KyFunctionMake<KyMatchText>);
  KyRegisterFunction(kKyFunctionLower, KyFunctionMake<KyLower>);
  KyRegisterFunction(kKyFunctionToUpper, KyFunctionMake<KyToUpper>);
  KyRegisterFunction(kKyFunctionIsNumber, KyFunctionMake<KyIsNumber>);
  KyRegisterFunction(kKyFunctionMerge, KyFunctionMake<KyMerge>);
  KyRegisterFunction(kKyFunctionValue, KyFunctionMake<KyValue>);
  KyRegisterFunction(kKyFunctionParam, KyFunctionMake<KyParam>);
  KyRegisterFunction(kKyFunctionParams, KyFunctionMake<KyParams>);
  KyRegisterFunction(kKyFunctionParamCount, KyFunctionMake<KyParamCount>);
  KyRegisterFunction(kKyFunctionLocalNames, KyFunctionMake<KyLocalNames>);
  KyRegisterFunction(kKyFunctionVariableNames, KyFunctionMake<KyVariableNames>);
  KyRegisterFunction(kKyFunctionKeys, KyFunctionMake<KyKeys>);
  KyRegisterFunction(kKyFunctionExtents, KyFunctionMake<KyExtents>);
  KyRegisterFunction(kKyFunctionGlobalNames, KyFunctionMake<KyGlobalNames>);
  KyRegisterFunction(kKyFunctionCommandNames, KyFunctionMake<KyCommandNames>);
  KyRegisterFunction(kKyFunctionFunctionNames, KyFunctionMake<KyFunctionNames>);
  KyRegisterFunction(kKyFunctionPropertyNames, KyFunctionMake<KyPropertyNames>);
  KyRegisterFunction(kKyFunctionConstantNames, KyFunctionMake<KyConstantNames>);
  KyRegisterFunction(kKyFunctionResult, KyFunctionMake<KyResult>);
}
