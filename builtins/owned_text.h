// Texts that commands and functions hand to C-string interfaces: a copy
// of a slice (bytes up to a NUL inside it count as the text) that its
// holder frees on every exit.
#ifndef KY_BUILTINS_OWNED_TEXT_H
#define KY_BUILTINS_OWNED_TEXT_H

#include "core/memory.h"
#include "core/string_slice.h"

// Null when out of memory.
KyOwnedBlock<char> KyOwnedCStringFromSlice(const KyStringSlice &p_text);

#endif
