// Processes that scripts start: the table of open processes, starting one
// with pipes to its standard input and output, the shell function's run of
// a command, noticing ended processes, killing, and launching documents.
//
// Programs start through posix_spawn with an argument vector: the script's
// program path is the first argument and the optional argument text the
// last. A name that is no file but holds blanks or double quotes is a
// command line, split by the original platform's rules (blanks separate,
// double quotes group; no other character is special). Nothing goes
// through a shell except the shell function's command,
// which is handed to the shell command ("/bin/sh") after "-c" as a single
// argument, running it being the job. Our pipe ends are close-on-exec, so a
// child inherits only its own three standard descriptors.
//
// A process opened for "neither" gets no pipes at all: its input is
// /dev/null and its output goes where ours goes, so a launched program is
// not killed by a pipe nobody reads.
//
// Rows: a row is counted only once its process started; it ends with
// KyProcessCleanup, once its process has ended and its output was read, or
// after close. A pid of 0 means the process is known to have ended; no
// signal is ever sent to pid 0 or to a negative pid (the whole group, every
// process).
//
// Main thread only.
#ifndef KY_SERVICES_PROCESSES_H
#define KY_SERVICES_PROCESSES_H

#include <cstdint>
#include <memory>

#include "core/memory.h"
#include "core/string_slice.h"
#include "services/open_files.h"

struct KyStream;
class KyEvalContext;

struct KyOpenProcessEntry {
  KyOwnedBlock<char> name;
  KyOpenMode mode = kKyOpenModeNeither;
  KyStream *readstream = nullptr;   // the program's output, when the mode reads
  KyStream *writestream = nullptr;  // the program's input, when the mode writes
  int32_t pid = 0;                  // 0 once the end is known and the output was read
  bool running = false;             // not reaped yet
  int32_t exitcode = 0;
  bool textmode = false;
};

extern KyOpenProcessEntry *Kyopenprocesstable;
extern uint16_t Kyopenprocesscount;

// The program that elevated starts go through (pkexec); a setting, so that
// tests and hosts can point it elsewhere. Owned (KyMemoryFree); null for the
// default "/usr/bin/pkexec".
extern char *Kyelevationlauncher;

// Execution errors of the shell run.
enum : uint16_t {
  kKyErrorShellInterrupted = 538,
  kKyErrorShellCannotStart = 539,
};

// Starts the program and appends its row. The result is emptied on success,
// and becomes "not opened" (the system's error number stored) or, for an
// elevated start that was refused or has no way to elevate, "access denied".
bool KyProcessStart(const KyStringSlice &p_name, const char *p_argument, KyOpenMode p_mode, bool p_elevated);
// Runs the context's text as a shell command with empty input and replaces
// it by the command's output (CR LF and lone CR made LF, NUL made a blank);
// the result becomes the exit code, or empty for 0. 0 on success; 2 after
// adding 538 (the abort key or quit during the run; the command is stopped)
// or 539 (it could not start), with the command as token.
int KyProcessRunShell(KyEvalContext &x_context, uint16_t p_line, uint16_t p_column);
// Notices ended processes: a row whose process ended keeps its pid while its
// pipe still holds output; then its read stream gets the end flag and the pid
// becomes 0.
void KyProcessCheckFinished();
// KyProcessCheckFinished, then removes the rows whose pid is 0 and whose read
// stream is absent or at its end.
void KyProcessCleanup();
// The row of that name (exact), after a cleanup.
// After the cleanup: the names of the script's own rows (openProcesses), or
// the process ids of every row (openProcessIds), one a line.
void KyProcessListOpen(KyEvalContext &x_context, bool p_ids);
bool KyProcessFind(const KyStringSlice &p_name, uint16_t &r_index);
// Closes both streams of the row and makes its mode "neither".
void KyProcessClose(uint16_t p_index);
// Closes only the program's input (end of its data).
void KyProcessCloseInput(uint16_t p_index);
// Sends the signal to the process; false for ids outside 1..2^31-1, for this
// process itself, or when the system refuses.
bool KyProcessKill(int64_t p_pid, int p_signal);
// Waits for the ended process of a row to be noticed, for up to the rounds
// given (each 0.05 s without dispatching). 1 noticed, 0 not, -1 the wait was
// aborted (the abort key or quit).
int KyProcessWaitForEnd(uint16_t p_index, uint32_t p_rounds);
// At shutdown: every process with a stream is terminated, every row freed.
void KyProcessKillAll();

// Waits up to p_seconds for the descriptor to become readable (a negative
// descriptor just waits), letting the screen run its callbacks and the abort
// key and quit through. 1 readable or time passed, -1 aborted.
int KyProcessWaitReadable(int p_descriptor, double p_seconds);

// Opens the path or URL with the desktop's associated application
// ("xdg-open", found on the PATH, as one argument; no shell). Empties the
// result when the opener started and succeeded; otherwise "no association"
// when there is no opener or it knows no application, "can't open file"
// when the file is missing.
void KySystemLaunchDocument(const char *p_target);
void KySystemLaunchFile(const char *p_path);
void KySystemLaunchUrl(const char *p_url);

#endif
