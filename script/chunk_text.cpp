// Text ranges of chunks: counting, extents and marking (see chunk_text.h).
//
// Every level scans forward from the start of its enclosing range, except
// lines of a variable's text read more than once: those come from a line
// index (below), so "line j" costs the same for every j. Where a scan is
// left, skipping many lines is the hot path, so the delimiter scan compares
// 64 bytes at a time and counts the matches, instead of stopping at every
// delimiter.
#include "script/chunk_text.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/array.h"
#include "core/error_add.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/numeric.h"
#include "core/scoped_restore.h"
#include "core/text_watch.h"
#include "core/variable_value.h"
#include "script/chunk_forms.h"
#include "script/cursor.h"
#include "script/expression.h"

namespace {

// ---------------------------------------------------------------------------
// Delimiter scans

// The block scans come in two builds: SSE2 (every x86-64) and AVX2 with
// the popcnt instruction, chosen once at run time.
#if defined(__x86_64__)
#define KY_CHUNK_TEXT_X86 1
#endif

#if defined(KY_CHUNK_TEXT_X86)
// One bit per byte of the 64 at p that equal the delimiter.
inline uint64_t MatchMask64Sse2(const char *p, __m128i p_delimiter) {
  const __m128i *t_block = reinterpret_cast<const __m128i *>(p);
  uint64_t t_a = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(t_block), p_delimiter)));
  uint64_t t_b =
      static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(t_block + 1), p_delimiter)));
  uint64_t t_c =
      static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(t_block + 2), p_delimiter)));
  uint64_t t_d =
      static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(t_block + 3), p_delimiter)));
  return t_a | (t_b << 16) | (t_c << 32) | (t_d << 48);
}

__attribute__((target("avx2,popcnt"))) inline uint64_t MatchMask64Avx2(const char *p, __m256i p_delimiter) {
  const __m256i *t_block = reinterpret_cast<const __m256i *>(p);
  uint64_t t_low =
      static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_loadu_si256(t_block), p_delimiter)));
  uint64_t t_high =
      static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_loadu_si256(t_block + 1), p_delimiter)));
  return t_low | (t_high << 32);
}

// Past the x_count-th set bit of the block at p, when the block holds that
// many; otherwise x_count less the block's bits and null.
inline const char *TakeFromMask(const char *p, uint64_t p_mask, uint32_t p_found, uint32_t &x_count) {
  if (p_found < x_count) {
    x_count -= p_found;
    return nullptr;
  }
  for (uint32_t k = x_count - 1; k != 0; k--) p_mask &= p_mask - 1;
  x_count = 0;
  return p + __builtin_ctzll(p_mask) + 1;
}

const char *SkipBlocksSse2(const char *p, const char *p_end, char p_delimiter, uint32_t &x_count) {
  const __m128i t_delimiter = _mm_set1_epi8(p_delimiter);
  for (; p_end - p >= 64; p += 64) {
    uint64_t t_mask = MatchMask64Sse2(p, t_delimiter);
    const char *t_past = TakeFromMask(p, t_mask, static_cast<uint32_t>(__builtin_popcountll(t_mask)), x_count);
    if (t_past != nullptr) return t_past;
  }
  return p;
}

__attribute__((target("avx2,popcnt"))) const char *SkipBlocksAvx2(const char *p, const char *p_end,
                                                                   char p_delimiter, uint32_t &x_count) {
  const __m256i t_delimiter = _mm256_set1_epi8(p_delimiter);
  for (; p_end - p >= 64; p += 64) {
    uint64_t t_mask = MatchMask64Avx2(p, t_delimiter);
    const char *t_past = TakeFromMask(p, t_mask, static_cast<uint32_t>(__builtin_popcountll(t_mask)), x_count);
    if (t_past != nullptr) return t_past;
  }
  return p;
}

uint32_t CountBlocksSse2(const char *&x_p, const char *p_end, char p_byte) {
  const __m128i t_byte = _mm_set1_epi8(p_byte);
  uint32_t t_count = 0;
  for (; p_end - x_p >= 64; x_p += 64) t_count += static_cast<uint32_t>(__builtin_popcountll(MatchMask64Sse2(x_p, t_byte)));
  return t_count;
}

__attribute__((target("avx2,popcnt"))) uint32_t CountBlocksAvx2(const char *&x_p, const char *p_end, char p_byte) {
  const __m256i t_byte = _mm256_set1_epi8(p_byte);
  uint32_t t_count = 0;
  for (; p_end - x_p >= 64; x_p += 64) t_count += static_cast<uint32_t>(__builtin_popcountll(MatchMask64Avx2(x_p, t_byte)));
  return t_count;
}

bool HasAvx2() {
  static const bool s_avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
  return s_avx2;
}
#endif

// Past the x_count-th delimiter in [p, p_end); x_count becomes 0. When fewer
// are there, p_end, with x_count less the ones met.
const char *SkipPastDelimiters(const char *p, const char *p_end, char p_delimiter, uint32_t &x_count) {
  if (x_count == 0) return p;
#if defined(KY_CHUNK_TEXT_X86)
  if (p_end - p >= 64) {
    const char *t_at = HasAvx2() ? SkipBlocksAvx2(p, p_end, p_delimiter, x_count)
                                 : SkipBlocksSse2(p, p_end, p_delimiter, x_count);
    if (x_count == 0) return t_at;
    p = t_at;
  }
#endif
  while (p < p_end) {
    if (*p++ == p_delimiter && --x_count == 0) return p;
  }
  return p_end;
}

uint32_t CountByte(const char *p, const char *p_end, char p_byte) {
  uint32_t t_count = 0;
#if defined(KY_CHUNK_TEXT_X86)
  if (p_end - p >= 64) t_count = HasAvx2() ? CountBlocksAvx2(p, p_end, p_byte) : CountBlocksSse2(p, p_end, p_byte);
#endif
  for (; p < p_end; p++) t_count += *p == p_byte;
  return t_count;
}

const char *FindByte(const char *p, const char *p_end, char p_byte) {
  const void *t_found = memchr(p, static_cast<unsigned char>(p_byte), static_cast<size_t>(p_end - p));
  return t_found != nullptr ? static_cast<const char *>(t_found) : p_end;
}

// ---------------------------------------------------------------------------
// Words

// The end of the word starting at p (p < p_end, not a blank). A quoted word
// stops after its closing quote or before p_stop (the line delimiter when
// counting, a line feed when marking).
const char *WordEnd(const char *p, const char *p_end, char p_stop) {
  if (*p == '"') {
    p++;
    while (p < p_end && *p != '"' && *p != p_stop) p++;
    if (p < p_end && *p == '"') p++;
    return p;
  }
  while (p < p_end && !KyChunkIsBlank(*p)) p++;
  return p;
}

const char *SkipBlanks(const char *p, const char *p_end) {
  while (p < p_end && KyChunkIsBlank(*p)) p++;
  return p;
}

// ---------------------------------------------------------------------------
// Tokens

// A NUL-terminated copy of a range for the token level's cursor; offsets
// into the copy are offsets into the range.
class TokenText {
 public:
  TokenText() = default;
  TokenText(const TokenText &) = delete;
  TokenText &operator=(const TokenText &) = delete;
  bool make(const char *p_text, uint32_t p_length) {
    char *t_block;
    if (!KyMemoryAllocate(static_cast<size_t>(p_length) + 1, t_block)) return false;
    m_copy.reset(t_block);
    if (p_length != 0) memcpy(t_block, p_text, p_length);
    t_block[p_length] = '\0';
    return true;
  }
  const char *get() const { return m_copy.get(); }

 private:
  KyOwnedBlock<char[]> m_copy;
};

// Reads tokens with errors ignored (an unclosed string must not reach the
// parse-error list through a chunk).
class TokenReader {
 public:
  explicit TokenReader(const char *p_copy)
      : m_copy(p_copy), m_cursor(nullptr, nullptr, p_copy), m_ignored(Kyerrorsignored, true) {}
  TokenReader(const TokenReader &) = delete;
  TokenReader &operator=(const TokenReader &) = delete;

  // The next token's offsets, across line ends; false at the end of the
  // text or at a token the cursor cannot read.
  bool next(uint32_t &r_start, uint32_t &r_end) {
    KyCharClass t_kind;
    if (m_cursor.nexttokenanyline(t_kind) != kKyParseStatusNormal) return false;
    const KyStringSlice &t_token = m_cursor.gettoken();
    const char *t_start = t_token.chars;
    const char *t_end = t_token.chars + t_token.length;
    // A string's token is the text between its quotes.
    if (t_kind == kKyCharClassQuote) {
      t_start--;
      t_end++;
    }
    r_start = static_cast<uint32_t>(t_start - m_copy);
    r_end = static_cast<uint32_t>(t_end - m_copy);
    return true;
  }

 private:
  const char *m_copy;
  KyScriptCursor m_cursor;
  KyScopedRestore<bool> m_ignored;
};

// ---------------------------------------------------------------------------
// Extents

int32_t ClampToInt32(int64_t p_value) {
  if (p_value > INT32_MAX) return INT32_MAX;
  if (p_value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(p_value);
}

// A level's number: first unit from a number (negative counts from the end).
int64_t FirstFromNumber(int32_t p_number, KyChunkUnitTotal &x_total) {
  if (p_number < 0) return static_cast<int64_t>(x_total.get()) + p_number;
  return static_cast<int64_t>(p_number) - 1;
}

// Evaluates an expression into a fresh context with the caller's settings
// and reads its number; p_error after 622 when it is not one.
bool EvalNumber(KyEvalContext &p_context, KyExpression *p_expression, uint16_t p_line, uint16_t p_column,
                uint16_t p_error, double &r_number) {
  if (p_expression == nullptr) {
    KyExecErrorAdd(p_error, p_line, p_column);
    return false;
  }
  KyEvalContext t_scratch;
  t_scratch.copyvalue(p_context);
  if (!p_expression->eval(t_scratch)) {
    KyExecErrorAdd(p_error, p_line, p_column);
    return false;
  }
  return t_scratch.getreal(r_number, p_line, p_column, p_error);
}

uint16_t LevelError(uint16_t p_type) {
  switch (p_type) {
    case kKyChunkTypeLine: return kKyErrorChunkTextLine;
    case kKyChunkTypeItem: return kKyErrorChunkTextItem;
    case kKyChunkTypeWord: return kKyErrorChunkTextWord;
    case kKyChunkTypeToken: return kKyErrorChunkTextToken;
    default: return kKyErrorChunkTextCharacter;
  }
}

bool LevelExtents(KyEvalContext &p_context, const KyChunkTextLevel &p_level, uint16_t p_type, const char *p_text,
                  uint32_t p_start, uint32_t p_end, const KyChunkDelimiters &p_delimiters, uint16_t p_line,
                  uint16_t p_column, KyChunkExtents &r_extents, int32_t p_known_total = -1) {
  if (KyChunkEvalExtents(p_context, p_level, p_type, p_text, p_start, p_end, p_delimiters, p_line, p_column,
                         r_extents, p_known_total))
    return true;
  KyExecErrorAdd(LevelError(p_type), p_line, p_column);
  return false;
}

// ---------------------------------------------------------------------------
// The line index of a variable's text

// Line starts of the variable text a chunk read last, so "line j" costs a
// lookup instead of a scan to j. Built on the second read of the same text
// (one read of a long text stays a partial scan) and used only while the
// text watch says the variable's buffer is untouched.
struct LineIndex {
  const char *buffer = nullptr;  // the variable's buffer it was built over
  const char *chars = nullptr;
  uint32_t length = 0;
  char delimiter = 0;
  bool built = false;
  KyOwnedBlock<uint32_t> starts;  // starts[k]: the byte after the k-th delimiter; starts[0] is 0
  uint32_t delimiters = 0;
};
LineIndex s_line_index;

bool IndexMatches(const LineIndex &p_index, const char *p_chars, uint32_t p_length, char p_delimiter) {
  return p_index.buffer != nullptr && p_index.chars == p_chars && p_index.length == p_length &&
         p_index.delimiter == p_delimiter;
}

bool BuildLineIndex(LineIndex &x_index) {
  const char *t_end = x_index.chars + x_index.length;
  uint32_t t_count = CountByte(x_index.chars, t_end, x_index.delimiter);
  uint32_t *t_starts = nullptr;
  if (!KyMemoryAllocate(sizeof(uint32_t) * (static_cast<size_t>(t_count) + 1), t_starts)) return false;
  t_starts[0] = 0;
  const char *p = x_index.chars;
  for (uint32_t k = 1; k <= t_count; k++) {
    p = FindByte(p, t_end, x_index.delimiter) + 1;
    t_starts[k] = static_cast<uint32_t>(p - x_index.chars);
  }
  x_index.starts.reset(t_starts);
  x_index.delimiters = t_count;
  x_index.built = true;
  return true;
}

// The index to mark the lines of the whole text with, or null. p_lent: the
// text is the one a variable lent out (taken before the levels ran).
const LineIndex *UseLineIndex(const char *p_chars, uint32_t p_length, char p_delimiter, const char *p_lent) {
  LineIndex &t_index = s_line_index;
  if (Kytextwatch.watched_buffer != nullptr && Kytextwatch.watched_buffer == t_index.buffer &&
      IndexMatches(t_index, p_chars, p_length, p_delimiter)) {
    if (t_index.built) return &t_index;
    return BuildLineIndex(t_index) ? &t_index : nullptr;
  }
  if (p_lent == nullptr) return nullptr;
  // The first read of this text: remembered, indexed on the next.
  t_index.starts.reset();
  t_index.built = false;
  t_index.buffer = p_lent;
  t_index.chars = p_chars;
  t_index.length = p_length;
  t_index.delimiter = p_delimiter;
  Kytextwatch.watched_buffer = p_lent;
  return nullptr;
}

// KyChunkCountDelimited of the whole text.
int32_t IndexedLineCount(const LineIndex &p_index) {
  uint32_t t_count = 1 + p_index.delimiters;
  if (p_index.length != 0 && p_index.chars[p_index.length - 1] == p_index.delimiter) t_count--;
  return t_count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(t_count);
}

// KyChunkMarkDelimited over the whole text, read from the index.
void MarkIndexedLines(const LineIndex &p_index, uint32_t &r_start, uint32_t &r_end, const KyChunkExtents &p_extents,
                      bool p_whole, uint32_t &r_missing) {
  const uint64_t t_delimiters = p_index.delimiters;
  const uint64_t t_first = static_cast<uint32_t>(p_extents.first);
  if (t_first <= t_delimiters) {
    r_start = p_index.starts.get()[t_first];
    r_missing = 0;
  } else {
    r_start = p_index.length;
    r_missing = static_cast<uint32_t>(t_first - t_delimiters);
  }
  if (p_extents.count <= 0) {
    r_end = r_start;
    return;
  }
  const uint64_t t_after_last = t_first + static_cast<uint32_t>(p_extents.count);
  r_end = t_after_last <= t_delimiters ? p_index.starts.get()[t_after_last] - 1 : p_index.length;
  if (!p_whole) return;
  if (r_end < p_index.length) {
    r_end++;
  } else if (r_start > 0 && r_missing == 0) {
    r_start--;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Counting

bool KyChunkIsBlank(char p_byte) { return p_byte == ' ' || (p_byte >= '\t' && p_byte <= '\r'); }

KyChunkDelimiters KyChunkDelimitersOf(const KyEvalContext &p_context) {
  KyChunkDelimiters t_delimiters;
  t_delimiters.line = p_context.getlinedelimiter();
  t_delimiters.item = p_context.getitemdelimiter();
  return t_delimiters;
}

uint32_t KyChunkCountDelimited(const char *p_text, uint32_t p_length, char p_delimiter) {
  if (p_length == 0) return 1;
  // A delimiter as the last byte ends the last unit without starting one.
  return 1 + CountByte(p_text, p_text + p_length - 1, p_delimiter);
}

uint32_t KyChunkCountWords(const char *p_text, uint32_t p_length, char p_line_delimiter) {
  const char *p = p_text;
  const char *t_end = p_text + p_length;
  uint32_t t_count = 0;
  for (;;) {
    p = SkipBlanks(p, t_end);
    if (p == t_end) return t_count;
    t_count++;
    p = WordEnd(p, t_end, p_line_delimiter);
  }
}

uint32_t KyChunkCountTokens(const char *p_text, uint32_t p_length) {
  TokenText t_copy;
  if (!t_copy.make(p_text, p_length)) return 0;
  TokenReader t_reader(t_copy.get());
  uint32_t t_count = 0;
  uint32_t t_start, t_end;
  while (t_reader.next(t_start, t_end)) t_count++;
  return t_count;
}

uint32_t KyChunkCountUnits(uint16_t p_type, const char *p_text, uint32_t p_length,
                           const KyChunkDelimiters &p_delimiters) {
  switch (p_type) {
    case kKyChunkTypeLine: return KyChunkCountDelimited(p_text, p_length, p_delimiters.line);
    case kKyChunkTypeItem: return KyChunkCountDelimited(p_text, p_length, p_delimiters.item);
    case kKyChunkTypeWord: return KyChunkCountWords(p_text, p_length, p_delimiters.line);
    case kKyChunkTypeToken: return KyChunkCountTokens(p_text, p_length);
    case kKyChunkTypeCharacter: return p_length;
    default: return 0;
  }
}

int32_t KyChunkUnitTotal::get() {
  if (m_total < 0) {
    uint32_t t_total = KyChunkCountUnits(m_type, m_text, m_length, m_delimiters);
    m_total = t_total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(t_total);
  }
  return m_total;
}

// ---------------------------------------------------------------------------
// Extents

int32_t KyChunkRoundNumber(double p_number) {
  if (std::isnan(p_number)) return 0;
  double t_rounded = std::round(p_number);
  if (t_rounded >= 2147483647.0) return INT32_MAX;
  if (t_rounded <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(t_rounded);
}

bool KyChunkExtentsForNumbers(uint16_t p_form, double p_start, double p_end, KyChunkUnitTotal &x_total,
                              KyChunkExtents &r_extents) {
  int64_t t_first;
  int64_t t_count = 1;
  if (KyChunkFormIsFirstToTenth(p_form)) {
    t_first = p_form - kKyChunkFormFirst;
  } else if (p_form == kKyChunkFormLast) {
    t_first = static_cast<int64_t>(x_total.get()) - 1;
  } else if (p_form == kKyChunkFormMiddle) {
    t_first = x_total.get() / 2;
  } else if (p_form == kKyChunkFormAny) {
    t_first = KyRandomInteger(static_cast<uint32_t>(x_total.get()));
  } else if (p_form == kKyChunkFormByExpression) {
    t_first = FirstFromNumber(KyChunkRoundNumber(p_start), x_total);
  } else if (p_form == kKyChunkTextFormRange) {
    t_first = FirstFromNumber(KyChunkRoundNumber(p_start), x_total);
    int64_t t_last = KyChunkRoundNumber(p_end);
    if (t_last < 0) t_last += static_cast<int64_t>(x_total.get()) + 1;
    t_count = t_last - t_first;
  } else {
    return false;
  }
  // Normalized before narrowing, so far-out numbers keep their sum.
  if (t_first < 0) {
    t_count += t_first;
    t_first = 0;
  }
  if (t_count < 0) t_count = 0;
  r_extents.first = ClampToInt32(t_first);
  r_extents.count = ClampToInt32(t_count);
  return true;
}

void KyChunkExtentsNormalize(KyChunkExtents &x_extents) {
  if (x_extents.first < 0) {
    int64_t t_count = static_cast<int64_t>(x_extents.count) + x_extents.first;
    x_extents.count = ClampToInt32(t_count);
    x_extents.first = 0;
  }
  if (x_extents.count < 0) x_extents.count = 0;
}

bool KyChunkEvalExtents(KyEvalContext &p_context, const KyChunkTextLevel &p_level, uint16_t p_type,
                        const char *p_text, uint32_t p_start, uint32_t p_end,
                        const KyChunkDelimiters &p_delimiters, uint16_t p_line, uint16_t p_column,
                        KyChunkExtents &r_extents, int32_t p_known_total) {
  double t_start = 0.0;
  double t_end = 0.0;
  if (p_level.form == kKyChunkFormByExpression) {
    if (!EvalNumber(p_context, p_level.start, p_line, p_column, kKyErrorChunkTextNotNumber, t_start)) return false;
  } else if (p_level.form == kKyChunkTextFormRange) {
    if (!EvalNumber(p_context, p_level.start, p_line, p_column, kKyErrorChunkTextRangeStart, t_start) ||
        !EvalNumber(p_context, p_level.end, p_line, p_column, kKyErrorChunkTextRangeEnd, t_end))
      return false;
  }
  KyChunkUnitTotal t_total(p_type, p_text + p_start, p_end - p_start, p_delimiters, p_known_total);
  if (!KyChunkExtentsForNumbers(p_level.form, t_start, t_end, t_total, r_extents)) {
    fputs("KyChunk: ERROR bad extents\n", stderr);
    KyExecErrorAdd(kKyErrorChunkTextBadExtents, p_line, p_column);
    return false;
  }
  KyChunkExtentsNormalize(r_extents);
  return true;
}

// ---------------------------------------------------------------------------
// Marking one level

void KyChunkMarkDelimited(const char *p_text, uint32_t &x_start, uint32_t &x_end, char p_delimiter,
                          const KyChunkExtents &p_extents, bool p_whole, uint32_t &r_missing) {
  const uint32_t t_enclosing_start = x_start;
  const uint32_t t_enclosing_end = x_end;
  const char *t_limit = p_text + t_enclosing_end;

  // To the first unit: one delimiter per unit skipped. Those the text lacks
  // are missing; a text ending in a delimiter already holds its empty last
  // unit, which the scan finds by itself.
  uint32_t t_to_skip = static_cast<uint32_t>(p_extents.first);
  const char *p = SkipPastDelimiters(p_text + t_enclosing_start, t_limit, p_delimiter, t_to_skip);
  r_missing = t_to_skip;
  x_start = static_cast<uint32_t>(p - p_text);

  if (p_extents.count <= 0) {
    // Nothing to widen either: an empty range deletes nothing.
    x_end = x_start;
    return;
  }

  // count units: past count - 1 delimiters, then up to the next one.
  uint32_t t_inner = static_cast<uint32_t>(p_extents.count) - 1;
  p = SkipPastDelimiters(p, t_limit, p_delimiter, t_inner);
  x_end = t_inner != 0 ? t_enclosing_end : static_cast<uint32_t>(FindByte(p, t_limit, p_delimiter) - p_text);

  if (!p_whole) return;
  if (x_end < t_enclosing_end) {
    x_end++;  // the following delimiter
  } else if (x_start > t_enclosing_start && r_missing == 0) {
    x_start--;  // the preceding delimiter
  }
}

void KyChunkMarkWords(const char *p_text, uint32_t &x_start, uint32_t &x_end, const KyChunkExtents &p_extents,
                      bool p_whole) {
  const char *t_range_start = p_text + x_start;
  const char *t_limit = p_text + x_end;
  const char *p = SkipBlanks(t_range_start, t_limit);
  for (int32_t i = 0; i < p_extents.first && p < t_limit; i++) p = SkipBlanks(WordEnd(p, t_limit, '\n'), t_limit);
  const char *t_start = p;
  if (p_extents.count <= 0) {
    x_start = x_end = static_cast<uint32_t>(t_start - p_text);
    return;
  }
  for (int32_t i = 0; i < p_extents.count && p < t_limit; i++) p = SkipBlanks(WordEnd(p, t_limit, '\n'), t_limit);
  const char *t_end = p;
  if (p_whole) {
    // The blanks after the last word go too; at the end of the range the
    // blanks before the first word instead, so "a b c" less "c" is "a b".
    if (t_end == t_limit)
      while (t_start > t_range_start && KyChunkIsBlank(t_start[-1])) t_start--;
  } else {
    while (t_end > t_start && KyChunkIsBlank(t_end[-1])) t_end--;
  }
  x_start = static_cast<uint32_t>(t_start - p_text);
  x_end = static_cast<uint32_t>(t_end - p_text);
}

bool KyChunkMarkTokens(const char *p_text, uint32_t &x_start, uint32_t &x_end, const KyChunkExtents &p_extents) {
  const uint32_t t_base = x_start;
  TokenText t_copy;
  if (!t_copy.make(p_text + x_start, x_end - x_start)) return false;
  TokenReader t_reader(t_copy.get());
  uint32_t t_token_start, t_token_end;
  for (int32_t i = 0; i < p_extents.first; i++) {
    if (!t_reader.next(t_token_start, t_token_end)) {
      x_start = x_end;
      return true;
    }
  }
  if (!t_reader.next(t_token_start, t_token_end)) {
    x_start = x_end;
    return true;
  }
  x_start = t_base + t_token_start;
  if (p_extents.count <= 0) {
    x_end = x_start;
    return true;
  }
  uint32_t t_last_end = t_token_end;
  for (int32_t i = 1; i < p_extents.count && t_reader.next(t_token_start, t_token_end); i++)
    t_last_end = t_token_end;
  x_end = t_base + t_last_end;
  return true;
}

void KyChunkMarkCharacters(uint32_t &x_start, uint32_t &x_end, const KyChunkExtents &p_extents) {
  uint64_t t_start = static_cast<uint64_t>(x_start) + static_cast<uint32_t>(p_extents.first);
  if (t_start > x_end) t_start = x_end;
  uint64_t t_end = t_start + static_cast<uint32_t>(p_extents.count);
  if (t_end > x_end) t_end = x_end;
  x_start = static_cast<uint32_t>(t_start);
  x_end = static_cast<uint32_t>(t_end);
}

// ---------------------------------------------------------------------------
// Marking a chunk

bool KyChunkMarkText(KyEvalContext &x_context, const KyChunkTextLevels &p_levels, bool p_pad, bool p_whole,
                     bool p_characters, uint16_t p_line, uint16_t p_column, uint32_t &r_start, uint32_t &r_end) {
  if (!x_context.ensurestring()) return false;
  const KyChunkDelimiters t_delimiters = KyChunkDelimitersOf(x_context);
  KyStringSlice t_text = x_context.getstring();
  uint32_t t_start = 0;
  uint32_t t_end = t_text.length;
  KyChunkExtents t_extents;
  // Whether the text is a variable's own, taken before a level may fetch
  // another variable.
  const char *t_lent = !x_context.ownsstring() && Kytextwatch.lent_buffer != nullptr &&
                               Kytextwatch.lent_chars == t_text.chars && Kytextwatch.lent_length == t_text.length
                           ? Kytextwatch.lent_buffer
                           : nullptr;

  // A level inside keeps deletion from widening this one: deleting a token
  // or a character of a line must not take the whole line.
  const bool t_has_character = p_levels.character != nullptr;
  const bool t_has_token = p_levels.token != nullptr;
  const bool t_has_word = p_levels.word != nullptr;
  const bool t_has_item = p_levels.item != nullptr;

  // Lines, then items: the same rules with their own delimiter.
  struct Delimited {
    const KyChunkTextLevel *level;
    uint16_t type;
    char delimiter;
    bool inner;
  };
  const Delimited t_delimited[2] = {
      {p_levels.line, kKyChunkTypeLine, t_delimiters.line, t_has_item || t_has_word || t_has_token || t_has_character},
      {p_levels.item, kKyChunkTypeItem, t_delimiters.item, t_has_word || t_has_token || t_has_character},
  };
  for (const Delimited &t_step : t_delimited) {
    if (t_step.level == nullptr) continue;
    // Lines of the whole text: the index, when there is one, knows the
    // total too. Asked again after the levels ran, which may drop it.
    const bool t_indexable = t_step.type == kKyChunkTypeLine && t_start == 0 && t_end == t_text.length;
    const LineIndex *t_index =
        t_indexable ? UseLineIndex(t_text.chars, t_text.length, t_step.delimiter, t_lent) : nullptr;
    if (!LevelExtents(x_context, *t_step.level, t_step.type, t_text.chars, t_start, t_end, t_delimiters, p_line,
                      p_column, t_extents, t_index != nullptr ? IndexedLineCount(*t_index) : -1))
      return false;
    t_text = x_context.getstring();
    const bool t_whole = p_whole && !t_step.inner;
    uint32_t t_missing;
    if (t_index != nullptr) t_index = UseLineIndex(t_text.chars, t_text.length, t_step.delimiter, nullptr);
    if (t_index != nullptr)
      MarkIndexedLines(*t_index, t_start, t_end, t_extents, t_whole, t_missing);
    else
      KyChunkMarkDelimited(t_text.chars, t_start, t_end, t_step.delimiter, t_extents, t_whole, t_missing);
    if (t_whole) {
      r_start = t_start;
      r_end = t_end;
      return true;
    }
    if (p_pad && t_missing != 0) {
      if (!x_context.insert(t_start, t_step.delimiter, t_missing)) return false;
      t_start += t_missing;
      t_end += t_missing;
      t_text = x_context.getstring();
    }
  }

  if (t_has_word) {
    if (!LevelExtents(x_context, *p_levels.word, kKyChunkTypeWord, t_text.chars, t_start, t_end, t_delimiters,
                      p_line, p_column, t_extents))
      return false;
    t_text = x_context.getstring();
    const bool t_whole = p_whole && !t_has_token && !t_has_character;
    KyChunkMarkWords(t_text.chars, t_start, t_end, t_extents, t_whole);
    if (t_whole) {
      r_start = t_start;
      r_end = t_end;
      return true;
    }
  }

  if (t_has_token) {
    if (!LevelExtents(x_context, *p_levels.token, kKyChunkTypeToken, t_text.chars, t_start, t_end, t_delimiters,
                      p_line, p_column, t_extents))
      return false;
    t_text = x_context.getstring();
    if (!KyChunkMarkTokens(t_text.chars, t_start, t_end, t_extents)) return false;
  }

  if (t_has_character && p_characters) {
    if (!LevelExtents(x_context, *p_levels.character, kKyChunkTypeCharacter, t_text.chars, t_start, t_end,
                      t_delimiters, p_line, p_column, t_extents))
      return false;
    KyChunkMarkCharacters(t_start, t_end, t_extents);
  }

  r_start = t_start;
  r_end = t_end;
  return true;
}

bool KyChunkGetText(KyEvalContext &x_context, const KyChunkTextLevels &p_levels, uint16_t p_line,
                    uint16_t p_column) {
  uint32_t t_start, t_end;
  if (!KyChunkMarkText(x_context, p_levels, false, false, true, p_line, p_column, t_start, t_end)) {
    KyExecErrorAdd(kKyErrorChunkTextRead, p_line, p_column);
    return false;
  }
  x_context.substring(t_start, t_end);
  return true;
}

// ---------------------------------------------------------------------------
// The number of

bool KyChunkCountValue(KyEvalContext &p_value, uint16_t p_type, uint32_t &r_count) {
  r_count = 0;
  if (p_value.getformat() == kKyValueFormatArray) {
    KyVariableValue *t_value = p_value.getarray();
    if (p_type == kKyChunkTypeElement && t_value != nullptr && t_value->getarray() != nullptr)
      r_count = t_value->getarray()->getcount();
    return true;
  }
  if (p_value.isempty()) return true;
  if (!p_value.ensurestring()) return false;
  KyStringSlice t_text = p_value.getstring();
  r_count = KyChunkCountUnits(p_type, t_text.chars, t_text.length, KyChunkDelimitersOf(p_value));
  return true;
}
