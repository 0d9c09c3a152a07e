// The regular-expression wrapper: offsets, case, the error texts, the cache
// and its eviction, replacement, and hostile patterns on a small fiber.
#include "builtins/regex.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "builtins/regex_cache.h"
#include "core/memory.h"
#include "platform/host/fiber.h"

namespace {

// The length comes from the string and not from a NUL search, so NUL bytes inside the text are
// passed on.
KyStringSlice Slice(const std::string &p_text) {
  return KyStringSliceMake(p_text.data(), static_cast<uint32_t>(p_text.size()));
}

// The record belongs to the cache and the tests do not free it. Enough new patterns push it out,
// so a record should not be used after that. On failure the answer is null and KyRegexGetError has
// the text.
KyRegexRecord *Compile(const std::string &p_pattern, bool p_case_sensitive = true) {
  return KyRegexCompile(Slice(p_pattern), p_case_sensitive);
}

// The offsets go into the record's own pairs, so the next match with the same record replaces
// them.
KyRegexResult Exec(KyRegexRecord *p_record, const std::string &p_text) {
  return KyRegexExec(p_record, p_text.data(), static_cast<uint32_t>(p_text.size()));
}

// Gives the first slot holding the pattern text, or -1. The case flag is not compared, so two
// records of one text differing only in case give the lower slot. New patterns enter at slot 0.
int CachedSlot(const std::string &p_pattern) {
  for (uint32_t i = 0; i < kKyRegexCacheSize; i++)
    if (Kyregexcache[i] != nullptr && std::string(Kyregexcache[i]->text, Kyregexcache[i]->length) == p_pattern)
      return static_cast<int>(i);
  return -1;
}

// The cache is shared by the whole process. Flushing it around each test keeps patterns of other
// tests from shifting the slot numbers checked here.
class RegexTest : public ::testing::Test {
 protected:
  void SetUp() override { KyRegexCacheFlush(); }
  void TearDown() override { KyRegexCacheFlush(); }
};

TEST_F(RegexTest, MatchRecordsTheOffsetsOfTheMatchAndItsGroups) {
  KyRegexRecord *t_record = Compile("(x)?b(d)");
  ASSERT_NE(t_record, nullptr);
  // The count leaves out the whole match, which is pair 0.
  EXPECT_EQ(t_record->group_count, 2);
  ASSERT_EQ(Exec(t_record, "abd"), kKyRegexMatched);
  // Offsets count from 0 and the end is one past the last byte: in "abd" the match "bd" is 1 to 3
  // and the group "d" is 2 to 3.
  EXPECT_EQ(t_record->pairs[0].start, 1);
  EXPECT_EQ(t_record->pairs[0].end, 3);
  EXPECT_EQ(t_record->pairs[1].start, -1);  // took no part
  EXPECT_EQ(t_record->pairs[1].end, -1);
  EXPECT_EQ(t_record->pairs[2].start, 2);
  EXPECT_EQ(t_record->pairs[2].end, 3);
  // Pairs beyond the pattern's groups are set to -1 too, so no offsets of an earlier match show
  // through.
  for (uint32_t i = 3; i < kKyRegexPairCount; i++) EXPECT_EQ(t_record->pairs[i].start, -1) << i;

  EXPECT_EQ(Exec(t_record, "xyz"), kKyRegexNoMatch);
  // The subject is bytes with a length, NUL bytes included.
  KyRegexRecord *t_after_nul = Compile("b");
  // The explicit length is needed, since a string built from the literal alone would end at its
  // NUL byte.
  ASSERT_EQ(Exec(t_after_nul, std::string("a\0b", 3)), kKyRegexMatched);
  EXPECT_EQ(t_after_nul->pairs[0].start, 2);
}

TEST_F(RegexTest, MoreGroupsThanPairsFillAllFifty) {
  std::string t_pattern;
  for (int i = 0; i < 60; i++) t_pattern += "(a)";
  KyRegexRecord *t_record = Compile(t_pattern);
  ASSERT_NE(t_record, nullptr);
  // The count tells all 60 groups although only 50 pairs exist, so code that walks the groups must
  // also stop at the pair count.
  EXPECT_EQ(t_record->group_count, 60);
  ASSERT_EQ(Exec(t_record, std::string(60, 'a')), kKyRegexMatched);
  // Pair 0 is the whole match, which leaves pairs 1 to 49 for groups. Group 49 takes the 49th
  // letter, offsets 48 to 49; groups 50 to 60 are not recorded.
  EXPECT_EQ(t_record->pairs[49].start, 48);
  EXPECT_EQ(t_record->pairs[49].end, 49);
}

TEST_F(RegexTest, CaseFollowsTheFlagAndMakesRecordsOfTheirOwn) {
  KyRegexRecord *t_caseless = Compile("ABC", false);
  KyRegexRecord *t_exact = Compile("ABC", true);
  ASSERT_NE(t_caseless, nullptr);
  ASSERT_NE(t_exact, nullptr);
  EXPECT_NE(t_caseless, t_exact);
  EXPECT_EQ(Exec(t_caseless, "xabc"), kKyRegexMatched);
  EXPECT_EQ(Exec(t_exact, "xabc"), kKyRegexNoMatch);
  // The same text and flag give the same record back, so the flag is part of what the cache looks
  // up.
  EXPECT_EQ(Compile("ABC", false), t_caseless);
  EXPECT_EQ(Compile("ABC", true), t_exact);
}

struct CompileErrorCase {
  const char *pattern;
  const char *error;
};

TEST_F(RegexTest, PatternsThatDoNotCompileGiveTheTextOfTheirClass) {
  // Three hundred levels are more than the library's limit of 250. The string must outlive the
  // table, which keeps only its pointer.
  std::string t_deep(300, '(');
  t_deep += std::string(300, ')');
  const CompileErrorCase kCases[] = {
      {"(", "unbalanced ()"},
      {"a)", "unbalanced ()"},
      {"a{2,1}", "invalid repeat counts in {}"},
      {"[a", "unbalanced []"},
      {"\\", "bad escape sequence"},
      {"*a", "? * + invalid"},
      {"[z-a]", "bad range inside []"},
      {"\\1", "bad back reference"},
      {"[[:foo:]]", "bad class"},
      {"(?<n", "pattern error"},
      {"[[.a.]]", "collation error - not relevant"},
      {t_deep.c_str(), "expression too big"},
  };
  // A marker in slot 0: a failed pattern that took a slot would move it to slot 1.
  Compile("ok");
  for (const CompileErrorCase &t_case : kCases) {
    SCOPED_TRACE(t_case.pattern);
    // Cleared so that the text of the case before cannot pass for this one's.
    Kyregexerror[0] = '\0';
    EXPECT_EQ(Compile(t_case.pattern), nullptr);
    EXPECT_STREQ(KyRegexGetError(), t_case.error);
    // Nothing is cached.
    EXPECT_EQ(CachedSlot(t_case.pattern), -1);
    EXPECT_EQ(CachedSlot("ok"), 0);
  }
}

TEST_F(RegexTest, AHitDoesNotReorderSoAnOftenUsedPatternStillFallsOut) {
  KyRegexRecord *t_first = Compile("first");
  ASSERT_NE(t_first, nullptr);
  // Nineteen new patterns and "first" fill the 20 slots. Each new one enters at 0 and moves the
  // rest down, so "first" reaches slot 19 in spite of a hit in every round.
  for (int i = 0; i < 19; i++) {
    ASSERT_NE(Compile("p" + std::to_string(i)), nullptr);
    EXPECT_EQ(Compile("first"), t_first);  // a hit, returned unchanged
  }
  EXPECT_EQ(CachedSlot("first"), 19);
  EXPECT_EQ(CachedSlot("p18"), 0);
  // The 21st pattern pushes "first" out. "p0", the oldest one left, takes slot 19.
  ASSERT_NE(Compile("p19"), nullptr);
  EXPECT_EQ(CachedSlot("first"), -1);
  EXPECT_EQ(CachedSlot("p0"), 19);
}

TEST_F(RegexTest, TheCacheKeepsWorkingPastItsSize) {
  for (int i = 0; i < 100; i++) {
    std::string t_pattern = "^x" + std::to_string(i) + "$";
    KyRegexRecord *t_record = Compile(t_pattern);
    ASSERT_NE(t_record, nullptr) << i;
    EXPECT_EQ(Exec(t_record, "x" + std::to_string(i)), kKyRegexMatched) << i;
    EXPECT_EQ(Exec(t_record, "x" + std::to_string(i + 1)), kKyRegexNoMatch) << i;
  }
  int t_filled = 0;
  for (uint32_t i = 0; i < kKyRegexCacheSize; i++) t_filled += Kyregexcache[i] != nullptr ? 1 : 0;
  EXPECT_EQ(t_filled, 20);
  // The last 20 of the 100 patterns remain, newest first: 99 in slot 0 down to 80 in slot 19.
  EXPECT_EQ(CachedSlot("^x99$"), 0);
  EXPECT_EQ(CachedSlot("^x80$"), 19);
  KyRegexCacheFlush();
  for (uint32_t i = 0; i < kKyRegexCacheSize; i++) EXPECT_EQ(Kyregexcache[i], nullptr);
}

TEST_F(RegexTest, APatternEndsAtItsFirstNulByte) {
  KyRegexRecord *t_record = Compile(std::string("a\0b", 3));
  ASSERT_NE(t_record, nullptr);
  EXPECT_EQ(t_record->length, 1u);
  // The lookup also uses the text cut at the NUL byte, so plain "a" finds the same record.
  EXPECT_EQ(Compile("a"), t_record);
}

struct ReplaceCase {
  const char *text;
  const char *pattern;
  const char *replacement;
  const char *output;
};

// The two marker texts make a failure show up as a plain mismatch in the table. The output buffer
// is the caller's to free, and a null one is read as empty text.
std::string Replace(const std::string &p_text, const std::string &p_pattern, const std::string &p_replacement) {
  KyRegexRecord *t_record = Compile(p_pattern);
  if (t_record == nullptr) return "<no compile>";
  char *t_output = nullptr;
  uint32_t t_length = 0;
  if (!KyRegexReplace(t_record, Slice(p_text), Slice(p_replacement), t_output, t_length)) return "<failed>";
  std::string t_text = t_output != nullptr ? std::string(t_output, t_length) : std::string();
  KyMemoryFree(t_output);
  return t_text;
}

TEST_F(RegexTest, ReplaceWorksThroughTheTextFromEachMatchOn) {
  // In "a1b22c" the "1" is replaced, the search goes on in "b22c", "22" is replaced, and the rest
  // "c" is copied. An empty match ends the work, so "x*" leaves "aaa" unchanged. "^a" and "\Aa"
  // differ: the first replaces once, while the second matches again at the start of each rest.
  const ReplaceCase kCases[] = {
      {"aaa", "^a", "b", "baa"},  // "^": one replacement only
      {"aaa", "a", "b", "bbb"},
      {"aaa", "x*", "b", "aaa"},  // the first match is empty
      {"abcb", "b", "XY", "aXYcXY"},
      {"abab", "ab", "", ""},
      {"a1b22c", "[0-9]+", "#", "a#b#c"},
      {"xyz", "q", "r", "xyz"},
      {"", "a", "b", ""},
      // Each match is looked for in the rest as a new subject.
      {"aaa", "\\Aa", "b", "bbb"},
  };
  for (const ReplaceCase &t_case : kCases) {
    SCOPED_TRACE(std::string(t_case.text) + " / " + t_case.pattern);
    EXPECT_EQ(Replace(t_case.text, t_case.pattern, t_case.replacement), t_case.output);
  }
  // Past the first block.
  EXPECT_EQ(Replace(std::string(1000, 'a'), "a", "bb"), std::string(2000, 'b'));
}

TEST_F(RegexTest, ATextTheLibraryRefusesFailsWithAnErrorText) {
  // The prefix turns on UTF-8 mode, in which the library checks the subject before matching.
  KyRegexRecord *t_record = Compile("(*UTF8)a");
  ASSERT_NE(t_record, nullptr);
  Kyregexerror[0] = '\0';
  // The byte 0xff cannot occur in UTF-8. The literal is split because "\xffa" would read the "a"
  // as another hex digit.
  EXPECT_EQ(Exec(t_record, std::string("\xff") + "a"), kKyRegexFailed);
  EXPECT_STREQ(KyRegexGetError(), "internal error");
  // No match leaves the text alone.
  EXPECT_EQ(Exec(t_record, "b"), kKyRegexNoMatch);
  // A missing match does not clear the text either, so the error text means something only after
  // kKyRegexFailed.
  EXPECT_STREQ(KyRegexGetError(), "internal error");
}

// Runs the body on a fiber with a stack of the given size.
struct FiberRun {
  std::function<void()> body;
  KyFiber *back;
};

// Leaves through KyFiberExitTo and does not return. The FiberRun lives on the stack of RunOnFiber,
// which waits in KyFiberSwitch all the while.
void FiberMain(void *p_run) {
  FiberRun &t_run = *static_cast<FiberRun *>(p_run);
  t_run.body();
  KyFiberExitTo(t_run.back);
}

void RunOnFiber(size_t p_stack_size, std::function<void()> p_body) {
  bool t_converted = false;
  // Only a fiber can switch to another, so a plain thread is converted first. It is turned back at
  // the end only if that was done here.
  KyFiber *t_main = KyFiberGetCurrent();
  if (t_main == nullptr) {
    t_main = KyFiberConvertThread();
    t_converted = true;
  }
  ASSERT_NE(t_main, nullptr);
  FiberRun t_run = {std::move(p_body), t_main};
  KyFiber *t_fiber = KyFiberCreate(65536, p_stack_size, FiberMain, &t_run);
  ASSERT_NE(t_fiber, nullptr);
  KyFiberSwitch(t_fiber);
  // Reached only after FiberMain has switched back for good, so the stack being freed is no longer
  // in use.
  KyFiberDelete(t_fiber);
  if (t_converted) KyFiberConvertToThread();
}

constexpr size_t kSmallStack = 128 * 1024;

TEST_F(RegexTest, CatastrophicBacktrackingEndsAtTheMatchLimit) {
  RunOnFiber(kSmallStack, [] {
    KyRegexRecord *t_record = Compile("(a+)+$");
    ASSERT_NE(t_record, nullptr);
    // Forty letters can be split among the nested repeats in 2 to the 39th ways, and each fails at
    // the "b". The match limit ends the search long before that.
    EXPECT_EQ(Exec(t_record, std::string(40, 'a') + "b"), kKyRegexFailed);
    EXPECT_STREQ(KyRegexGetError(), "match limit exceeded");
    // The record is still good for texts it can finish.
    EXPECT_EQ(Exec(t_record, "aaa"), kKyRegexMatched);
  });
}

TEST_F(RegexTest, RecursionDeeperThanTheFiberStackEndsAtTheRecursionLimit) {
  RunOnFiber(kSmallStack, [] {
    KyRegexLimits t_limits = KyRegexGetLimits();
    // The limits are read on the fiber because they depend on its stack: 131072 / 256 allows fewer
    // than 512 levels here.
    EXPECT_LT(t_limits.recursion_limit, kSmallStack / 256);
    KyRegexRecord *t_record = Compile("(a|b)*c");
    ASSERT_NE(t_record, nullptr);
    // Each repeat of the group recurses, so 100000 letters go far beyond that limit, while "abc"
    // below stays within it.
    EXPECT_EQ(Exec(t_record, std::string(100000, 'a') + "c"), kKyRegexFailed);
    EXPECT_STREQ(KyRegexGetError(), "recursion limit exceeded");
    EXPECT_EQ(Exec(t_record, "abc"), kKyRegexMatched);
  });
}

TEST_F(RegexTest, DeepNestingCompiledOnASmallFiberFailsInsteadOfOverflowing) {
  // The library allows 250 levels, each close to a kilobyte of stack.
  std::string t_pattern(249, '(');
  t_pattern += 'a';
  t_pattern += std::string(249, ')');
  RunOnFiber(kSmallStack, [&] {
    // At nearly a kilobyte a level, 249 levels need about twice the 128 kilobytes here. The error
    // text is the same as for the library's own limit.
    EXPECT_EQ(Compile(t_pattern), nullptr);
    EXPECT_STREQ(KyRegexGetError(), "expression too big");
  });
  // With room enough the same pattern compiles.
  RunOnFiber(4 * 1024 * 1024, [&] { EXPECT_NE(Compile(t_pattern), nullptr); });
}

}  // namespace
