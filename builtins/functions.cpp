// The frame of the built-in functions: the table of function keywords, the
// parse of every form and the registration of the frames.
#include "builtins/functions.h"

#include "builtins/statement_classes.h"
#include "core/error_add.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "script/chunk.h"
#include "script/cursor.h"
#include "script/factories.h"
#include "script/keywords.h"
#include "script/statement.h"

namespace {

// One row per function code, in code order. Forms and parse errors as the
// language defines them; 0 is "no error of its own".
const KyFunctionDescriptor kFunctionTable[] = {
    {kKyFunctionAliasReference, kKyFunctionFormOne, 9, 0, 0, false},
    {kKyFunctionAlternateLanguages, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionBackScripts, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionBaseConvert, kKyFunctionFormCounted, 27, 3, 3, false},
    {kKyFunctionBase64Decode, kKyFunctionFormOne, 25, 0, 0, false},
    {kKyFunctionBase64Encode, kKyFunctionFormOne, 26, 0, 0, false},
    {kKyFunctionBinaryDecode, kKyFunctionFormList, 28, 1, 0, false},
    {kKyFunctionBinaryEncode, kKyFunctionFormList, 29, 1, 0, false},
    {kKyFunctionBuildNumber, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionCachedUrl, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionCapsLockKey, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionByteToNum, kKyFunctionFormOne, 475, 0, 0, false},
    {kKyFunctionCharToNum, kKyFunctionFormOne, 31, 0, 0, false},
    {kKyFunctionCipherNames, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionClickChar, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionClickCharChunk, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionClickChunk, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionClickField, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionClickH, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionClickLine, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionClickLoc, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionClickStack, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionClickText, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionClickV, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionClipboard, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionColorNames, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionCmdKey, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionCommandNames, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionCompress, kKyFunctionFormOne, 54, 0, 0, false},
    {kKyFunctionConstantNames, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionControlKey, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionCopyResource, kKyFunctionFormCounted, 350, 4, 5, false},
    {kKyFunctionDate, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionDateFormat, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionDecompress, kKyFunctionFormOne, 74, 0, 0, false},
    {kKyFunctionDeleteResource, kKyFunctionFormCounted, 350, 3, 3, false},
    {kKyFunctionDirectories, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionDiskSpace, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionDnsServers, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionDragDestination, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionDragSource, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionDriverNames, kKyFunctionFormNoneOrOneBracketed, 91, 0, 0, false},
    {kKyFunctionDrives, kKyFunctionFormNoneOrOneBracketed, 92, 0, 0, false},
    {kKyFunctionDropChunk, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionKyEncrypt, kKyFunctionFormOne, 96, 0, 0, false},
    {kKyFunctionEnvironment, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionExistence, kKyFunctionFormObject, 0, 0, 0, false},
    {kKyFunctionExtents, kKyFunctionFormOne, 121, 0, 0, false},
    {kKyFunctionFiles, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionFlushEvents, kKyFunctionFormExpression, 135, 0, 0, false},
    {kKyFunctionFocusedObject, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionFontLanguage, kKyFunctionFormOne, 138, 0, 0, false},
    {kKyFunctionFontNames, kKyFunctionFormNoneOrOneBracketed, 137, 0, 0, false},
    {kKyFunctionFontSizes, kKyFunctionFormOne, 138, 0, 0, false},
    {kKyFunctionFontStyles, kKyFunctionFormCounted, 139, 2, 2, false},
    {kKyFunctionFormat, kKyFunctionFormList, 140, 1, 0, true},
    {kKyFunctionFoundChunk, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionFoundField, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionFoundLine, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionFoundLoc, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionFoundText, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionFrontScripts, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionFunctionNames, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionGetResource, kKyFunctionFormCounted, 350, 3, 3, false},
    {kKyFunctionGetResources, kKyFunctionFormOneOrTwo, 350, 0, 0, false},
    {kKyFunctionGlobalLoc, kKyFunctionFormOne, 149, 0, 0, false},
    {kKyFunctionGlobalNames, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionHasMemory, kKyFunctionFormOne, 177, 0, 0, false},
    {kKyFunctionHeapSpace, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionHostAddress, kKyFunctionFormOne, 180, 0, 0, false},
    {kKyFunctionHostAddressToName, kKyFunctionFormOne, 181, 0, 0, false},
    {kKyFunctionHostName, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionHostNameToAddress, kKyFunctionFormOneOrTwo, 183, 0, 0, false},
    {kKyFunctionInterrupt, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionIntersect, kKyFunctionFormIntersect, 0, 0, 0, false},
    {kKyFunctionIsNumber, kKyFunctionFormOne, 207, 0, 0, false},
    {kKyFunctionIsoToMac, kKyFunctionFormOne, 208, 0, 0, false},
    {kKyFunctionItemOffset, kKyFunctionFormCounted, 258, 2, 3, false},
    {kKyFunctionKeys, kKyFunctionFormKeys, 0, 0, 0, false},
    {kKyFunctionKeysDown, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionLen, kKyFunctionFormOne, 213, 0, 0, false},
    {kKyFunctionLineOffset, kKyFunctionFormCounted, 258, 2, 3, false},
    {kKyFunctionLocalLoc, kKyFunctionFormOne, 221, 0, 0, false},
    {kKyFunctionLocalNames, kKyFunctionFormNoneHandler, 141, 0, 0, false},
    {kKyFunctionLongFilePath, kKyFunctionFormOne, 226, 0, 0, false},
    {kKyFunctionMacToIso, kKyFunctionFormOne, 227, 0, 0, false},
    {kKyFunctionMachine, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionMainStacks, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionMatchChunk, kKyFunctionFormList, 237, 2, 0, true},
    {kKyFunctionMatchText, kKyFunctionFormList, 237, 2, 0, true},
    {kKyFunctionMciSendString, kKyFunctionFormOne, 240, 0, 0, false},
    {kKyFunctionMe, kKyFunctionFormMe, 0, 0, 0, false},
    {kKyFunctionMenuButton, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionMenus, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionMerge, kKyFunctionFormOneHandler, 244, 0, 0, false},
    {kKyFunctionMillisec, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionMonthNames, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionMouse, kKyFunctionFormNoneOrOneBracketed, 246, 0, 0, false},
    {kKyFunctionMouseChar, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionMouseCharChunk, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionMouseChunk, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionMouseClick, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionMouseColor, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionMouseControl, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionMouseH, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionMouseLine, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionMouseLoc, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionMouseStack, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionMouseText, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionMouseV, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionMovie, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionMovingControls, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionNumToChar, kKyFunctionFormOne, 257, 0, 0, false},
    {kKyFunctionNumToByte, kKyFunctionFormOne, 474, 0, 0, false},
    {kKyFunctionOffset, kKyFunctionFormCounted, 258, 2, 3, false},
    {kKyFunctionOpenFiles, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionOpenProcesses, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionOpenProcessIds, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionOpenSockets, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionOpenStacks, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionAltKey, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionOwner, kKyFunctionFormObject, 0, 0, 0, false},
    {kKyFunctionPeerAddress, kKyFunctionFormOne, 271, 0, 0, false},
    {kKyFunctionParam, kKyFunctionFormOneHandler, 266, 0, 0, false},
    {kKyFunctionParams, kKyFunctionFormNoneHandler, 141, 0, 0, false},
    {kKyFunctionParamCount, kKyFunctionFormNoneHandler, 141, 0, 0, false},
    {kKyFunctionPendingMessages, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionPlatform, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionProcessId, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionProcessor, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionPropertyNames, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionQtEffects, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionQtVersion, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionQueryRegistry, kKyFunctionFormOneOrTwo, 303, 0, 0, false},
    {kKyFunctionRecordCompressionTypes, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionRecordLoudness, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionReplaceText, kKyFunctionFormCounted, 342, 3, 3, false},
    {kKyFunctionResult, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionScreenColors, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionScreenDepth, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionScreenLoc, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionScreenName, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionScreenRect, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionScreenRects, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionScreenType, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionScreenVendor, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionSec, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionSelectedButton, kKyFunctionFormSelectedButton, 0, 0, 0, false},
    {kKyFunctionSelectedChunk, kKyFunctionFormOptionalObject, 0, 0, 0, false},
    {kKyFunctionSelectedField, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionSelectedImage, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionSelectedLine, kKyFunctionFormOptionalObject, 0, 0, 0, false},
    {kKyFunctionSelectedLoc, kKyFunctionFormOptionalObject, 0, 0, 0, false},
    {kKyFunctionHilitedText, kKyFunctionFormOptionalObject, 0, 0, 0, false},
    {kKyFunctionSelectedGraphic, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionSetRegistry, kKyFunctionFormCounted, 376, 2, 3, false},
    {kKyFunctionSetResource, kKyFunctionFormCounted, 350, 6, 6, false},
    {kKyFunctionShell, kKyFunctionFormOne, 377, 0, 0, false},
    {kKyFunctionShiftKey, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionShortFilePath, kKyFunctionFormOne, 378, 0, 0, false},
    {kKyFunctionSound, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionSpecialFolderPath, kKyFunctionFormOne, 386, 0, 0, false},
    {kKyFunctionStacks, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionStackSpace, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionSysError, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionSystemVersion, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionTarget, kKyFunctionFormTarget, 0, 0, 0, false},
    {kKyFunctionTempName, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionTextHeightSum, kKyFunctionFormObject, 0, 0, 0, false},
    {kKyFunctionTick, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionTime, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionLower, kKyFunctionFormOne, 420, 0, 0, false},
    {kKyFunctionToUpper, kKyFunctionFormOne, 422, 0, 0, false},
    {kKyFunctionCurrentWindow, kKyFunctionFormNoneOrOne, 421, 0, 0, false},
    {kKyFunctionUniDecode, kKyFunctionFormOneOrTwo, 432, 0, 0, false},
    {kKyFunctionUniEncode, kKyFunctionFormOneOrTwo, 432, 0, 0, false},
    {kKyFunctionUrlDecode, kKyFunctionFormOne, 437, 0, 0, false},
    {kKyFunctionUrlEncode, kKyFunctionFormOne, 438, 0, 0, false},
    {kKyFunctionUrlStatus, kKyFunctionFormOne, 439, 0, 0, false},
    {kKyFunctionValue, kKyFunctionFormValue, 0, 0, 0, false},
    {kKyFunctionVariableNames, kKyFunctionFormNoneHandler, 141, 0, 0, false},
    {kKyFunctionVersion, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionWaitDepth, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionWeekdayNames, kKyFunctionFormNone, 141, 0, 0, false},
    {kKyFunctionWithin, kKyFunctionFormWithin, 0, 0, 0, false},
    {kKyFunctionWordOffset, kKyFunctionFormCounted, 258, 2, 3, false},
    {kKyFunctionDeleteRegistry, kKyFunctionFormOne, 377, 0, 0, false},
    {kKyFunctionListRegistry, kKyFunctionFormOne, 377, 0, 0, false},
    {kKyFunctionHttpProxyForUrl, kKyFunctionFormCounted, 9, 2, 3, false},
    {kKyFunctionArrayEncode, kKyFunctionFormOneOrTwo, 477, 0, 0, false},
    {kKyFunctionArrayDecode, kKyFunctionFormOne, 476, 0, 0, false},
    {kKyFunctionRandomBytes, kKyFunctionFormOne, 497, 0, 0, false},
    {kKyFunctionControlAtLoc, kKyFunctionFormOne, 522, 0, 0, false},
    {kKyFunctionControlAtScreenLoc, kKyFunctionFormOne, 522, 0, 0, false},
    {kKyFunctionUuid, kKyFunctionFormUuid, 524, 0, 0, false},
    {kKyFunctionMeasureText, kKyFunctionFormMeasureText, 0, 0, 0, false},
    {kKyFunctionMeasureUnicodeText, kKyFunctionFormMeasureText, 0, 0, 0, false},
};

// Counted from the array itself, so a row added to the table is covered by both the lookup and the
// registration.
constexpr uint32_t kFunctionTableCount = sizeof(kFunctionTable) / sizeof(kFunctionTable[0]);
// The limit at which parsebracketed reports a parameter count error of its own. It equals the
// largest maximum in the table, so a row that allows more parameters needs this raised as well.
constexpr uint32_t kMaxParams = 6;

// True only for a match. A token that is not there and a cursor error both give false, so code
// that must tell them apart, such as ParseTheOperand and the target form, calls skiptoken itself.
bool SkipFactor(KyScriptCursor &p_cursor, KyTokenType p_type, uint16_t p_which) {
  return p_cursor.skiptoken(kKyKeywordClassFactor, p_type, p_which) == kKyParseStatusNormal;
}

// Matches "of" alone; its synonym "on" is accepted only in ParseTheOperand.
bool SkipOf(KyScriptCursor &p_cursor) { return SkipFactor(p_cursor, kKyTokenTypeOf, kKyPrepositionOf); }
bool SkipLeft(KyScriptCursor &p_cursor) { return SkipFactor(p_cursor, kKyTokenTypeLeftParenthesis, 0); }
bool SkipRight(KyScriptCursor &p_cursor) { return SkipFactor(p_cursor, kKyTokenTypeRightParenthesis, 0); }

// Reads the next token when it is of that kind; otherwise gives it back.
bool SkipKind(KyScriptCursor &p_cursor, KyCharClass p_kind) {
  // Goes by the character class of the token, with no keyword lookup, which is enough for a comma.
  // When nexttoken itself fails, there is no token to give back and backup is not called.
  KyCharClass t_kind;
  KyParseStatus t_status = p_cursor.nexttoken(t_kind);
  if (t_status != kKyParseStatusNormal) return false;
  if (t_kind == p_kind) return true;
  p_cursor.backup();
  return false;
}

// ")" or ","; neither is given back.
enum Closing { kClosingRight, kClosingComma, kClosingOther };
// Lets a form with an optional last argument decide in one step: a right parenthesis ends it, a
// comma announces another argument, anything else is an error for the caller to report. A failed
// read counts as kClosingOther too, but without a backup.
Closing ReadClosing(KyScriptCursor &p_cursor) {
  KyCharClass t_kind;
  if (p_cursor.nexttoken(t_kind) != kKyParseStatusNormal) return kClosingOther;
  if (t_kind == kKyCharClassRightParenthesis) return kClosingRight;
  if (t_kind == kKyCharClassComma) return kClosingComma;
  p_cursor.backup();
  return kClosingOther;
}

// An object chunk into r_chunk; false (nothing kept) when it does not parse.
bool ParseObjectChunk(KyScriptCursor &p_cursor, std::unique_ptr<KyChunk> &r_chunk) {
  // The chunk is parsed into a local and moved out only on success, so callers never see a
  // half-read object and an earlier one is dropped even when the parse fails. No error is added
  // here; each caller has its own code for it.
  r_chunk.reset();
  std::unique_ptr<KyChunk> t_chunk = KyMakeOwned<KyChunk>(false);
  if (t_chunk == nullptr || t_chunk->parse(p_cursor, false) != kKyParseStatusNormal) return false;
  r_chunk = std::move(t_chunk);
  return true;
}

// One operand (single) or expression into r_expression, commas ending it.
bool ParseOperand(KyScriptCursor &p_cursor, bool p_single, std::unique_ptr<KyExpression> &r_expression) {
  // Works like ParseObjectChunk: r_expression is null after any failure, and the caller adds the
  // error. The fixed false is what makes a comma end the expression, so forms with several
  // arguments can read their own separators.
  r_expression.reset();
  std::unique_ptr<KyExpression> t_expression;
  if (p_cursor.parseexpression(p_single, false, t_expression) != kKyParseStatusNormal) return false;
  r_expression = std::move(t_expression);
  return true;
}

// The "the" form of one parameter: "of", or its synonym "on", and one
// operand. "of" and its errors (123, 122) are the argument parser's.
KyParseStatus ParseTheOperand(KyExpression &x_function, KyScriptCursor &p_cursor,
                              std::unique_ptr<KyExpression> &r_param) {
  // "on" is tried first, and only when it is absent does parseoneparam take over, so the "of"
  // errors come from one place. A cursor error stops at once instead of being taken for a missing
  // "on".
  r_param.reset();
  KyParseStatus t_status = p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeOf, kKyPrepositionOn);
  if (t_status == kKyParseStatusError) return kKyParseStatusError;
  if (t_status != kKyParseStatusNormal) return x_function.parseoneparam(p_cursor, r_param, true);
  if (!ParseOperand(p_cursor, true, r_param)) {
    KyParseErrorAdd(kKyParseErrorBadParam, p_cursor);
    return kKyParseStatusError;
  }
  return kKyParseStatusNormal;
}

}  // namespace

// ---------------------------------------------------------------------------
// The table

const KyFunctionDescriptor *KyFunctionFindDescriptor(KyFunctionCode p_code) {
  // Binary search over the half-open range from t_low up to t_high, which is why the rows must
  // stay in ascending code order: a row out of place may not be found, and its function would then
  // get no frame. Because t_high is never t_middle - 1, the unsigned index cannot wrap below 0
  // when the first row is tested.
  uint32_t t_low = 0, t_high = kFunctionTableCount;
  while (t_low < t_high) {
    uint32_t t_middle = (t_low + t_high) / 2;
    if (kFunctionTable[t_middle].code == p_code) return &kFunctionTable[t_middle];
    if (kFunctionTable[t_middle].code < p_code)
      t_low = t_middle + 1;
    else
      t_high = t_middle;
  }
  // The range became empty without a match. Callers have to expect null for a code that has no
  // row.
  return nullptr;
}

// Gives 0 both for a code without a row and for a row without an error of its own. Callers treat
// either as nothing to add.
uint16_t KyFunctionGetParseError(KyFunctionCode p_code) {
  const KyFunctionDescriptor *t_row = KyFunctionFindDescriptor(p_code);
  return t_row != nullptr ? t_row->parse_error : 0;
}

// ---------------------------------------------------------------------------
// The base

const char *KyFunction::getkeyword() const { return KyFunctionCodeGetKeyword(m_code); }

// The fallback for a function whose class does not override eval: it fails at run time and names
// the function in the error. A code without a keyword gives an empty name, since the slice is
// never set from null.
bool KyFunction::eval(KyEvalContext &) {
  const char *t_keyword = getkeyword();
  KyStringSlice t_token;
  t_token.setcstring(t_keyword != nullptr ? t_keyword : "");
  adderror(kKyErrorNotAvailable, t_token);
  return false;
}

// Adds the general error of the function from its table row at the cursor's place, or nothing when
// the row holds 0.
void KyFunction::addparseerror(KyScriptCursor &p_cursor) const {
  uint16_t t_code = KyFunctionGetParseError(m_code);
  if (t_code != 0) KyParseErrorAdd(t_code, p_cursor);
}

// Run-time errors carry the position stored while parsing, which is why the parse methods take
// care that m_line and m_column end up at the function and not at one of its arguments.
void KyFunction::adderror(uint16_t p_code) const {
  KyExecErrorAdd(p_code, m_line, m_column);
}

void KyFunction::adderror(uint16_t p_code, const KyStringSlice &p_token) const {
  KyExecErrorAdd(p_code, m_line, m_column, p_token);
}

// Reads a parenthesised argument list and accepts it only when the count lies between p_minimum
// and p_maximum. r_params must have room for p_maximum entries. On failure those entries are null
// and r_count is 0, so the caller can add its own error without cleaning up.
KyParseStatus KyFunction::parsebracketed(KyScriptCursor &p_cursor, std::unique_ptr<KyExpression> *r_params,
                                         uint32_t p_minimum, uint32_t p_maximum, uint32_t &r_count) {
  r_count = 0;
  for (uint32_t i = 0; i < p_maximum; i++) r_params[i].reset();
  // The arguments go into a local array of the full size first, because parseparams may read more
  // of them than r_params can hold.
  std::unique_ptr<KyExpression> t_params[kKyMaxFunctionParams];
  uint32_t t_count = 0;
  if (parseparams(p_cursor, t_params, t_count) != kKyParseStatusNormal) return kKyParseStatusError;
  // This has to come before the range test. That test would also refuse seven arguments, but
  // without adding an error.
  if (t_count > kMaxParams) {
    KyParseErrorAdd(kKyParseErrorParamCount, p_cursor);
    return kKyParseStatusError;
  }
  // A wrong count within the general limit fails silently here; the caller knows the function and
  // adds the matching error.
  if (t_count < p_minimum || t_count > p_maximum) return kKyParseStatusError;
  for (uint32_t i = 0; i < t_count; i++) r_params[i] = std::move(t_params[i]);
  r_count = t_count;
  return kKyParseStatusNormal;
}

// ---------------------------------------------------------------------------
// none, and none with handler

KyParseStatus KyFunctionParseNoArgs(KyFunction &x_function, KyScriptCursor &p_cursor, bool p_the) {
  // The position is taken before any argument is read, so it marks the function itself.
  x_function.markposition(p_cursor);
  // After "the" no parentheses belong to the function, so nothing more is consumed and whatever
  // follows is left to the caller.
  if (p_the) return kKyParseStatusNormal;
  // One slot only because C++ has no arrays of length zero; with a maximum of 0 nothing is ever
  // stored in it.
  std::unique_ptr<KyExpression> t_none[1];
  uint32_t t_count;
  if (x_function.parsebracketed(p_cursor, t_none, 0, 0, t_count) == kKyParseStatusNormal)
    return kKyParseStatusNormal;
  // Added after any error the argument parser left, so the list runs from the particular to the
  // general.
  KyParseErrorAdd(kKyParseErrorFunctionNoArgs, p_cursor);
  return kKyParseStatusError;
}

KyParseStatus KyFunctionNoArgs::parse(KyScriptCursor &p_cursor, bool p_the) {
  return KyFunctionParseNoArgs(*this, p_cursor, p_the);
}

KyParseStatus KyFunctionHandlerNoArgs::parse(KyScriptCursor &p_cursor, bool p_the) {
  // The handler being parsed is available from the cursor now, so it is noted here for use after
  // parsing. The rest is the same as for a function without a handler.
  m_handler = p_cursor.gethandler();
  return KyFunctionParseNoArgs(*this, p_cursor, p_the);
}

// ---------------------------------------------------------------------------
// Expression parameters

KyFunctionParams::KyFunctionParams(KyFunctionCode p_code) : KyFunction(p_code), m_count(0), m_handler(nullptr) {}

// Looks up the row, lets parseform read the arguments its form calls for, then puts the position
// right and cleans up after a failure. parseform only returns a status for a bad form; the
// function's own error is added here, in one place.
KyParseStatus KyFunctionParams::parse(KyScriptCursor &p_cursor, bool p_the) {
  markposition(p_cursor);
  const KyFunctionDescriptor *t_row = KyFunctionFindDescriptor(m_code);
  if (t_row == nullptr) {
    KyParseErrorAdd(kKyParseErrorFunctionNoArgs, p_cursor);
    return kKyParseStatusError;
  }
  // Of the forms this class serves, only this one records the handler; for the others m_handler
  // stays null from the constructor.
  if (t_row->form == kKyFunctionFormOneHandler) m_handler = p_cursor.gethandler();
  // The argument parsers record the position again, after the look at
  // "on" has moved the cursor; the function keeps the one it began with.
  uint16_t t_line = m_line, t_column = m_column;
  KyParseStatus t_status = parseform(p_cursor, p_the, *t_row);
  setposition(t_line, t_column);
  if (t_status == kKyParseStatusNormal) return kKyParseStatusNormal;
  // Clears every slot, not just the first m_count, because a failed form can leave an argument
  // behind without having counted it. The function never keeps part of a parameter list.
  for (std::unique_ptr<KyExpression> &t_param : m_params) t_param.reset();
  m_count = 0;
  if (t_row->parse_error != 0) KyParseErrorAdd(t_row->parse_error, p_cursor);
  return kKyParseStatusError;
}

// The "the" spelling of a single parameter. m_count is set only once the operand is there, so it
// never counts an empty slot.
KyParseStatus KyFunctionParams::parseofoperand(KyScriptCursor &p_cursor) {
  if (ParseTheOperand(*this, p_cursor, m_params[0]) != kKyParseStatusNormal) return kKyParseStatusError;
  m_count = 1;
  return kKyParseStatusNormal;
}

// Each case reads one form and sets m_count to the number of slots filled. The cases here and the
// default branch of KyNewFunctionFrame belong together: a new form served by this class needs a
// case here, or it falls to the default and always fails to parse.
KyParseStatus KyFunctionParams::parseform(KyScriptCursor &p_cursor, bool p_the, const KyFunctionDescriptor &p_row) {
  switch (p_row.form) {
    case kKyFunctionFormOne:
    case kKyFunctionFormOneHandler:
      if (p_the) return parseofoperand(p_cursor);
      return parsebracketed(p_cursor, m_params, 1, 1, m_count);
    case kKyFunctionFormNoneOrOne:
      if (p_the) {
        // The parameter may be left out after "the", so success alone says nothing about it. The
        // count comes from whether the slot was filled.
        if (parseoptionalparam(p_cursor, m_params[0], true) != kKyParseStatusNormal) return kKyParseStatusError;
        m_count = m_params[0] != nullptr ? 1 : 0;
        return kKyParseStatusNormal;
      }
      return parsebracketed(p_cursor, m_params, 0, 1, m_count);
    case kKyFunctionFormNoneOrOneBracketed:
      // With "the" this form stands alone and m_count stays 0; a parameter can only be given in
      // parentheses.
      if (p_the) return kKyParseStatusNormal;
      return parsebracketed(p_cursor, m_params, 0, 1, m_count);
    case kKyFunctionFormOneOrTwo:
      // After "the" there is room for one operand only. The second parameter can be given only in
      // the parenthesised spelling.
      if (p_the) return parseofoperand(p_cursor);
      return parsebracketed(p_cursor, m_params, 1, 2, m_count);
    case kKyFunctionFormCounted:
      // The limits come from the row: 2 and 3 let the offset functions take an optional third
      // argument, while 3 and 3 demand exactly three. "the" makes no difference, as parentheses
      // are read in any case.
      return parsebracketed(p_cursor, m_params, p_row.minimum, p_row.maximum, m_count);
    case kKyFunctionFormExpression: {
      // A comma joins values here: "flushEvents(a, b)" is one expression.
      std::unique_ptr<KyExpression> t_expression;
      // The second flag is true here and false in ParseOperand. With false the parse would stop at
      // the comma and leave the rest of the arguments unread.
      if (p_cursor.parseexpression(false, true, t_expression) != kKyParseStatusNormal) return kKyParseStatusError;
      m_params[0] = std::move(t_expression);
      m_count = 1;
      return kKyParseStatusNormal;
    }
    case kKyFunctionFormUuid:
      if (parsebracketed(p_cursor, m_params, 0, 3, m_count) != kKyParseStatusNormal) return kKyParseStatusError;
      // None, one or three arguments are allowed, but not two. A range cannot express that gap, so
      // it is tested after the parse; the two arguments already stored are cleared by parse when
      // it sees the error.
      return m_count == 2 ? kKyParseStatusError : kKyParseStatusNormal;
    // Forms with a class of their own never get this far through KyNewFunctionFrame. Should one
    // arrive, it is refused rather than parsed by guesswork.
    default:
      return kKyParseStatusError;
  }
}

// ---------------------------------------------------------------------------
// Lists

KyParseStatus KyFunctionList::parse(KyScriptCursor &p_cursor, bool) {
  // The start of the function is noted first because the error at the end of this method is placed
  // there and not at the cursor.
  markposition(p_cursor);
  const KyFunctionDescriptor *t_row = KyFunctionFindDescriptor(m_code);
  // Without a row the list still has to hold one parameter.
  uint32_t t_minimum = t_row != nullptr ? t_row->minimum : 1;
  // The setting belongs to the cursor and outlives this call, so the old value is kept and put
  // back straight after the list, whether or not it parsed. Otherwise the rest of the script would
  // be read with the setting this function needed. The rows that ask for it are format, matchChunk
  // and matchText.
  bool t_escapes = p_cursor.getescapes();
  if (t_row != nullptr && t_row->backslashes) p_cursor.setescapes(true);
  KyParseStatus t_status = parseparameterlist(p_cursor, m_parameters);
  p_cursor.setescapes(t_escapes);

  uint32_t t_count = 0;
  // The parameters form a linked list without a stored length, so they are counted by walking it.
  // There is a lower limit only: one parameter for format, two for matchText, and no upper bound
  // in either.
  for (KyParameter *t_entry = m_parameters.get(); t_entry != nullptr; t_entry = t_entry->getnext()) t_count++;
  if (t_status == kKyParseStatusNormal && t_count >= t_minimum) return kKyParseStatusNormal;
  // Parameters that did parse are dropped as well, so a refused function holds an empty list.
  m_parameters.reset();
  uint16_t t_error = KyFunctionGetParseError(m_code);
  // Uses addsimple with the stored position, because by now the cursor is past the list. The error
  // list can be null, in which case only the status reports the failure.
  if (t_error != 0 && Kyparseerrors != nullptr) Kyparseerrors->addsimple(t_error, m_line, m_column);
  return kKyParseStatusError;
}

// ---------------------------------------------------------------------------
// Objects

namespace {

// "of <object>" or "(<object>)"; with p_optional also "the ..." alone and
// "()", leaving r_object null.
KyParseStatus ParseObjectForm(KyFunction &x_function, KyScriptCursor &p_cursor, bool p_the, bool p_optional,
                              std::unique_ptr<KyChunk> &r_object) {
  // Cleared first, so that null afterwards reliably means that no object was given or that the
  // parse failed.
  r_object.reset();
  x_function.markposition(p_cursor);
  // Once "of" has been read an object must follow, even when the object is optional. The optional
  // case covers only leaving out the whole phrase.
  if (SkipOf(p_cursor)) {
    if (ParseObjectChunk(p_cursor, r_object)) return kKyParseStatusNormal;
    KyParseErrorAdd(kKyParseErrorFunctionBadObject, p_cursor);
    return kKyParseStatusError;
  }
  if (!SkipLeft(p_cursor)) {
    // "the selectedText" stands alone.
    if (p_optional && p_the) return kKyParseStatusNormal;
    KyParseErrorAdd(kKyParseErrorNoLeftParen, p_cursor);
    return kKyParseStatusError;
  }
  // Empty parentheses are accepted only for the optional form. Otherwise the right parenthesis is
  // left for the object parse, which then reports a bad object.
  if (p_optional && SkipRight(p_cursor)) return kKyParseStatusNormal;
  if (!ParseObjectChunk(p_cursor, r_object)) {
    KyParseErrorAdd(kKyParseErrorFunctionBadObject, p_cursor);
    return kKyParseStatusError;
  }
  if (SkipRight(p_cursor)) return kKyParseStatusNormal;
  // The object itself was good, but without its right parenthesis the form fails, and a failed
  // form must not leave an object behind.
  r_object.reset();
  KyParseErrorAdd(kKyParseErrorParamCount, p_cursor);
  return kKyParseStatusError;
}

}  // namespace

// Two forms share this class, and the row tells them apart: selectedChunk, for example, may go
// without an object, while owner needs one. If there is no row, the object is required.
KyParseStatus KyFunctionObject::parse(KyScriptCursor &p_cursor, bool p_the) {
  const KyFunctionDescriptor *t_row = KyFunctionFindDescriptor(m_code);
  bool t_optional = t_row != nullptr && t_row->form == kKyFunctionFormOptionalObject;
  return ParseObjectForm(*this, p_cursor, p_the, t_optional, m_object);
}

// Gives function classes defined elsewhere the same object syntax. The object is always optional
// here, so the caller must handle a null r_object after a normal status.
KyParseStatus KyFunctionParseObjectParam(KyFunction &x_function, KyScriptCursor &p_cursor, bool p_the,
                                         std::unique_ptr<KyChunk> &r_object) {
  return ParseObjectForm(x_function, p_cursor, p_the, true, r_object);
}

// ---------------------------------------------------------------------------
// target and me

KyParseStatus KyFunctionTargetForm::parse(KyScriptCursor &p_cursor, bool p_the) {
  // Three spellings are told apart: with "the", as a bare word, and with empty parentheses. Only
  // the bare word sets m_text; the other two leave it false and mean the same.
  markposition(p_cursor);
  m_text = false;
  if (p_the) return kKyParseStatusNormal;
  // Calls skiptoken directly because "no parenthesis" is a valid answer here. With SkipLeft, a
  // cursor error would look the same and be taken for the bare word.
  KyParseStatus t_status = p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeLeftParenthesis, 0);
  if (t_status == kKyParseStatusError) return kKyParseStatusError;
  if (t_status != kKyParseStatusNormal) {
    // The bare word: the target's text rather than its name.
    m_text = true;
    return kKyParseStatusNormal;
  }
  if (SkipRight(p_cursor)) return kKyParseStatusNormal;
  // An argument inside the parentheses ends up here too, since only an immediate right parenthesis
  // is accepted.
  KyParseErrorAdd(kKyParseErrorParamCount, p_cursor);
  return kKyParseStatusError;
}

// Only the word without "the" is valid, and nothing after it is consumed. Any parentheses that
// follow are not this function's.
KyParseStatus KyFunctionMeForm::parse(KyScriptCursor &p_cursor, bool p_the) {
  markposition(p_cursor);
  if (!p_the) return kKyParseStatusNormal;
  KyParseErrorAdd(kKyParseErrorFunctionTheMe, p_cursor);
  return kKyParseStatusError;
}

// ---------------------------------------------------------------------------
// keys

KyParseStatus KyFunctionKeysForm::parse(KyScriptCursor &p_cursor, bool p_the) {
  // Accepts "the keys of x", "keys(x)" and "keys of x". After "the" the word "of" is required;
  // without it either opening will do, with the parenthesis tried first. What follows is then
  // either a board, kept in m_board, or an operand, kept in m_operand.
  markposition(p_cursor);
  bool t_bracketed = false;
  if (p_the) {
    if (!SkipOf(p_cursor)) {
      KyParseErrorAdd(kKyParseErrorNoOf, p_cursor);
      return kKyParseStatusError;
    }
  } else if (SkipLeft(p_cursor)) {
    // Remembered so that a right parenthesis is looked for at the end only if a left one was read.
    t_bracketed = true;
  } else if (!SkipOf(p_cursor)) {
    KyParseErrorAdd(kKyParseErrorNoLeftParen, p_cursor);
    return kKyParseStatusError;
  }

  // "the clipboarddata" and "the dragdata" name a board; any other property
  // after "the" is an error, and anything else is read as an operand
  // ("the keys of the result").
  KyScriptCursor t_before(p_cursor);
  bool t_board = false;
  // Deciding between a board and an operand takes up to two tokens, more than a single backup is
  // used for in this code. The copy of the cursor made above allows a return to the point before
  // "the".
  if (SkipFactor(p_cursor, kKyTokenTypeThe, 0)) {
    KyCharClass t_kind;
    const KyKeywordEntry *t_entry = nullptr;
    // The order of the tests matters: lookup works on the token just read, and t_entry may be used
    // only after lookup has succeeded.
    if (p_cursor.nexttoken(t_kind) == kKyParseStatusNormal && t_kind == kKyCharClassIdentifier &&
        p_cursor.lookup(kKyKeywordClassFactor, t_entry) == kKyParseStatusNormal &&
        t_entry->type == kKyTokenTypeProperty) {
      if (t_entry->which != kKyPropertyClipboardData && t_entry->which != kKyPropertyDragData) {
        KyParseErrorAdd(kKyParseErrorFunctionKeys, p_cursor);
        return kKyParseStatusError;
      }
      m_board = static_cast<KyPropertyCode>(t_entry->which);
      t_board = true;
    } else {
      // Not a property, so "the" belongs to the operand. The cursor goes back in front of it, and
      // ParseOperand reads the whole phrase from there.
      p_cursor.copyposition(t_before);
    }
  }
  // Skipped for a board, whose name has already been consumed. In that case m_operand is not
  // filled and m_board alone says what was asked for.
  if (!t_board && !ParseOperand(p_cursor, true, m_operand)) {
    KyParseErrorAdd(kKyParseErrorFunctionKeys, p_cursor);
    return kKyParseStatusError;
  }
  if (t_bracketed) SkipRight(p_cursor);
  return kKyParseStatusNormal;
}

// ---------------------------------------------------------------------------
// value

KyParseStatus KyFunctionValueForm::parse(KyScriptCursor &p_cursor, bool p_the) {
  markposition(p_cursor);
  // Noted before the two spellings part, so both of them have it.
  m_handler = p_cursor.gethandler();
  if (p_the) {
    // ParseTheOperand can move the stored position to the operand, just as in
    // KyFunctionParams::parse, so it is saved and put back before any return.
    uint16_t t_line = m_line, t_column = m_column;
    KyParseStatus t_status = ParseTheOperand(*this, p_cursor, m_expression);
    setposition(t_line, t_column);
    if (t_status == kKyParseStatusNormal) return kKyParseStatusNormal;
    KyParseErrorAdd(kKyParseErrorFunctionValue, p_cursor);
    return kKyParseStatusError;
  }
  if (!SkipLeft(p_cursor)) {
    KyParseErrorAdd(kKyParseErrorNoLeftParen, p_cursor);
    return kKyParseStatusError;
  }
  // Read as a full expression rather than a single operand, because the parentheses and the comma
  // mark its end. After "the" nothing does, so there it is a single operand.
  if (!ParseOperand(p_cursor, false, m_expression)) {
    KyParseErrorAdd(kKyParseErrorFunctionValue, p_cursor);
    return kKyParseStatusError;
  }
  // A right parenthesis makes this the form with one argument. After a comma an object has to
  // follow, and a bad one gets its own error code, different from that of a bad expression.
  Closing t_closing = ReadClosing(p_cursor);
  if (t_closing == kClosingRight) return kKyParseStatusNormal;
  if (t_closing == kClosingComma) {
    if (!ParseObjectChunk(p_cursor, m_object)) {
      KyParseErrorAdd(kKyParseErrorFunctionValueObject, p_cursor);
      return kKyParseStatusError;
    }
    if (ReadClosing(p_cursor) != kClosingOther) return kKyParseStatusNormal;
  }
  KyParseErrorAdd(kKyParseErrorParamCount, p_cursor);
  return kKyParseStatusError;
}

// ---------------------------------------------------------------------------
// intersect, within and measureText

KyParseStatus KyFunctionIntersectForm::parse(KyScriptCursor &p_cursor, bool) {
  // Reads two objects and an optional threshold, always in parentheses; whether "the" came first
  // is ignored.
  markposition(p_cursor);
  if (!SkipLeft(p_cursor)) {
    KyParseErrorAdd(kKyParseErrorNoLeftParen, p_cursor);
    return kKyParseStatusError;
  }
  // The tests run from left to right and stop at the first failure, so one error covers a bad
  // first object, a missing comma and a bad second object.
  if (!ParseObjectChunk(p_cursor, m_first) || !SkipKind(p_cursor, kKyCharClassComma) ||
      !ParseObjectChunk(p_cursor, m_second)) {
    KyParseErrorAdd(kKyParseErrorFunctionIntersect, p_cursor);
    return kKyParseStatusError;
  }
  Closing t_closing = ReadClosing(p_cursor);
  if (t_closing == kClosingRight) return kKyParseStatusNormal;
  // The comma has already been consumed by ReadClosing, so the threshold must follow at once.
  // Without a comma m_threshold is not touched.
  if (t_closing == kClosingComma) {
    if (!ParseOperand(p_cursor, false, m_threshold)) {
      KyParseErrorAdd(kKyParseErrorFunctionIntersect, p_cursor);
      return kKyParseStatusError;
    }
    if (SkipRight(p_cursor)) return kKyParseStatusNormal;
  }
  // Reached when something other than a comma or a right parenthesis follows the second object, or
  // when the threshold is not closed.
  KyParseErrorAdd(kKyParseErrorParamCount, p_cursor);
  return kKyParseStatusError;
}

// Takes exactly an object and a point. Every failure has its own error, so the message shows how
// far the parse got; "the" makes no difference.
KyParseStatus KyFunctionWithinForm::parse(KyScriptCursor &p_cursor, bool) {
  markposition(p_cursor);
  if (!SkipLeft(p_cursor)) {
    KyParseErrorAdd(kKyParseErrorNoLeftParen, p_cursor);
    return kKyParseStatusError;
  }
  if (!ParseObjectChunk(p_cursor, m_object)) {
    KyParseErrorAdd(kKyParseErrorFunctionWithinObject, p_cursor);
    return kKyParseStatusError;
  }
  // A missing comma is reported as a missing point, since the object before it was read in full.
  // The point is a single operand, not a full expression.
  if (!SkipKind(p_cursor, kKyCharClassComma) || !ParseOperand(p_cursor, true, m_point)) {
    KyParseErrorAdd(kKyParseErrorFunctionWithinPoint, p_cursor);
    return kKyParseStatusError;
  }
  if (SkipRight(p_cursor)) return kKyParseStatusNormal;
  KyParseErrorAdd(kKyParseErrorParamCount, p_cursor);
  return kKyParseStatusError;
}

// Takes a text, an object and an optional mode, in that order. The parser is shared by measureText
// and measureUnicodeText, which differ only in their code.
KyParseStatus KyFunctionMeasureTextForm::parse(KyScriptCursor &p_cursor, bool) {
  markposition(p_cursor);
  if (!SkipLeft(p_cursor)) {
    KyParseErrorAdd(kKyParseErrorNoLeftParen, p_cursor);
    return kKyParseStatusError;
  }
  if (!ParseOperand(p_cursor, true, m_text)) {
    KyParseErrorAdd(kKyParseErrorFunctionMeasureText, p_cursor);
    return kKyParseStatusError;
  }
  // As in the within form, a missing comma counts as an error of the argument it should have
  // introduced, here the object.
  if (!SkipKind(p_cursor, kKyCharClassComma) || !ParseObjectChunk(p_cursor, m_object)) {
    KyParseErrorAdd(kKyParseErrorFunctionMeasureTextObject, p_cursor);
    return kKyParseStatusError;
  }
  Closing t_closing = ReadClosing(p_cursor);
  if (t_closing == kClosingRight) return kKyParseStatusNormal;
  if (t_closing == kClosingComma) {
    // The mode is optional, but a comma promises one, so an empty place after it is an error with
    // its own code.
    if (!ParseOperand(p_cursor, true, m_mode)) {
      KyParseErrorAdd(kKyParseErrorFunctionMeasureTextMode, p_cursor);
      return kKyParseStatusError;
    }
    if (ReadClosing(p_cursor) != kClosingOther) return kKyParseStatusNormal;
  }
  KyParseErrorAdd(kKyParseErrorParamCount, p_cursor);
  return kKyParseStatusError;
}

// ---------------------------------------------------------------------------
// selectedButton

KyParseStatus KyFunctionSelectedButtonForm::parse(KyScriptCursor &p_cursor, bool) {
  // Reads "of", an optional layer word, the family property, its number as an operand, and then
  // optionally "of" and an object. It does not look at p_the, and there is no spelling with
  // parentheses.
  markposition(p_cursor);
  if (!SkipOf(p_cursor)) {
    KyParseErrorAdd(kKyParseErrorNoOf, p_cursor);
    return kKyParseStatusError;
  }
  // At most one of the background, card and plural card words is taken. Only background is
  // recorded; the card words are skipped without a trace, so leaving the word out means the same
  // as writing "card". That is also why the result of the last skip is not tested.
  if (SkipFactor(p_cursor, kKyTokenTypeChunk, kKyChunkTypeBackground))
    m_background = true;
  else if (!SkipFactor(p_cursor, kKyTokenTypeChunk, kKyChunkTypeCard))
    SkipFactor(p_cursor, kKyTokenTypePluralChunk, kKyChunkTypeCard);
  if (!SkipFactor(p_cursor, kKyTokenTypeProperty, kKyPropertyFamily)) {
    KyParseErrorAdd(kKyParseErrorFunctionFamily, p_cursor);
    return kKyParseStatusError;
  }
  // Read as a single operand, after which a second "of" can introduce the object.
  if (!ParseOperand(p_cursor, true, m_family)) {
    KyParseErrorAdd(kKyParseErrorBadParam, p_cursor);
    return kKyParseStatusError;
  }
  // The object is optional, so the lack of an "of" is a normal end. Once "of" has been consumed,
  // an object must follow.
  if (SkipOf(p_cursor) && !ParseObjectChunk(p_cursor, m_object)) {
    KyParseErrorAdd(kKyParseErrorFunctionFamilyObject, p_cursor);
    return kKyParseStatusError;
  }
  return kKyParseStatusNormal;
}

// ---------------------------------------------------------------------------
// Frames and registration

std::unique_ptr<KyExpression> KyNewFunctionFrame(KyFunctionCode p_code) {
  // Picks the class from the form in the function's row. The new frame holds only its code at
  // first; its parse method looks the row up again when it needs the limits or the error.
  const KyFunctionDescriptor *t_row = KyFunctionFindDescriptor(p_code);
  // A code without a row gets no frame, so callers must test the result for null.
  if (t_row == nullptr) return nullptr;
  switch (t_row->form) {
    case kKyFunctionFormNone:
      return KyMakeOwned<KyFunctionNoArgs>(p_code);
    case kKyFunctionFormNoneHandler:
      return KyMakeOwned<KyFunctionHandlerNoArgs>(p_code);
    case kKyFunctionFormList:
      return KyMakeOwned<KyFunctionList>(p_code);
    case kKyFunctionFormObject:
    case kKyFunctionFormOptionalObject:
      // Both object forms use one class, which finds out from the row at parse time whether the
      // object may be left out.
      return KyMakeOwned<KyFunctionObject>(p_code);
    case kKyFunctionFormTarget:
      return KyMakeOwned<KyFunctionTargetForm>(p_code);
    case kKyFunctionFormMe:
      return KyMakeOwned<KyFunctionMeForm>(p_code);
    case kKyFunctionFormKeys:
      return KyMakeOwned<KyFunctionKeysForm>(p_code);
    case kKyFunctionFormValue:
      return KyMakeOwned<KyFunctionValueForm>(p_code);
    case kKyFunctionFormIntersect:
      return KyMakeOwned<KyFunctionIntersectForm>(p_code);
    case kKyFunctionFormWithin:
      return KyMakeOwned<KyFunctionWithinForm>(p_code);
    case kKyFunctionFormMeasureText:
      return KyMakeOwned<KyFunctionMeasureTextForm>(p_code);
    case kKyFunctionFormSelectedButton:
      return KyMakeOwned<KyFunctionSelectedButtonForm>(p_code);
    default:
      // All the forms that take plain expressions end here: one, none or one, one or two, counted,
      // expression and uuid. A new form without a case above also lands here and then needs one in
      // KyFunctionParams::parseform.
      return KyMakeOwned<KyFunctionParams>(p_code);
  }
}

// Registers the general frame for every code in the table. Frames parse fully, but unless their
// class overrides eval they fail when evaluated.
void KyFunctionsRegister() {
  for (uint32_t i = 0; i < kFunctionTableCount; i++) {
    KyFunctionCode t_code = kFunctionTable[i].code;
    // A constructor that is already registered is kept, so functions with a class of their own
    // have to register before this runs. The frame only fills the codes that are still empty.
    if (KyGetFunctionConstructor(t_code) == nullptr) KyRegisterFunction(t_code, KyNewFunctionFrame);
  }
}
