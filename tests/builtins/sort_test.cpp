// The sort command run as script text: a table across key types with
// duplicate keys (the sort is stable both ways), delimiters, "each" keys,
// failing keys and the parse and run errors.
#include "builtins/sort.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "builtins/arithmetic.h"
#include "builtins/control.h"
#include "builtins/dates.h"
#include "builtins/functions.h"
#include "builtins/put.h"
#include "builtins/text_functions.h"
#include "core/eval_context.h"
#include "core/names.h"
#include "core/screen.h"
#include "objects/card.h"
#include "objects/dispatcher.h"
#include "objects/object.h"
#include "objects/stack.h"
#include "support/allocation_failures.h"
#include "support/comma_locale.h"
#include "support/script_harness.h"
#include "support/test_text.h"

namespace {

class SortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KyControlRegisterStatements();
    KyPutRegisterStatements();
    KyFunctionsRegister();
    KyTextFunctionsRegister();
    KyArithmeticRegisterStatements();
    KySortRegisterStatement();
    KyDatesRegisterStatement();
  }

  KyScriptOutcome run(const std::string &p_body) {
    if (!harness.load("global g\non t\n" + p_body + "\nend t\n")) {
      ADD_FAILURE() << "does not parse: " << p_body << "\n" << harness.parseerrors();
      return KyScriptOutcome{};
    }
    return harness.call("t");
  }

  // g holds p_text (line feeds as "|"), then the sort command runs on it.
  std::string sorted(const std::string &p_text, const std::string &p_command) {
    std::string t_body = "put empty into g\n";
    std::string t_line;
    for (char c : p_text) {
      if (c == '|') {
        t_body += "put \"" + t_line + "\" & return after g\n";
        t_line.clear();
      } else {
        t_line += c;
      }
    }
    t_body += "put \"" + t_line + "\" after g\n" + p_command;
    KyScriptOutcome t_out = run(t_body);
    EXPECT_EQ(t_out.status, kKyExecStatusNormal) << p_command << "\n" << t_out.execerrors;
    std::string t_g = harness.global("g");
    for (char &c : t_g)
      if (c == '\n') c = '|';
    return t_g;
  }

  KyScriptHarness harness;
};

struct SortCase {
  const char *text;  // lines joined by "|"
  const char *command;
  const char *result;
};

TEST_F(SortTest, KeyTypesAndStability) {
  const SortCase kCases[] = {
      // Text: caseless by default, equal keys keep their order.
      {"b|A|a", "sort g", "A|a|b"},
      {"b|a|A", "sort lines of g", "a|A|b"},
      {"b|a|A", "sort g descending", "b|a|A"},
      {"a|B", "set the caseSensitive to true\nsort g", "B|a"},
      {"a|B", "sort g text", "a|B"},
      // Bytes above 127 sort by value.
      {"\xE9|z|e", "sort g", "e|z|\xE9"},
      // Numeric: a piece without a number comes first.
      {"10|9|x|2abc", "sort g numeric", "x|2abc|9|10"},
      {" 3| 20|-1|+4|1.5", "sort g numeric", "-1|1.5| 3|+4| 20"},
      {"2a|1b|2c|1d", "sort g descending numeric", "2a|2c|1b|1d"},
      {"2a|1b|2c|1d", "sort g numeric ascending", "1b|1d|2a|2c"},
      // dateTime: any form, no date first.
      {"1/5/24|12/25/23|banana|Jan 1, 2024", "sort g dateTime", "banana|12/25/23|Jan 1, 2024|1/5/24"},
      {"1/5/24|12/25/23", "sort g descending datetime", "1/5/24|12/25/23"},
      // A final line feed stays at the end; one line is left alone.
      {"b|a|", "sort g", "a|b|"},
      {"only", "sort g", "only"},
      {"", "sort g", ""},
      // By an expression of each; a key that fails is the lowest.
      {"x 3|y 1|z 2", "sort g by word 2 of each", "y 1|z 2|x 3"},
      {"x 3|y 1|z 2", "sort g numeric descending by word 2 of each", "x 3|z 2|y 1"},
      {"b|a|c", "sort g by 1", "b|a|c"},
      {"5|2|1", "sort g numeric by 10 / (each - 2)", "2|1|5"},
      {"bb|a|ccc", "sort g numeric by the length of each", "a|bb|ccc"},
  };
  for (const SortCase &t_case : kCases)
    EXPECT_EQ(sorted(t_case.text, t_case.command), t_case.result) << t_case.text << " / " << t_case.command;
}

TEST_F(SortTest, ItemsAndDelimiters) {
  const SortCase kCases[] = {
      // A trailing item delimiter makes an empty item that takes part.
      {"b,a,", "sort items of g by each", ",a,b"},
      {"c,b,a", "sort items of g", "a,b,c"},
      {"c;b;a", "set the itemDelimiter to \";\"\nsort items of g", "a;b;c"},
      {"c,b|a", "sort items of g", "b|a,c"},
      {"c,b|a", "sort lines of g", "a|c,b"},
      {"2 1 3", "set the lineDelimiter to space\nsort g numeric", "1 2 3"},
      // Items of a chunk of a variable.
      {"x|c,b,a|y", "sort items of line 2 of g", "x|a,b,c|y"},
  };
  for (const SortCase &t_case : kCases)
    EXPECT_EQ(sorted(t_case.text, t_case.command), t_case.result) << t_case.text << " / " << t_case.command;
}

TEST_F(SortTest, TextWithNulBytesKeepsThem) {
  KyEvalContext t_text;
  ASSERT_TRUE(t_text.copychars("b\0x\na\0", 6));
  ASSERT_TRUE(KySortText(t_text, kKySortWhatLines, kKySortAscending, kKySortTypeText, nullptr));
  KyStringSlice t_sorted = t_text.getstring();
  EXPECT_EQ(std::string(t_sorted.chars, t_sorted.length), std::string("a\0\nb\0x", 6));
}

// Out of memory anywhere in a text sort: it fails with the text as it was.
TEST_F(SortTest, OutOfMemoryLeavesTheText) {
  for (uint32_t t_type : {kKySortTypeText, kKySortTypeNumeric, kKySortTypeInternational}) {
    KyForEachAllocationFailure([&](KyAllocationFailureStep &x_step) {
      KyEvalContext t_text;
      if (!t_text.copychars("c\nB\na\n", 6)) return false;
      bool t_ok = x_step.run([&] { return KySortText(t_text, kKySortWhatLines, kKySortAscending, t_type, nullptr); });
      KyStringSlice t_after = t_text.getstring();
      EXPECT_EQ(std::string(t_after.chars, t_after.length), t_ok ? (t_type == kKySortTypeNumeric ? "c\nB\na\n" : "a\nB\nc\n")
                                                                 : "c\nB\na\n");
      return t_ok;
    });
  }
}

TEST_F(SortTest, International) {
  const char *t_locale = KyTestCommaLocale();
  if (t_locale == nullptr) GTEST_SKIP() << "no German locale is installed and localedef could not make one";
  std::string t_saved = setlocale(LC_COLLATE, nullptr);
  ASSERT_NE(setlocale(LC_COLLATE, t_locale), nullptr);
  std::string t_international = sorted("b|\xE4|a|B", "sort g international");
  std::string t_text = sorted("b|\xE4|a|B", "sort g");
  setlocale(LC_COLLATE, t_saved.c_str());
  // The locale puts a umlaut beside a; the byte order puts it last.
  EXPECT_EQ(t_international, "a|\xE4|b|B");
  EXPECT_EQ(t_text, "a|b|B|\xE4");
}

TEST_F(SortTest, Errors) {
  KyScriptHarness &h = harness;
  EXPECT_FALSE(h.load("on t\n  sort\nend t\n"));
  EXPECT_TRUE(HasErrorCode(FirstErrorCodes(h.parseerrors(), 1), kKyParseErrorSortNothing)) << h.parseerrors();
  EXPECT_FALSE(h.load("on t\n  sort lines of g by\nend t\n"));
  EXPECT_TRUE(HasErrorCode(FirstErrorCodes(h.parseerrors(), 4), kKyParseErrorSortBadExpression)) << h.parseerrors();
  // Cards of no stack, and cards without a key.
  KyScriptOutcome t_out = run("sort cards by the name of this card");
  EXPECT_EQ(t_out.status, kKyExecStatusError);
  EXPECT_EQ(FirstErrorCodes(t_out.execerrors, 1), std::vector<int>{kKyErrorSortCannot}) << t_out.execerrors;
  t_out = run("sort cards");
  EXPECT_EQ(t_out.status, kKyExecStatusError);
  EXPECT_EQ(FirstErrorCodes(t_out.execerrors, 1), std::vector<int>{kKyErrorSortCannot}) << t_out.execerrors;
}

// Cards of a stack, by a key evaluated with each card current.
class SortCardsTest : public SortTest {
 protected:
  void SetUp() override {
    SortTest::SetUp();
    m_screen = new KyScreen;
    Kyscreen = m_screen;
    Kydispatcher = new KyDispatcher();
    m_stack = new KyStack();
    m_stack->setname("Main");
    m_stack->setparent(Kydispatcher);
    Kydispatcher->appendstack(m_stack);
    Kydefaultstack = m_stack;
    for (const char *t_name : {"c", "a", "d", "b"}) {
      KyCard *t_card = new KyCard();
      t_card->setname(t_name);
      t_card->setidfield(m_stack->newid());
      m_stack->appendcard(t_card);
    }
  }
  void TearDown() override {
    delete Kydispatcher;
    Kydispatcher = nullptr;
    Kydefaultstack = Kyhomestack = nullptr;
    Kyscreen = nullptr;
    delete m_screen;
  }

  std::string order() {
    std::string t_names;
    KyObject *t_first = m_stack->getcards();
    KyObject *t_card = t_first;
    do {
      t_names += KyNameGetCString(t_card->getname());
      t_card = static_cast<KyObject *>(t_card->next());
    } while (t_card != t_first);
    return t_names;
  }

  void mark(const char *p_name) {
    KyObject *t_card = m_stack->getcards();
    while (strcmp(KyNameGetCString(t_card->getname()), p_name) != 0) t_card = static_cast<KyObject *>(t_card->next());
    static_cast<KyCard *>(t_card)->setmark(true);
  }

  KyScreen *m_screen = nullptr;
  KyStack *m_stack = nullptr;
};

TEST_F(SortCardsTest, ByTheKeyOfEachCard) {
  KyScriptOutcome t_out = run("sort cards by the short name of this card");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(order(), "abcd");
  EXPECT_EQ(m_stack->getcurrentcard(), m_stack->getcards());
  t_out = run("sort cards descending by the short name of this card");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(order(), "dcba");
}

TEST_F(SortCardsTest, UnmarkedCardsComeFirst) {
  mark("d");
  mark("a");
  KyScriptOutcome t_out = run("sort marked cards by the short name of this card");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  // c and b keep their order before the marked a and d.
  EXPECT_EQ(order(), "cbad");
}

}  // namespace
