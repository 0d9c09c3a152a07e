// The commands that make, use and end the script's connections: open,
// close, seek, kill and secure (io_commands.cpp), read and write
// (read_write.cpp).
//
//   open [secure | datagram | elevated] file | driver | process | socket <name>
//        [for [text | binary] <mode>] [with [message] <message>]
//        [with verification [for host <host>]] [without verification]
//   close file | driver | process | socket <name>   close <stack>
//   seek to | rel | relative | from <position> in file <name>
//   kill [<signal>] process <name>
//   read from file | driver | process | socket <name> [at <position>]
//        for <count> [<unit>] | until <terminator> [in <time> [<unit>]]
//   read from stdin for ... | until ...
//   write <data> to file | driver | process | socket <name> [at <position>]
//   write <data> to stdout | stderr
//
// Files on this system: text mode changes nothing on the way out (lines end
// with LF here), and on the way in CR LF and lone CR become LF and NUL a
// blank, so files from either system read the same. Binary integers are
// written and read big-endian alike, so what write puts read gets back.
//
// Reads of processes and standard input wait in quarter seconds for data,
// letting the abort key and quit through; without an "in" clause a read of
// a process or a driver gives up after Kyreaddefaulttimeout seconds, so a
// silent process cannot hold the program for ever (standard input, where a
// person may be typing, waits until the abort key or quit).
//
// Sockets, the print job and the stack form of open (a "go") have their own
// commands elsewhere: their forms parse here, and until those services exist
// they fail when run with kKyErrorNotAvailable. The socket branches are
// separate members, so the socket layer fills them in without touching the
// rest.
//
// Main thread only.
#ifndef KY_BUILTINS_IO_COMMANDS_H
#define KY_BUILTINS_IO_COMMANDS_H

#include <cstdint>
#include <memory>

#include "builtins/repeat.h"
#include "script/chunk.h"
#include "script/expression.h"
#include "script/statement.h"
#include "script/variable_expression.h"
#include "services/open_files.h"

// The targets (the I/O-target keyword table).
enum KyIoTarget : uint8_t {
  kKyIoTargetNone = 0,
  kKyIoTargetDirectory = 1,
  kKyIoTargetDriver = 2,
  kKyIoTargetFile = 3,
  kKyIoTargetStack = 4,  // close without a target word
  kKyIoTargetPrinting = 5,
  kKyIoTargetProcess = 6,
  kKyIoTargetSocket = 7,
  kKyIoTargetStderr = 8,
  kKyIoTargetStdin = 9,
  kKyIoTargetStdout = 10,
};

// Parse errors.
enum : uint16_t {
  kKyParseErrorCloseChunk = 50,
  kKyParseErrorCloseName = 51,
  kKyParseErrorCloseNoToken = 52,
  kKyParseErrorKillName = 210,
  kKyParseErrorKillNoProcess = 211,
  kKyParseErrorOpenMessage = 259,
  kKyParseErrorOpenNotMode = 260,
  kKyParseErrorOpenName = 261,
  kKyParseErrorOpenStack = 262,
  kKyParseErrorOpenNoMode = 263,
  kKyParseErrorOpenNoToken = 264,
  kKyParseErrorReadPosition = 305,
  kKyParseErrorReadCount = 306,
  kKyParseErrorReadMessage = 307,
  kKyParseErrorReadName = 308,
  kKyParseErrorReadNotTarget = 309,
  kKyParseErrorReadNoForm = 310,
  kKyParseErrorReadNoFrom = 311,
  kKyParseErrorReadNotForm = 312,
  kKyParseErrorReadNoTarget = 313,
  kKyParseErrorSeekNotFile = 359,
  kKyParseErrorSeekName = 358,
  kKyParseErrorSeekPosition = 360,
  kKyParseErrorSeekNoIn = 361,
  kKyParseErrorSeekNoToken = 362,
  kKyParseErrorSeekNoTarget = 363,
  kKyParseErrorSeekNotTo = 357,
  kKyParseErrorReadTimeout = 449,
  kKyParseErrorWritePosition = 453,
  kKyParseErrorWriteData = 454,
  kKyParseErrorWriteName = 455,
  kKyParseErrorWriteNotTarget = 456,
  kKyParseErrorWriteNoTo = 457,
  kKyParseErrorWriteNoTarget = 458,
  kKyParseErrorOpenPrintingWord = 483,
  kKyParseErrorOpenPrintingLocation = 484,
  kKyParseErrorOpenPrintingOptions = 485,
  kKyParseErrorSecureNotSocket = 539,
  kKyParseErrorSecureName = 540,
  kKyParseErrorSecureVerification = 541,
  kKyParseErrorSecureHost = 542,
  kKyParseErrorSecureNoHost = 543,
  kKyParseErrorOpenHost = 544,
  kKyParseErrorOpenNoHost = 545,
};

// Execution errors.
enum : uint16_t {
  kKyErrorCloseName = 107,
  kKyErrorCloseNotStack = 108,
  kKyErrorWriteNotNumber = 222,
  kKyErrorKillName = 278,
  kKyErrorKillSignal = 279,
  kKyErrorOpenMessage = 367,
  kKyErrorOpenName = 368,
  kKyErrorReadAborted = 470,
  kKyErrorReadPosition = 471,
  kKyErrorReadForm = 472,
  kKyErrorReadTimeout = 473,
  kKyErrorReadTimeoutNumber = 475,
  kKyErrorReadTerminator = 476,
  kKyErrorReadCount = 478,
  kKyErrorReadDatagram = 779,
  kKyErrorSeekName = 521,
  kKyErrorSeekPosition = 522,
  kKyErrorSeekNotOpen = 523,
  kKyErrorKillAborted = 538,
  kKyErrorWriteValue = 629,
  kKyErrorSecureName = 805,
  kKyErrorSecureHost = 808,
  kKyErrorOpenHost = 809,
};

// How long a read without an "in" clause waits for a slow source, in
// seconds.
extern double Kyreaddefaulttimeout;

class KyOpen : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

  KyIoTarget gettarget() const { return m_target; }
  KyOpenMode getmode() const { return m_mode; }
  bool gettextmode() const { return m_text; }
  bool getelevated() const { return m_elevated; }
  bool getverify() const { return m_verify; }

 private:
  KyParseStatus parseprefix(KyScriptCursor &p_cursor);
  KyParseStatus parseprinting(KyScriptCursor &p_cursor);
  KyParseStatus parsemode(KyScriptCursor &p_cursor);
  KyParseStatus parseclauses(KyScriptCursor &p_cursor);
  KyExecStatus execfile(KyEvalContext &x_context);
  KyExecStatus execprocess(KyEvalContext &x_context);
  KyExecStatus execsocket(KyEvalContext &x_context);
  KyExecStatus execprinting(KyEvalContext &x_context);

  KyIoTarget m_target = kKyIoTargetNone;
  KyOpenMode m_mode = kKyOpenModeUpdate;
  bool m_text = true;
  bool m_dialog = false;
  bool m_datagram = false;
  bool m_sheet = false;
  bool m_secure = false;
  bool m_verify = true;
  bool m_elevated = false;
  std::unique_ptr<KyExpression> m_name;
  std::unique_ptr<KyExpression> m_message;
  std::unique_ptr<KyExpression> m_options;
  std::unique_ptr<KyExpression> m_host;
  std::unique_ptr<KyStatement> m_go;
  // The destination word of "open printing to" (print_jobs.cpp).
  KyOwnedBlock<char> m_destination;
};

class KyClose : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

  KyIoTarget gettarget() const { return m_target; }

 private:
  KyExecStatus execfile(KyEvalContext &x_context);
  KyExecStatus execprocess(KyEvalContext &x_context);
  KyExecStatus execsocket(KyEvalContext &x_context);
  KyExecStatus execstack(KyEvalContext &x_context);
  // Closing a print job level (print_jobs.cpp).
  KyExecStatus execprinting(KyEvalContext &x_context);

  KyIoTarget m_target = kKyIoTargetStack;
  std::unique_ptr<KyExpression> m_name;
  std::unique_ptr<KyChunk> m_stack;
};

class KySeek : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  bool m_absolute = true;
  std::unique_ptr<KyExpression> m_position;
  std::unique_ptr<KyExpression> m_name;
};

class KyKill : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  bool evalsignal(KyEvalContext &x_context, int32_t &r_signal);

  std::unique_ptr<KyExpression> m_signal;
  std::unique_ptr<KyExpression> m_name;
};

class KySecure : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  bool m_verify = true;
  std::unique_ptr<KyExpression> m_name;
  std::unique_ptr<KyExpression> m_host;
};

// The read forms (words of the repeat table).
enum : uint8_t {
  kKyReadFormFor = 2,
  kKyReadFormUntil = 5,
  kKyReadFormWith = 7,
};

class KyRead : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  KyParseStatus parsetimeout(KyScriptCursor &p_cursor);
  KyParseStatus parsemessage(KyScriptCursor &p_cursor);
  KyExecStatus execsocket(KyEvalContext &x_context);
  bool evaltimeout(KyEvalContext &x_context, double &r_seconds);

  KyIoTarget m_target = kKyIoTargetNone;
  uint8_t m_form = 0;
  KyIoUnit m_unit = kKyIoUnitChar;
  KyFunctionCode m_timeout_unit = kKyFunctionTick;
  std::unique_ptr<KyExpression> m_name;
  std::unique_ptr<KyExpression> m_at;
  std::unique_ptr<KyExpression> m_count;
  std::unique_ptr<KyExpression> m_timeout;
  std::unique_ptr<KyExpression> m_message;
  std::unique_ptr<KyVariableExpression> m_it;
};

class KyWrite : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  KyExecStatus execsocket(KyEvalContext &x_context);

  KyIoTarget m_target = kKyIoTargetNone;
  KyIoUnit m_unit = kKyIoUnitChar;
  std::unique_ptr<KyExpression> m_data;
  std::unique_ptr<KyExpression> m_name;
  std::unique_ptr<KyExpression> m_at;
  std::unique_ptr<KyExpression> m_message;
};

// The parse helpers the I/O commands share. Each reads the next token and
// takes it when it is the word (or a word of the table with that code);
// otherwise gives it back: normal when taken, no match, or error.
KyParseStatus KyIoSkipWord(KyScriptCursor &p_cursor, const char *p_word);
KyParseStatus KyIoSkipTableWord(KyScriptCursor &p_cursor, KyKeywordClass p_class, int32_t p_which,
                                const KyKeywordEntry *&r_entry);
// A full expression with errors suppressed; the caller adds its own error.
KyParseStatus KyIoParseExpression(KyScriptCursor &p_cursor, std::unique_ptr<KyExpression> &r_expression);
// Evaluates to text: false when the expression fails.
bool KyIoEvalText(KyExpression *p_expression, KyEvalContext &x_context);
// Whether the value is the end-of-file character (code 4) or "eof".
bool KyIoIsEndOfFile(const KyStringSlice &p_text);

void KyIoCommandsRegisterStatements();

#endif
