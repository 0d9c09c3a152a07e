// The script cursor: one pass over the text, one token at a time.
//
// Every scan stops at the text's NUL, and every look at the byte after the
// current one happens only when the current one is not NUL, so any bytes at
// all tokenize without reading past the text.
#include "script/cursor.h"

#include "core/cstring.h"
#include "core/error_add.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/names.h"
#include "script/variable_expression.h"
#include "script/variable_services.h"

namespace {

// Copylowered also uses this as headroom: its length limit leaves room for rounding up to a whole
// step in 32 bits.
constexpr uint32_t kBufferStep = 64;

// Gives a cursor without text a NUL to stand on, so m_position is never null and the first scan
// ends at once.
const char kEmptyText[1] = {'\0'};

inline KyCharClass ClassOf(const char *p_byte) { return KyCharGetClass(*p_byte); }

inline bool IsLineEnd(char p_char) { return p_char == '\n' || p_char == '\r'; }

// Past one line end, CR LF counting as one.
inline const char *PassLineEnd(const char *p_position) {
  // Looking at the second byte is in bounds because callers stand on a line end, not on the NUL.
  // LF CR counts as two line ends.
  if (p_position[0] == '\r' && p_position[1] == '\n') return p_position + 2;
  return p_position + 1;
}

// Stops on the line end or the NUL without passing it; callers test for the NUL to tell the two
// apart.
inline const char *FindLineEnd(const char *p_position) {
  while (*p_position != '\0' && !IsLineEnd(*p_position)) p_position++;
  return p_position;
}

// Columns count bytes, so a tab adds one and a multi-byte character adds one for each of its
// bytes.
inline uint16_t Advance(uint16_t p_column, const char *p_from, const char *p_to) {
  return static_cast<uint16_t>(p_column + static_cast<uint32_t>(p_to - p_from));
}

// Bytes that continue an identifier: identifier bytes, digits, "." and "?".
inline bool ContinuesIdentifier(const char *p_byte) {
  KyCharClass t_class = ClassOf(p_byte);
  return t_class == kKyCharClassIdentifier || t_class == kKyCharClassNumber || t_class == kKyCharClassQuestion;
}

// Accepts x and the hex digits at any place after the first byte, so 0x1F is one token. Whether
// the result is a valid number is not checked here.
inline bool ContinuesNumber(const char *p_byte) {
  char t_char = *p_byte;
  if (ClassOf(p_byte) == kKyCharClassNumber) return true;
  if (t_char == 'x' || t_char == 'X') return true;
  char t_lower = static_cast<char>(t_char | 0x20);
  return t_lower >= 'a' && t_lower <= 'f';
}

// The kinds whose text goes into the buffer.
inline bool IsBufferedKind(KyCharClass p_kind) {
  // Quoted text must keep its case and numbers are read as written, both from m_token; for these
  // kinds the buffer is left empty.
  return p_kind != kKyCharClassNumber && p_kind != kKyCharClassQuote;
}

// Adds the NUL that every scan relies on, which a slice need not have. A slice with null chars
// gives an empty text; null is returned only when memory runs out. The caller owns the copy.
char *CopyText(const KyStringSlice &p_text) {
  uint32_t t_length = p_text.chars != nullptr ? p_text.length : 0;
  char *t_copy;
  if (!KyMemoryAllocate(static_cast<size_t>(t_length) + 1, t_copy)) return nullptr;
  if (t_length != 0) KyMemoryCopy(t_copy, p_text.chars, t_length);
  t_copy[t_length] = '\0';
  return t_copy;
}

}  // namespace

// The text is borrowed and must outlive the cursor. The later pointers are initialized from
// m_position, so the class must declare it before them.
KyScriptCursor::KyScriptCursor(KyObject *p_object, KyHandlerList *p_handler_list, const char *p_text)
    : m_object(p_object),
      m_handler_list(p_handler_list),
      m_handler(nullptr),
      m_position(p_text != nullptr ? p_text : kEmptyText),
      m_token_start(m_position),
      m_previous_token_start(m_position),
      m_token(KyStringSliceMake(m_position, 0)),
      m_token_name(nullptr),
      m_buffer_capacity(0),
      m_buffer_length(0),
      m_line(1),
      m_column(1),
      m_token_line(1),
      m_token_column(1),
      m_previous_token_line(1),
      m_previous_token_column(1),
      m_token_kind(kKyCharClassEndOfText),
      m_buffer_valid(true),
      m_escapes(false),
      m_failures(KyMemoryFailureCount()) {}

// Starts as a cursor over the empty text, so a failed copy leaves a usable cursor that reads end
// of script at once. The failure count is also taken before the copy is attempted.
KyScriptCursor::KyScriptCursor(const KyStringSlice &p_text)
    : KyScriptCursor(nullptr, nullptr, nullptr) {
  m_owned_text.reset(CopyText(p_text));
  // Positions start at 0 here, not at 1 as for borrowed script text; the first line break passed
  // still sets the column to 1.
  m_line = m_column = 0;
  m_token_line = m_token_column = m_previous_token_line = m_previous_token_column = 0;
  // The delegated constructor left these pointers on the empty text, so all of them must move to
  // the copy together.
  if (m_owned_text != nullptr) {
    m_position = m_token_start = m_previous_token_start = m_owned_text.get();
    m_token = KyStringSliceMake(m_position, 0);
  }
}

// Tokenizes a private copy of the context's text, then takes over its object and handlers, without
// which findvariable finds nothing.
KyScriptCursor::KyScriptCursor(KyEvalContext &p_context)
    : KyScriptCursor(p_context.gettextorempty()) {
  m_object = p_context.getobject();
  m_handler_list = p_context.gethandlerlist();
  m_handler = p_context.gethandler();
}

// Shares the other cursor's text without owning it, so a cursor that owns its text must outlive
// its copies. The token name and the lowered buffer are not shared: they are made again on demand.
KyScriptCursor::KyScriptCursor(const KyScriptCursor &p_other)
    : m_object(p_other.m_object),
      m_handler_list(p_other.m_handler_list),
      m_handler(p_other.m_handler),
      m_position(p_other.m_position),
      m_token_start(p_other.m_token_start),
      m_previous_token_start(p_other.m_previous_token_start),
      m_token(p_other.m_token),
      m_token_name(nullptr),
      m_buffer_capacity(0),
      m_buffer_length(0),
      m_line(p_other.m_line),
      m_column(p_other.m_column),
      m_token_line(p_other.m_token_line),
      m_token_column(p_other.m_token_column),
      m_previous_token_line(p_other.m_previous_token_line),
      m_previous_token_column(p_other.m_previous_token_column),
      m_token_kind(p_other.m_token_kind),
      m_buffer_valid(false),
      m_escapes(p_other.m_escapes),
      m_failures(p_other.m_failures) {}

// Compares with the count taken at construction, so any failure counted since then makes this
// true, not just one of this cursor's own allocations.
bool KyScriptCursor::isoutofmemory() const { return KyMemoryFailureCount() != m_failures; }

KyScriptCursor::~KyScriptCursor() {
  releasetokenname();
}

// Must run before the token changes, since gettokenname returns the cached name as long as there
// is one.
void KyScriptCursor::releasetokenname() {
  if (m_token_name == nullptr) return;
  KyNameRelease(m_token_name);
  m_token_name = nullptr;
}

// Keeps the allocation for later tokens. The buffer is null until the first token is lowered,
// hence the test.
void KyScriptCursor::clearbuffer() {
  m_buffer_length = 0;
  if (m_buffer != nullptr) m_buffer[0] = '\0';
  m_buffer_valid = true;
}

// One allocation per token at most: the buffer grows at once to the next
// multiple of 64 bytes that holds the token and its NUL.
bool KyScriptCursor::copylowered(const char *p_start, uint32_t p_length) {
  if (p_length >= UINT32_MAX - kBufferStep) return false;
  if (p_length + 1 > m_buffer_capacity) {
    // A length of 63 needs 64 bytes with its NUL and gets 64; a length of 64 needs 65 and gets
    // 128.
    uint32_t t_capacity = (p_length + 1 + kBufferStep - 1) / kBufferStep * kBufferStep;
    if (!KyMemoryReallocate(m_buffer, t_capacity)) return false;
    m_buffer_capacity = t_capacity;
  }
  for (uint32_t i = 0; i < p_length; i++) m_buffer[i] = KyCharLower(p_start[i]);
  m_buffer[p_length] = '\0';
  m_buffer_length = p_length;
  m_buffer_valid = true;
  return true;
}

// A copied or restored cursor has no lowered text of its own token yet.
bool KyScriptCursor::ensurebuffer() {
  if (m_buffer_valid) return true;
  if (!IsBufferedKind(m_token_kind) || m_token.length == 0) {
    clearbuffer();
    return true;
  }
  return copylowered(m_token.chars, m_token.length);
}

// Records m_line and m_column as the place of p_start, so both must already be right for it when
// this is called.
void KyScriptCursor::settokenstart(const char *p_start) {
  // Reading a token again after backup starts at the same byte. Without this test the previous
  // start would be overwritten by the current one and a second backup would have nowhere to go.
  if (p_start == m_token_start) return;
  m_previous_token_start = m_token_start;
  m_previous_token_line = m_token_line;
  m_previous_token_column = m_token_column;
  m_token_start = p_start;
  m_token_line = m_line;
  m_token_column = m_column;
}

// Moves to the next token's first byte, or to the break or text end before it. Breaks are not
// passed, so nexttoken keeps returning end of line until skipline is called. The work is done on
// locals and stored once at the end.
KyParseStatus KyScriptCursor::skipspace() {
  const char *t_position = m_position;
  // The column is counted from the last line break passed, or from where
  // the call started.
  const char *t_origin = m_position;
  uint16_t t_origin_column = m_column;
  uint16_t t_line = m_line;
  KyParseStatus t_status = kKyParseStatusNormal;

  for (;;) {
    KyCharClass t_class = ClassOf(t_position);
    if (t_class == kKyCharClassBlank) {
      t_position++;
      continue;
    }
    if (t_class == kKyCharClassEndOfText) {
      t_status = kKyParseStatusEndOfScript;
      break;
    }
    if (t_class == kKyCharClassEndOfLine || t_class == kKyCharClassSeparator) {
      t_status = kKyParseStatusEndOfLine;
      break;
    }
    // Tested before any token is read, so two minus signs in a row after a token start a comment
    // and never become two minus tokens.
    bool t_line_comment = t_class == kKyCharClassComment ||
                          (t_class == kKyCharClassMinus && t_position[1] == '-') ||
                          (t_position[0] == '/' && t_position[1] == '/');
    if (t_line_comment) {
      t_position = FindLineEnd(t_position);
      t_status = *t_position == '\0' ? kKyParseStatusEndOfScript : kKyParseStatusEndOfLine;
      break;
    }
    if (t_position[0] == '/' && t_position[1] == '*') {
      const char *t_scan = t_position + 2;
      // Line and origin are tracked in copies and taken over only once the closing mark is found.
      const char *t_scan_origin = t_origin;
      uint16_t t_scan_origin_column = t_origin_column;
      uint16_t t_scan_line = t_line;
      while (*t_scan != '\0' && !(t_scan[0] == '*' && t_scan[1] == '/')) {
        if (IsLineEnd(*t_scan)) {
          t_scan = PassLineEnd(t_scan);
          t_scan_line++;
          t_scan_origin = t_scan;
          t_scan_origin_column = 1;
        } else {
          t_scan++;
        }
      }
      if (*t_scan == '\0') {
        // Unclosed: everything stays where the comment began.
        t_status = kKyParseStatusError;
        break;
      }
      t_position = t_scan + 2;
      t_origin = t_scan_origin;
      t_origin_column = t_scan_origin_column;
      t_line = t_scan_line;
      continue;
    }
    if (t_class == kKyCharClassContinuation) {
      // Whatever follows the continuation byte on its line is ignored, then the line break itself
      // is passed as if it were blank.
      t_position = FindLineEnd(t_position + 1);
      if (*t_position == '\0') {
        t_status = kKyParseStatusEndOfScript;
        break;
      }
      t_position = PassLineEnd(t_position);
      t_line++;
      t_origin = t_position;
      t_origin_column = 1;
      continue;
    }
    break;
  }

  m_position = t_position;
  m_line = t_line;
  // From column 3, skipping the 8 bytes of a one-line comment and its blank gives column 11. If a
  // line break was passed, the count runs from column 1 at the byte after it.
  m_column = Advance(t_origin_column, t_origin, t_position);
  return t_status;
}

// Sets r_kind only when it returns normal. Otherwise the token start stays where it was, so backup
// goes back to the last start recorded.
KyParseStatus KyScriptCursor::nexttoken(KyCharClass &r_kind) {
  releasetokenname();
  m_token.length = 0;

  KyParseStatus t_status = skipspace();
  if (t_status != kKyParseStatusNormal) {
    // An empty token at the stopping point makes addatscriptpoint report exactly that column, here
    // the one where an unclosed comment begins.
    m_token = KyStringSliceMake(m_position, 0);
    clearbuffer();
    if (t_status == kKyParseStatusError && Kyparseerrors != nullptr)
      Kyparseerrors->addatscriptpoint(kKyParseErrorUnclosedComment, *this);
    return t_status;
  }

  const char *t_start = m_position;
  KyCharClass t_kind = ClassOf(t_start);
  if (t_kind == kKyCharClassQuestion) t_kind = kKyCharClassIdentifier;
  // Must come before the position and column move past the token, as it stores the current ones.
  settokenstart(t_start);
  m_token_kind = t_kind;

  const char *t_end = t_start + 1;
  switch (t_kind) {
    case kKyCharClassOperator:
      while (ClassOf(t_end) == kKyCharClassOperator) t_end++;
      break;
    case kKyCharClassNumber:
      for (;;) {
        // Tested before the plain digits because "e" alone also continues a number: 1e+5 is one
        // token, while 1+5 ends at the plus.
        if ((t_end[0] == 'e' || t_end[0] == 'E') && (t_end[1] == '+' || t_end[1] == '-'))
          t_end += 2;
        else if (ContinuesNumber(t_end))
          t_end++;
        else
          break;
      }
      break;
    case kKyCharClassIdentifier:
      // This token is exactly two bytes long; identifier bytes right after it start the next
      // token.
      if (t_start[0] == '$' && t_start[1] == '#') {
        t_end = t_start + 2;
        break;
      }
      while (ContinuesIdentifier(t_end)) t_end++;
      break;
    case kKyCharClassQuote: {
      // The token is the text between the quotes, with escapes left as written.
      const char *t_text = t_start + 1;
      t_end = t_text;
      // An escape never takes a line end or the text's end with it, so a
      // string still cannot span lines or run past the text.
      while (*t_end != '"') {
        if (*t_end == '\0' || IsLineEnd(*t_end)) {
          m_token = KyStringSliceMake(t_text, static_cast<uint32_t>(t_end - t_text));
          m_column = Advance(m_column, m_position, t_end);
          m_position = t_end;
          clearbuffer();
          KyParseErrorAdd(kKyParseErrorUnclosedString, *this);
          return kKyParseStatusError;
        }
        // Stepping over both bytes keeps an escaped quote from closing the string. With m_escapes
        // off a backslash is an ordinary byte.
        if (m_escapes && t_end[0] == '\\' && t_end[1] != '\0' && !IsLineEnd(t_end[1]))
          t_end += 2;
        else
          t_end++;
      }
      m_token = KyStringSliceMake(t_text, static_cast<uint32_t>(t_end - t_text));
      t_end++;
      clearbuffer();
      // The position passes both quotes though the token leaves them out: "ab" at column 5 has a
      // token of length 2 and ends at column 9.
      m_column = Advance(m_column, m_position, t_end);
      m_position = t_end;
      r_kind = t_kind;
      return kKyParseStatusNormal;
    }
    default:
      // Minus, parentheses, brackets and the comma are one byte each.
      break;
  }

  uint32_t t_length = static_cast<uint32_t>(t_end - t_start);
  m_token = KyStringSliceMake(t_start, t_length);
  if (IsBufferedKind(t_kind)) {
    // The position has not moved yet, so on failure the cursor stays at the token's start, and no
    // parse error is added.
    if (!copylowered(t_start, t_length)) return kKyParseStatusError;
  } else {
    clearbuffer();
  }
  // The step is measured from the old m_position, so the column must be updated first.
  m_column = Advance(m_column, m_position, t_end);
  m_position = t_end;
  r_kind = t_kind;
  return kKyParseStatusNormal;
}

KyParseStatus KyScriptCursor::nexttokenanyline(KyCharClass &r_kind) {
  KyParseStatus t_status = nexttoken(r_kind);
  while (t_status == kKyParseStatusEndOfLine) {
    // Nexttoken already stands on the break, so this passes the break alone. Each round moves at
    // least one byte on, so the loop ends.
    skipline();
    t_status = nexttoken(r_kind);
  }
  return t_status;
}

// Moves past the next line end, or past the next semicolon outside quotes. Quotes are counted from
// the current position, so the cursor must not stand inside a string.
KyParseStatus KyScriptCursor::skipline() {
  const char *t_position = m_position;
  bool t_in_quotes = false;
  for (;;) {
    char t_char = *t_position;
    if (t_char == '\0') {
      m_column = Advance(m_column, m_position, t_position);
      m_position = t_position;
      return kKyParseStatusEndOfScript;
    }
    if (IsLineEnd(t_char)) {
      m_position = PassLineEnd(t_position);
      m_line++;
      m_column = 1;
      // Comes after the line and column are set, since it stores them. A backup right after this
      // call therefore returns to the token start recorded before the break, on its own line.
      settokenstart(m_position);
      return kKyParseStatusNormal;
    }
    t_position++;
    if (t_char == '"') {
      t_in_quotes = !t_in_quotes;
    } else if (t_char == ';' && !t_in_quotes) {
      // A semicolon stays on the same line: the column runs on and the token start is kept, unlike
      // at a line end.
      m_column = Advance(m_column, m_position, t_position);
      m_position = t_position;
      return kKyParseStatusNormal;
    }
  }
}

// Goes back at most two tokens. After reading both tokens of "a b", the first call returns to
// column 3, the second to column 1, and a third changes nothing. The token is empty until the next
// one is read.
KyParseStatus KyScriptCursor::backup() {
  releasetokenname();
  m_token.length = 0;
  if (m_position != m_token_start) {
    m_position = m_token_start;
    m_line = m_token_line;
    m_column = m_token_column;
  } else if (m_previous_token_start != m_token_start) {
    // The token before becomes the current one, so a third backup in a row
    // gives nothing more back.
    m_position = m_token_start = m_previous_token_start;
    m_line = m_token_line = m_previous_token_line;
    m_column = m_token_column = m_previous_token_column;
  }
  m_token.chars = m_position;
  return kKyParseStatusNormal;
}

// Takes over the place and token of the other cursor and points into its text, which must stay
// alive. The escape setting and the failure count remain this cursor's own.
void KyScriptCursor::copyposition(const KyScriptCursor &p_other) {
  if (&p_other == this) return;
  releasetokenname();
  m_object = p_other.m_object;
  m_handler_list = p_other.m_handler_list;
  m_handler = p_other.m_handler;
  m_position = p_other.m_position;
  m_token_start = p_other.m_token_start;
  m_previous_token_start = p_other.m_previous_token_start;
  m_token = p_other.m_token;
  m_line = p_other.m_line;
  m_column = p_other.m_column;
  m_token_line = p_other.m_token_line;
  m_token_column = p_other.m_token_column;
  m_previous_token_line = p_other.m_previous_token_line;
  m_previous_token_column = p_other.m_previous_token_column;
  m_token_kind = p_other.m_token_kind;
  // The buffer still holds the lowered text of this cursor's former token; ensurebuffer lowers the
  // new one when it is asked for.
  m_buffer_valid = false;
}

// Made on first request from the token as written, not lowered. The cursor owns the name and
// releases it when it reads on, backs up or is repositioned. Null when the name could not be made;
// the next call tries again.
KyName *KyScriptCursor::gettokenname() {
  if (m_token_name == nullptr && !KyNameCreateWithSlice(m_token, m_token_name)) m_token_name = nullptr;
  return m_token_name;
}

// The slice points into the cursor's buffer, so it holds only until the next token is read.
// Numbers and quoted strings give an empty slice.
KyStringSlice KyScriptCursor::gettokenbuffer() {
  if (!ensurebuffer() || m_buffer == nullptr) return KyStringSliceMake(kEmptyText, 0);
  return KyStringSliceMake(m_buffer.get(), m_buffer_length);
}

// Searches with the lowered text, so the script's letter case does not matter. R_entry is left
// alone when nothing matches.
KyParseStatus KyScriptCursor::lookup(KyKeywordClass p_class, const KyKeywordEntry *&r_entry) {
  if (!ensurebuffer() || m_buffer_length == 0) return kKyParseStatusNoMatch;
  const KyKeywordEntry *t_entry = KyKeywordLookup(p_class, KyStringSliceMake(m_buffer.get(), m_buffer_length));
  if (t_entry == nullptr) return kKyParseStatusNoMatch;
  r_entry = t_entry;
  return kKyParseStatusNormal;
}

// Consumes the next token only if it is the wanted keyword; a p_which of 0 accepts any entry of
// the type. When there is no token to read, nexttoken's status is passed on without a backup.
KyParseStatus KyScriptCursor::skiptoken(KyKeywordClass p_class, KyTokenType p_type, uint16_t p_which) {
  KyCharClass t_kind;
  KyParseStatus t_status = nexttoken(t_kind);
  if (t_status != kKyParseStatusNormal) return t_status;
  bool t_looked_up = t_kind == kKyCharClassOperator || t_kind == kKyCharClassMinus ||
                     t_kind == kKyCharClassLeftParenthesis || t_kind == kKyCharClassRightParenthesis ||
                     t_kind == kKyCharClassIdentifier;
  // Set only by a successful lookup, so the lookup must stay ahead of the tests that read it.
  const KyKeywordEntry *t_entry;
  if (t_looked_up && lookup(p_class, t_entry) == kKyParseStatusNormal && t_entry->type == p_type &&
      (p_which == 0 || t_entry->which == p_which))
    return kKyParseStatusNormal;
  // Unreads the token, but blanks and comments before it stay passed.
  backup();
  return kKyParseStatusNoMatch;
}

// R_reference is replaced only on success; any failure to find the variable is reported as no
// match.
KyParseStatus KyScriptCursor::findvariable(KyName *p_name, std::unique_ptr<KyVariableExpression> &r_reference) {
  if (p_name == nullptr || (m_handler == nullptr && m_handler_list == nullptr)) return kKyParseStatusNoMatch;
  std::unique_ptr<KyVariableExpression> t_reference;
  if (!KyScriptFindVariable(m_handler, m_handler_list, p_name, t_reference)) return kKyParseStatusNoMatch;
  r_reference = std::move(t_reference);
  return kKyParseStatusNormal;
}

// findorcreatevariable and findorcreateimplicitvariable make locals of the
// scope being parsed; they are defined with handlers (script/handler.cpp).

void KyScriptCursor::getparseposition(uint16_t &r_line, uint16_t &r_column) const {
  r_line = m_line;
  // Counts back to the start of the token before the current one, while the line reported is the
  // current one.
  uint32_t t_distance = m_position > m_previous_token_start
                            ? static_cast<uint32_t>(m_position - m_previous_token_start)
                            : 0;
  // At column 9 with that start 5 bytes back this gives 4. A distance of 12 reaches over a line
  // break, so it gives 1 instead of wrapping below zero.
  r_column = t_distance >= m_column ? 1 : static_cast<uint16_t>(m_column - t_distance);
}

void KyErrorList::addatscriptpoint(uint16_t p_code, KyScriptCursor &p_cursor) {
  const KyStringSlice &t_token = p_cursor.gettoken();
  uint16_t t_column = p_cursor.getcolumn();
  // The cursor stands after the token, so its length is taken off: a three-byte token ending at
  // column 8 is reported at 5. The result is at least 1.
  t_column = t_token.length >= t_column ? 1 : static_cast<uint16_t>(t_column - t_token.length);
  add(p_code, p_cursor.getline(), t_column, t_token);
}
