// Byte classes, the built-in constants, and the searches over them and over
// the keyword tables.
#include "script/keywords.h"

#include <cstring>

#include "core/eval_context.h"

namespace {

// Classifies single bytes, finds words in sorted tables and lists those words into an evaluation
// context. Kycharclasses is indexed by byte value, while KyKeywordLookup and KyConstantLookup both
// go through SearchRows, whose binary search works only on rows sorted in CompareToken's order.
// Matching is by exact bytes, so "Pi" does not find "pi", and a token that may be in another case
// has to be folded before the lookup.
constexpr KyCharClass kEnd = kKyCharClassEndOfText;
constexpr KyCharClass kEol = kKyCharClassEndOfLine;
constexpr KyCharClass kBlk = kKyCharClassBlank;
constexpr KyCharClass kCom = kKyCharClassComment;
constexpr KyCharClass kOpr = kKyCharClassOperator;
constexpr KyCharClass kMin = kKyCharClassMinus;
constexpr KyCharClass kNum = kKyCharClassNumber;
constexpr KyCharClass kLpa = kKyCharClassLeftParenthesis;
constexpr KyCharClass kRpa = kKyCharClassRightParenthesis;
constexpr KyCharClass kLbr = kKyCharClassLeftBracket;
constexpr KyCharClass kRbr = kKyCharClassRightBracket;
constexpr KyCharClass kCma = kKyCharClassComma;
constexpr KyCharClass kSep = kKyCharClassSeparator;
constexpr KyCharClass kIdt = kKyCharClassIdentifier;
constexpr KyCharClass kCon = kKyCharClassContinuation;
constexpr KyCharClass kQuo = kKyCharClassQuote;
constexpr KyCharClass kQue = kKyCharClassQuestion;

// The one byte "null" stands for.
const char kNulByte[1] = {'\0'};

// Unsigned byte order; a token sorts before every longer token it begins.
int CompareToken(const KyStringSlice &p_token, const char *p_row) {
  // The token carries its length and need not end in a NUL, so only the common part is compared,
  // and then the lengths decide. For "end" against "endoffile" the first 3 bytes agree and 3 < 9
  // gives -1.
  size_t t_row_length = strlen(p_row);
  size_t t_common = p_token.length < t_row_length ? p_token.length : t_row_length;
  int t_order = memcmp(p_token.chars, p_row, t_common);
  if (t_order != 0) return t_order;
  if (p_token.length == t_row_length) return 0;
  return p_token.length < t_row_length ? -1 : 1;
}

// The one binary search of every table: rows sorted by their first member.
template <typename Row, const char *Row::*Token>
const Row *SearchRows(const Row *p_rows, uint32_t p_count, const KyStringSlice &p_token) {
  // A null pointer must not reach memcmp, and an empty token is taken to match no row.
  if (p_token.chars == nullptr || p_token.length == 0) return nullptr;
  uint32_t t_low = 0;
  uint32_t t_high = p_count;
  while (t_low < t_high) {
    // Among the 48 constants, "pi" meets "lf" at 24 and goes right, meets "seven" at 36 and goes
    // left, and is found at 30.
    uint32_t t_middle = t_low + (t_high - t_low) / 2;
    int t_order = CompareToken(p_token, p_rows[t_middle].*Token);
    if (t_order == 0) return &p_rows[t_middle];
    if (t_order < 0)
      t_high = t_middle;
    else
      t_low = t_middle + 1;
  }
  return nullptr;
}

}  // namespace

// Index this with an unsigned byte, as a negative char would read before the array. Byte 0 is
// classed as the end of the text. Some neighbours differ: '.' is classed with the digits, '-' has
// a class of its own, '$' is an identifier byte, and '{' and '}' share the classes of the square
// brackets.
const KyCharClass Kycharclasses[256] = {
    kEnd, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kBlk, kEol, kIdt, kIdt, kEol, kIdt, kIdt,  // 0x00
    kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt,  // 0x10
    kBlk, kOpr, kQuo, kCom, kIdt, kOpr, kOpr, kIdt, kLpa, kRpa, kOpr, kOpr, kCma, kMin, kNum, kOpr,  // 0x20
    kNum, kNum, kNum, kNum, kNum, kNum, kNum, kNum, kNum, kNum, kOpr, kSep, kOpr, kOpr, kOpr, kQue,  // 0x30
    kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt,  // 0x40
    kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kLbr, kCon, kRbr, kOpr, kIdt,  // 0x50
    kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt,  // 0x60
    kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kLbr, kOpr, kRbr, kOpr, kIdt,  // 0x70
    kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt,  // 0x80
    kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt,  // 0x90
    kBlk, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kCon, kOpr, kIdt, kIdt,  // 0xA0
    kIdt, kIdt, kOpr, kOpr, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt,  // 0xB0
    kIdt, kIdt, kCon, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt,  // 0xC0
    kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt,  // 0xD0
    kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt,  // 0xE0
    kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt, kIdt,  // 0xF0
};

// Rows must stay in ascending byte order of the name, or the search misses some of them: "cr",
// "crlf", "cross" is right because 'l' comes before 'o'. The number need not be the text's own
// value, as colon pairs ":" with 58.
const KyConstantEntry Kyconstants[kKyConstantCount] = {
    {"arrow", "29", 29},
    {"backslash", "\\", kKyNoNumber},
    {"busy", "6", 6},
    {"clock", "14", 14},
    {"colon", ":", 58},
    {"comma", ",", 44},
    {"cr", "\n", kKyNoNumber},
    {"crlf", "\r\n", kKyNoNumber},
    {"cross", "7", 7},
    {"done", "done", kKyNoNumber},
    {"down", "down", kKyNoNumber},
    {"eight", "8", 8},
    {"empty", "", kKyNoNumber},
    {"end", "\x04", kKyNoNumber},
    {"endoffile", "\x04", kKyNoNumber},
    {"eof", "\x04", kKyNoNumber},
    {"false", "false", kKyNoNumber},
    {"five", "5", 5},
    {"formfeed", "\x0C", kKyNoNumber},
    {"four", "4", 4},
    {"hand", "28", 28},
    {"help", "15", 15},
    {"ibeam", "9", 9},
    {"left", "left", kKyNoNumber},
    {"lf", "\n", kKyNoNumber},
    {"linefeed", "\n", kKyNoNumber},
    {"nine", "9", 9},
    {"none", "0", 0},
    {"null", "", kKyNoNumber},
    {"one", "1", 1},
    {"pi", "3.14159265358979323846", 3.14159265358979323846},
    {"plus", "13", 13},
    {"quote", "\"", kKyNoNumber},
    {"return", "\n", kKyNoNumber},
    {"right", "right", kKyNoNumber},
    {"scrollbarfactor", "65535", 65535},
    {"seven", "7", 7},
    {"six", "6", 6},
    {"slash", "/", 47},
    {"space", " ", kKyNoNumber},
    {"tab", "\t", kKyNoNumber},
    {"ten", "10", 10},
    {"three", "3", 3},
    {"true", "true", kKyNoNumber},
    {"two", "2", 2},
    {"up", "up", kKyNoNumber},
    {"watch", "14", 14},
    {"zero", "0", 0},
};

const KyKeywordEntry *KyKeywordLookup(KyKeywordClass p_class, const KyStringSlice &p_token) {
  // The class indexes two parallel tables, the rows and their counts, so it is checked first; a
  // class out of range gives null, the same answer as an unknown word.
  if (p_class >= kKyKeywordClassCount) return nullptr;
  return SearchRows<KyKeywordEntry, &KyKeywordEntry::token>(Kykeywordtables[p_class], Kykeywordcounts[p_class],
                                                            p_token);
}

const KyConstantEntry *KyConstantLookup(const KyStringSlice &p_token) {
  return SearchRows<KyConstantEntry, &KyConstantEntry::name>(Kyconstants, kKyConstantCount, p_token);
}

KyStringSlice KyConstantGetText(const KyConstantEntry &p_constant) {
  // A C string cannot carry a NUL byte as content, so null is picked out by name and returned with
  // an explicit length of 1. The text cannot be the test, because empty also has "", and that one
  // stays at length 0.
  if (strcmp(p_constant.name, "null") == 0) return KyStringSliceMake(kNulByte, 1);
  return KyStringSliceFromCString(p_constant.text);
}

void KyKeywordListCommands(KyEvalContext &x_context) {
  const KyKeywordEntry *t_rows = Kykeywordtables[kKyKeywordClassCommand];
  // Tracks the first word written rather than the first row, since rows of other types are
  // skipped. Testing i == 0 would go wrong whenever row 0 is not a statement.
  bool t_first = true;
  for (uint32_t i = 0; i < Kykeywordcounts[kKyKeywordClassCommand]; i++) {
    if (t_rows[i].type != kKyTokenTypeStatement) continue;
    x_context.concatcstring(t_rows[i].token, kKyConcatDelimiterLineFeed, t_first);
    t_first = false;
  }
}

void KyKeywordListFactors(KyEvalContext &x_context, KyTokenType p_type) {
  const KyKeywordEntry *t_rows = Kykeywordtables[kKyKeywordClassFactor];
  bool t_first = true;
  for (uint32_t i = 0; i < Kykeywordcounts[kKyKeywordClassFactor]; i++) {
    if (t_rows[i].type != p_type) continue;
    x_context.concatcstring(t_rows[i].token, kKyConcatDelimiterLineFeed, t_first);
    t_first = false;
  }
}

void KyKeywordListConstants(KyEvalContext &x_context) {
  // No row is skipped here, so the index itself can mark the first name.
  for (uint32_t i = 0; i < kKyConstantCount; i++)
    x_context.concatcstring(Kyconstants[i].name, kKyConcatDelimiterLineFeed, i == 0);
}
