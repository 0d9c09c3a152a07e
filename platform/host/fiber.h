// Fibers: execution contexts of one thread that are switched explicitly, each
// with a stack of its own. The engine runs every script on a fiber whose stack
// size a script chooses, so a new size means a new fiber.
//
// A fiber's stack is one private mapping: a guard page at the bottom that may
// not be touched, then the reserve. Pages are backed only as they are used,
// so a large reserve costs address space, not memory.
//
// Under AddressSanitizer every switch is announced to the sanitizer, which
// otherwise takes the jump to another stack for a stack overflow.
//
// A fiber belongs to the thread that made it; nothing here is shared between
// threads.
#ifndef KY_PLATFORM_HOST_FIBER_H
#define KY_PLATFORM_HOST_FIBER_H

#include <cstddef>

struct KyFiber;

typedef void (*KyFiberRoutine)(void *p_parameter);

// The reserve a fiber gets when asked for 0 bytes, like an executable's
// default stack reserve.
constexpr size_t kKyFiberDefaultReserve = 1048576;

// Makes the calling thread a fiber, so that it can switch to others and they
// back to it. Null when it is one already or out of memory.
KyFiber *KyFiberConvertThread();
// Frees the record made by KyFiberConvertThread; called on that fiber once
// every other fiber of the thread is deleted.
void KyFiberConvertToThread();

// A fiber that runs p_routine(p_parameter) when it is first switched to. The
// commit size only matters as a floor: pages are committed as they are
// touched, and a reserve no larger than the commit is raised to the commit
// rounded up to whole megabytes (a stack smaller than what it must commit
// would be no stack). Null when the stack cannot be had. The routine must end by
// switching away for good (KyFiberExitTo); should it return, the thread's
// own fiber is resumed instead.
KyFiber *KyFiberCreate(size_t p_commit, size_t p_reserve, KyFiberRoutine p_routine, void *p_parameter);
// Frees a fiber that is not running, and its stack.
void KyFiberDelete(KyFiber *p_fiber);

// Suspends the running fiber and resumes (or starts) p_fiber; returns when
// something switches back.
void KyFiberSwitch(KyFiber *p_fiber);
// The last switch of a fiber that will never be resumed (it lets the
// sanitizer drop the fiber's bookkeeping). Does not return.
[[noreturn]] void KyFiberExitTo(KyFiber *p_fiber);

// The running fiber; null when the thread is not a fiber.
KyFiber *KyFiberGetCurrent();
// The usable stack of a fiber made by KyFiberCreate: its lowest address and
// its size (the reserve rounded up to whole pages). The guard page lies just
// below. The thread's own fiber answers null and 0.
void KyFiberGetStack(KyFiber *p_fiber, void *&r_bottom, size_t &r_size);

#endif
