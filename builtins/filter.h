// The filter command, which keeps or drops the lines (or items) of a text
// that match a pattern, and the pattern matchers it goes through: wildcards
// (builtins/wildcard.h) and regular expressions (builtins/regex.h).
//
//   filter [lines | items of] <container> with | without | matching |
//          not matching [regex | wildcard] [pattern] <pattern> [into <container>]
//
// The result goes into the "into" container, else back into the source when
// the source is a container, else into the variable "it".
//
// Containers: a variable, with or without subscripts, or a chunk (read as
// a destination: a chunk of a variable, an object's text or a chunk of it).
// A source that begins with a chunk word is such a container and takes the
// result back when there is no "into".
//
// A regular expression that cannot be matched within the library's limits
// (a runaway pattern, one too deep for the stack) ends the command with 301
// and the reason as token, instead of counting as no match.
//
// Main thread only.
#ifndef KY_BUILTINS_FILTER_H
#define KY_BUILTINS_FILTER_H

#include <cstdint>
#include <memory>

#include "builtins/regex.h"
#include "core/memory.h"
#include "core/string_slice.h"
#include "script/chunk.h"
#include "script/exec_status.h"
#include "script/keyword_codes.h"
#include "script/statement.h"
#include "script/variable_expression.h"

class KyChunk;
class KyExpression;
class KyVariableExpression;
struct KyRegexRecord;

// Parse errors.
enum : uint16_t {
  kKyParseErrorFilterBadContainer = 127,  // no "of" after the chunk word, or no source or destination
  kKyParseErrorFilterBadPattern = 128,
  kKyParseErrorFilterNoCondition = 129,  // not with, without, matching or not matching
};

// Execution errors.
enum : uint16_t {
  kKyErrorFilterBadSource = 206,
  kKyErrorFilterBadPattern = 207,
  kKyErrorFilterStore = 208,
  kKyErrorFilterBadRegex = 301,  // the library's reason as token
};

// The kinds of matcher.
enum : uint8_t {
  kKyFilterMatchWildcard = 1,
  kKyFilterMatchRegex = 2,
};

class KyPatternMatcher {
 public:
  explicit KyPatternMatcher(bool p_case_sensitive);
  virtual ~KyPatternMatcher() = default;
  KyPatternMatcher(const KyPatternMatcher &) = delete;
  KyPatternMatcher &operator=(const KyPatternMatcher &) = delete;

  // Takes a copy of the pattern; false when out of memory.
  bool setpattern(const KyStringSlice &p_pattern);
  // Normal, or error after adding the execution errors at the line and
  // column.
  virtual KyExecStatus compile(uint16_t p_line, uint16_t p_column) = 0;
  // Whether one piece of text matches (a wildcard the whole piece, a
  // regular expression anywhere in it); failed only for a regular
  // expression that the library could not finish (error text set).
  virtual KyRegexResult match(const char *p_chars, uint32_t p_length) = 0;

 protected:
  KyStringSlice pattern() const {
    return KyStringSliceMake(m_pattern != nullptr ? m_pattern.get() : "", m_length);
  }

  KyOwnedBlock<char> m_pattern;
  uint32_t m_length;
  bool m_case_sensitive;
};

class KyWildcardMatcher : public KyPatternMatcher {
 public:
  explicit KyWildcardMatcher(bool p_case_sensitive) : KyPatternMatcher(p_case_sensitive) {}
  // Nothing to do.
  KyExecStatus compile(uint16_t p_line, uint16_t p_column) override;
  KyRegexResult match(const char *p_chars, uint32_t p_length) override;
};

class KyRegexMatcher : public KyPatternMatcher {
 public:
  explicit KyRegexMatcher(bool p_case_sensitive) : KyPatternMatcher(p_case_sensitive), m_record(nullptr) {}
  // Through the cache; a pattern that does not compile is 301 with the
  // error text as token.
  KyExecStatus compile(uint16_t p_line, uint16_t p_column) override;
  // A match anywhere in the piece.
  KyRegexResult match(const char *p_chars, uint32_t p_length) override;

 private:
  // The cache's, valid while no other pattern is compiled.
  KyRegexRecord *m_record;
};

// The outcomes of KyFilterText.
enum KyFilterOutcome : uint8_t {
  kKyFilterDone = 0,
  kKyFilterOutOfMemory = 1,
  kKyFilterMatchFailed = 2,
};

// The text split at every delimiter (a delimiter that ends the text ends
// the last piece and is put back when anything is kept); each piece, empty
// ones included, stays when its match answer differs from p_without. The
// output is a block of the core memory helpers, or null for an empty one.
KyFilterOutcome KyFilterText(const KyStringSlice &p_text, char p_delimiter, KyPatternMatcher &p_matcher, bool p_without,
                             char *&r_output, uint32_t &r_length);

class KyFilter : public KyStatement {
 public:
  KyFilter();

  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

  // kKyChunkTypeLine or kKyChunkTypeItem.
  KyChunkType getchunktype() const { return m_chunk_type; }
  uint8_t getmatchkind() const { return m_match_kind; }
  bool getwithout() const { return m_without; }
  // Whether the source was read as a container (it then takes the result
  // when there is no "into").
  bool hassourcecontainer() const { return m_source_container != nullptr || m_source_chunk != nullptr; }
  bool hasdestination() const { return m_destination != nullptr || m_destination_chunk != nullptr; }

 private:
  KyParseStatus parsesource(KyScriptCursor &p_cursor);
  KyParseStatus parsecondition(KyScriptCursor &p_cursor);
  KyParseStatus parsedestination(KyScriptCursor &p_cursor);
  KyExecStatus store(KyEvalContext &x_context);
  bool storeinto(KyVariableExpression *p_target, KyEvalContext &x_context);

  KyChunkType m_chunk_type;
  // Exactly one of the three sources is set.
  std::unique_ptr<KyVariableExpression> m_source_container;
  std::unique_ptr<KyExpression> m_source;
  // A source that began with a chunk word: the result goes back into it.
  std::unique_ptr<KyChunk> m_source_chunk;
  // At most one of the two destinations is set.
  std::unique_ptr<KyVariableExpression> m_destination;
  std::unique_ptr<KyChunk> m_destination_chunk;
  std::unique_ptr<KyVariableExpression> m_it;
  std::unique_ptr<KyExpression> m_pattern;
  uint8_t m_match_kind;
  bool m_without;
};

// Registers the filter class with the statement factory. Idempotent.
void KyFilterRegisterStatement();

#endif
