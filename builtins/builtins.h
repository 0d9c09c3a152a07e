// The command and function classes of the language, handed to the statement
// and function factories once, at engine start-up.
#ifndef KY_BUILTINS_BUILTINS_H
#define KY_BUILTINS_BUILTINS_H

void KyBuiltinsRegister();

#endif
