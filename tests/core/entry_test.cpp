/*
 * Checks how the script fiber gets its stack and how program arguments become one command line. A
 * fake fiber maker records each reserve it is asked for and grants or refuses it by the globals
 * set for the case. The test then compares these attempts and the resulting stack size and
 * recursion limit. The command line test joins arguments and splits the text again to get the same
 * list back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/entry.h"
#include "core/memory.h"
#include "platform/host/cmdline.h"

namespace {

constexpr uint32_t kMB = 1048576;

// A stand-in for the system: reserves up to a limit can be had (and 0, the
// default reserve, when allowed).
uint32_t g_largest_reserve;
bool g_default_reserve_works;
std::vector<uint32_t> g_attempts;
// Its address serves as a non-null fiber pointer; there is no real fiber behind it, so it must not
// be used as one.
int g_token;

// Records the request before deciding, so refused attempts show up in the list too.
KyFiber *FakeMaker(uint32_t p_reserve) {
  g_attempts.push_back(p_reserve);
  bool t_works = p_reserve == 0 ? g_default_reserve_works : p_reserve <= g_largest_reserve;
  return t_works ? reinterpret_cast<KyFiber *>(&g_token) : nullptr;
}

struct RetryCase {
  uint32_t requested;
  uint32_t largest;
  bool default_works;
  uint32_t limit_before;
  std::vector<uint32_t> attempts;
  bool made;
  uint32_t size_after;  // the fiber size, and the stored request
  uint32_t limit_after;
};

TEST(ScriptFiber, ARequestThatCannotBeHadIsLoweredByOneMegabyteAtATime) {
  // The second case needs four tries: 3.5, 2.5, 1.5 and then 0.5 MB, the first one within the 1 MB
  // available. The limit is only ever lowered, to the stack size less 65536: a 4 MB stack turns 10
  // MB into 4128768, while 400000 stays. With the default reserve the size is 0, and 0 - 65536
  // wraps to 4294901760, above the limit.
  const RetryCase t_cases[] = {
      {4 * kMB, 8 * kMB, false, 10 * kMB, {4 * kMB}, true, 4 * kMB, 4 * kMB - 65536},
      {3 * kMB + kMB / 2, kMB, false, 400000,
       {3 * kMB + kMB / 2, 2 * kMB + kMB / 2, kMB + kMB / 2, kMB / 2}, true, kMB / 2, 400000},
      {2 * kMB + kMB / 2, 2 * kMB, false, 400000, {2 * kMB + kMB / 2, kMB + kMB / 2}, true, kMB + kMB / 2, 400000},
      // Exactly 1 MB falls back on the default reserve; the clamp then
      // wraps and leaves the limit alone.
      {kMB, 0, true, 400000, {kMB, 0}, true, 0, 400000},
      {kMB, 0, false, 400000, {kMB, 0}, false, kMB, 400000},
      {kMB / 2, 0, false, 400000, {kMB / 2}, false, kMB, 400000},
      // Below 64 KB the request is raised first.
      {1000, kMB, false, 400000, {65536}, true, 65536, 0},
      {kMB, kMB, false, 400000, {kMB}, true, kMB, 400000},
      {kMB, kMB, false, 2 * kMB, {kMB}, true, kMB, kMB - 65536},
  };
  for (const RetryCase &t_case : t_cases) {
    g_attempts.clear();
    g_largest_reserve = t_case.largest;
    g_default_reserve_works = t_case.default_works;
    // A known size, so that a failed run can be seen to leave it unchanged.
    Kyfiberstacksize = kMB;
    Kyrequestedfiberstacksize = t_case.requested;
    Kyrecursionlimit = t_case.limit_before;
    KyFiber *t_fiber = KyEntryMakeScriptFiber(FakeMaker);
    EXPECT_EQ(t_fiber != nullptr, t_case.made) << t_case.requested;
    EXPECT_EQ(g_attempts, t_case.attempts) << t_case.requested;
    EXPECT_EQ(Kyfiberstacksize, t_case.made ? t_case.size_after : kMB) << t_case.requested;
    if (t_case.made) {
      EXPECT_EQ(Kyrequestedfiberstacksize, t_case.size_after);
    }
    EXPECT_EQ(Kyrecursionlimit, t_case.limit_after) << t_case.requested;
  }
  // These globals are shared with other tests in the program, so the values are set back.
  Kyfiberstacksize = kMB;
  Kyrequestedfiberstacksize = kMB;
  Kyrecursionlimit = 400000;
}

// Splits a copy, because the splitter gets a writable buffer. The loop starts at 1, as slot 0 is
// kept for the program name, which the joined text does not hold.
std::vector<std::string> SplitBack(const char *p_text) {
  std::string t_copy = p_text;
  char *t_arguments[kKyCommandLineMaximumArguments] = {};
  uint32_t t_count = KyCommandLineSplit(&t_copy[0], t_arguments, kKyCommandLineMaximumArguments);
  std::vector<std::string> t_result;
  for (uint32_t i = 1; i < t_count; i++) t_result.push_back(t_arguments[i]);
  return t_result;
}

TEST(CommandLineText, JoinedArgumentsSplitBackIntoTheSameArguments) {
  // The first entry stands for the program name and is left out of the joined text. Spaces, tabs
  // and empty arguments need quotes, or the splitter would break them up or lose them.
  std::vector<std::string> t_arguments = {"qor", "-ui", "two words", "", "tab\there", "plain"};
  std::vector<char *> t_pointers;
  for (std::string &t_argument : t_arguments) t_pointers.push_back(&t_argument[0]);
  char *t_text = KyEntryJoinCommandLine(static_cast<int>(t_pointers.size()), t_pointers.data());
  ASSERT_NE(t_text, nullptr);
  EXPECT_STREQ(t_text, "-ui \"two words\" \"\" \"tab\there\" plain");
  EXPECT_EQ(SplitBack(t_text), std::vector<std::string>(t_arguments.begin() + 1, t_arguments.end()));
  KyMemoryFree(t_text);

  // With the program name alone the result is an empty text, not null, and still has to be freed.
  char *t_none = KyEntryJoinCommandLine(1, t_pointers.data());
  ASSERT_NE(t_none, nullptr);
  EXPECT_STREQ(t_none, "");
  KyMemoryFree(t_none);
}

}  // namespace
