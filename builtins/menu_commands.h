// doMenu: runs the script of a named menu item (Kydomenuitems) in the
// object that runs the handler. An item the table does not hold is no
// error: the result names it.
//
// Main thread only.
#ifndef KY_BUILTINS_MENU_COMMANDS_H
#define KY_BUILTINS_MENU_COMMANDS_H

#include <cstdint>
#include <memory>

#include "script/expression.h"
#include "script/statement.h"

enum : uint16_t {
  kKyParseErrorDoMenuBadItem = 85,
  kKyErrorDoMenuBadItem = 169,
};

struct KyDoMenuItem {
  const char *name;    // lowered
  const char *script;  // lines separated by line feeds
};
enum : uint32_t { kKyDoMenuItemCount = 32 };
extern const KyDoMenuItem Kydomenuitems[kKyDoMenuItemCount];

class KyDoMenu : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  std::unique_ptr<KyExpression> m_item;
};

void KyMenuCommandsRegisterStatements();

#endif
