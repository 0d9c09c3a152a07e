// KyErrorList: the numbered script errors of parsing and of running scripts.
//
// Script errors are not exceptions. Whatever fails adds one line to a list and
// answers failure; each caller on the way out adds its own, so a list reads
// from the innermost cause outward. A line is "code,line,column" or
// "code,line,column,token" (code, line and column as unsigned 16-bit values;
// the token cut at its first LF). Lines are joined by LF, with none after the
// last. Entries carry numbers only: the texts of the errors are not part of
// the runtime.
//
// Invariants:
// - nothing is added while Kyerrorsignored is set or the list is frozen;
// - the first location is the line and column of the first entry that had a
//   non-zero line; it is recorded even when the entry itself is dropped;
// - once the count is above 1024 entries are dropped, so at most 1025 lines.
//
// Main thread only.
#ifndef KY_CORE_ERROR_LIST_H
#define KY_CORE_ERROR_LIST_H

#include <cstdint>

#include "core/memory.h"
#include "core/string_slice.h"

struct KyName;
class KyObject;
class KyScriptCursor;

class KyErrorList {
 public:
  KyErrorList();
  ~KyErrorList();
  KyErrorList(const KyErrorList &) = delete;
  KyErrorList &operator=(const KyErrorList &) = delete;

  void add(uint16_t p_code, uint16_t p_line, uint16_t p_column, const KyStringSlice &p_token);
  void addsimple(uint16_t p_code, uint16_t p_line, uint16_t p_column);
  void addnumber(uint16_t p_code, uint16_t p_line, uint16_t p_column, uint32_t p_number);
  void addname(uint16_t p_code, uint16_t p_line, uint16_t p_column, KyName *p_name);
  // Adds at the start of the cursor's current token, with the token as the
  // offending text. Defined with the script cursor, which knows its token.
  void addatscriptpoint(uint16_t p_code, KyScriptCursor &p_cursor);

  // Appends the other list's text as one more line (nothing when it is empty).
  void appendlist(const KyErrorList &p_other);

  // Unless frozen, points the view at the current text first.
  KyStringSlice gettext();
  // Replaces the text by a copy; count and first location stay. False when
  // out of memory, and the list is then as it was.
  bool settext(const KyStringSlice &p_text, bool p_frozen);
  void clear();
  void getlocation(uint16_t &r_line, uint16_t &r_column) const;

  uint16_t getcount() const { return m_count; }
  bool isfrozen() const { return m_frozen; }
  bool isempty() const { return m_length == 0; }

 private:
  bool appendbytes(const char *p_bytes, uint32_t p_count);
  bool reserve(uint32_t p_length);
  void pointview();

  KyStringSlice m_view;
  KyOwnedBlock<char[]> m_text;  // NUL-terminated; null until the first line is added
  uint32_t m_length;
  uint32_t m_capacity;
  uint16_t m_first_line;
  uint16_t m_first_column;
  uint16_t m_count;
  bool m_frozen;
};

extern KyErrorList *Kyparseerrors;
extern KyErrorList *Kyexecerrors;
// Set while errors are suppressed; every list ignores new entries then.
extern bool Kyerrorsignored;
// The object in which the last execution error was raised.
extern KyObject *Kyerrorobject;

// Engine initialisation makes the two lists (the start-up's system layer makes
// a temporary pair first and destroys it). Create keeps lists that exist
// already; false when out of memory, with nothing made.
bool KyErrorListsCreate();
void KyErrorListsDestroy();

#endif
