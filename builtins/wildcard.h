// Wildcard matching of a whole text against a whole pattern, byte by byte:
//   ?      any one byte
//   *      any run of bytes, the empty one included
//   [...]  one byte of a set: "!" first negates it; a "]" first (after any
//          "!") is a member; "a-z" is a range, a "-" first or last a member,
//          and after a range the member before the "-" stays the start of a
//          following one ("[a-c-e]" holds a to c and a to e)
//   other  itself
// Without case sensitivity literal bytes compare with ASCII A to Z lowered
// on both sides; set members always compare exactly. A pattern that ends
// inside a set matches nothing. There is no escape byte: a set of one
// member ("[*]", "[?]", "[[]") stands for a special byte.
//
// The walk keeps only the last "*" to fall back to, which is enough for
// patterns whose other parts each take one byte: time is at most the
// product of the lengths, with no recursion, whatever the pattern.
#ifndef KY_BUILTINS_WILDCARD_H
#define KY_BUILTINS_WILDCARD_H

#include "core/string_slice.h"

bool KyWildcardMatch(const KyStringSlice &p_text, const KyStringSlice &p_pattern, bool p_case_sensitive);

#endif
