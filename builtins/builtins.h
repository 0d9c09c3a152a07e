// The command and function classes of the language, registered into the
// program's table of them (builtins/statement_classes.h) once, at engine
// start-up.
#ifndef KY_BUILTINS_BUILTINS_H
#define KY_BUILTINS_BUILTINS_H

void KyBuiltinsRegister();

#endif
