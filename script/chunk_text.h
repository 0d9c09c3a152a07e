// The text levels of a chunk (line, item, word, token, character): how each
// unit is counted, how a level's form becomes extents {first, count}, and how
// the levels, applied one inside the other, mark a byte range [start, end) of
// a text. KyChunk's mark, gettext and count call these; they know nothing of
// KyChunk itself: the chunk hands its text levels over as KyChunkTextLevel
// records (form and the two expressions the level owns).
//
// Counting rules (a "range" is a byte range of the text):
// - lines and items: 1 plus the delimiters that are not the range's last
//   byte (a trailing delimiter adds none); an empty range counts 1;
// - words: blanks are 9-13 and 32; every other byte starts a word; a word
//   beginning with a double quote runs to the next double quote (included)
//   or up to the line delimiter, any other word to the next blank; an empty
//   range counts 0;
// - tokens: the tokens a script cursor reads over the range, across lines;
// - characters: bytes.
//
// Marking is a single forward scan per level and allocates nothing, except
// that padding grows the context's text, the token level runs a script
// cursor (which copies the range it reads), and lines of a variable's text
// read a second time build a line index (one at a time, 4 bytes a line,
// kept until another text is indexed; see core/text_watch.h for when it is
// dropped).
//
// Main thread only (the token level and the "any" ordinal use engine state).
#ifndef KY_SCRIPT_CHUNK_TEXT_H
#define KY_SCRIPT_CHUNK_TEXT_H

#include <cstdint>

#include "script/keyword_codes.h"

class KyEvalContext;
class KyExpression;
class KyObject;

// Execution errors of extents and marking.
enum : uint16_t {
  kKyErrorChunkTextCharacter = 64,  // the character level's extents failed
  kKyErrorChunkTextNotNumber = 66,  // a level's number is not a number
  kKyErrorChunkTextItem = 67,
  kKyErrorChunkTextLine = 68,
  kKyErrorChunkTextRangeEnd = 70,    // the end of "a to b" is not a number
  kKyErrorChunkTextRangeStart = 71,  // the start of "a to b" is not a number
  kKyErrorChunkTextToken = 74,
  kKyErrorChunkTextWord = 75,
  kKyErrorChunkTextRead = 83,        // reading a chunk's text failed
  kKyErrorChunkTextBadExtents = 810, // a form without extents ("next", by id)
};

// The range form of a level ("a to b"); the other forms are KyChunkForm's.
enum : uint16_t { kKyChunkTextFormRange = 29 };

// The text delimiters of an evaluation context.
struct KyChunkDelimiters {
  char line;
  char item;
};
KyChunkDelimiters KyChunkDelimitersOf(const KyEvalContext &p_context);

// first: 0-based index of the first unit; count: the units taken. After
// KyChunkExtentsNormalize neither is negative.
struct KyChunkExtents {
  int32_t first;
  int32_t count;
};

// A chunk's text level as the marker reads it; the chunk keeps ownership of
// the expressions. end is used only by the range form.
struct KyChunkTextLevel {
  uint16_t form;
  KyExpression *start;
  KyExpression *end;
};

// The text levels of one chunk, each null when absent. Marking applies them
// in this order, each inside the range the one before left.
struct KyChunkTextLevels {
  const KyChunkTextLevel *line;
  const KyChunkTextLevel *item;
  const KyChunkTextLevel *word;
  const KyChunkTextLevel *token;
  const KyChunkTextLevel *character;
};

// --- Counting ---------------------------------------------------------------

bool KyChunkIsBlank(char p_byte);
// Lines or items: the rule shared by both, with the delimiter of the level.
uint32_t KyChunkCountDelimited(const char *p_text, uint32_t p_length, char p_delimiter);
uint32_t KyChunkCountWords(const char *p_text, uint32_t p_length, char p_line_delimiter);
uint32_t KyChunkCountTokens(const char *p_text, uint32_t p_length);
// p_type is a text level (60-64); any other type counts 0.
uint32_t KyChunkCountUnits(uint16_t p_type, const char *p_text, uint32_t p_length,
                           const KyChunkDelimiters &p_delimiters);

// Counts the units of a text the caller holds in another form (a field's
// paragraphs): asked at most once, only when a level needs the total.
class KyChunkTotalSource {
 public:
  virtual ~KyChunkTotalSource() = default;
  virtual uint32_t count() = 0;
};

// The unit total of a range, counted the first time it is asked for (only
// "last", "middle", "any" and negative numbers need it).
class KyChunkUnitTotal {
 public:
  // p_known: the total when the caller already knows it (else -1).
  KyChunkUnitTotal(uint16_t p_type, const char *p_text, uint32_t p_length, const KyChunkDelimiters &p_delimiters,
                   int32_t p_known = -1)
      : m_text(p_text), m_length(p_length), m_delimiters(p_delimiters), m_total(p_known), m_type(p_type) {}
  // The total the source counts.
  KyChunkUnitTotal(uint16_t p_type, KyChunkTotalSource &p_source)
      : m_text(nullptr), m_length(0), m_delimiters{'\n', ','}, m_source(&p_source), m_total(-1), m_type(p_type) {}
  int32_t get();

 private:
  const char *m_text;
  uint32_t m_length;
  KyChunkDelimiters m_delimiters;
  KyChunkTotalSource *m_source = nullptr;  // borrowed
  int32_t m_total;
  uint16_t m_type;
};

// --- Extents ----------------------------------------------------------------

// Half away from zero, clamped to the 32-bit range.
int32_t KyChunkRoundNumber(double p_number);

// Extents of an ordinal form (11-21, 24, 25), of a number (form 28, p_start
// the evaluated number) or of a range (29, p_start and p_end). False for any
// other form, with nothing written to standard error: the caller reports.
// The result is normalized.
bool KyChunkExtentsForNumbers(uint16_t p_form, double p_start, double p_end, KyChunkUnitTotal &x_total,
                              KyChunkExtents &r_extents);
// A negative first is added to the count and set to 0; a negative count 0.
void KyChunkExtentsNormalize(KyChunkExtents &x_extents);

// The level's extents over [p_start, p_end) of the text: its expressions are
// evaluated in a fresh context with the settings of p_context (66, 70, 71);
// a form without extents prints "KyChunk: ERROR bad extents\n" on standard
// error and adds 810. Errors carry p_line and p_column. Normalized.
// p_known_total: the range's unit total when already known, else -1.
bool KyChunkEvalExtents(KyEvalContext &p_context, const KyChunkTextLevel &p_level, uint16_t p_type,
                        const char *p_text, uint32_t p_start, uint32_t p_end,
                        const KyChunkDelimiters &p_delimiters, uint16_t p_line, uint16_t p_column,
                        KyChunkExtents &r_extents, int32_t p_known_total = -1);

// KyChunkEvalExtents over a total given as such: the level's error
// (64/67/68/74/75 by p_type) follows any failure.
bool KyChunkEvalLevelExtents(KyEvalContext &p_context, const KyChunkTextLevel &p_level, uint16_t p_type,
                             KyChunkUnitTotal &x_total, uint16_t p_line, uint16_t p_column,
                             KyChunkExtents &r_extents);

// --- Marking one level inside [x_start, x_end) --------------------------------
// Each narrows x_start/x_end to the level's units; the extents must be
// normalized.

// Lines or items. r_missing: the delimiters the text lacks before the first
// unit (what a pad would insert at x_start; the range is then empty at the
// enclosing range's end). p_whole (deletion, no inner level follows) widens
// the range over the following delimiter or, at the enclosing range's end,
// over the preceding one when the range does not start the enclosing range
// and nothing was missing.
void KyChunkMarkDelimited(const char *p_text, uint32_t &x_start, uint32_t &x_end, char p_delimiter,
                          const KyChunkExtents &p_extents, bool p_whole, uint32_t &r_missing);
// Words; quoted words end at the closing quote (included) or a line feed.
void KyChunkMarkWords(const char *p_text, uint32_t &x_start, uint32_t &x_end, const KyChunkExtents &p_extents,
                      bool p_whole);
// Tokens, read with Kyerrorsignored raised. False when out of memory.
bool KyChunkMarkTokens(const char *p_text, uint32_t &x_start, uint32_t &x_end, const KyChunkExtents &p_extents);
void KyChunkMarkCharacters(uint32_t &x_start, uint32_t &x_end, const KyChunkExtents &p_extents);

// --- Marking a chunk ----------------------------------------------------------

// KyChunk::mark: applies the levels (lines, items, words, tokens, and
// characters when p_characters is set) to x_context's text and yields the
// byte range [r_start, r_end). p_pad inserts the missing line and item
// delimiters into x_context's text (which then grows); p_whole widens the
// range over a delimiter or blanks for deletion. A failing level adds its
// error and then 64/67/68/74/75 at p_line/p_column; the context's text may
// already have been padded by then. x_context must hold text (a string or a
// number; a number is given its text first).
bool KyChunkMarkText(KyEvalContext &x_context, const KyChunkTextLevels &p_levels, bool p_pad, bool p_whole,
                     bool p_characters, uint16_t p_line, uint16_t p_column, uint32_t &r_start, uint32_t &r_end);

// KyChunk::gettext's text part: mark without pad or whole, with characters,
// then narrow the context's string to the range. Adds 83 on failure.
bool KyChunkGetText(KyEvalContext &x_context, const KyChunkTextLevels &p_levels, uint16_t p_line,
                    uint16_t p_column);

// --- The number of ------------------------------------------------------------

// KyChunk::count for a text unit (types 59-64) once the chunk has been
// evaluated into p_value: an array counts its elements for "element" (59),
// else 0; an empty value 0; otherwise the units of its text. The delimiters
// are p_value's. False only when out of memory.
bool KyChunkCountValue(KyEvalContext &p_value, uint16_t p_type, uint32_t &r_count);

#endif
