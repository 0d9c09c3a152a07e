// The fixed lexical data of the script language: the class of every byte of
// a script, the 48 built-in constants and the 34 keyword tables through which
// every construct recognises its words.
//
// Invariants:
// - every keyword table and the constant table are sorted by the unsigned
//   byte order of their tokens, with no token twice in one table, so a lookup
//   is one binary search;
// - tokens are lower case; callers lower a word with KyCharLower (the native
//   character table) before they look it up, so keywords match in any case;
// - everything here is constant data: no lookup allocates.
#ifndef KY_SCRIPT_KEYWORDS_H
#define KY_SCRIPT_KEYWORDS_H

#include <cstdint>

#include "core/string_slice.h"
#include "script/keyword_codes.h"

class KyEvalContext;

// The class of a byte of script text. No byte has class 0 or 17.
enum KyCharClass : uint8_t {
  kKyCharClassEndOfText = 1,        // NUL
  kKyCharClassEndOfLine = 2,        // LF, CR
  kKyCharClassBlank = 3,            // tab, space, no-break space 0xA0
  kKyCharClassComment = 4,          // "#"
  kKyCharClassOperator = 5,         // ! % & * + / : < = > ^ ~ | and 0xAD 0xB2 0xB3
  kKyCharClassMinus = 6,            // "-"
  kKyCharClassNumber = 7,           // digits and "."
  kKyCharClassLeftParenthesis = 8,  // "("
  kKyCharClassRightParenthesis = 9, // ")"
  kKyCharClassLeftBracket = 10,     // "[" "{"
  kKyCharClassRightBracket = 11,    // "]" "}"
  kKyCharClassComma = 12,           // ","
  kKyCharClassSeparator = 13,       // ";"
  kKyCharClassIdentifier = 14,      // any other byte: letters, $ ' @ _ `, controls, most of 0x80-0xFF
  kKyCharClassContinuation = 15,    // "\" and the "not" signs 0xAC, 0xC2
  kKyCharClassQuote = 16,           // the double quote
  kKyCharClassQuestion = 18,        // "?", read as an identifier byte
};

extern const KyCharClass Kycharclasses[256];

inline KyCharClass KyCharGetClass(char p_char) { return Kycharclasses[static_cast<uint8_t>(p_char)]; }

// The kind of a keyword row. Most small tables use the plain kind.
enum KyTokenType : uint32_t {
  kKyTokenTypePlain = 0,
  kKyTokenTypeHandlerStart = 3,
  kKyTokenTypeStatement = 4,
  kKyTokenTypeCase = 5,
  kKyTokenTypeCatch = 6,
  kKyTokenTypeDefault = 7,
  kKyTokenTypeThen = 8,
  kKyTokenTypeElse = 9,
  kKyTokenTypeEnd = 10,  // also the row "tool" of the tool table
  kKyTokenTypeThe = 12,
  kKyTokenTypeChunk = 13,
  kKyTokenTypeFinally = 14,
  kKyTokenTypeFunction = 15,
  kKyTokenTypeTool = 16,
  kKyTokenTypeUnaryOperator = 17,
  kKyTokenTypeBinaryOperator = 18,
  kKyTokenTypeUnaryOrBinaryOperator = 19,
  kKyTokenTypeLeftParenthesis = 20,
  kKyTokenTypeRightParenthesis = 21,
  kKyTokenTypeProperty = 22,
  kKyTokenTypePreposition = 23,
  kKyTokenTypeOf = 24,  // "of", "on"
  kKyTokenTypeIn = 25,
  kKyTokenTypeTo = 26,  // "to", "rel", "relative"
  kKyTokenTypeFrom = 27,
  kKyTokenTypePluralChunk = 28,
  kKyTokenTypeDeclaration = 29,
  kKyTokenTypeVisualEffect = 30,
  kKyTokenTypeCookieOption = 31,
};

// Which table a word is looked up in.
enum KyKeywordClass : uint32_t {
  kKyKeywordClassSocket = 0,
  kKyKeywordClassAppleEvent = 1,
  kKyKeywordClassDialog = 2,
  kKyKeywordClassCommand = 3,
  kKyKeywordClassDateForm = 4,
  kKyKeywordClassCipher = 5,
  kKyKeywordClassExit = 6,
  kKyKeywordClassFormat = 7,
  kKyKeywordClassFactor = 8,
  kKyKeywordClassFind = 9,
  kKyKeywordClassFlip = 10,
  kKyKeywordClassGo = 11,
  kKyKeywordClassHandler = 12,
  kKyKeywordClassInsert = 13,
  kKyKeywordClassLock = 14,
  kKyKeywordClassMark = 15,
  kKyKeywordClassOpenMode = 16,
  kKyKeywordClassMessages = 17,
  kKyKeywordClassIoTarget = 18,
  kKyKeywordClassPlay = 19,
  kKyKeywordClassRecord = 20,
  kKyKeywordClassRepeat = 21,
  kKyKeywordClassReset = 22,
  kKyKeywordClassShow = 23,
  kKyKeywordClassSort = 24,
  kKyKeywordClassSsl = 25,
  kKyKeywordClassStart = 26,
  kKyKeywordClassModifier = 27,
  kKyKeywordClassThere = 28,
  kKyKeywordClassTool = 29,
  kKyKeywordClassUnit = 30,
  kKyKeywordClassIsType = 31,
  kKyKeywordClassVisual = 32,
  kKyKeywordClassOutput = 33,
  kKyKeywordClassCount = 34,
};

// One row of a keyword table. The code's meaning depends on the table and
// the type: a KyStatementCode, KyFunctionCode, KyOperatorCode, KyPropertyCode,
// KyChunkType, KyPreposition, or a code private to the one construct that
// reads the table.
struct KyKeywordEntry {
  const char *token;
  KyTokenType type;
  uint16_t which;
};

extern const KyKeywordEntry *const Kykeywordtables[kKyKeywordClassCount];
extern const uint16_t Kykeywordcounts[kKyKeywordClassCount];

// Binary search of one table for a lower-cased token. Null for an empty
// token, an empty table, a class out of range or no match.
const KyKeywordEntry *KyKeywordLookup(KyKeywordClass p_class, const KyStringSlice &p_token);

// A built-in constant. A number equal to kKyNoNumber means text only.
struct KyConstantEntry {
  const char *name;
  const char *text;
  double number;
};

enum : uint32_t { kKyConstantCount = 48 };
extern const KyConstantEntry Kyconstants[kKyConstantCount];

// Binary search of the constants for a lower-cased token; null when none.
const KyConstantEntry *KyConstantLookup(const KyStringSlice &p_token);
// The value a constant evaluates to. "null" is one NUL byte although its
// row's text is empty (a C string cannot hold it).
KyStringSlice KyConstantGetText(const KyConstantEntry &p_constant);

// The word lists of commandNames, functionNames / propertyNames and
// constantNames: appended to the context's value, one per line, in table
// order, synonyms included.
void KyKeywordListCommands(KyEvalContext &x_context);
void KyKeywordListFactors(KyEvalContext &x_context, KyTokenType p_type);
void KyKeywordListConstants(KyEvalContext &x_context);

#endif
