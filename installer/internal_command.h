// The verbs of the statement "_internal", which exists only in this mode:
//
//   _internal payload open [<file>]
//   _internal payload close
//   _internal payload list
//   _internal payload describe <item>
//   _internal payload extract <item> [to <file>]
//   _internal payload patch <patch item> to <base item> into|onto <file>
//   _internal listTasksWithModule <module path>
//   _internal canDeleteKey <key>
//   _internal canDeleteFile <path>
//   _internal showBalloon <title> <text>
//   _internal bounce
//   _internal bounceCancel
//
// Answers go into the variable "it", outcomes a script may test into the
// result; only an argument that does not evaluate (and a payload file that
// cannot be mapped) ends the statement with the error status.
//
// The payload verbs work on one archive at a time (Kypayload): the ZIP in
// the executable's ".payload" section, or a file mapped read-only. Extracting
// sends "payloadProgress" (item, bytes done, total) to the object that ran
// the statement after each piece, for as long as that object exists. An
// item extracted to a file is written beside it and put in its place only
// when whole and checked, so a failed extraction leaves the target as it
// was.
//
// Main thread, script fiber only.
#ifndef KY_INSTALLER_INTERNAL_COMMAND_H
#define KY_INSTALLER_INTERNAL_COMMAND_H

#include <cstdint>
#include <memory>

#include "script/expression.h"
#include "script/statement.h"
#include "script/variable_expression.h"

struct KyPayloadArchive;

// Parse errors of the verbs (494 and 496 belong to "_internal" itself).
enum : uint16_t {
  kKyParseErrorInternalBadArgument = 301,
};

// Execution errors of the verbs.
enum : uint16_t {
  kKyErrorInternalBadArgument = 465,
};

// The texts the payload verbs leave in the result.
inline constexpr char kKyPayloadResultNotOpen[] = "payload not open";
inline constexpr char kKyPayloadResultNotFound[] = "could not find payload";
inline constexpr char kKyPayloadResultCannotOpen[] = "could not open payload";
inline constexpr char kKyPayloadResultCannotLoadFile[] = "could not load paylod from file";
inline constexpr char kKyPayloadResultDescribeFailed[] = "describe failed";
inline constexpr char kKyPayloadResultExtractFailed[] = "extract failed";
inline constexpr char kKyPayloadResultCannotOpenFile[] = "could not open file";
inline constexpr char kKyPayloadResultUnsafeName[] = "item leads outside its folder";
inline constexpr char kKyPayloadResultPatchFailed[] = "patch failed";

// The open archive, or null.
extern KyPayloadArchive *Kypayload;

// Installs the verb table of "_internal" (script/statement.h); scripts
// parsed before it cannot use the verbs. Idempotent.
void KyInternalInstallVerbs();
// Closes the open archive, if any.
void KyInternalPayloadReset();

// The statement for each row of the verb table.
class KyInternalPayloadOpen : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  std::unique_ptr<KyExpression> m_file;
};

class KyInternalPayloadClose : public KyStatement {
 public:
  KyExecStatus exec(KyEvalContext &x_context) override;
};

class KyInternalPayloadList : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  std::unique_ptr<KyVariableExpression> m_it;
};

class KyInternalPayloadDescribe : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  std::unique_ptr<KyExpression> m_item;
  std::unique_ptr<KyVariableExpression> m_it;
};

class KyInternalPayloadExtract : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  std::unique_ptr<KyExpression> m_item;
  std::unique_ptr<KyExpression> m_file;
  std::unique_ptr<KyVariableExpression> m_it;
};

class KyInternalPayloadPatch : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  std::unique_ptr<KyExpression> m_patch;
  std::unique_ptr<KyExpression> m_base;
  std::unique_ptr<KyExpression> m_file;
};

// A verb whose one argument is an expression, as other commands read one.
class KyInternalOneArgument : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor) override;

 protected:
  std::unique_ptr<KyExpression> m_argument;
};

class KyInternalListTasksWithModule : public KyInternalOneArgument {
 public:
  KyExecStatus exec(KyEvalContext &x_context) override;
};

class KyInternalCanDeleteKey : public KyInternalOneArgument {
 public:
  KyExecStatus exec(KyEvalContext &x_context) override;
};

class KyInternalCanDeleteFile : public KyInternalOneArgument {
 public:
  KyExecStatus exec(KyEvalContext &x_context) override;
};

class KyInternalShowBalloon : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  std::unique_ptr<KyExpression> m_title;
  std::unique_ptr<KyExpression> m_text;
};

class KyInternalBounce : public KyStatement {
 public:
  KyExecStatus exec(KyEvalContext &x_context) override;
};

class KyInternalBounceCancel : public KyStatement {
 public:
  KyExecStatus exec(KyEvalContext &x_context) override;
};

#endif
