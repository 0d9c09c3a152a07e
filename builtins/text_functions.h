// The text, chunk and matching functions: length, the offset family,
// replaceText, matchText and matchChunk, the case mappings, isNumber, merge,
// value, the questions about the running call (param, params, paramCount,
// localNames, variableNames), the keys and extents of arrays, the name lists
// of globals and of the language's vocabulary, and the result.
//
// Each class derives from the frame of its parse form (builtins/functions.h),
// which parses; the classes here only evaluate. Every failure is an
// execution error at the function's line and column.
//
// Regular expressions come from the cache of builtins/regex_cache.h. A cache
// record can be evicted by anything that runs script, so each function
// compiles its pattern again after evaluating the text (a cache hit) and
// copies the offsets it needs out of the record before it evaluates the
// variables that receive them.
//
// Files: text_functions.cpp (length, offsets, case, isNumber, keys, extents,
// names, result), text_match.cpp (replaceText, matchText, matchChunk),
// text_script.cpp (merge, value, param, params, paramCount, localNames,
// variableNames).
//
// Main thread only.
#ifndef KY_BUILTINS_TEXT_FUNCTIONS_H
#define KY_BUILTINS_TEXT_FUNCTIONS_H

#include <cstdint>

#include "builtins/functions.h"
#include "core/string_slice.h"
#include "script/keyword_codes.h"

class KyEvalContext;

// Execution errors of these functions.
enum : uint16_t {
  kKyErrorExtentsSource = 197,
  kKyErrorKeysSource = 277,
  kKyErrorIsNumberSource = 273,
  kKyErrorLengthSource = 281,
  kKyErrorMatchVariable = 299,
  kKyErrorMatchPattern = 301,
  kKyErrorMatchText = 302,
  kKyErrorMergeSource = 310,
  kKyErrorOffsetSkip = 364,
  kKyErrorOffsetString = 365,
  kKyErrorOffsetText = 366,
  kKyErrorParamBadNumber = 381,
  kKyErrorParamNotNumber = 382,
  kKyErrorReplacePattern = 501,
  kKyErrorReplaceText = 502,
  kKyErrorLowerSource = 597,
  kKyErrorUpperSource = 599,
  kKyErrorValueSource = 617,
  kKyErrorValueExpression = 618,
  kKyErrorValueObject = 619,
  kKyErrorParamCountNoHandler = 806,
};

// The result text of the board form of keys when no board can be read.
extern const char kKyKeysBoardUnavailable[];  // "unable to query clipboard"

// The value's text, shared by the files of this group; empty for an array
// or when out of memory.
KyStringSlice KyTextFunctionText(KyEvalContext &x_context);

// Transfer types of a board, as the window layer numbers them.
enum : uint32_t {
  kKyBoardTypeText = 1,
  kKyBoardTypeUnicode = 2,
  kKyBoardTypeStyles = 3,
  kKyBoardTypeStyledText = 4,
  kKyBoardTypeRtf = 5,
  kKyBoardTypeHtml = 6,
  kKyBoardTypeImage = 7,
  kKyBoardTypeFiles = 8,
  kKyBoardTypePrivate = 9,
  kKyBoardTypeObjects = 10,
};

// KyBoardTypes: the types on the clipboard and drag boards; the program
// registers the one implementation (core/seam.h). Main thread only.
// - querytypes: locks the board (kKyPropertyClipboardData or
//   kKyPropertyDragData), hands out the types it holds in its own order (at
//   most p_max) and unlocks it. False when the board cannot be locked or
//   queried: the keys of the board are then empty with the result "unable
//   to query clipboard".
class KyBoardTypes {
 public:
  virtual ~KyBoardTypes() = default;
  virtual bool querytypes(KyPropertyCode p_board, uint32_t *r_types, uint32_t p_max, uint32_t &r_count) = 0;
};

// The keys a board's types give, one per line in the types' order: text
// "text"; unicode "unicode", "text"; styles "styledText", "styles", "rtf",
// "unicode", "text"; image "image"; files "files", "text"; private
// "private"; objects "objects"; other types nothing. False when out of
// memory.
bool KyKeysListBoardTypes(const uint32_t *p_types, uint32_t p_count, KyEvalContext &r_context);

// The offset family: the unit comes from the code (item 61, line 60,
// character 64, word 62).
class KyItemOffset : public KyFunctionParams {
 public:
  explicit KyItemOffset(KyFunctionCode p_code);
  bool eval(KyEvalContext &x_context) override;
  KyChunkType getunit() const { return m_unit; }

 private:
  KyChunkType m_unit;
};

// The part of a text after the first p_skip units that the offset family
// skips: lines at line feeds whatever the lineDelimiter, items at
// p_item_delimiter, words as runs of non-blanks or a double-quoted word up
// to its closing quote (or a line feed). Exposed for tests.
KyStringSlice KyOffsetSkipUnits(const KyStringSlice &p_text, KyChunkType p_unit, uint32_t p_skip,
                                char p_item_delimiter);

class KyLen : public KyFunctionParams {
 public:
  explicit KyLen(KyFunctionCode p_code) : KyFunctionParams(p_code) {}
  bool eval(KyEvalContext &x_context) override;
};

// lower and tolower.
class KyLower : public KyFunctionParams {
 public:
  explicit KyLower(KyFunctionCode p_code) : KyFunctionParams(p_code) {}
  bool eval(KyEvalContext &x_context) override;
};

// toupper and upper.
class KyToUpper : public KyFunctionParams {
 public:
  explicit KyToUpper(KyFunctionCode p_code) : KyFunctionParams(p_code) {}
  bool eval(KyEvalContext &x_context) override;
};

class KyIsNumber : public KyFunctionParams {
 public:
  explicit KyIsNumber(KyFunctionCode p_code) : KyFunctionParams(p_code) {}
  bool eval(KyEvalContext &x_context) override;
};

class KyReplaceText : public KyFunctionParams {
 public:
  explicit KyReplaceText(KyFunctionCode p_code) : KyFunctionParams(p_code) {}
  bool eval(KyEvalContext &x_context) override;
};

// matchText (variables get the groups' texts) and matchChunk (pairs of
// containers get the groups' first and last positions).
class KyMatchText : public KyFunctionList {
 public:
  explicit KyMatchText(KyFunctionCode p_code)
      : KyFunctionList(p_code), m_positions(p_code == kKyFunctionMatchChunk) {}
  bool eval(KyEvalContext &x_context) override;
  bool getpositionsflag() const { return m_positions; }

 private:
  bool m_positions;
};

class KyMerge : public KyFunctionParams {
 public:
  explicit KyMerge(KyFunctionCode p_code) : KyFunctionParams(p_code) {}
  bool eval(KyEvalContext &x_context) override;
};

class KyValue : public KyFunctionValueForm {
 public:
  explicit KyValue(KyFunctionCode p_code) : KyFunctionValueForm(p_code) {}
  bool eval(KyEvalContext &x_context) override;
};

class KyParam : public KyFunctionParams {
 public:
  explicit KyParam(KyFunctionCode p_code) : KyFunctionParams(p_code) {}
  bool eval(KyEvalContext &x_context) override;
};

class KyParams : public KyFunctionHandlerNoArgs {
 public:
  explicit KyParams(KyFunctionCode p_code) : KyFunctionHandlerNoArgs(p_code) {}
  bool eval(KyEvalContext &x_context) override;
};

class KyParamCount : public KyFunctionHandlerNoArgs {
 public:
  explicit KyParamCount(KyFunctionCode p_code) : KyFunctionHandlerNoArgs(p_code) {}
  bool eval(KyEvalContext &x_context) override;
};

class KyLocalNames : public KyFunctionHandlerNoArgs {
 public:
  explicit KyLocalNames(KyFunctionCode p_code) : KyFunctionHandlerNoArgs(p_code) {}
  bool eval(KyEvalContext &x_context) override;
};

class KyVariableNames : public KyFunctionHandlerNoArgs {
 public:
  explicit KyVariableNames(KyFunctionCode p_code) : KyFunctionHandlerNoArgs(p_code) {}
  bool eval(KyEvalContext &x_context) override;
};

class KyKeys : public KyFunctionKeysForm {
 public:
  explicit KyKeys(KyFunctionCode p_code) : KyFunctionKeysForm(p_code) {}
  bool eval(KyEvalContext &x_context) override;
};

class KyExtents : public KyFunctionParams {
 public:
  explicit KyExtents(KyFunctionCode p_code) : KyFunctionParams(p_code) {}
  bool eval(KyEvalContext &x_context) override;
};

// globalNames and globals.
class KyGlobalNames : public KyFunctionNoArgs {
 public:
  explicit KyGlobalNames(KyFunctionCode p_code) : KyFunctionNoArgs(p_code) {}
  bool eval(KyEvalContext &x_context) override;
};

class KyCommandNames : public KyFunctionNoArgs {
 public:
  explicit KyCommandNames(KyFunctionCode p_code) : KyFunctionNoArgs(p_code) {}
  bool eval(KyEvalContext &x_context) override;
};

class KyFunctionNames : public KyFunctionNoArgs {
 public:
  explicit KyFunctionNames(KyFunctionCode p_code) : KyFunctionNoArgs(p_code) {}
  bool eval(KyEvalContext &x_context) override;
};

class KyPropertyNames : public KyFunctionNoArgs {
 public:
  explicit KyPropertyNames(KyFunctionCode p_code) : KyFunctionNoArgs(p_code) {}
  bool eval(KyEvalContext &x_context) override;
};

class KyConstantNames : public KyFunctionNoArgs {
 public:
  explicit KyConstantNames(KyFunctionCode p_code) : KyFunctionNoArgs(p_code) {}
  bool eval(KyEvalContext &x_context) override;
};

class KyResult : public KyFunctionNoArgs {
 public:
  explicit KyResult(KyFunctionCode p_code) : KyFunctionNoArgs(p_code) {}
  bool eval(KyEvalContext &x_context) override;
};

// Registers the classes above with the function factory, replacing the
// frames registered for their codes (KyFunctionsRegister), in either order.
void KyTextFunctionsRegister();

#endif
