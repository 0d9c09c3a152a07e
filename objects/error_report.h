// The report of a script error that nothing handled, when there is no user
// interface to show it (or no "errorDialog" handler took it): one line on
// standard error, and without a user interface the run's exit status then
// says it failed (Kyuncaughterror).
//
//   "<engine path>: Script execution error at line L, column C"
//   "<engine path>: Script parse error N at line L, column C"
//
// Lines are those of the text the script was read from: a script-only
// stack's file starts with its "script" line, so a stack read from one names
// its script's line 1 as line 2; any other script (a packed project stack's
// too, which is a binary stack by then) counts from its own first line. The
// error lists themselves keep the lines of the script, which is what
// scripts see. A statement's own entries are at
// column 1 when it starts its line (the column rule of statement positions);
// the report gives the column of the line's first word instead.
//
// Main thread only.
#ifndef KY_OBJECTS_ERROR_REPORT_H
#define KY_OBJECTS_ERROR_REPORT_H

#include <cstdint>

#include "core/string_slice.h"

class KyObject;

// A handler of p_object's script (its own, or one it runs as a behavior)
// failed: the innermost such script is the one the execution errors' first
// location is in.
void KyErrorReportNoteScript(KyObject *p_object);

// The execution error whose first location is p_line, p_column: in the
// script noted for it, else in p_object's.
void KyErrorReportExecution(KyObject *p_object, uint16_t p_line, uint16_t p_column);

// The parse error of p_object's script, from the text of the parse errors
// ("code,line,column[,token]" lines): the code, line and column of the first
// line with a line number (else of the first line).
void KyErrorReportParse(KyObject *p_object, const KyStringSlice &p_errors);

// The "errorDialog" that no handler took (or that one passed), with the
// execution-error text and the parse-error text it carried: their lines as
// above, so an error in a window's handler is never silent. The run's exit
// status is left as it was.
void KyErrorReportUnhandledDialog(KyObject *p_object, const KyStringSlice &p_execution, const KyStringSlice &p_parse);

#endif
