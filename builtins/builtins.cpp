#include "builtins/builtins.h"

#include "builtins/control.h"
#include "builtins/do.h"
#include "builtins/put.h"
#include "builtins/repeat.h"

void KyBuiltinsRegister() {
  KyControlRegisterStatements();
  KyRepeatRegisterStatement();
  KyPutRegisterStatements();
  KyDoRegisterStatements();
}
