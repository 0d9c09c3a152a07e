// The stack check of parsing and evaluating. Scripts and their text can
// nest without bound (a flat "1+1+...+1" is a tree as deep as it is long,
// "do" text can run itself), so the parser stops before each nested
// statement and expression, and the evaluator before each operator, block
// statement and "do" or "value" text, once the fiber has used more stack
// than recursionLimit allows: a parse error, or execution error 2, in
// place of a stack overflow.
//
// The checks allow kKyStackCheckSlack bytes more than a handler run does,
// so a runaway recursion of handlers still ends at a handler call (error 2
// at line 0, column 0), and parsing has kKyParseCheckSlack, a little more
// again, so text that runs itself stops where it is run (error 2) rather
// than in its own parse. The rest of the 64 KB the fiber keeps beyond the
// limit covers the frames between two checks. Like handler runs, the
// checks are off while Kyrecursioncheck is cleared (the debugger's
// messages).
//
// Main thread, script fiber only.
#ifndef KY_SCRIPT_STACK_GUARD_H
#define KY_SCRIPT_STACK_GUARD_H

#include <cstdint>

#include "core/entry.h"
#include "script/debug_state.h"

// Execution error: the stack use passed recursionLimit.
enum : uint16_t { kKyErrorRecursion = 2 };

// Parse error: statements or expressions nest deeper than the stack allows.
enum : uint16_t { kKyParseErrorTooDeep = 2 };

constexpr uint32_t kKyStackCheckSlack = 16384;
constexpr uint32_t kKyParseCheckSlack = kKyStackCheckSlack + 8192;

// Before an operator, a block statement or "do" and "value" text runs.
inline bool KyScriptStackExhausted() { return Kyrecursioncheck && KyStackDepthExceeded(kKyStackCheckSlack); }
// Before a nested statement or expression is parsed.
inline bool KyParseStackExhausted() { return Kyrecursioncheck && KyStackDepthExceeded(kKyParseCheckSlack); }

#endif  // KY_SCRIPT_STACK_GUARD_H
