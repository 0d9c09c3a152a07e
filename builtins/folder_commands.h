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
// The object forms of "create" (stacks, cards, controls) and the alias form
// are not here: such a line still parses, and fails when run with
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
  kKyParseErrorCreateBadName = 69,
  kKyParseErrorCreateNotKeyword = 70,
  kKyParseErrorCreateNoKeyword = 71,
};

// Execution errors.
enum : uint16_t {
  kKyErrorCreateBadName = 132,
  kKyErrorCreateDiskDisallowed = 679,
};

inline constexpr char kKyCreateFolderFailed[] = "can't create that directory";

class KyCreate : public KyStatement {
 public:
  KyCreate() = default;

  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

  bool isfolderform() const { return m_folder; }

 private:
  std::unique_ptr<KyExpression> m_name;
  bool m_folder = false;
};

// Registers KyCreate for the statement code of "create" and "new".
void KyFolderCommandsRegisterStatements();

#endif
