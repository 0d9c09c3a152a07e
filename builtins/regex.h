// The runtime's wrapper over the regular-expression library: compiling
// (through the cache of builtins/regex_cache.h), matching with the offsets of
// the whole match and of each group, replacing, and the text of the last
// failure. Nothing else in the runtime calls the library.
//
// Patterns and subjects are 8-bit bytes; no UTF-8 mode is asked for (a
// pattern may still switch it on itself, and the library then checks the
// subject and fails cleanly on bytes that are no UTF-8).
//
// Hostile patterns: every match runs under a match limit and a recursion
// limit. The library's matcher recurses on the C stack, and scripts run on
// a fiber whose stack may be small, so the recursion limit is worked out
// before each match from the stack left below the caller; compiling is
// guarded the same way. A pattern that needs more fails with
// "match limit exceeded" or "recursion limit exceeded", never a crash.
//
// Lifetime: records belong to the cache. A record stays valid until 20
// other patterns have been compiled or the cache is flushed, so a caller
// must compile after evaluating anything that may run script (and so
// compile other patterns), and match before that happens again.
//
// Main thread only.
#ifndef KY_BUILTINS_REGEX_H
#define KY_BUILTINS_REGEX_H

#include <cstdint>

#include "core/string_slice.h"

// Offset pairs a record holds: the whole match and 49 groups.
constexpr uint32_t kKyRegexPairCount = 50;
// The size of Kyregexerror, NUL included.
constexpr uint32_t kKyRegexErrorSize = 100;

// Answers of KyRegexExec and KyRegexReplace.
enum KyRegexResult : int32_t {
  kKyRegexFailed = -1,  // the error text says why
  kKyRegexNoMatch = 0,
  kKyRegexMatched = 1,
};

struct KyRegexOffsets {
  int32_t start;  // -1 for a group that took no part
  int32_t end;
};

struct KyRegexRecord {
  void *compiled;       // the library's pattern
  int32_t group_count;  // capturing groups, from the library
  char *text;           // the pattern, NUL-terminated
  uint32_t length;
  int32_t options;
  KyRegexOffsets pairs[kKyRegexPairCount];
};

// The text of the last failure: at most 99 characters and a NUL.
extern char Kyregexerror[kKyRegexErrorSize];

// The cached record of the pattern (up to its first NUL byte), compiled
// caselessly unless p_case_sensitive is set; null when it does not compile,
// with the error text set and nothing cached.
KyRegexRecord *KyRegexCompile(const KyStringSlice &p_pattern, bool p_case_sensitive);

// Matches once from the start of the text. On a match the record's pairs
// hold the offsets of the whole match and of each group, pairs past the
// library's count -1, -1. No match leaves the error text alone; a failure
// (limits, memory, a text the library refuses) sets it.
KyRegexResult KyRegexExec(KyRegexRecord *p_record, const char *p_text, uint32_t p_length);

const char *KyRegexGetError();

// Frees the compiled pattern, the text and the record; null allowed.
void KyRegexFree(KyRegexRecord *p_record);

// Every match of the record in the text replaced by the replacement, left
// to right: each match is looked for in the rest of the text after the
// previous one, taken as a new subject (so anchors see it as a string of
// its own); the work stops at the first empty match, at the end of the
// text, and after one replacement when the pattern starts with "^". The
// output is a block of the core memory helpers (freed with KyMemoryFree),
// null with a length of 0 for an empty text. False after a failure: the
// error text is set ("failed to get memory" when the output cannot be had)
// and nothing is handed out.
bool KyRegexReplace(KyRegexRecord *p_record, const KyStringSlice &p_text, const KyStringSlice &p_replacement,
                    char *&r_output, uint32_t &r_length);

// The library's limits for one match, worked out from the stack room below
// the caller: exposed for tests.
struct KyRegexLimits {
  uint32_t match_limit;
  uint32_t recursion_limit;
};
KyRegexLimits KyRegexGetLimits();

#endif
