// open, close, seek, kill and secure.
#include "builtins/io_commands.h"

#include <signal.h>

#include "builtins/owned_text.h"
#include "builtins/statement_classes.h"
#include "core/cstring.h"
#include "core/error_add.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/globals.h"
#include "core/memory.h"
#include "core/scoped_restore.h"
#include "core/stream.h"
#include "core/variable.h"
#include "core/number_text.h"
#include "core/names.h"
#include "core/string_slice.h"
#include "objects/object.h"
#include "objects/stack.h"
#include "script/cursor.h"
#include "script/factories.h"
#include "script/keywords.h"
#include "services/files.h"
#include "services/open_files.h"
#include "services/processes.h"
#include "services/security.h"
#include "services/sockets.h"
#include "builtins/socket_commands.h"

// Implements the script statements that open and close files, processes, sockets, printing and
// stacks, move a file's position, signal a process and turn on security for a socket. A statement
// is parsed once into expression members and flags, and exec later evaluates those expressions and
// works on the open file, process and socket tables, which are looked up by name. Parsing goes
// through small shared helpers that either consume a word or put it back. Two kinds of failure are
// kept apart at run time: errors that stop the script, and texts left in the result for the script
// to check.
double Kyreaddefaulttimeout = 60.0;

namespace {

// These texts go into the result and the statement still returns normal status. A script that does
// not look at the result carries on as if nothing had happened.
const char kCantOpen[] = "can't open that file";
const char kProcessAlreadyOpen[] = "process is already open";
const char kFileNotOpen[] = "file is not open";
const char kProcessNotOpen[] = "process is not open";
const char kSocketAlreadyOpen[] = "socket is already open";
const char kProcessDidNotDie[] = "process didn't die";
const char kWriteFailed[] = "error writing file";

// Open files write through a buffer of this size; every read, seek and
// close writes it out first.
constexpr uint32_t kWriteBufferSize = 65536;
// The kill command's wait for a process to end: rounds of 0.05 seconds.
constexpr uint32_t kKillRounds = 19;

// The I/O target word at the cursor, when it is one.
bool LookupTarget(KyScriptCursor &p_cursor, KyIoTarget &r_target) {
  // The test is made on the token already read, which is neither consumed nor put back here. A
  // caller that gets false has to call backup itself before it parses the token another way.
  // r_target is written just on success.
  const KyKeywordEntry *t_entry;
  if (p_cursor.lookup(kKyKeywordClassIoTarget, t_entry) != kKyParseStatusNormal) return false;
  r_target = static_cast<KyIoTarget>(t_entry->which);
  return true;
}

// Pairs KyIoParseExpression, which keeps quiet about its failures, with one specific error for the
// clause being parsed. The caller can return the status as it stands.
KyParseStatus ParseRequired(KyScriptCursor &p_cursor, uint16_t p_error, std::unique_ptr<KyExpression> &r_expression) {
  if (KyIoParseExpression(p_cursor, r_expression) != kKyParseStatusNormal) {
    KyParseErrorAdd(p_error, p_cursor);
    return kKyParseStatusError;
  }
  return kKyParseStatusNormal;
}

// The mode string is binary throughout; whether the file is handled as text travels separately as
// m_text. Just reading asks for mapping. The words text and binary alone are no complete mode, so
// they take the default, and the null makes execfile answer "can't open that file".
const char *FileModeText(KyOpenMode p_mode, bool &r_mapping) {
  r_mapping = false;
  switch (p_mode) {
    case kKyOpenModeAppend:
      return "ab";
    case kKyOpenModeRead:
      r_mapping = true;
      return "rb";
    case kKyOpenModeWrite:
      return "wb";
    case kKyOpenModeUpdate:
      return "r+b";
    default:
      return nullptr;
  }
}

// A whole unsigned 32-bit number written in digits.
bool ParseProcessId(const KyStringSlice &p_text, uint32_t &r_id) {
  // Ten digits are enough for the largest 32-bit number, and the longest accepted text,
  // 9999999999, cannot overflow the 64-bit sum. The range test after the loop then settles the
  // rest: 4294967295 passes and 4294967296 does not. Signs, spaces and decimal points fail the
  // digit test.
  if (p_text.length == 0 || p_text.length > 10) return false;
  uint64_t t_value = 0;
  for (uint32_t i = 0; i < p_text.length; i++) {
    char c = p_text.chars[i];
    if (c < '0' || c > '9') return false;
    t_value = t_value * 10 + uint64_t(c - '0');
  }
  if (t_value > UINT32_MAX) return false;
  r_id = static_cast<uint32_t>(t_value);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared parse helpers

KyParseStatus KyIoSkipWord(KyScriptCursor &p_cursor, const char *p_word) {
  // The answer has three forms. Normal means the word was consumed, NoMatch means the cursor
  // stands where it stood, and Error is a scanning failure. When there is no further token the
  // function reports NoMatch without a backup, because no token was taken. The comparison is
  // exact.
  KyCharClass t_kind;
  KyParseStatus t_status = p_cursor.nexttoken(t_kind);
  if (t_status == kKyParseStatusError) return kKyParseStatusError;
  if (t_status != kKyParseStatusNormal) return kKyParseStatusNoMatch;
  if (p_cursor.gettokenbuffer().isequalexact(KyStringSliceFromCString(p_word))) return kKyParseStatusNormal;
  p_cursor.backup();
  return kKyParseStatusNoMatch;
}

KyParseStatus KyIoSkipTableWord(KyScriptCursor &p_cursor, KyKeywordClass p_class, int32_t p_which,
                                const KyKeywordEntry *&r_entry) {
  // Works like KyIoSkipWord but matches by keyword table, so different spellings with the same
  // entry number are treated alike. A negative p_which accepts every word of the class. r_entry is
  // written just on a match, so callers must not read it otherwise.
  KyCharClass t_kind;
  KyParseStatus t_status = p_cursor.nexttoken(t_kind);
  if (t_status == kKyParseStatusError) return kKyParseStatusError;
  if (t_status != kKyParseStatusNormal) return kKyParseStatusNoMatch;
  const KyKeywordEntry *t_entry;
  if (p_cursor.lookup(p_class, t_entry) == kKyParseStatusNormal &&
      (p_which < 0 || t_entry->which == static_cast<uint32_t>(p_which))) {
    r_entry = t_entry;
    return kKyParseStatusNormal;
  }
  p_cursor.backup();
  return kKyParseStatusNoMatch;
}

KyParseStatus KyIoParseExpression(KyScriptCursor &p_cursor, std::unique_ptr<KyExpression> &r_expression) {
  // Parsing goes into a local first, so a failure leaves the caller's expression untouched.
  std::unique_ptr<KyExpression> t_expression;
  KyParseStatus t_status;
  {
    // Errors are silenced while the expression is tried. The inner block ends the silence before
    // the function returns; without it, the specific error that ParseRequired adds next would come
    // while errors are still ignored.
    KyScopedRestore<bool> t_ignored(Kyerrorsignored, true);
    t_status = p_cursor.parseexpression(false, true, t_expression);
  }
  if (t_status != kKyParseStatusNormal) return kKyParseStatusError;
  r_expression = std::move(t_expression);
  return kKyParseStatusNormal;
}

bool KyIoEvalText(KyExpression *p_expression, KyEvalContext &x_context) {
  // A missing expression counts as failure. On success the text lives in the context and lasts
  // until the next evaluation, so a caller that needs two texts must copy the first.
  return p_expression != nullptr && p_expression->eval(x_context) && x_context.ensurestring();
}

bool KyIoIsEndOfFile(const KyStringSlice &p_text) {
  // Character 4 is the ASCII end-of-transmission code. Just the first character is examined, so
  // longer text that begins with it counts as well.
  if (p_text.length > 0 && p_text.chars[0] == '\004') return true;
  return p_text.isequalto(KyStringSliceFromCString("eof"));
}

// ---------------------------------------------------------------------------
// open

KyParseStatus KyOpen::parseprefix(KyScriptCursor &p_cursor) {
  const KyKeywordEntry *t_entry;
  // The three prefixes exclude each other: the first one found ends the search. All of them are
  // optional, and a plain NoMatch at the end is turned into normal status because parse treats
  // other statuses as errors.
  KyParseStatus t_status = KyIoSkipTableWord(p_cursor, kKyKeywordClassSocket, 2, t_entry);
  if (t_status == kKyParseStatusNormal) {
    m_secure = true;
    return t_status;
  }
  if (t_status == kKyParseStatusError) return t_status;
  t_status = KyIoSkipTableWord(p_cursor, kKyKeywordClassSocket, 1, t_entry);
  if (t_status == kKyParseStatusNormal) {
    m_datagram = true;
    return t_status;
  }
  if (t_status == kKyParseStatusError) return t_status;
  t_status = KyIoSkipWord(p_cursor, "elevated");
  if (t_status == kKyParseStatusNormal) m_elevated = true;
  return t_status == kKyParseStatusError ? t_status : kKyParseStatusNormal;
}

KyParseStatus KyOpen::parseprinting(KyScriptCursor &p_cursor) {
  // Two forms start here. "to" leads to a destination word, a location and perhaps options;
  // without "to", the statement can ask for the dialog, optionally as a sheet.
  KyParseStatus t_status = KyIoSkipWord(p_cursor, "to");
  if (t_status == kKyParseStatusError) return t_status;
  if (t_status == kKyParseStatusNormal) {
    // The destination word; what it names belongs to the printers.
    KyCharClass t_kind;
    if (p_cursor.nexttoken(t_kind) != kKyParseStatusNormal) {
      KyParseErrorAdd(kKyParseErrorOpenPrintingWord, p_cursor);
      return kKyParseStatusError;
    }
    KyName *t_word = p_cursor.gettokenname();
    // The word is duplicated because the member must outlive the cursor's token; m_destination
    // owns the copy.
    m_destination.reset(t_word != nullptr ? KyCStringDuplicate(KyNameGetCString(t_word)) : nullptr);
    if (m_destination == nullptr) return kKyParseStatusError;
    // The location is stored in m_name, the member that holds the file, process or socket name for
    // the other targets.
    if (ParseRequired(p_cursor, kKyParseErrorOpenPrintingLocation, m_name) != kKyParseStatusNormal)
      return kKyParseStatusError;
    t_status = KyIoSkipWord(p_cursor, "with");
    if (t_status == kKyParseStatusError) return t_status;
    if (t_status == kKyParseStatusNormal) {
      // Once "with" has been read, both the word "options" and its expression are required, and
      // one error covers either being absent.
      if (KyIoSkipWord(p_cursor, "options") != kKyParseStatusNormal ||
          KyIoParseExpression(p_cursor, m_options) != kKyParseStatusNormal) {
        KyParseErrorAdd(kKyParseErrorOpenPrintingOptions, p_cursor);
        return kKyParseStatusError;
      }
    }
    return kKyParseStatusNormal;
  }
  t_status = KyIoSkipWord(p_cursor, "with");
  if (t_status == kKyParseStatusError) return t_status;
  const KyKeywordEntry *t_entry;
  if (t_status == kKyParseStatusNormal && KyIoSkipTableWord(p_cursor, kKyKeywordClassLock, 3, t_entry) ==
                                              kKyParseStatusNormal) {
    m_dialog = true;
    if (KyIoSkipWord(p_cursor, "as") == kKyParseStatusNormal &&
        KyIoSkipTableWord(p_cursor, kKyKeywordClassDialog, -1, t_entry) == kKyParseStatusNormal)
      m_sheet = true;
  }
  return kKyParseStatusNormal;
}

KyParseStatus KyOpen::parsemode(KyScriptCursor &p_cursor) {
  KyParseStatus t_status = KyIoSkipWord(p_cursor, "for");
  // The mode is optional. Without "for", m_mode and m_text keep the values they were constructed
  // with.
  if (t_status != kKyParseStatusNormal) return t_status == kKyParseStatusError ? t_status : kKyParseStatusNormal;
  // One or two words are read. In "for text read" the first pass stores text and sets m_text, and
  // the second overwrites m_mode with read. In "for read" the first word is already a mode, so the
  // loop ends after one pass. "for text" alone runs out of tokens in the second pass and is an
  // error.
  for (int t_word = 0; t_word < 2; t_word++) {
    KyCharClass t_kind;
    t_status = p_cursor.nexttoken(t_kind);
    if (t_status == kKyParseStatusError) return t_status;
    if (t_status != kKyParseStatusNormal) {
      KyParseErrorAdd(kKyParseErrorOpenNoMode, p_cursor);
      return kKyParseStatusError;
    }
    const KyKeywordEntry *t_entry;
    if (p_cursor.lookup(kKyKeywordClassOpenMode, t_entry) != kKyParseStatusNormal) {
      KyParseErrorAdd(kKyParseErrorOpenNotMode, p_cursor);
      return kKyParseStatusError;
    }
    m_mode = static_cast<KyOpenMode>(t_entry->which);
    if (t_word == 1 || (m_mode != kKyOpenModeText && m_mode != kKyOpenModeBinary)) break;
    m_text = m_mode == kKyOpenModeText;
  }
  return kKyParseStatusNormal;
}

KyParseStatus KyOpen::parseclauses(KyScriptCursor &p_cursor) {
  // The first "with" is always the message clause.
  KyParseStatus t_status = KyIoSkipWord(p_cursor, "with");
  if (t_status == kKyParseStatusError) return t_status;
  if (t_status == kKyParseStatusNormal) {
    const KyKeywordEntry *t_entry;
    // This word is optional: a mismatch is put back and the message expression is parsed directly.
    // Just a scanning error stops the clause.
    if (KyIoSkipTableWord(p_cursor, kKyKeywordClassModifier, 0, t_entry) == kKyParseStatusError)
      return kKyParseStatusError;
    if (ParseRequired(p_cursor, kKyParseErrorOpenMessage, m_message) != kKyParseStatusNormal)
      return kKyParseStatusError;
    t_status = KyIoSkipWord(p_cursor, "with");
    if (t_status == kKyParseStatusError) return t_status;
    if (t_status == kKyParseStatusNormal) {
      if (KyIoSkipWord(p_cursor, "verification") != kKyParseStatusNormal)
        KyParseErrorAdd(kKyParseErrorOpenMessage, p_cursor);
      // The host can be given just inside the second "with" clause. After "for", the word "host"
      // and its expression are both required.
      if (KyIoSkipWord(p_cursor, "for") == kKyParseStatusNormal) {
        if (KyIoSkipWord(p_cursor, "host") != kKyParseStatusNormal) {
          KyParseErrorAdd(kKyParseErrorOpenNoHost, p_cursor);
          return kKyParseStatusError;
        }
        if (ParseRequired(p_cursor, kKyParseErrorOpenHost, m_host) != kKyParseStatusNormal)
          return kKyParseStatusError;
      }
    }
  }
  // Tested after the whole "with" part, so a message and "without verification" can stand in the
  // same statement.
  t_status = KyIoSkipWord(p_cursor, "without");
  if (t_status == kKyParseStatusError) return t_status;
  if (t_status == kKyParseStatusNormal) {
    if (KyIoSkipWord(p_cursor, "verification") == kKyParseStatusNormal)
      m_verify = false;
    else
      KyParseErrorAdd(kKyParseErrorOpenMessage, p_cursor);
  }
  return kKyParseStatusNormal;
}

// The grammar runs in a fixed order: prefix, target word, name, mode, clauses. The helpers share
// the one cursor and each takes up where the previous one stopped, so moving a call changes what
// the language accepts.
KyParseStatus KyOpen::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  if (parseprefix(p_cursor) != kKyParseStatusNormal) return kKyParseStatusError;
  KyCharClass t_kind;
  KyParseStatus t_status = p_cursor.nexttoken(t_kind);
  if (t_status == kKyParseStatusError) return t_status;
  if (t_status != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorOpenNoToken, p_cursor);
    return kKyParseStatusError;
  }
  if (!LookupTarget(p_cursor, m_target)) {
    // "open stack ...": the words of a go.
    p_cursor.backup();
    std::unique_ptr<KyStatement> t_go = KyNewStatement(kKyStatementGo);
    bool t_parsed;
    {
      // Errors of the inner parse are silenced so that a bad "open stack" is reported once, as an
      // error of open.
      KyScopedRestore<bool> t_ignored(Kyerrorsignored, true);
      t_parsed = t_go != nullptr && t_go->parse(p_cursor) == kKyParseStatusNormal;
    }
    if (!t_parsed) {
      KyParseErrorAdd(kKyParseErrorOpenStack, p_cursor);
      return kKyParseStatusError;
    }
    // The inner statement takes over the position of open, so its run-time errors point at the
    // line the script author wrote.
    t_go->setposition(m_line, m_column);
    m_go = std::move(t_go);
    return kKyParseStatusNormal;
  }
  if (m_target == kKyIoTargetPrinting) return parseprinting(p_cursor);
  // The word "to" before the name is optional and has no effect on the parsed statement.
  if (KyIoSkipWord(p_cursor, "to") == kKyParseStatusError) return kKyParseStatusError;
  if (ParseRequired(p_cursor, kKyParseErrorOpenName, m_name) != kKyParseStatusNormal) return kKyParseStatusError;
  if (parsemode(p_cursor) != kKyParseStatusNormal) return kKyParseStatusError;
  return parseclauses(p_cursor);
}

KyExecStatus KyOpen::exec(KyEvalContext &x_context) {
  // The wrapped go is a complete statement, so it runs before the result is touched here and
  // handles its own outcome.
  if (m_go != nullptr) return m_go->exec(x_context);
  // Later failures are told through the result, so a text left by an earlier command has to go
  // first. Otherwise a successful open could look like a failed one.
  KyResultClear();
  switch (m_target) {
    case kKyIoTargetPrinting:
      return execprinting(x_context);
    case kKyIoTargetFile:
    case kKyIoTargetDriver:
      return execfile(x_context);
    case kKyIoTargetProcess:
      return execprocess(x_context);
    case kKyIoTargetSocket:
      return execsocket(x_context);
    default:
      // Folders and the standard streams need no opening.
      return kKyExecStatusNormal;
  }
}

KyExecStatus KyOpen::execfile(KyEvalContext &x_context) {
  // The permission is checked before the name is evaluated, so a refused open runs none of the
  // script's expressions. Refusal is an error that stops the script, unlike a file that cannot be
  // opened.
  if (!KySecureModeCanAccessDisk()) {
    KyExecErrorAdd(kKyErrorDiskDisallowed, m_line, m_column);
    return kKyExecStatusError;
  }
  if (!KyIoEvalText(m_name.get(), x_context)) {
    KyExecErrorAdd(kKyErrorOpenName, m_line, m_column);
    return kKyExecStatusError;
  }
  // The slice refers to the text held by the context, and the same text is used again below for
  // the path and the table row. No other expression may be evaluated in between.
  KyStringSlice t_name = x_context.getstring();
  // At most one row per name.
  KyFileClose(t_name);
  bool t_mapping;
  const char *t_mode = FileModeText(m_mode, t_mapping);
  const char *t_path = x_context.getcstring();
  // A bad mode and a path that could not be produced both give a null stream, so one test below
  // covers them together with a failed open.
  KyStream *t_stream = t_mode != nullptr && t_path != nullptr
                           ? KySystemOpenFile(t_path, t_mode, t_mapping, 0, m_target == kKyIoTargetDriver)
                           : nullptr;
  if (t_stream == nullptr) {
    KyResultSetText(kCantOpen);
    return kKyExecStatusNormal;
  }
  // Buffering applies to regular files that can be written. Drivers are left out, so what a script
  // writes to a device is not held back in this buffer.
  if (m_mode != kKyOpenModeRead && m_target == kKyIoTargetFile) KyStreamBufferWrites(t_stream, kWriteBufferSize);
  // The same stream can fill both roles. Read mode sets t_read alone, append and write set t_write
  // alone, and update sets both to the one stream.
  KyStream *t_read = m_mode == kKyOpenModeRead || m_mode == kKyOpenModeUpdate ? t_stream : nullptr;
  KyStream *t_write = m_mode != kKyOpenModeRead ? t_stream : nullptr;
  // When the row cannot be added, the table has not taken the stream, so it is closed here.
  // Without that the stream would stay open with nothing referring to it.
  if (!KyFileAdd(x_context.getstring(), m_mode, t_read, t_write, m_text)) {
    KyStreamClose(t_stream);
    KyResultSetText(kCantOpen);
  }
  return kKyExecStatusNormal;
}

KyExecStatus KyOpen::execprocess(KyEvalContext &x_context) {
  if (!KySecureModeIsAllowed(kKySecurityProcess)) {
    KyExecErrorAdd(kKyErrorProcessDisallowed, m_line, m_column);
    return kKyExecStatusError;
  }
  if (!KyIoEvalText(m_name.get(), x_context)) {
    KyExecErrorAdd(kKyErrorOpenName, m_line, m_column);
    return kKyExecStatusError;
  }
  uint16_t t_index;
  // A second open of the same name does not replace the running process, while execfile closes the
  // earlier row and opens again.
  if (KyProcessFind(x_context.getstring(), t_index)) {
    KyResultSetText(kProcessAlreadyOpen);
    return kKyExecStatusNormal;
  }
  // The index is unknown until the start has added a row, hence the second lookup. The text flag
  // is set on the row afterwards because KyProcessStart is not given it.
  if (KyProcessStart(x_context.getstring(), nullptr, m_mode, m_elevated) &&
      KyProcessFind(x_context.getstring(), t_index))
    Kyopenprocesstable[t_index].textmode = m_text;
  return kKyExecStatusNormal;
}

KyExecStatus KyOpen::execsocket(KyEvalContext &x_context) {
  if (!KyIoEvalText(m_name.get(), x_context)) {
    KyExecErrorAdd(kKyErrorOpenName, m_line, m_column);
    return kKyExecStatusError;
  }
  // The name is copied because evaluating the message and the host below overwrites the context's
  // text. The other open paths evaluate a single expression and can use the context directly.
  KyOwnedBlock<char> t_owned_name = KyOwnedCStringFromSlice(x_context.getstring());
  if (t_owned_name == nullptr) return kKyExecStatusError;
  const char *t_name = t_owned_name.get();
  // The mode may let a named host through although the network is off.
  if (!KySocketCanReachHost(t_name)) {
    KyExecErrorAdd(kKyErrorNetworkDisallowed, m_line, m_column);
    return kKyExecStatusError;
  }
  uint16_t t_index;
  if (KySocketFind(t_name, t_index)) {
    KyResultSetText(kSocketAlreadyOpen);
    return kKyExecStatusNormal;
  }
  KyOwnedName t_message;
  // The message is optional; without it t_message stays empty. It is evaluated before the socket
  // is opened, so a bad message leaves no socket behind.
  if (m_message != nullptr && !KySocketEvalMessage(m_message.get(), x_context, t_message)) {
    KyExecErrorAdd(kKyErrorOpenMessage, m_line, m_column);
    return kKyExecStatusError;
  }
  KyOwnedBlock<char> t_host;
  if (m_host != nullptr) {
    if (!KyIoEvalText(m_host.get(), x_context)) {
      KyExecErrorAdd(kKyErrorOpenHost, m_line, m_column);
      return kKyExecStatusError;
    }
    // The host text is copied too, so it has its own storage while KySocketOpen runs. Without a
    // host clause t_host stays null and that null is passed on.
    t_host = KyOwnedCStringFromSlice(x_context.getstring());
    if (t_host == nullptr) return kKyExecStatusError;
  }
  // Cleared once more just before the connection is made, so a text put there during the
  // evaluations above is not taken for the outcome of this open.
  KyResultClear();
  // The raw pointer from KySocketOpen is wrapped at once and handed to KySocketKeepOpened, which
  // takes ownership. Nothing here may use the socket after that.
  KySocketKeepOpened(std::unique_ptr<KySocket>(KySocketOpen(t_name, m_datagram, x_context.getobject(),
                                                            t_message.get(), m_secure, m_verify, t_host.get())));
  return kKyExecStatusNormal;
}

// ---------------------------------------------------------------------------
// close

KyParseStatus KyClose::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  KyCharClass t_kind;
  KyParseStatus t_status = p_cursor.nexttoken(t_kind);
  if (t_status == kKyParseStatusError) return t_status;
  if (t_status != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorCloseNoToken, p_cursor);
    return kKyParseStatusError;
  }
  if (LookupTarget(p_cursor, m_target)) {
    if (m_target == kKyIoTargetPrinting) return kKyParseStatusNormal;
    // The standard streams need no name.
    bool t_standard =
        m_target == kKyIoTargetStdin || m_target == kKyIoTargetStdout || m_target == kKyIoTargetStderr;
    if (t_standard) {
      // Looks one token ahead. When the statement ends here, it is complete without a name;
      // otherwise the token is put back and parsed as one.
      t_status = p_cursor.nexttoken(t_kind);
      if (t_status == kKyParseStatusError) return t_status;
      if (t_status != kKyParseStatusNormal) return kKyParseStatusNormal;
      p_cursor.backup();
    }
    return ParseRequired(p_cursor, kKyParseErrorCloseName, m_name);
  }
  const KyKeywordEntry *t_entry;
  // A word of this class means the default stack: m_stack stays null, and execstack reads that as
  // "no stack named". The word "window" may follow.
  if (p_cursor.lookup(kKyKeywordClassVisual, t_entry) == kKyParseStatusNormal) {
    m_target = kKyIoTargetStack;
    if (KyIoSkipWord(p_cursor, "window") == kKyParseStatusError) return kKyParseStatusError;
    return kKyParseStatusNormal;
  }
  // The chunk parser has to see the word from the beginning, so the token goes back first.
  p_cursor.backup();
  std::unique_ptr<KyChunk> t_chunk = KyMakeOwned<KyChunk>(false);
  if (t_chunk == nullptr || t_chunk->parse(p_cursor, false) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorCloseChunk, p_cursor);
    return kKyParseStatusError;
  }
  m_target = kKyIoTargetStack;
  m_stack = std::move(t_chunk);
  return kKyParseStatusNormal;
}

KyExecStatus KyClose::exec(KyEvalContext &x_context) {
  switch (m_target) {
    case kKyIoTargetFile:
    case kKyIoTargetDriver:
      return execfile(x_context);
    case kKyIoTargetProcess:
      return execprocess(x_context);
    case kKyIoTargetSocket:
      return execsocket(x_context);
    case kKyIoTargetPrinting:
      return execprinting(x_context);
    case kKyIoTargetStack:
      return execstack(x_context);
    default:
      // A folder or a standard stream: nothing to close, and above all not
      // the default stack.
      return kKyExecStatusNormal;
  }
}

KyExecStatus KyClose::execfile(KyEvalContext &x_context) {
  if (!KyIoEvalText(m_name.get(), x_context)) {
    KyExecErrorAdd(kKyErrorCloseName, m_line, m_column);
    return kKyExecStatusError;
  }
  // The two outcomes are told apart: t_found says whether the name had a row, and the return value
  // says whether closing it worked. They are tested in that order because a missing row has no
  // closing outcome to report. None of these cases stops the script.
  bool t_found = false;
  bool t_closed = KyFileClose(x_context.getstring(), &t_found);
  if (!t_found)
    KyResultSetText(kFileNotOpen);
  else if (!t_closed)
    // Buffered bytes that never reached the disk are not a success.
    KyResultSetText(kWriteFailed);
  else
    KyResultClear();
  return kKyExecStatusNormal;
}

KyExecStatus KyClose::execprocess(KyEvalContext &x_context) {
  if (!KyIoEvalText(m_name.get(), x_context)) {
    KyExecErrorAdd(kKyErrorCloseName, m_line, m_column);
    return kKyExecStatusError;
  }
  uint16_t t_index;
  // The index is valid just when the lookup succeeds, so it is used in this branch alone.
  if (KyProcessFind(x_context.getstring(), t_index))
    KyProcessClose(t_index);
  else
    KyResultSetText(kProcessNotOpen);
  return kKyExecStatusNormal;
}

KyExecStatus KyClose::execsocket(KyEvalContext &x_context) {
  bool t_evaluated;
  // Two outcomes hide behind a null socket: the name could not be evaluated, or it names no
  // socket. t_evaluated separates them, so the first is an error and the second ends quietly.
  KySocket *t_socket = KySocketNamed(m_name.get(), x_context, t_evaluated);
  if (!t_evaluated) {
    KyExecErrorAdd(kKyErrorCloseName, m_line, m_column);
    return kKyExecStatusError;
  }
  if (t_socket == nullptr) return kKyExecStatusNormal;
  KySocketClose(t_socket);
  KyResultClear();
  return kKyExecStatusNormal;
}

KyExecStatus KyClose::execstack(KyEvalContext &x_context) {
  KyObject *t_object = Kydefaultstack;
  if (m_stack != nullptr) {
    uint32_t t_part = 0;
    // The default stack is dropped before the lookup, so a named stack that cannot be found leads
    // to an error. Keeping the old value could close the wrong stack.
    t_object = nullptr;
    if (m_stack->getobject(x_context, t_object, t_part, true) == 0 || t_object == nullptr ||
        t_object->gettype() != kKyObjectTypeStack) {
      KyExecErrorAdd(kKyErrorCloseNotStack, m_line, m_column);
      return kKyExecStatusError;
    }
  }
  // With no stack named and no default stack there is nothing to close, and that is not an error.
  if (t_object != nullptr) t_object->close();
  return kKyExecStatusNormal;
}

// ---------------------------------------------------------------------------
// seek

KyParseStatus KySeek::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  KyCharClass t_kind;
  KyParseStatus t_status = p_cursor.nexttoken(t_kind);
  if (t_status == kKyParseStatusError) return t_status;
  if (t_status != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorSeekNoToken, p_cursor);
    return kKyParseStatusError;
  }
  KyStringSlice t_word = p_cursor.gettokenbuffer();
  if (t_word.isequalexact(KyStringSliceFromCString("to"))) {
    // "to" measures from the start of the file, or from its end for negative positions. The words
    // "rel", "relative" and "from" all mean relative to the current position.
    m_absolute = true;
  } else if (t_word.isequalexact(KyStringSliceFromCString("rel")) ||
             t_word.isequalexact(KyStringSliceFromCString("relative")) ||
             t_word.isequalexact(KyStringSliceFromCString("from"))) {
    m_absolute = false;
  } else {
    KyParseErrorAdd(kKyParseErrorSeekNotTo, p_cursor);
    return kKyParseStatusError;
  }
  if (ParseRequired(p_cursor, kKyParseErrorSeekPosition, m_position) != kKyParseStatusNormal)
    return kKyParseStatusError;
  if (KyIoSkipWord(p_cursor, "in") != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorSeekNoIn, p_cursor);
    return kKyParseStatusError;
  }
  t_status = p_cursor.nexttoken(t_kind);
  if (t_status == kKyParseStatusError) return t_status;
  if (t_status != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorSeekNoTarget, p_cursor);
    return kKyParseStatusError;
  }
  KyIoTarget t_target;
  // Seeking is limited to files: processes, sockets and drivers are valid target words but are
  // refused here.
  if (!LookupTarget(p_cursor, t_target) || t_target != kKyIoTargetFile) {
    KyParseErrorAdd(kKyParseErrorSeekNotFile, p_cursor);
    return kKyParseStatusError;
  }
  return ParseRequired(p_cursor, kKyParseErrorSeekName, m_name);
}

KyExecStatus KySeek::exec(KyEvalContext &x_context) {
  // The file is evaluated and looked up before the position. Both texts pass through the same
  // context, so the stream must be in hand before the second evaluation replaces the name.
  if (!KyIoEvalText(m_name.get(), x_context)) {
    KyExecErrorAdd(kKyErrorSeekName, m_line, m_column);
    return kKyExecStatusError;
  }
  uint16_t t_index;
  KyStream *t_stream = nullptr;
  if (KyFileFind(x_context.getstring(), t_index)) {
    // Read and update rows have a read stream, and append and write rows have just the write
    // stream. For update it is the same stream either way.
    t_stream = Kyopenfiletable[t_index].readstream;
    if (t_stream == nullptr) t_stream = Kyopenfiletable[t_index].writestream;
  }
  if (t_stream == nullptr) {
    KyExecErrorAdd(kKyErrorSeekNotOpen, m_line, m_column, x_context.getstring());
    return kKyExecStatusError;
  }
  if (!KyIoEvalText(m_position.get(), x_context)) {
    KyExecErrorAdd(kKyErrorSeekPosition, m_line, m_column);
    return kKyExecStatusError;
  }
  int t_status;
  // The end-of-file form is tested before the number and ignores m_absolute, so a relative seek to
  // "eof" also lands at the end.
  if (KyIoIsEndOfFile(x_context.getstring())) {
    t_status = KyStreamSeekFromEnd(t_stream, 0);
  } else {
    double t_number;
    if (!x_context.getreal(t_number, m_line, m_column, kKyErrorSeekPosition)) return kKyExecStatusError;
    // The fraction is dropped toward zero: 10.9 becomes 10 and -2.5 becomes -2.
    int64_t t_offset = static_cast<int64_t>(t_number);
    // In the absolute form the sign picks the base: "to 5" goes five bytes past the start, and "to
    // -5" goes five bytes before the end. In the relative form the sign is just the direction.
    if (!m_absolute)
      t_status = KyStreamSeekRelative(t_stream, t_offset);
    else if (t_offset < 0)
      t_status = KyStreamSeekFromEnd(t_stream, t_offset);
    else
      t_status = KyStreamSeekAbsolute(t_stream, t_offset);
  }
  // The flag is set before the status is examined, so the stream is marked as positioned even when
  // the seek fails.
  t_stream->flags |= kKyStreamFlagPositioned;
  if (t_status != kKyStreamDone) {
    KyExecErrorAdd(kKyErrorSeekPosition, m_line, m_column, x_context.getstring());
    return kKyExecStatusError;
  }
  return kKyExecStatusNormal;
}

// ---------------------------------------------------------------------------
// kill

KyParseStatus KyKill::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  KyIoTarget t_target = kKyIoTargetNone;
  KyCharClass t_kind;
  KyParseStatus t_status = p_cursor.nexttoken(t_kind);
  if (t_status == kKyParseStatusError) return t_status;
  // Decides between "kill process x" and "kill 9 process x". If the first word is the process
  // target there is no signal; otherwise that word begins the signal expression.
  bool t_process = t_status == kKyParseStatusNormal && LookupTarget(p_cursor, t_target) &&
                   t_target == kKyIoTargetProcess;
  if (!t_process) {
    // Backup is called just when a token was read. At the end of the statement there is none to
    // return.
    if (t_status == kKyParseStatusNormal) p_cursor.backup();
    std::unique_ptr<KyExpression> t_signal;
    {
      KyScopedRestore<bool> t_ignored(Kyerrorsignored, true);
      // The attempt is silent, so a bad signal and a missing "process" both come out as the one
      // error below. The signal moves into the member once the word "process" has confirmed this
      // form.
      t_status = p_cursor.parseexpression(true, false, t_signal);
    }
    if (t_status != kKyParseStatusNormal || KyIoSkipWord(p_cursor, "process") != kKyParseStatusNormal) {
      KyParseErrorAdd(kKyParseErrorKillNoProcess, p_cursor);
      return kKyParseStatusError;
    }
    m_signal = std::move(t_signal);
  }
  return ParseRequired(p_cursor, kKyParseErrorKillName, m_name);
}

bool KyKill::evalsignal(KyEvalContext &x_context, int32_t &r_signal) {
  // Without a signal expression the process is asked to terminate.
  r_signal = SIGTERM;
  if (m_signal == nullptr) return true;
  if (!KyIoEvalText(m_signal.get(), x_context)) {
    KyExecErrorAdd(kKyErrorKillSignal, m_line, m_column);
    return false;
  }
  // Empty text means signal 0, not the default. Since 0 is not an ending signal, exec then neither
  // closes the row nor waits.
  if (x_context.isempty()) {
    r_signal = 0;
    return true;
  }
  KyStringSlice t_text = x_context.getstring();
  double t_number;
  if (KyNumberParseReal(t_text, t_number, false)) {
    // The sign is dropped and the number rounded, so -9 becomes 9 and 14.6 becomes 15. Larger
    // numbers are capped at 2147483647 before the cast, because converting a double outside the
    // range of int32_t is undefined.
    double t_rounded = t_number < 0 ? -t_number : t_number;
    t_rounded = t_rounded > 2147483647.0 ? 2147483647.0 : t_rounded + 0.5;
    r_signal = static_cast<int32_t>(t_rounded);
    return true;
  }
  // The one signal name; any other word terminates.
  r_signal = t_text.isequalto(KyStringSliceFromCString("xfsz")) ? 1 : SIGTERM;
  return true;
}

KyExecStatus KyKill::exec(KyEvalContext &x_context) {
  if (!KySecureModeIsAllowed(kKySecurityProcess)) {
    KyExecErrorAdd(kKyErrorProcessDisallowed, m_line, m_column);
    return kKyExecStatusError;
  }
  int32_t t_signal;
  // The signal comes before the name because the lookup below reads the name from the context. In
  // the opposite order the signal's text would be looked up instead.
  if (!evalsignal(x_context, t_signal)) return kKyExecStatusError;
  if (!KyIoEvalText(m_name.get(), x_context)) {
    KyExecErrorAdd(kKyErrorKillName, m_line, m_column);
    return kKyExecStatusError;
  }
  uint16_t t_index;
  if (!KyProcessFind(x_context.getstring(), t_index)) {
    // A process id: only real ids, never a whole group or every process.
    uint32_t t_id;
    if (ParseProcessId(x_context.getstring(), t_id)) KyProcessKill(t_id, t_signal);
    return kKyExecStatusNormal;
  }
  // SIGTERM and SIGKILL are the signals that end the conversation with the process: its row is
  // closed and the command waits. With other signals the process is expected to live on, so the
  // row stays and the command returns at once.
  bool t_ending = t_signal == SIGTERM || t_signal == SIGKILL;
  if (t_ending) KyProcessClose(t_index);
  KyOpenProcessEntry &t_row = Kyopenprocesstable[t_index];
  // The row is tested after the close, so a process already marked as not running, or one without
  // an id, gets no signal.
  if (t_row.running && t_row.pid > 0) KyProcessKill(t_row.pid, t_signal);
  if (!t_ending) return kKyExecStatusNormal;
  // Three outcomes come back: negative for an aborted wait, zero when the process is still there,
  // and positive when it ended. At 19 rounds of 0.05 seconds the wait lasts about 0.95 seconds.
  int t_ended = KyProcessWaitForEnd(t_index, kKillRounds);
  if (t_ended < 0) {
    KyExecErrorAdd(kKyErrorKillAborted, 0, 0);
    return kKyExecStatusError;
  }
  if (t_ended == 0) {
    KyResultSetText(kProcessDidNotDie);
    // The id is wiped after the report, so later code that checks for a positive id, as the test
    // above does, no longer signals this process.
    Kyopenprocesstable[t_index].pid = 0;
  }
  // Cleanup comes after the last use of t_index, because the row has to stay in place until the
  // wait and the report are finished.
  KyProcessCleanup();
  return kKyExecStatusNormal;
}

// ---------------------------------------------------------------------------
// secure

KyParseStatus KySecure::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  KyCharClass t_kind;
  KyIoTarget t_target = kKyIoTargetNone;
  // LookupTarget is reached just when a token was read, and t_target is compared just when the
  // lookup succeeded. One error stands for all three failures.
  if (p_cursor.nexttoken(t_kind) != kKyParseStatusNormal || !LookupTarget(p_cursor, t_target) ||
      t_target != kKyIoTargetSocket) {
    KyParseErrorAdd(kKyParseErrorSecureNotSocket, p_cursor);
    return kKyParseStatusError;
  }
  if (ParseRequired(p_cursor, kKyParseErrorSecureName, m_name) != kKyParseStatusNormal) return kKyParseStatusError;
  KyParseStatus t_status = KyIoSkipWord(p_cursor, "with");
  if (t_status == kKyParseStatusError) return t_status;
  if (t_status == kKyParseStatusNormal) {
    if (KyIoSkipWord(p_cursor, "verification") != kKyParseStatusNormal) {
      KyParseErrorAdd(kKyParseErrorSecureVerification, p_cursor);
      return kKyParseStatusError;
    }
    // "for host" is accepted just after "with verification". This branch returns before "without"
    // is looked at, so the two clauses cannot be combined.
    if (KyIoSkipWord(p_cursor, "for") == kKyParseStatusNormal) {
      if (KyIoSkipWord(p_cursor, "host") != kKyParseStatusNormal) {
        KyParseErrorAdd(kKyParseErrorSecureNoHost, p_cursor);
        return kKyParseStatusError;
      }
      return ParseRequired(p_cursor, kKyParseErrorSecureHost, m_host);
    }
    return kKyParseStatusNormal;
  }
  t_status = KyIoSkipWord(p_cursor, "without");
  if (t_status == kKyParseStatusError) return t_status;
  if (t_status == kKyParseStatusNormal) {
    if (KyIoSkipWord(p_cursor, "verification") != kKyParseStatusNormal) {
      KyParseErrorAdd(kKyParseErrorSecureVerification, p_cursor);
      return kKyParseStatusError;
    }
    // "without verification" is the one form that changes m_verify. "with verification" leaves the
    // value set at construction.
    m_verify = false;
  }
  return kKyParseStatusNormal;
}

KyExecStatus KySecure::exec(KyEvalContext &x_context) {
  // This first evaluation settles the order of errors, so a bad name is reported before a bad
  // host. KySocketNamed evaluates the name again later, which means the name expression runs twice
  // when the statement succeeds.
  if (!KyIoEvalText(m_name.get(), x_context)) {
    KyExecErrorAdd(kKyErrorSecureName, m_line, m_column);
    return kKyExecStatusError;
  }
  if (m_host != nullptr && !KyIoEvalText(m_host.get(), x_context)) {
    KyExecErrorAdd(kKyErrorSecureHost, m_line, m_column);
    return kKyExecStatusError;
  }
  // The host was evaluated last; the name again, so both are at hand.
  KyOwnedBlock<char> t_host;
  if (m_host != nullptr) {
    // The host must be copied here because KySocketNamed evaluates the name into the same context
    // and replaces the text.
    t_host = KyOwnedCStringFromSlice(x_context.getstring());
    if (t_host == nullptr) return kKyExecStatusError;
  }
  bool t_evaluated;
  KySocket *t_socket = KySocketNamed(m_name.get(), x_context, t_evaluated);
  if (!t_evaluated) {
    KyExecErrorAdd(kKyErrorSecureName, m_line, m_column);
    return kKyExecStatusError;
  }
  // When no socket goes by this name the statement ends without an error, and the result is not
  // cleared on this path.
  if (t_socket == nullptr) return kKyExecStatusNormal;
  KyResultClear();
  KySocketSecure(t_socket, m_verify, t_host.get());
  return kKyExecStatusNormal;
}

// Registration links each statement code to a maker for its class. KyNewStatement, which open uses
// to get a go statement, creates statements by such a code.
void KyIoCommandsRegisterStatements() {
  KyRegisterStatement(kKyStatementOpen, KyStatementMake<KyOpen>);
  KyRegisterStatement(kKyStatementClose, KyStatementMake<KyClose>);
  KyRegisterStatement(kKyStatementSeek, KyStatementMake<KySeek>);
  KyRegisterStatement(kKyStatementKill, KyStatementMake<KyKill>);
  KyRegisterStatement(kKyStatementSecure, KyStatementMake<KySecure>);
  KyRegisterStatement(kKyStatementRead, KyStatementMake<KyRead>);
  KyRegisterStatement(kKyStatementWrite, KyStatementMake<KyWrite>);
}
