/*
 * Checks the error list, which stores errors as text, one "code,line,column,token" entry per line,
 * along with a count and the first location. The tests add entries in each form and compare the
 * whole text. They also cover the states that change what adding does: the global ignore flag, the
 * entry limit and a frozen text. The last test covers the two global lists and the error object
 * tied to the execution list.
 */
#include "core/error_list.h"

#include <gtest/gtest.h>

#include <string>

#include "core/names.h"
#include "support/test_text.h"

namespace {

KyStringSlice Slice(const char *p_chars, uint32_t p_length) { return KyStringSliceMake(p_chars, p_length); }
// Takes the length from the string, so NUL bytes inside it are kept. A literal passed here becomes
// a temporary that ends with the full statement, so the slice has to be used up within it.
KyStringSlice Slice(const std::string &p_text) {
  return KyStringSliceMake(p_text.data(), static_cast<uint32_t>(p_text.size()));
}

struct Location {
  uint16_t line, column;
};
Location LocationOf(const KyErrorList &p_list) {
  Location t_location;
  p_list.getlocation(t_location.line, t_location.column);
  return t_location;
}

// The ignore flag is global, so it is reset on both sides of each test; one that fails halfway
// cannot silence the next.
class ErrorListTest : public ::testing::Test {
 protected:
  void SetUp() override { Kyerrorsignored = false; }
  void TearDown() override { Kyerrorsignored = false; }
  KyErrorList list;
};

TEST_F(ErrorListTest, FormatsEntriesOneLinePerEntry) {
  list.add(622, 3, 7, Slice("abc", 3));
  EXPECT_EQ(Text(list), "622,3,7,abc");
  EXPECT_EQ(LocationOf(list).line, 3);
  EXPECT_EQ(LocationOf(list).column, 7);
  EXPECT_EQ(list.getcount(), 1);

  list.addsimple(12, 4, 1);
  // 4000000000 is above the signed 32-bit maximum of 2147483647 and must print as unsigned.
  list.addnumber(301, 5, 2, 4000000000u);
  // An empty token leaves out the comma as well, so the entry looks like one from addsimple.
  list.add(65535, 65535, 65535, Slice("", 0));
  EXPECT_EQ(Text(list), "622,3,7,abc\n12,4,1\n301,5,2,4000000000\n65535,65535,65535");
  EXPECT_EQ(list.getcount(), 4);
  // The first location stays that of the first entry.
  EXPECT_EQ(LocationOf(list).line, 3);
}

TEST_F(ErrorListTest, TokenIsCutAtFirstLineFeedAndNeverReadPastItsLength) {
  struct Case {
    std::string token;
    const char *line;
  } t_cases[] = {
      {"x\ny", "1,1,1,x"},
      {"\nrest", "1,1,1,"},  // a token that is there but empty before its LF
      {std::string("ab\0cd", 5), "1,1,1,ab"},
  };
  for (const Case &t_case : t_cases) {
    KyErrorList t_list;
    t_list.add(1, 1, 1, Slice(t_case.token));
    EXPECT_EQ(Text(t_list), t_case.line);
  }

  // Exactly the token's bytes, with no NUL after them.
  char *t_bytes = new char[2]{'a', 'b'};
  // The bytes are deleted before the text is read, so the list must have copied them.
  list.add(2, 1, 1, Slice(t_bytes, 2));
  delete[] t_bytes;
  EXPECT_EQ(Text(list), "2,1,1,ab");
}

TEST_F(ErrorListTest, AddNameUsesTheNameText) {
  // Names can only be made while the name table exists.
  ASSERT_TRUE(KyNameTableInitialize());
  KyName *t_name;
  ASSERT_TRUE(KyNameCreateWithCString("mouseUp", t_name));
  list.addname(219, 2, 9, t_name);
  // The name and its table are gone before the text is compared, so the entry must hold a copy of
  // the name's characters.
  KyNameRelease(t_name);
  KyNameTableFinalize();
  EXPECT_EQ(Text(list), "219,2,9,mouseUp");
}

TEST_F(ErrorListTest, FirstLocationComesFromFirstEntryWithALine) {
  list.addsimple(1, 0, 4);
  EXPECT_EQ(LocationOf(list).line, 0);
  EXPECT_EQ(LocationOf(list).column, 0);
  list.addsimple(2, 5, 6);
  list.addsimple(3, 9, 1);
  EXPECT_EQ(LocationOf(list).line, 5);
  EXPECT_EQ(LocationOf(list).column, 6);
}

TEST_F(ErrorListTest, IgnoredErrorsChangeNothing) {
  Kyerrorsignored = true;
  list.add(622, 3, 7, Slice("abc", 3));
  KyErrorList t_other;
  // Errors are let through briefly to fill the second list. Otherwise it would be empty and
  // appending it would prove nothing.
  Kyerrorsignored = false;
  t_other.addsimple(1, 1, 1);
  Kyerrorsignored = true;
  list.appendlist(t_other);
  EXPECT_EQ(Text(list), "");
  EXPECT_EQ(list.getcount(), 0);
  EXPECT_EQ(LocationOf(list).line, 0);

  Kyerrorsignored = false;
  list.addsimple(5, 2, 2);
  EXPECT_EQ(Text(list), "5,2,2");
}

TEST_F(ErrorListTest, DropsEntriesPastTheLimitButStillRecordsTheFirstLocation) {
  for (int i = 0; i < 1030; i++) list.addsimple(1, 0, 0);
  EXPECT_EQ(list.getcount(), 1025);
  std::string t_text = Text(list);
  // Starts at 1 because the last line has no line feed after it.
  size_t t_lines = 1;
  for (char c : t_text) t_lines += c == '\n';
  EXPECT_EQ(t_lines, 1025u);
  EXPECT_NE(t_text.back(), '\n');

  // This entry is dropped from the text, yet its line and column are recorded as the first
  // location.
  list.addsimple(2, 8, 3);
  EXPECT_EQ(Text(list), t_text);
  EXPECT_EQ(LocationOf(list).line, 8);
  EXPECT_EQ(LocationOf(list).column, 3);
}

TEST_F(ErrorListTest, FrozenTextStaysUntilClear) {
  list.addsimple(1, 4, 2);
  // The second argument freezes the text: entries and appended lists are then ignored until clear.
  ASSERT_TRUE(list.settext(Slice("9,9,9"), true));
  EXPECT_TRUE(list.isfrozen());
  EXPECT_EQ(Text(list), "9,9,9");

  list.addsimple(2, 1, 1);
  KyErrorList t_other;
  t_other.addsimple(3, 1, 1);
  list.appendlist(t_other);
  EXPECT_EQ(Text(list), "9,9,9");
  // settext keeps the count and first location.
  EXPECT_EQ(list.getcount(), 1);
  EXPECT_EQ(LocationOf(list).line, 4);

  list.clear();
  EXPECT_FALSE(list.isfrozen());
  EXPECT_EQ(Text(list), "");
  EXPECT_EQ(list.getcount(), 0);
  EXPECT_EQ(LocationOf(list).line, 0);
  list.addsimple(2, 1, 1);
  EXPECT_EQ(Text(list), "2,1,1");
}

TEST_F(ErrorListTest, UnfrozenSetTextIsAppendedTo) {
  ASSERT_TRUE(list.settext(Slice("7,1,1,x"), false));
  list.addsimple(8, 2, 2);
  EXPECT_EQ(Text(list), "7,1,1,x\n8,2,2");
  // After an empty text the next entry must not start with a line feed, just as in a new list.
  ASSERT_TRUE(list.settext(Slice("", 0), false));
  EXPECT_EQ(Text(list), "");
  list.addsimple(9, 3, 3);
  EXPECT_EQ(Text(list), "9,3,3");
}

TEST_F(ErrorListTest, AppendListAddsTheOtherTextAsLines) {
  KyErrorList t_other;
  list.appendlist(t_other);
  EXPECT_EQ(Text(list), "");

  t_other.addsimple(2, 2, 2);
  t_other.addsimple(3, 3, 3);
  list.appendlist(t_other);
  EXPECT_EQ(Text(list), "2,2,2\n3,3,3");

  KyErrorList t_empty;
  // An empty list adds nothing, not even a separating line feed.
  list.appendlist(t_empty);
  EXPECT_EQ(Text(list), "2,2,2\n3,3,3");

  // Source and target are the same text here, so growing it must not invalidate the part still to
  // be copied.
  list.appendlist(list);
  EXPECT_EQ(Text(list), "2,2,2\n3,3,3\n2,2,2\n3,3,3");
}

TEST_F(ErrorListTest, GlobalListsAndClearingTheExecutionErrors) {
  ASSERT_TRUE(KyErrorListsCreate());
  KyErrorList *t_parse = Kyparseerrors;
  KyErrorList *t_exec = Kyexecerrors;
  ASSERT_NE(t_parse, nullptr);
  ASSERT_NE(t_exec, nullptr);
  ASSERT_NE(t_parse, t_exec);
  // A second call succeeds and keeps the existing list, so pointers to it stay valid.
  ASSERT_TRUE(KyErrorListsCreate());
  EXPECT_EQ(Kyparseerrors, t_parse);

  // Any non-null address will do; it is only compared, as no object stands behind it.
  KyObject *t_object = reinterpret_cast<KyObject *>(&t_parse);
  Kyerrorobject = t_object;
  // Clearing the parse errors leaves the error object alone; clearing the execution errors resets
  // it to null.
  Kyparseerrors->clear();
  EXPECT_EQ(Kyerrorobject, t_object);
  Kyexecerrors->addsimple(1, 1, 1);
  Kyexecerrors->clear();
  EXPECT_EQ(Kyerrorobject, nullptr);
  EXPECT_TRUE(Kyexecerrors->isempty());

  KyErrorListsDestroy();
  EXPECT_EQ(Kyparseerrors, nullptr);
  EXPECT_EQ(Kyexecerrors, nullptr);
}

}  // namespace
