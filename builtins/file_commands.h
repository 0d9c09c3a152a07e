// The file-system forms of delete, rename, launch, and the URL commands
// load, unload and post:
//
//   delete file <path> | delete folder | directory <path> | delete url <url>
//   rename [file] [folder | directory] <old> [to] <new>
//   launch <application> [with <document>] | launch <document> with <application>
//   launch document <document> | launch url <url>
//   load [url] <url> [with [message] <message>]   unload [url] <url>
//   post <data> to [url] <url>
//
// Files and folders go to the system services, under the disk category;
// "file:" and "binfile:" URLs are deleted as files; other URLs are handed to
// the URL library through its messages. Programs start with an argument
// vector, documents and URLs open through the desktop's opener: no shell
// ever sees a path or a URL.
//
// What fails on the way (a missing file, a folder given as a file, no
// permission) leaves its text in the result and the handler goes on; a
// failed rename or delete changes nothing on disk.
//
// The object forms of delete (and clear) delete text chunks and objects;
// "delete variable x[k]" (or local, global, var, constant) a variable or an
// element; a plain "delete" the active field's selected text, else the
// selected controls (one undo step each); "delete session" has no session
// to delete (749).
//
// Main thread only.
#ifndef KY_BUILTINS_FILE_COMMANDS_H
#define KY_BUILTINS_FILE_COMMANDS_H

#include <cstdint>
#include <memory>

#include "script/chunk.h"
#include "script/expression.h"
#include "script/statement.h"
#include "script/variable_expression.h"

// Parse errors.
enum : uint16_t {
  kKyParseErrorDeletePath = 77,
  kKyParseErrorDeleteVariable = 78,
  kKyParseErrorLaunch = 212,
  kKyParseErrorLoadUrl = 216,
  kKyParseErrorLoadMessage = 217,
  kKyParseErrorPostData = 282,
  kKyParseErrorPostNoTo = 283,
  kKyParseErrorPostUrl = 284,
  kKyParseErrorRecord = 314,
  kKyParseErrorRename = 318,
  kKyParseErrorUnloadUrl = 433,
};

// Execution errors.
enum : uint16_t {
  kKyErrorDeletePath = 143,
  kKyErrorDeleteChunk = 144,
  kKyErrorDeleteSession = 749,
  kKyErrorLaunchValue = 280,
  kKyErrorLoadUrl = 288,
  kKyErrorLoadMessage = 289,
  kKyErrorPostUrl = 398,
  kKyErrorPostData = 399,
  kKyErrorRenameOld = 486,
  kKyErrorRenameNew = 487,
  kKyErrorUnloadUrl = 612,
};

class KyClear : public KyStatement {
 public:
  enum Form : uint8_t { kFormOther, kFormFile, kFormFolder, kFormUrl, kFormObjects, kFormVariable, kFormSelection };

  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

  Form getform() const { return m_form; }

 private:
  KyExecStatus execpath(KyEvalContext &x_context);
  KyExecStatus execurl(KyEvalContext &x_context);
  bool parseobjects(KyScriptCursor &p_cursor);
  KyExecStatus execobjects(KyEvalContext &x_context);

  Form m_form = kFormOther;
  std::unique_ptr<KyExpression> m_path;
  // The object form: chunks of text (of fields, buttons' menus and
  // variables) or objects, deleted in turn.
  std::unique_ptr<KyChunk> m_objects;

  // The variable form, and the selection form with its session flag.
  KyParseStatus parsevariable(KyScriptCursor &p_cursor);
  KyExecStatus execselection(KyEvalContext &x_context);
  std::unique_ptr<KyVariableExpression> m_variable;
  bool m_session = false;
};

class KyRename : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  std::unique_ptr<KyExpression> m_old;
  std::unique_ptr<KyExpression> m_new;
};

class KyLaunch : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  std::unique_ptr<KyExpression> m_document;
  std::unique_ptr<KyExpression> m_application;
  bool m_url = false;
};

class KyLoad : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  std::unique_ptr<KyExpression> m_url;
  std::unique_ptr<KyExpression> m_message;
};

class KyUnload : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  std::unique_ptr<KyExpression> m_url;
};

class KyPost : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  std::unique_ptr<KyExpression> m_data;
  std::unique_ptr<KyExpression> m_url;
  std::unique_ptr<KyVariableExpression> m_it;
};

// record: "record" "pause" | "resume" | ["sound"] ["file"] <path>. The
// privacy category is tested first (681); sound recording itself is not
// built, so a record that passes it fails with kKyErrorNotAvailable.
class KyRecord : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  std::unique_ptr<KyExpression> m_path;
  bool m_pause_or_resume = false;
};

// The URL text launch hands to the opener: every byte of 0x80 or above, and
// every byte that is neither a letter, a digit nor one of "-_.+%,/?:@&=#",
// becomes "%" and two upper-case hexadecimal digits; a leading "-" too, so
// that it never reads as an option. The shell's special characters of the
// usual URL set ("$!*'();") are escaped along with the rest. A new string
// (KyMemoryFree); null when out of memory.
char *KyLaunchEscapeUrl(const KyStringSlice &p_url);

void KyFileCommandsRegisterStatements();

#endif
