// An object's script parsed with allocation n failing, for every n: the
// object is left with no handler list and marked as failing to parse, or,
// with nothing failing, answers for each of its handlers.
#include <gtest/gtest.h>

#include "builtins/builtins.h"
#include "core/names.h"
#include "objects/dispatcher.h"
#include "objects/stack.h"
#include "support/allocation_failures.h"
#include "support/script_harness.h"

namespace {

// The three handlers are of three kinds, a message, a function and a getprop, so the lookups after
// a good parse ask for three different kinds. The body around them only gives the parser varied
// things to build, and so more points at which an allocation can fail.
const char kScript[] =
    "local sCalls\n"
    "on openStack pWhich\n"
    "  repeat for each line tLine in pWhich\n"
    "    if word 2 of tLine is among the items of \"a,b\" then put tLine & return after sCalls\n"
    "  end repeat\n"
    "  put the number of lines of sCalls into tCount\n"
    "end openStack\n"
    "function halves pNumber\n"
    "  return pNumber / 2\n"
    "end halves\n"
    "getprop width2\n"
    "  return halves(the width of me)\n"
    "end width2\n";

TEST(ObjectScriptMemoryTest, AFailedParseLeavesNoHandlers) {
  KyScriptHarness t_harness;
  KyBuiltinsRegister();
  Kydispatcher = new KyDispatcher();
  KyStack *t_stack = new KyStack();
  t_stack->setname("Scripted");
  t_stack->setparent(Kydispatcher);
  Kydispatcher->appendstack(t_stack);
  ASSERT_TRUE(t_stack->setscript(kScript));
  KyName *t_names[3] = {};
  ASSERT_TRUE(KyNameCreateWithCString("openStack", t_names[0]));
  ASSERT_TRUE(KyNameCreateWithCString("halves", t_names[1]));
  ASSERT_TRUE(KyNameCreateWithCString("width2", t_names[2]));

  // Each step parses the same script again on the same stack, so a step starts from whatever the
  // failed parse before it left behind. The callback answers false while the parse still fails and
  // true once it has gone through with its handlers found.
  long t_allocations = KyForEachAllocationFailure([&](KyAllocationFailureStep &x_step) {
    bool t_ok = x_step.run([&] { return t_stack->parsescript(false, true); });
    if (!t_ok) {
      EXPECT_EQ(t_stack->gethandlers(), nullptr) << "allocation " << x_step.index();
      EXPECT_NE(t_stack->getscriptbits() & kKyScriptBitParseFailed, 0) << "allocation " << x_step.index();
      return false;
    }
    EXPECT_NE(t_stack->findhandler(kKyHandlerKindMessage, t_names[0]), nullptr);
    EXPECT_NE(t_stack->findhandler(kKyHandlerKindFunction, t_names[1]), nullptr);
    EXPECT_NE(t_stack->findhandler(kKyHandlerKindGetProp, t_names[2]), nullptr);
    return true;
  });
  // Without a lower bound the test would also pass if the first parse succeeded at once and the
  // failure branch never ran.
  EXPECT_GT(t_allocations, 20);

  // The names were created here and are released here. The stack is not deleted on its own, having
  // been appended to the dispatcher, and the two global stack pointers are cleared so that no
  // later test meets them.
  for (KyName *t_name : t_names) KyNameRelease(t_name);
  delete Kydispatcher;
  Kydispatcher = nullptr;
  Kydefaultstack = Kyhomestack = nullptr;
}

}  // namespace
