#include "core/entry.h"

#include "core/cstring.h"
#include "core/event_loop.h"
#include "core/globals.h"
#include "core/memory.h"
#include "platform/host/cmdline.h"
#include "platform/host/fiber.h"

char *Kycommandline;
KyFiber *Kymainfiber;
uint32_t Kyfiberstacksize = 1048576;
uint32_t Kyrequestedfiberstacksize = 1048576;
uint32_t Kyrecursionlimit = 400000;
void *Kystackbase;

int32_t Kyquit;

// Fibers.

void KyLoopFiberMain(void *) {
  // The frame of this routine marks the top of the stack recursion is measured from.
  Kystackbase = __builtin_frame_address(0);
  KyErrnoRecordLocation();
  KyEventLoop();
  KyFiberExitTo(Kymainfiber);
}

void KyEventLoop() {
  while (Kyquit == 0) {
    KyEventLoopIteration();
    if (Kyrequestedfiberstacksize != Kyfiberstacksize) return;
  }
}

KyFiber *KyEntryMakeScriptFiber(KyFiberMaker p_maker) {
  if (Kyrequestedfiberstacksize < kKyFiberCommitSize) Kyrequestedfiberstacksize = kKyFiberCommitSize;
  KyFiber *t_fiber = p_maker(Kyrequestedfiberstacksize);
  // The lowered request is kept, so stackLimit then reads the size made.
  while (t_fiber == nullptr && Kyrequestedfiberstacksize >= kKyFiberRetryStep) {
    Kyrequestedfiberstacksize -= kKyFiberRetryStep;
    t_fiber = p_maker(Kyrequestedfiberstacksize);
  }
  if (t_fiber == nullptr) return nullptr;
  Kyfiberstacksize = Kyrequestedfiberstacksize;
  // Unsigned on purpose: a fiber below 64 KB (the default reserve of a 0
  // request) leaves the limit alone.
  uint32_t t_usable = Kyfiberstacksize - kKyFiberCommitSize;
  if (Kyrecursionlimit > t_usable) Kyrecursionlimit = t_usable;
  return t_fiber;
}

bool KyEntryRunScriptFibers(KyFiberMaker p_maker) {
  while (Kyquit == 0) {
    KyFiber *t_fiber = KyEntryMakeScriptFiber(p_maker);
    if (t_fiber == nullptr) return false;
    KyFiberSwitch(t_fiber);
    KyFiberDelete(t_fiber);
  }
  return true;
}

// The one-text command line.

static bool NeedsQuotes(const char *p_argument) {
  if (*p_argument == '\0') return true;
  for (const char *t_char = p_argument; *t_char != '\0'; t_char++)
    if (KyCommandLineIsBlank(*t_char)) return true;
  return false;
}

char *KyEntryJoinCommandLine(int p_count, char *const *p_arguments) {
  char *t_text;
  if (!KyCStringClone("", t_text)) return nullptr;
  for (int i = 1; i < p_count; i++) {
    const char *t_format = NeedsQuotes(p_arguments[i]) ? "%s\"%s\"" : "%s%s";
    if (!KyCStringAppendFormat(t_text, t_format, i > 1 ? " " : "", p_arguments[i])) {
      KyMemoryFree(t_text);
      return nullptr;
    }
  }
  return t_text;
}

