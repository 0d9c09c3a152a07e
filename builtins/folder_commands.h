// The folder form of "create" (also "new"):
//
//   create folder | directory | defaultfolder <name>
//
// With the disk security category disallowed the command fails with 679;
// a name that does not evaluate fails with 132. Otherwise the folder is
// made (services/files.h) and the result is emptied, or becomes "can't
// create that directory" when the system refuses (a folder that exists
// already included); the command goes on either way.
//
// The alias form makes a symbolic link to the target:
//
//   create alias <alias path> to [file | folder | directory] <target>
//
// 679 with the disk category disallowed, 133 for an alias path and 132 for
// a target that does not evaluate; "can't create that alias" in the result
// when the link cannot be made (something is there already, say).
//
// The object forms (stacks, script-only stacks, cards, backgrounds, groups
// and controls) are parsed and run by builtins/object_edit_create.cpp.
//
// Main thread only.
#ifndef KY_BUILTINS_FOLDER_COMMANDS_H
#define KY_BUILTINS_FOLDER_COMMANDS_H

#include <cstdint>
#include <memory>

#include "script/chunk.h"
#include "script/expression.h"
#include "script/keyword_codes.h"
#include "script/variable_expression.h"

class KyObject;
struct KyKeywordEntry;
#include "script/statement.h"

// Parse errors.
enum : uint16_t {
  kKyParseErrorCreateBadTarget = 66,
  kKyParseErrorCreateNoTo = 68,
  kKyParseErrorCreateBadName = 69,
  kKyParseErrorCreateNotKeyword = 70,
  kKyParseErrorCreateNoKeyword = 71,
};

// Execution errors.
enum : uint16_t {
  kKyErrorCreateBadName = 132,
  kKyErrorCreateBadAlias = 133,
  kKyErrorCreateDiskDisallowed = 679,
};

inline constexpr char kKyCreateFolderFailed[] = "can't create that directory";
inline constexpr char kKyCreateAliasFailed[] = "can't create that alias";

class KyCreate : public KyStatement {
 public:
  KyCreate() = default;

  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

  bool isfolderform() const { return m_folder; }
  bool isaliasform() const { return m_alias; }

 private:
  KyParseStatus parsealias(KyScriptCursor &p_cursor);
  KyExecStatus execalias(KyEvalContext &x_context);

  std::unique_ptr<KyExpression> m_name;
  std::unique_ptr<KyExpression> m_target;
  bool m_folder = false;
  bool m_alias = false;

  // The object forms (builtins/object_edit_create.cpp).
 public:
  KyChunkType getobjecttype() const { return m_type; }
  bool isvisibleform() const { return m_visible; }
  bool isscriptonlyform() const { return m_script_only; }

 private:
  // After the type word (its entry in p_entry); the rest of the line.
  KyParseStatus parseobject(KyScriptCursor &p_cursor, const KyKeywordEntry *p_entry);
  KyExecStatus execobject(KyEvalContext &x_context);
  KyExecStatus execscriptonly(KyEvalContext &x_context);
  KyExecStatus execstack(KyEvalContext &x_context);
  KyExecStatus execcontrol(KyEvalContext &x_context);
  KyExecStatus finishobject(KyEvalContext &x_context, KyObject *p_object);

  std::unique_ptr<KyChunk> m_container;
  std::unique_ptr<KyVariableExpression> m_it;
  KyChunkType m_type = kKyChunkTypeNone;
  bool m_visible = true;
  bool m_script_only = false;
};

// Registers KyCreate for the statement code of "create" and "new".
void KyFolderCommandsRegisterStatements();

#endif
