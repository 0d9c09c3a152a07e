// Replacing a range of text in place: KyVariableValue::replacetext and
// KyEvalContext::replace edit the own buffer when the result fits and the
// new text does not lie in it, and otherwise build a new block, so a slice
// of the value's own text, borrowed text and shrinking to nothing all give
// the plain spliced text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/eval_context.h"
#include "core/variable_value.h"
#include "support/test_text.h"

namespace {

KyStringSlice Slice(const char *p_text) { return KyStringSliceFromCString(p_text); }

struct SpliceCase {
  const char *text;
  uint32_t start, end;
  const char *slice;
  const char *result;
};

// Shorter, longer, equal, at either end, past the end, to nothing.
const SpliceCase kSplices[] = {
    {"abcdef", 1, 4, "X", "aXef"},     {"abcdef", 1, 2, "XYZW", "aXYZWcdef"}, {"abcdef", 2, 3, "Q", "abQdef"},
    {"abcdef", 0, 0, "<", "<abcdef"},  {"abcdef", 6, 6, ">", "abcdef>"},      {"abcdef", 4, 99, "!", "abcd!"},
    {"abcdef", 5, 2, "-", "ab-cdef"},  {"abcdef", 0, 6, "", ""},              {"abcdef", 2, 4, "", "abef"},
};

TEST(VariableValueReplaceTextTest, SplicesInPlaceOrIntoOneNewBlock) {
  for (const SpliceCase &t_case : kSplices) {
    KyVariableValue t_value;
    ASSERT_TRUE(t_value.setstring(Slice(t_case.text)));
    const char *t_before = t_value.getbufferpointer();
    ASSERT_TRUE(t_value.replacetext(t_case.start, t_case.end, Slice(t_case.slice))) << t_case.result;
    EXPECT_EQ(Text(t_value), t_case.result);
    EXPECT_EQ(t_value.getformat(), kKyValueFormatString);
    // setstring sizes the buffer to the text: a result that is not longer
    // stays in it.
    if (strlen(t_case.result) <= strlen(t_case.text)) {
      EXPECT_EQ(t_value.getbufferpointer(), t_before) << t_case.result;
    }
  }
}

TEST(VariableValueReplaceTextTest, OwnTextBorrowedTextAndNumbers) {
  // The new text is a piece of the value's own text.
  KyVariableValue t_value;
  ASSERT_TRUE(t_value.setstring(Slice("abcdefgh")));
  ASSERT_TRUE(t_value.replacetext(0, 2, KyStringSliceMake(t_value.getstring().chars + 4, 4)));
  EXPECT_EQ(Text(t_value), "efghcdefgh");
  ASSERT_TRUE(t_value.replacetext(6, 10, KyStringSliceMake(t_value.getstring().chars, 3)));
  EXPECT_EQ(Text(t_value), "efghcdefg");

  // Borrowed text is left alone; the value gets a block of its own.
  static const char kStatic[] = "one,two";
  KyVariableValue t_borrowed;
  t_borrowed.setstaticstringandnumber(KyStringSliceMake(kStatic, 7), 5);
  ASSERT_TRUE(t_borrowed.replacetext(4, 7, Slice("2")));
  EXPECT_EQ(Text(t_borrowed), "one,2");
  EXPECT_EQ(t_borrowed.getformat(), kKyValueFormatString);
  EXPECT_STREQ(kStatic, "one,two");

  // Only text can be edited.
  KyVariableValue t_number;
  t_number.setnumber(7);
  EXPECT_FALSE(t_number.replacetext(0, 0, Slice("x")));
  EXPECT_EQ(t_number.getformat(), kKyValueFormatNumber);
  KyVariableValue t_empty;
  EXPECT_FALSE(t_empty.replacetext(0, 0, Slice("x")));
}

TEST(EvalContextReplaceTest, OwnTextIsEditedInPlaceBorrowedTextIsNot) {
  for (const SpliceCase &t_case : kSplices) {
    KyEvalContext t_context;
    ASSERT_TRUE(t_context.copycstring(t_case.text));
    const char *t_before = t_context.getbufferpointer();
    ASSERT_TRUE(t_context.replace(Slice(t_case.slice), t_case.start, t_case.end));
    EXPECT_EQ(Text(t_context), t_case.result);
    // The own buffer has room to spare: every case here fits.
    EXPECT_EQ(t_context.getbufferpointer(), t_before) << t_case.result;
  }

  // A slice of the context's own text.
  KyEvalContext t_context;
  ASSERT_TRUE(t_context.copycstring("abcdefgh"));
  ASSERT_TRUE(t_context.replace(KyStringSliceMake(t_context.getstring().chars + 5, 3), 0, 1));
  EXPECT_EQ(Text(t_context), "fghbcdefgh");

  // Borrowed text stays as it was.
  static const char kStatic[] = "a,b,c";
  KyEvalContext t_borrowed;
  t_borrowed.setstaticchars(kStatic, 5);
  ASSERT_TRUE(t_borrowed.replace(Slice("xyz"), 2, 3));
  EXPECT_EQ(Text(t_borrowed), "a,xyz,c");
  EXPECT_STREQ(kStatic, "a,b,c");
  EXPECT_TRUE(t_borrowed.ownsstring());

  // A number is edited as its text.
  KyEvalContext t_number;
  t_number.setnumber(1234);
  ASSERT_TRUE(t_number.replace(Slice("x"), 1, 3));
  EXPECT_EQ(Text(t_number), "1x4");
}

}  // namespace
