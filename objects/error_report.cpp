#include "objects/error_report.h"

#include <cstdio>

#include "core/engine_start.h"
#include "core/error_list.h"
#include "core/event_loop.h"
#include "objects/object.h"
#include "objects/stack.h"

namespace {

// The innermost script of the failure now listed, held weakly, with the
// list's first location and count when it was noted: an outer handler of
// the same failure finds the same location and a longer list.
struct NotedScript {
  KyObjectHandle *object;
  uint16_t line;
  uint16_t column;
  uint16_t count;
};
NotedScript s_noted = {nullptr, 0, 0, 0};

// How many lines of its file come before the object's script.
uint16_t LinesBeforeScript(KyObject *p_object) {
  if (p_object == nullptr || p_object->gettype() != kKyObjectTypeStack) return 0;
  return (static_cast<KyStack *>(p_object)->getkindbits() & kKyStackKindScriptOnly) != 0 ? 1 : 0;
}

// Line ends as the script cursor counts them: CR, LF, or CR LF as one.
const char *NextLine(const char *p_text) {
  while (*p_text != '\0' && *p_text != '\n' && *p_text != '\r') p_text++;
  if (*p_text == '\0') return nullptr;
  return p_text[0] == '\r' && p_text[1] == '\n' ? p_text + 2 : p_text + 1;
}

// The column of the first word of the script's p_line-th line, or 0 when
// the script has no such line or the line is blank.
uint16_t FirstWordColumn(const char *p_script, uint16_t p_line) {
  if (p_script == nullptr || p_line == 0) return 0;
  const char *t_line = p_script;
  for (uint16_t i = 1; i < p_line && t_line != nullptr; i++) t_line = NextLine(t_line);
  if (t_line == nullptr) return 0;
  uint32_t t_column = 1;
  while (t_line[t_column - 1] == ' ' || t_line[t_column - 1] == '\t') t_column++;
  char t_first = t_line[t_column - 1];
  if (t_first == '\0' || t_first == '\n' || t_first == '\r' || t_column > UINT16_MAX) return 0;
  return static_cast<uint16_t>(t_column);
}

// The script's line as its file numbers it.
uint16_t FileLine(KyObject *p_object, uint16_t p_line) {
  uint16_t t_before = LinesBeforeScript(p_object);
  return p_line != 0 && p_line <= UINT16_MAX - t_before ? static_cast<uint16_t>(p_line + t_before) : p_line;
}

// A statement's own entries stand at column 1 when it starts its line: the
// column of that first word is the place meant.
uint16_t ExecutionColumn(KyObject *p_object, uint16_t p_line, uint16_t p_column) {
  if (p_column != 1 || p_object == nullptr) return p_column;
  uint16_t t_first = FirstWordColumn(p_object->getscript(), p_line);
  return t_first != 0 ? t_first : p_column;
}

// The code, line and column of the first "code,line,column[,token]" line of
// an error list's text that has a line number (else of its first line).
void FirstLocation(const KyStringSlice &p_errors, unsigned &r_code, unsigned &r_line, unsigned &r_column) {
  bool t_have_first = false;
  uint32_t t_at = 0;
  while (t_at < p_errors.length) {
    uint32_t t_end = t_at;
    while (t_end < p_errors.length && p_errors.chars[t_end] != '\n') t_end++;
    // "code,line,column" leads every line; the token after them is skipped.
    unsigned t_numbers[3] = {0, 0, 0};
    uint32_t t_field = 0;
    for (uint32_t i = t_at; i < t_end && t_field < 3; i++) {
      char t_char = p_errors.chars[i];
      if (t_char == ',') {
        t_field++;
      } else if (t_char >= '0' && t_char <= '9' && t_numbers[t_field] <= UINT16_MAX) {
        t_numbers[t_field] = t_numbers[t_field] * 10 + unsigned(t_char - '0');
      }
    }
    if (!t_have_first || (r_line == 0 && t_numbers[1] != 0)) {
      r_code = t_numbers[0];
      r_line = t_numbers[1];
      r_column = t_numbers[2];
      t_have_first = true;
    }
    if (r_line != 0) break;
    t_at = t_end + 1;
  }
}

const char *EnginePath() { return Kyenginepath != nullptr ? Kyenginepath : ""; }

}  // namespace

void KyErrorReportNoteScript(KyObject *p_object) {
  if (Kyexecerrors == nullptr || p_object == nullptr) return;
  uint16_t t_line, t_column;
  Kyexecerrors->getlocation(t_line, t_column);
  if (t_line == 0) return;
  uint16_t t_count = Kyexecerrors->getcount();
  if (s_noted.object != nullptr && s_noted.object->exists() && s_noted.line == t_line &&
      s_noted.column == t_column && s_noted.count < t_count) {
    s_noted.count = t_count;
    return;
  }
  KyObjectHandleRelease(s_noted.object);
  s_noted = {p_object->gethandle(), t_line, t_column, t_count};
}

void KyErrorReportExecution(KyObject *p_object, uint16_t p_line, uint16_t p_column) {
  if (s_noted.object != nullptr && s_noted.object->exists() && s_noted.line == p_line && s_noted.column == p_column)
    p_object = s_noted.object->get();
  fprintf(stderr, "%s: Script execution error at line %u, column %u\n", EnginePath(),
          unsigned(FileLine(p_object, p_line)), unsigned(ExecutionColumn(p_object, p_line, p_column)));
  Kyuncaughterror = true;
}

void KyErrorReportParse(KyObject *p_object, const KyStringSlice &p_errors) {
  unsigned t_code = 0, t_line = 0, t_column = 0;
  FirstLocation(p_errors, t_code, t_line, t_column);
  // Parse errors stand at the offending token itself.
  fprintf(stderr, "%s: Script parse error %u at line %u, column %u\n", EnginePath(), t_code,
          unsigned(FileLine(p_object, static_cast<uint16_t>(t_line))), t_column);
  Kyuncaughterror = true;
}

void KyErrorReportUnhandledDialog(KyObject *p_object, const KyStringSlice &p_execution, const KyStringSlice &p_parse) {
  // The report leaves the run's exit status as it was: a person saw the
  // run and its windows go on.
  const bool t_failed_before = Kyuncaughterror;
  if (p_execution.length != 0) {
    unsigned t_code = 0, t_line = 0, t_column = 0;
    FirstLocation(p_execution, t_code, t_line, t_column);
    KyErrorReportExecution(p_object, static_cast<uint16_t>(t_line), static_cast<uint16_t>(t_column));
  }
  if (p_parse.length != 0) KyErrorReportParse(p_object, p_parse);
  Kyuncaughterror = t_failed_before;
}
