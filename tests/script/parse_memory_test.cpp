// Parsing a script with allocation n failing, for every n: the parse
// answers false (and the engine drops the list), or, with nothing failing,
// every handler is there and the script runs.
#include <gtest/gtest.h>

#include <string>

#include "builtins/builtins.h"
#include "script/handler_list.h"
#include "support/allocation_failures.h"
#include "support/script_harness.h"

namespace {

// Handlers of each kind, declarations, the control structures, chunk and
// property expressions, function calls and string and number literals.
const char kScript[] =
    "constant kSeparator = \",\"\n"
    "local sCount = 0, sSeen\n"
    "global gTotal\n"
    "\n"
    "on summarise pList\n"
    "  local tWords, tLine\n"
    "  set the itemDelimiter to kSeparator\n"
    "  repeat with i = 1 to the number of items of pList\n"
    "    put item i of pList into tLine\n"
    "    if tLine is empty then next repeat\n"
    "    if char 1 of tLine is \"#\" then\n"
    "      exit repeat\n"
    "    else\n"
    "      put sCount + 1 into sCount\n"
    "    end if\n"
    "    put word 1 to 2 of tLine & space after tWords\n"
    "  end repeat\n"
    "  repeat for each word tWord in tWords\n"
    "    switch tWord\n"
    "      case \"b\"\n"
    "        put tWord into char 1 of line 2 of sSeen\n"
    "        break\n"
    "      default\n"
    "        put twice(length(tWord)) + 1 into gTotal\n"
    "    end switch\n"
    "  end repeat\n"
    "  get the number of words of tWords\n"
    "  filter tWords without \"zz*\"\n"
    "  put it into tCounts[\"words\"]\n"
    "  do \"put 2 into tLine\"\n"
    "  try\n"
    "    put gTotal div 0 into tLine\n"
    "  catch tError\n"
    "    put \"caught\" into sSeen\n"
    "  end try\n"
    "  return sCount & \":\" & gTotal\n"
    "end summarise\n"
    "\n"
    "function twice pNumber\n"
    "  return pNumber * 2\n"
    "end twice\n"
    "\n"
    "getprop total\n"
    "  return gTotal\n"
    "end total\n"
    "\n"
    "setprop total[pKey] pValue\n"
    "  put pValue into gTotal\n"
    "end total\n"
    "\n"
    "on fail pWhy\n"
    "  if pWhy is empty then pass fail\n"
    "  throw \"failed:\" && pWhy\n"
    "end fail\n"
    "\n"
    "private command tidy\n"
    "  repeat while sCount > 0\n"
    "    put sCount - 1 into sCount\n"
    "  end repeat\n"
    "end tidy\n";

uint32_t HandlerCount(KyHandlerList &p_list) {
  uint32_t t_count = 0;
  for (KyHandlerKind t_kind : {kKyHandlerKindMessage, kKyHandlerKindFunction, kKyHandlerKindGetProp,
                               kKyHandlerKindSetProp})
    t_count += p_list.gethandlercount(t_kind);
  return t_count;
}

TEST(ScriptParseMemoryTest, EveryFailedAllocationFailsTheParseCleanly) {
  // The statements of the engine, as its start-up registers them.
  KyBuiltinsRegister();
  long t_allocations = KyForEachAllocationFailure([&](KyAllocationFailureStep &x_step) {
    KyScriptHarness t_harness;
    bool t_ok = x_step.run([&] { return t_harness.load(kScript); });
    if (!t_ok) {
      if (!x_step.injected()) ADD_FAILURE() << t_harness.parseerrors();
      return false;
    }
    EXPECT_EQ(HandlerCount(t_harness.handlers()), 6u);
    KyScriptOutcome t_out = t_harness.call("summarise", {"ab cd,b x,,#,zz"});
    EXPECT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
    EXPECT_EQ(t_out.result, "2:3");
    return true;
  });
  EXPECT_GT(t_allocations, 50);
}

}  // namespace
