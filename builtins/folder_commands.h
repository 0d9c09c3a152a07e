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
// The object forms of "create" (stacks, cards, controls) are not here: such a line still parses, and fails when run with
// kKyErrorNotAvailable, as a command without a class does.
//
// Main thread only.
#ifndef KY_BUILTINS_FOLDER_COMMANDS_H
#define KY_BUILTINS_FOLDER_COMMANDS_H

#include <cstdint>
#include <memory>

#include "script/expression.h"
#include "script/keyword_codes.h"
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
};

// Registers KyCreate for the statement code of "create" and "new".
void KyFolderCommandsRegisterStatements();

#endif
