// The fibers the engine runs on, and the stack limits scripts see.
//
// Every piece of engine code runs on a fiber of the main thread: first a
// start-up fiber that runs the engine start, then a script fiber that runs
// the event loop. A script chooses the stack size of its fiber (the global
// property stackLimit), so the fiber is made anew whenever the requested size
// changes; all engine state therefore lives in globals or on the heap, never
// on a fiber's stack between event-loop iterations.
#ifndef KY_CORE_ENTRY_H
#define KY_CORE_ENTRY_H

#include <cstdint>

struct KyFiber;

// A copy of the command line after the program path, in the one-text form a
// second instance hands over: arguments joined by blanks, those holding a
// blank (or empty) in double quotes. Freed at exit.
extern char *Kycommandline;
extern KyFiber *Kymainfiber;
// Stack reserve of the current script fiber, and the one a script asked for.
extern uint32_t Kyfiberstacksize;
extern uint32_t Kyrequestedfiberstacksize;
// Stack bytes script execution may use (recursionLimit); never more than the
// script fiber's stack less 64 KB.
extern uint32_t Kyrecursionlimit;
// An address near the top of the running fiber's stack; recursion depth is
// measured from it.
extern void *Kystackbase;
// Whether the running fiber has used more stack since Kystackbase than
// recursionLimit allows, with p_slack bytes more (never while no base is
// recorded). Inline: the parser and the evaluator ask it at every step.
inline bool KyStackDepthExceeded(uint32_t p_slack = 0) {
  if (Kystackbase == nullptr) return false;
  // The frame address is the real stack even where a sanitizer moves locals
  // to a heap of its own.
  uintptr_t t_base = reinterpret_cast<uintptr_t>(Kystackbase);
  uintptr_t t_here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  return t_base > t_here && t_base - t_here > static_cast<uintptr_t>(Kyrecursionlimit) + p_slack;
}
extern int32_t Kyquit;

// Every fiber commits this much; a script fiber reserves at least as much.
constexpr uint32_t kKyFiberCommitSize = 65536;
// The step by which a reserve that cannot be had is lowered.
constexpr uint32_t kKyFiberRetryStep = 1048576;

// The routine of every script fiber.
void KyLoopFiberMain(void *p_unused);
// Event-loop iterations until quit, or until a script asks for another stack
// size.
void KyEventLoop();

// Makes a fiber with the given reserve, or null.
typedef KyFiber *(*KyFiberMaker)(uint32_t p_reserve);
// The script fiber at the requested size (raised to 64 KB first); when it
// cannot be made, the request is lowered by 1 MB and tried again while it is
// at least 1 MB, the stored request following each step. On success the
// fiber size is the request and the recursion limit is clamped to it. Null
// when no size worked.
KyFiber *KyEntryMakeScriptFiber(KyFiberMaker p_maker);
// The fiber loop of the main fiber: script fibers, one at a time, until quit.
// False when no script fiber could be made.
bool KyEntryRunScriptFibers(KyFiberMaker p_maker);

// The one-text form of arguments 1 and up (see Kycommandline); null when out
// of memory.
char *KyEntryJoinCommandLine(int p_count, char *const *p_arguments);

#endif
