// The registration of the object editing commands.
#include "builtins/object_edit.h"

#include "script/factories.h"

void KyObjectEditRegisterStatements() {}
