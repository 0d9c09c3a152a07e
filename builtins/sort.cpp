// The sort command and the text sort.
#include "builtins/sort.h"

#include <clocale>
#include <cstring>

#include "builtins/dates.h"
#include "builtins/statement_classes.h"
#include "core/error_add.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/number_text.h"
#include "core/scoped_restore.h"
#include "core/text_encoding.h"
#include "core/variable.h"
#include "objects/card.h"
#include "objects/object.h"
#include "objects/stack.h"
#include "platform/host/charclass.h"
#include "script/chunk_objects.h"
#include "script/cursor.h"
#include "script/expression.h"
#include "script/factories.h"
#include "script/keywords.h"
#include "services/date_locale.h"
#include "text/field.h"

namespace {

// The words of the sort table.
enum : uint16_t {
  // These codes arrive in the same "which" value as the directions and sort types, so they must
  // not collide with those; KySort::parse takes a code it does not list to be a type.
  kWordOf = 1,
  kWordBy = 2,
  kWordLines = 3,
  kWordItems = 4,
  kWordMarked = 5,
  kWordCards = 6,
};

// Compared with what KyChunkObjectsGet().gettype returns, by order as well as by equality: exec
// treats types above kTypeGroup differently, so the numeric order matters.
constexpr uint32_t kTypeStack = 41;
constexpr uint32_t kTypeGroup = 47;
constexpr uint32_t kTypeButton = 49;

// The key of a piece that holds no readable number or date; such a piece takes part in the sort
// instead of stopping it.
constexpr double kLowestKey = kKySortLowestKey;

bool AtEnd(KyParseStatus p_status) {
  return p_status == kKyParseStatusEndOfLine || p_status == kKyParseStatusEndOfScript;
}

// There is no exponent letter here, so "1e3" is cut after the 1 and gets key 1, and "12abc" gets
// 12. "$5" starts with no number character and gets kLowestKey.
bool IsNumberChar(char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

// The numeric key: leading white space, then the text up to the first
// character that cannot be part of a number.
double NumericKey(const char *p_text, uint32_t p_length, bool p_octals) {
  uint32_t i = 0;
  while (i < p_length && KyCharIsSpace(static_cast<uint8_t>(p_text[i]))) i++;
  uint32_t t_start = i;
  while (i < p_length && IsNumberChar(p_text[i])) i++;
  double t_number;
  if (i == t_start || !KyNumberParseReal(KyStringSliceMake(p_text + t_start, i - t_start), t_number, p_octals))
    return kLowestKey;
  return t_number;
}

// Unlike NumericKey this converts the whole piece; text after a number is ignored there, but here
// the converter sees it.
double DateTimeKey(KyEvalContext &p_settings, const char *p_text, uint32_t p_length) {
  double t_seconds;
  if (!KyDateTimeTextToSeconds(p_settings, KyStringSliceMake(p_text, p_length), t_seconds)) return kLowestKey;
  return t_seconds;
}

bool IsTextType(uint32_t p_type) { return p_type != kKySortTypeNumeric && p_type != kKySortTypeDateTime; }

// A NUL-terminated copy, lowered unless case matters.
bool CopyKey(const char *p_text, uint32_t p_length, bool p_lower, char *&r_copy) {
  if (!KyMemoryAllocate(static_cast<size_t>(p_length) + 1, r_copy)) return false;
  for (uint32_t i = 0; i < p_length; i++) {
    uint8_t c = static_cast<uint8_t>(p_text[i]);
    r_copy[i] = static_cast<char>(p_lower ? KyCharFold(c) : c);
  }
  r_copy[p_length] = '\0';
  return true;
}

// Native text is Windows-1252: for a UTF-8 collation the international
// keys are converted first, or every byte above 127 would be an invalid
// sequence to the C library.
bool CollationIsUtf8() { return KyLocaleIsUtf8(LC_COLLATE); }

// A key of its own: NUL-terminated, lowered unless case matters, and in
// UTF-8 for a UTF-8 collation.
bool MakeKey(const char *p_text, uint32_t p_length, bool p_lower, bool p_utf8, char *&r_key) {
  char *t_copy;
  if (!CopyKey(p_text, p_length, p_lower, t_copy)) return false;
  if (!p_utf8) {
    r_key = t_copy;
    return true;
  }
  // Owns the intermediate copy, which is freed on return whether or not the conversion succeeds;
  // r_key is then a separate block.
  KyOwnedBlock<char> t_native(t_copy);
  return KyWindows1252CStringToUtf8(t_copy, r_key);
}

}  // namespace

// ---------------------------------------------------------------------------
// Keys

bool KySortAddItem(KyEvalContext &p_settings, KySortRecord &r_record, uint32_t p_type, const char *p_piece,
                   uint32_t p_length, KyExpression *p_by, char *&r_key_store) {
  // Null means that no block was made: the key is a number or points straight at the piece.
  // Otherwise the caller owns the block and must keep it until the records are sorted, because
  // r_record.key points into it.
  r_key_store = nullptr;
  r_record.key = p_piece;
  r_record.number = 0;
  // Declared outside the block below because t_text may point into its string until the key is
  // made.
  KyEvalContext t_scratch;
  const char *t_text = p_piece;
  uint32_t t_length = p_length;
  if (p_by != nullptr) {
    KyEvalContextCopySettings(t_scratch, p_settings);
    // An expression that fails for one piece must not stop the sort, so errors are ignored until
    // the end of this block.
    KyScopedRestore<bool> t_ignored(Kyerrorsignored, true);
    bool t_ok = true;
    // The piece is put in the each variable before the expression runs, which is how the
    // expression sees the piece it is to give a key for.
    if (Kyeachvariable != nullptr) {
      KyEvalContext t_each;
      KyEvalContextCopySettings(t_each, p_settings);
      t_each.setstaticchars(p_piece, p_length);
      t_ok = Kyeachvariable->setvalue(t_each, true);
    }
    if (t_ok && p_by->eval(t_scratch) && t_scratch.getformat() != kKyValueFormatArray && t_scratch.ensurestring()) {
      KyStringSlice t_key = t_scratch.getstring();
      t_text = t_key.chars;
      t_length = t_key.length;
    } else {
      // A failed expression or an array result counts as empty text: an empty text key, or
      // kLowestKey for a numeric sort.
      t_text = "";
      t_length = 0;
    }
  }
  switch (p_type) {
    case kKySortTypeNumeric:
      r_record.number = NumericKey(t_text, t_length, p_settings.getconvertoctals());
      return true;
    case kKySortTypeDateTime:
      r_record.number = DateTimeKey(p_settings, t_text, t_length);
      return true;
    default:
      break;
  }
  bool t_lower = !p_settings.getcasesensitive();
  bool t_utf8 = p_type == kKySortTypeInternational && CollationIsUtf8();
  // The piece can be its own key when it needs no lowering and no conversion. The result of an
  // expression is always copied, since it lives in t_scratch and is gone on return.
  if (!t_lower && !t_utf8 && p_by == nullptr) return true;
  if (!MakeKey(t_text, t_length, t_lower, t_utf8, r_key_store)) return false;
  r_record.key = r_key_store;
  return true;
}

namespace {

// The pieces of a text cut at one delimiter, in a NUL-terminated copy of the
// text that the records point into, and the keys made for them.
struct SortWork {
  // The records hold plain pointers into copy, lowered and keys, so these blocks must live until
  // the sorted text has been built.
  KyOwnedBlock<char[]> copy;     // the text, each delimiter replaced by NUL
  KyOwnedBlock<char[]> lowered;  // the same lowered, when text keys need it
  KyOwnedBlock<KySortRecord[]> records;
  std::unique_ptr<KyOwnedBlock<char>[]> keys;  // keys made one by one (by-expression)
  uint32_t count = 0;
};

// A new block of p_count zeroed elements into r_block.
template <typename T>
bool NewArray(size_t p_count, KyOwnedBlock<T[]> &r_block) {
  T *t_block;
  if (!KyMemoryNewArray(p_count, t_block)) return false;
  r_block.reset(t_block);
  return true;
}

// Cuts the copy into pieces: record i's payload is its first byte and spare
// its length. The text may hold NUL bytes of its own; lengths keep them.
void CutPieces(SortWork &x_work, uint32_t p_length, char p_delimiter) {
  uint32_t t_start = 0, n = 0;
  // The loop runs one step past the text, so that its end closes the last piece like a delimiter.
  // For "b,a" the comma at 1 gives start 0, length 1, and the end at 3 gives start 2, length 1.
  // The copy needs one extra byte for this, and the records one more element than there are
  // delimiters.
  for (uint32_t i = 0; i <= p_length; i++) {
    if (i < p_length && x_work.copy[i] != p_delimiter) continue;
    x_work.copy[i] = '\0';
    x_work.records[n].payload = x_work.copy.get() + t_start;
    x_work.records[n].spare = i - t_start;
    n++;
    t_start = i + 1;
  }
  x_work.count = n;
}

bool MakeKeys(KyEvalContext &x_context, SortWork &x_work, uint32_t p_length, uint32_t p_type, KyExpression *p_by) {
  bool t_lower = !x_context.getcasesensitive();
  // Keys made one by one: by an expression, or for a UTF-8 collation.
  if (p_by != nullptr || (p_type == kKySortTypeInternational && CollationIsUtf8())) {
    x_work.keys.reset(KyNewArray<KyOwnedBlock<char>>(x_work.count));
    if (x_work.keys == nullptr) return false;
    for (uint32_t i = 0; i < x_work.count; i++) {
      KySortRecord &t_record = x_work.records[i];
      char *t_key;
      bool t_made = KySortAddItem(x_context, t_record, p_type, static_cast<const char *>(t_record.payload),
                                  static_cast<uint32_t>(t_record.spare), p_by, t_key);
      // Ownership is taken before t_made is tested, so a key block cannot be lost on the failure
      // path.
      x_work.keys[i].reset(t_key);
      if (!t_made) return false;
    }
    return true;
  }
  if (IsTextType(p_type) && t_lower) {
    // One lowered twin of the whole text, not a copy per piece.
    if (!NewArray(static_cast<size_t>(p_length) + 1, x_work.lowered)) return false;
    // The twin has the same length and offsets as the copy, so a piece's key is found at the
    // piece's own offset. "B,a" is cut to B NUL a NUL and lowered to b NUL a NUL; the piece at
    // offset 2 has its key at offset 2. The ending NUL is included so that the last key is
    // terminated too.
    for (uint32_t i = 0; i <= p_length; i++)
      x_work.lowered[i] = static_cast<char>(KyCharFold(static_cast<uint8_t>(x_work.copy[i])));
  }
  for (uint32_t i = 0; i < x_work.count; i++) {
    KySortRecord &t_record = x_work.records[i];
    const char *t_piece = static_cast<const char *>(t_record.payload);
    uint32_t t_length = static_cast<uint32_t>(t_record.spare);
    t_record.number = 0;
    // Stays the key for text when case matters; payload is left untouched in any case, because the
    // output is built from it.
    t_record.key = t_piece;
    if (p_type == kKySortTypeNumeric)
      t_record.number = NumericKey(t_piece, t_length, x_context.getconvertoctals());
    else if (p_type == kKySortTypeDateTime)
      t_record.number = DateTimeKey(x_context, t_piece, t_length);
    else if (x_work.lowered != nullptr)
      t_record.key = x_work.lowered.get() + (t_piece - x_work.copy.get());
  }
  return true;
}

}  // namespace

bool KySortText(KyEvalContext &x_context, uint32_t p_what, uint32_t p_direction, uint32_t p_type,
                KyExpression *p_by) {
  char t_delimiter = p_what == kKySortWhatItems ? x_context.getitemdelimiter() : x_context.getlinedelimiter();
  // Nothing to cut counts as success and the sort is skipped. A false return therefore means that
  // a block, a key or the record sort failed.
  if (t_delimiter == '\0' || x_context.getformat() == kKyValueFormatArray || !x_context.ensurestring()) return true;
  KyStringSlice t_text = x_context.getstring();
  uint32_t t_length = t_text.length;
  // A final line delimiter ends the last line; it is put back after the sort.
  bool t_final = p_what != kKySortWhatItems && t_length != 0 && t_text.chars[t_length - 1] == t_delimiter;
  // For lines, "b\na\n" is cut as "b" and "a" and comes out as "a\nb\n". For items the last
  // delimiter stays, so "b,a," has a third, empty item that is sorted with the others.
  if (t_final) t_length--;
  uint32_t t_delimiters = 0;
  for (uint32_t i = 0; i < t_length; i++)
    if (t_text.chars[i] == t_delimiter) t_delimiters++;
  // A single piece is already in order, so the by-expression is not evaluated for it.
  if (t_delimiters == 0) return true;

  SortWork t_work;
  if (!NewArray(static_cast<size_t>(t_length) + 1, t_work.copy)) return false;
  // A copy is needed because CutPieces writes NULs over the delimiters, while x_context keeps its
  // text until the sorted one replaces it.
  memcpy(t_work.copy.get(), t_text.chars, t_length);
  t_work.copy[t_length] = '\0';
  if (!NewArray(t_delimiters + 1, t_work.records)) return false;
  CutPieces(t_work, t_length, t_delimiter);
  if (!MakeKeys(x_context, t_work, t_length, p_type, p_by)) return false;
  if (!KySortRecords(t_work.records.get(), t_work.count, p_direction, p_type)) return false;

  // Sorting moves pieces but changes no length, so the output is exactly as long as the input, and
  // the assertion below checks this.
  uint32_t t_total = t_length + (t_final ? 1 : 0);
  char *t_out;
  if (!KyMemoryAllocate(static_cast<size_t>(t_total) + 1, t_out)) return false;
  char *o = t_out;
  for (uint32_t i = 0; i < t_work.count; i++) {
    if (i != 0) *o++ = t_delimiter;
    uint32_t t_piece = static_cast<uint32_t>(t_work.records[i].spare);
    // Copies the original piece and not its key, so the text keeps its case; the stored length
    // also carries NUL bytes inside a piece.
    memcpy(o, t_work.records[i].payload, t_piece);
    o += t_piece;
  }
  if (t_final) *o++ = t_delimiter;
  KY_ASSERT(o == t_out + t_total);
  *o = '\0';
  // The buffer is handed over to x_context and must not be freed here.
  x_context.grabbuffer(t_out, t_total);
  return true;
}

// ---------------------------------------------------------------------------
// The command

KySort::KySort()
    : m_what(kKySortWhatNothing), m_direction(kKySortAscending), m_type(kKySortTypeText) {}

KyParseStatus KySort::parsecontainer(KyScriptCursor &p_cursor) {
  std::unique_ptr<KyChunk> t_chunk = KyMakeOwned<KyChunk>(true);
  if (t_chunk == nullptr || t_chunk->parse(p_cursor, false) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorSortBadContainer, p_cursor);
    return kKyParseStatusError;
  }
  m_container = std::move(t_chunk);
  return kKyParseStatusNormal;
}

// Reads the words in a loop, so what, direction, type and container may come in varied order and a
// later word overrides an earlier one of its kind. The loop ends at the end of the line, after a
// "by" expression, or at an unknown word once there is a container.
KyParseStatus KySort::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  for (;;) {
    KyCharClass t_kind;
    KyParseStatus t_status = p_cursor.nexttoken(t_kind);
    if (t_status == kKyParseStatusError) return kKyParseStatusError;
    if (AtEnd(t_status)) break;
    const KyKeywordEntry *t_entry;
    if (p_cursor.lookup(kKyKeywordClassSort, t_entry) != kKyParseStatusNormal) {
      // A word outside the sort table is put back and read as the container, so "of" can be left
      // out. With a container already set it stays unread and ends the command.
      p_cursor.backup();
      if (m_container != nullptr) break;
      if (parsecontainer(p_cursor) != kKyParseStatusNormal) return kKyParseStatusError;
      continue;
    }
    switch (t_entry->which) {
      case kWordOf:
        if (parsecontainer(p_cursor) != kKyParseStatusNormal) return kKyParseStatusError;
        break;
      case kWordLines:
        m_what = kKySortWhatLines;
        break;
      case kWordItems:
        m_what = kKySortWhatItems;
        break;
      case kWordMarked:
        m_what = kKySortWhatMarkedCards;
        break;
      case kWordCards:
        // In "marked cards" the second word must not widen the choice made by the first.
        if (m_what != kKySortWhatMarkedCards) m_what = kKySortWhatCards;
        break;
      case kKySortAscending:
      case kKySortDescending:
        m_direction = t_entry->which;
        break;
      case kWordBy:
        // "sort by" with neither a container nor a kind means the cards. With a container the kind
        // stays kKySortWhatNothing, which KySortText treats as lines.
        if (m_what == kKySortWhatNothing && m_container == nullptr) m_what = kKySortWhatCards;
        if (p_cursor.parseexpression(false, true, m_by) != kKyParseStatusNormal) {
          m_by.reset();
          KyParseErrorAdd(kKyParseErrorSortBadExpression, p_cursor);
          return kKyParseStatusError;
        }
        // The expression closes the command, so direction and type have to stand before "by".
        return kKyParseStatusNormal;
      default:
        // Any other word of the table is stored as the sort type, so a word added there for
        // another purpose needs its own case above.
        m_type = t_entry->which;
        break;
    }
  }
  if (m_container == nullptr && m_what == kKySortWhatNothing) {
    KyParseErrorAdd(kKyParseErrorSortNothing, p_cursor);
    return kKyParseStatusError;
  }
  return kKyParseStatusNormal;
}

KyExecStatus KySort::exec(KyEvalContext &x_context) {
  if (m_container == nullptr && m_what == kKySortWhatNothing) {
    KyExecErrorAdd(kKyErrorSortNothing, m_line, m_column);
    return kKyExecStatusError;
  }
  KyObject *t_object = nullptr;
  uint32_t t_what = m_what;
  uint32_t t_part = 0;
  if (m_container != nullptr) {
    uint32_t t_found;
    {
      KyScopedRestore<bool> t_ignored(Kyerrorsignored, true);
      // The container may well be a variable, for which finding no object is normal, so errors are
      // ignored during this lookup alone.
      t_found = m_container->getobject(x_context, t_object, t_part, false);
    }
    uint32_t t_type = t_found != 0 && t_object != nullptr ? KyChunkObjectsGet().gettype(t_object) : 0;
    // Type 0 means that no object was found. Such a container, like a button, is sorted as a value
    // that is read, sorted and written back.
    if (t_type == 0 || t_type == kTypeButton) return sortvalue(x_context);
    // Cards make no sense for types above a group, such as a field, so the request falls back to
    // lines.
    if (t_type > kTypeGroup && (t_what == kKySortWhatCards || t_what == kKySortWhatMarkedCards))
      t_what = kKySortWhatLines;
  } else {
    // Without a container cards are sorted in the default stack. Lines or items then fail the
    // field test below before m_container, which is null here, would be read.
    t_object = KyChunkObjectsGet().defaultstack();
  }
  if (t_what == kKySortWhatCards || t_what == kKySortWhatMarkedCards) return sortcards(x_context, t_object);
  // Lines or items of an object: only a whole field sorts its own text.
  if (t_object == nullptr || t_object->gettype() != kKyObjectTypeField || m_container->hastextlevels() ||
      !static_cast<KyField *>(t_object)->sort(x_context, t_part, t_what == kKySortWhatItems, m_direction, m_type,
                                              m_by.get(), KySortAddItem)) {
    KyExecErrorAdd(kKyErrorSortCannot, m_line, m_column);
    return kKyExecStatusError;
  }
  return kKyExecStatusNormal;
}

KyExecStatus KySort::sortvalue(KyEvalContext &x_context) {
  KyEvalContext t_value;
  // The settings come along because the delimiters, case sensitivity and octal conversion used by
  // the sort are read from the value's own context.
  KyEvalContextCopySettings(t_value, x_context);
  if (!m_container->eval(t_value) || !t_value.grab() ||
      !KySortText(t_value, m_what, m_direction, m_type, m_by.get())) {
    KyExecErrorAdd(kKyErrorSortBadContainer, m_line, m_column);
    return kKyExecStatusError;
  }
  // Written back after the sort has succeeded, so a failure before this point leaves the
  // container's old value in place.
  if (!m_container->set(t_value, kKyPrepositionInto)) {
    KyExecErrorAdd(kKyErrorSortBadContainer, m_line, m_column);
    return kKyExecStatusError;
  }
  return kKyExecStatusNormal;
}

// A card's key follows the rule of every other sort, with an empty piece.
static bool CardKey(KyEvalContext &p_settings, KySortRecord &r_record, uint32_t p_type, KyExpression *p_key,
             char *&r_key_store) {
  // Adapts KySortAddItem to the callback the stack expects, which has no piece arguments. Without
  // a by-expression the cards therefore get equal keys: empty text, or kLowestKey for numbers.
  return KySortAddItem(p_settings, r_record, p_type, "", 0, p_key, r_key_store);
}

// The stack sorts its cards (KyStack::sortcards): each key evaluated with
// its card current, errors ignored, then the first card gone to.
KyExecStatus KySort::sortcards(KyEvalContext &x_context, KyObject *p_stack) {
  // The type test has to come before the cast, as the object may be a card or a group. A 0 from
  // the stack is reported with the same error as a wrong object.
  if (p_stack == nullptr || KyChunkObjectsGet().gettype(p_stack) != kTypeStack ||
      static_cast<KyStack *>(p_stack)->sortcards(x_context, m_direction == kKySortDescending, m_type, m_by.get(),
                                                 m_what == kKySortWhatMarkedCards, CardKey) == 0) {
    KyExecErrorAdd(kKyErrorSortCannot, m_line, m_column);
    return kKyExecStatusError;
  }
  return kKyExecStatusNormal;
}

void KySortRegisterStatement() { KyRegisterStatement(kKyStatementSort, KyStatementMake<KySort>); }
