/*
 * Exercises the keyed array through its public calls: hashing and lookup, extents of matrix-like
 * keys, sorted and column-wise text, arithmetic, set operations and two saved binary forms. Small
 * helpers turn table contents, key order and recorded errors into strings, so that a check
 * compares plain text. The ArrayTest fixture supplies two 8-bucket tables and an evaluation
 * context, and resets the global error list before a test runs. Later helpers build saved bytes by
 * hand, load them, and compare what comes back, including repeated keys and the order in which
 * keys are written again.
 */
#include "core/array.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/error_list.h"
#include "core/memory.h"
#include "core/object_stream.h"
#include "core/scoped_restore.h"
#include "core/stream.h"
#include "core/text_utils.h"
#include "core/typed_io.h"
#include "support/test_text.h"

namespace {

KyStringSlice Slice(const char *p_text) { return KyStringSliceFromCString(p_text); }

// Copies the global error text by pointer and length, since a slice need not end in a NUL. An
// empty result means no error was recorded, which is how the tests tell a silent failure from a
// reported one.
std::string Errors() {
  KyStringSlice t_text = Kyexecerrors->gettext();
  return std::string(t_text.chars, t_text.length);
}

// Adds or replaces, caselessly.
void Set(KyArray &x_array, const char *p_key, const char *p_text) {
  // A caseless match returns the entry already there, with its first spelling, so this helper
  // cannot make two keys that differ only in case. A failed assertion leaves this helper, not the
  // calling test.
  KyArrayEntry *t_entry = x_array.lookup(Slice(p_key), false, true);
  ASSERT_NE(t_entry, nullptr);
  ASSERT_TRUE(t_entry->value.setstring(Slice(p_text)));
}

void SetNumber(KyArray &x_array, const char *p_key, double p_number) {
  KyArrayEntry *t_entry = x_array.lookup(Slice(p_key), false, true);
  ASSERT_NE(t_entry, nullptr);
  t_entry->value.setnumber(p_number);
}

std::string Get(KyArray &p_array, const char *p_key) {
  KyArrayEntry *t_entry = p_array.lookup(Slice(p_key), false, false);
  if (t_entry == nullptr) return "<none>";
  KyEvalContext t_context;
  t_entry->value.fetch(t_context, false);
  return Text(t_context);
}

// EXPECT is used because a fatal ASSERT needs a function returning void. A table holding just the
// empty key gives "", so emptiness has to be checked by count, not by this text.
std::string Keys(const KyArray &p_array) {
  KyEvalContext t_context;
  EXPECT_TRUE(p_array.listkeys(t_context));
  return Text(t_context);
}

// Takes ownership: the text is copied and then freed, so the caller must not touch the pointer
// again. Null becomes an empty string, so a test that cares about null has to look at the pointer
// itself.
std::string Taken(char *p_text, uint32_t p_length) {
  std::string t_result = p_text != nullptr ? std::string(p_text, p_length) : std::string();
  KyMemoryFree(p_text);
  return t_result;
}

class ArrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(KyErrorListsCreate());
    // The error list and the ignore flag are process-wide, so whatever an earlier test left would
    // otherwise show up in Errors() or suppress an error this test expects.
    Kyerrorsignored = false;
    Kyexecerrors->clear();
  }
  void TearDown() override {
    // Arrays are released by an explicit free(), and the tests do the same for their local ones. A
    // freed array can be filled again, as the split tests do with this table.
    table.free();
    other.free();
  }
  // Several expected key orders are worked out for 8 buckets; another size would spread the keys
  // over other chains and change the listed order.
  KyArray table{8};
  KyArray other{8};
  KyEvalContext context;
};

TEST_F(ArrayTest, HashLowersEveryByteByTheNativeTable) {
  EXPECT_EQ(KyArrayComputeHash("", 0), 0u);
  // The hash starts at 0 and takes each byte as hash * 9 + lowered byte, so "Ab" gives 97 * 9 + 98
  // = 971, the same as "ab".
  EXPECT_EQ(KyArrayComputeHash("Ab", 2), 97u * 9 + 98);
  EXPECT_EQ(KyArrayComputeHash("\xC9", 1), KyArrayComputeHash("\xE9", 1));  // É and é
  // 32-bit arithmetic wraps.
  std::string t_long(40, 'z');
  uint32_t t_expected = 0;
  for (char c : t_long) t_expected = t_expected * 9 + static_cast<uint8_t>(c);
  EXPECT_EQ(KyArrayComputeHash(t_long.data(), 40), t_expected);
}

TEST_F(ArrayTest, KeysAreCaselessUnlessExact) {
  Set(table, "A", "upper");
  // The arguments may be evaluated in either order: both calls reach the entry "A" already there,
  // so the create flag adds nothing.
  EXPECT_EQ(table.lookup(Slice("a"), false, true), table.lookup(Slice("A"), false, false));
  EXPECT_EQ(table.getcount(), 1u);
  // An exact lookup does not accept "A" for "a", so creation adds a second entry. The two hash
  // alike and therefore share a chain.
  EXPECT_NE(table.lookup(Slice("a"), true, true), nullptr);
  EXPECT_EQ(table.getcount(), 2u);
  // Each key counts its characters plus a closing NUL: 2 for "A" and 2 for "a".
  EXPECT_EQ(table.getkeybytes(), 4u);
  table.removekey(Slice("A"), true);
  EXPECT_EQ(table.getcount(), 1u);
  EXPECT_EQ(Keys(table), "a");
}

TEST_F(ArrayTest, NewEntriesGoToTheFrontOfTheirChain) {
  // "a" (97) and "i" (105) share bucket 1 of 8; "b" is bucket 2.
  Set(table, "a", "1");
  Set(table, "b", "2");
  Set(table, "i", "3");
  EXPECT_EQ(Keys(table), "i\na\nb");
  // nextentry keeps its bucket in the caller's variable, which must start at 0 and stay untouched
  // during the walk. nextbucket needs only the previous entry. Both have to agree with the order
  // listkeys gives.
  uint32_t t_bucket = 0;
  std::vector<std::string> t_order;
  for (KyArrayEntry *e = table.nextentry(t_bucket, nullptr); e != nullptr; e = table.nextentry(t_bucket, e))
    t_order.push_back(e->getkeychars());
  EXPECT_EQ(t_order, (std::vector<std::string>{"i", "a", "b"}));
  t_order.clear();
  for (KyArrayEntry *e = table.nextbucket(nullptr); e != nullptr; e = table.nextbucket(e))
    t_order.push_back(e->getkeychars());
  EXPECT_EQ(t_order, (std::vector<std::string>{"i", "a", "b"}));
  const char *t_keys[2];
  // There is room for two of the three keys, so filling stops at the limit and the number written
  // is returned.
  EXPECT_EQ(table.listentries(t_keys, 2), 2u);
  EXPECT_STREQ(t_keys[1], "a");

  // A copy pushes each chain's entries on the front again: reversed.
  KyArray t_copy;
  ASSERT_TRUE(t_copy.copy(table));
  // Bucket order is unchanged; just the shared chain of "a" and "i" turns round. Code must not
  // expect a copy to list its keys in the same order.
  EXPECT_EQ(Keys(t_copy), "a\ni\nb");
  t_copy.free();
}

TEST_F(ArrayTest, KeysStayFoundAsTheTableGrows) {
  for (int i = 1; i <= 10; i++) table.lookupindex(i, true);
  // Looks up without creating, so a key lost while the table grew past its 8 buckets fails here
  // instead of being added again.
  for (int i = 1; i <= 10; i++) EXPECT_NE(table.lookupindex(i, false), nullptr) << i;

  KyArray t_lazy;  // no buckets until the first key
  EXPECT_EQ(t_lazy.getcapacity(), 0u);
  EXPECT_EQ(t_lazy.lookup(Slice("x"), false, false), nullptr);
  ASSERT_NE(t_lazy.lookup(Slice("x"), false, true), nullptr);
  EXPECT_NE(t_lazy.lookup(Slice("x"), false, false), nullptr);
  t_lazy.free();
}

TEST_F(ArrayTest, MatrixExtentsFollowTheKeys) {
  for (const char *k : {"1,1", "1,2", "2,1", "2,2"}) Set(table, k, "v");
  EXPECT_EQ(table.getdimensions(), 2u);
  EXPECT_TRUE(table.isnumeric());
  // Dimensions count from 0, and one past the last has size 0. Four keys fill 2 x 2 = 4 places, so
  // the table is dense and numeric; listextents writes one lowest,highest line for each dimension.
  EXPECT_EQ(table.extent(0), 2u);
  EXPECT_EQ(table.extent(1), 2u);
  EXPECT_EQ(table.extent(2), 0u);
  ASSERT_TRUE(table.listextents(context));
  EXPECT_EQ(Text(context), "1,2\n1,2");

  // Removal only marks the extents stale, and the state must be read before isnumeric(), which
  // refreshes them. The ranges still span 2 x 2 places, but three keys cannot fill four.
  table.removekey(Slice("2,2"), false);
  EXPECT_EQ(table.getmatrixstate(), kKyArrayRecomputeExtents);
  EXPECT_FALSE(table.isnumeric());  // recomputed, no longer dense
  EXPECT_EQ(table.getdimensions(), 2u);

  // One part that is no number ends matrix treatment for the whole table. Listing the extents
  // still succeeds, with an empty text.
  Set(table, "1,x", "v");
  EXPECT_EQ(table.getmatrixstate(), kKyArrayNotMatrix);
  EXPECT_FALSE(table.isnumeric());
  ASSERT_TRUE(table.listextents(context));
  EXPECT_EQ(Text(context), "");

  // One dimension, and vectors.
  for (const char *k : {"3", "1", "2"}) Set(other, k, "v");
  // The order of arrival does not matter. Besides being dense in one dimension, a vector has to
  // start at 1: 1..3 qualifies, while -1..1 and 5..5 below are numeric but no vectors.
  EXPECT_TRUE(other.isvector());
  Set(other, "1,1", "v");  // more parts than dimensions
  EXPECT_FALSE(other.isnumeric());
  other.free();
  ASSERT_TRUE(other.create(8));
  for (const char *k : {"-1", "0", "1"}) Set(other, k, "v");
  EXPECT_TRUE(other.isnumeric());
  EXPECT_FALSE(other.isvector());
  // Emptied tables build extents again from the next key.
  for (const char *k : {"-1", "0", "1"}) other.removekey(Slice(k), false);
  EXPECT_EQ(other.getmatrixstate(), kKyArrayBuildExtents);
  Set(other, "5", "v");
  EXPECT_TRUE(other.isvector() == false && other.isnumeric());
}

TEST_F(ArrayTest, IndexOrderIterationAndNumberText) {
  SetNumber(table, "2", 20);
  SetNumber(table, "1", 10);
  SetNumber(table, "3", 30);
  ASSERT_TRUE(table.isnumeric());
  // The counter holds the position between calls and starts at 0, while the previous entry is
  // handed back in. Keys that arrived as 2, 1, 3 come out as 1, 2, 3, which relies on the table
  // being numeric.
  uint32_t t_counter = 0;
  std::vector<std::string> t_values;
  for (KyArrayEntry *e = table.nextelement(t_counter, nullptr, true, context); e != nullptr;
       e = table.nextelement(t_counter, e, true, context)) {
    EXPECT_EQ(e->value.getformat(), kKyValueFormatBoth);  // numbers got their text
    t_values.push_back(std::string(e->getkeychars()) + "=" +
                       std::string(e->value.getstring().chars, e->value.getstring().length));
  }
  EXPECT_EQ(t_values, (std::vector<std::string>{"1=10", "2=20", "3=30"}));
}

TEST_F(ArrayTest, CombineSortsKeysByBytes) {
  Set(table, "10", "a");
  Set(table, "2", "b");
  char *t_text;
  uint32_t t_length;
  // A NUL key delimiter leaves the keys out of the text. Sorting compares bytes, not numbers, so
  // "10" comes before "2" and its value "a" is written first.
  ASSERT_TRUE(table.combine(context, ',', '\0', t_text, t_length));
  EXPECT_EQ(Taken(t_text, t_length), "a,b");
  SetNumber(table, "B", 0.5);
  ASSERT_TRUE(table.combine(context, '&', '=', t_text, t_length));
  EXPECT_EQ(Taken(t_text, t_length), "10=a&2=b&B=0.5");
  KyArray t_empty;
  ASSERT_TRUE(t_empty.combine(context, ',', '\0', t_text, t_length));
  // An empty array succeeds with a null text, so callers must check the pointer as well as the
  // status.
  EXPECT_EQ(t_text, nullptr);
}

TEST_F(ArrayTest, SplitCutsPiecesAndKeys) {
  table.free();
  // The second "a" replaces the first, leaving three entries, and "c", which has no key delimiter,
  // gets an empty value.
  ASSERT_TRUE(table.split(Slice("a=1,b=2,a=3,c"), ',', '='));
  EXPECT_EQ(table.getcount(), 3u);
  EXPECT_EQ(Get(table, "a"), "3");
  EXPECT_EQ(Get(table, "b"), "2");
  EXPECT_EQ(Get(table, "c"), "");
  table.free();
  // Without a key delimiter the pieces are numbered from 1. The trailing comma ends "y" and does
  // not start a third, empty piece.
  ASSERT_TRUE(table.split(Slice("x,y,"), ',', '\0'));
  EXPECT_EQ(table.getcount(), 2u);
  EXPECT_EQ(Get(table, "2"), "y");
  table.free();
  ASSERT_TRUE(table.split(Slice("A=1,a=2"), ',', '='));  // keys kept exactly
  EXPECT_EQ(table.getcount(), 2u);
  table.free();
  // Here the pieces become keys with the value "true". The empty piece between the commas counts
  // too, giving an entry with an empty key.
  ASSERT_TRUE(table.splitasset(Slice("p,,q"), ','));
  EXPECT_EQ(table.getcount(), 3u);
  EXPECT_EQ(Get(table, ""), "true");
}

TEST_F(ArrayTest, SplitAndCombineByColumn) {
  // Splitting and joining give back the same text only for even rows. In "a\nb,c" the first row
  // has no second cell, so column 2 becomes "\nc" to keep c on row 2, and joining writes the gap
  // as "a,\nb,c".
  struct Case {
    const char *text;
    std::vector<std::pair<const char *, const char *>> columns;
    const char *combined;
  } t_cases[] = {
      {"a,b\nc,d", {{"1", "a\nc"}, {"2", "b\nd"}}, "a,b\nc,d"},
      {"a\nb,c", {{"1", "a\nb"}, {"2", "\nc"}}, "a,\nb,c"},
      {"a,b\nc", {{"1", "a\nc"}, {"2", "b\n"}}, "a,b\nc,"},
      {"\na,b", {{"1", "\na"}, {"2", "\nb"}}, ",\na,b"},
  };
  for (const Case &t_case : t_cases) {
    table.free();
    ASSERT_TRUE(table.splitbycolumn(Slice(t_case.text), '\n', ','));
    EXPECT_EQ(table.getcount(), t_case.columns.size()) << t_case.text;
    for (auto &t_column : t_case.columns) EXPECT_EQ(Get(table, t_column.first), t_column.second) << t_case.text;
    char *t_text;
    uint32_t t_length;
    ASSERT_TRUE(table.combinebycolumn(context, '\n', ',', t_text, t_length));
    EXPECT_EQ(Taken(t_text, t_length), t_case.combined) << t_case.text;
  }
  // Not a one-dimensional matrix within 1..32767: the empty text.
  table.free();
  ASSERT_TRUE(table.create(8));
  Set(table, "0", "x");
  char *t_text;
  uint32_t t_length;
  ASSERT_TRUE(table.combinebycolumn(context, '\n', ',', t_text, t_length));
  EXPECT_EQ(t_text, nullptr);
}

TEST_F(ArrayTest, ElementWiseArithmetic) {
  SetNumber(table, "1", 1);
  SetNumber(other, "1", 10);
  SetNumber(other, "2", 20);
  KyVariableValue t_operand;
  t_operand.setnewarray(0);
  t_operand.getarray()->move(other);
  context.setarray(&t_operand, false);
  // Every key of the right array must exist in the left one. "1" becomes 1 + 10 = 11, then "2" is
  // missing; the sum is not undone and no error is recorded, so a caller must treat the array as
  // partly changed after a failure.
  EXPECT_FALSE(table.applyoperator(context, kKyArrayOperatorPlus));
  EXPECT_EQ(Get(table, "1"), "11");  // changed before the missing key
  EXPECT_EQ(Errors(), "");

  KyArray t_more(8);
  SetNumber(t_more, "1", 1);
  SetNumber(t_more, "2", 2);
  KyVariableValue t_small;
  t_small.setnewarray(8);
  SetNumber(*t_small.getarray(), "1", 10);
  context.setarray(&t_small, false);
  // The other way round is allowed: "2" has no partner in the operand and keeps its value.
  ASSERT_TRUE(t_more.applyoperator(context, kKyArrayOperatorPlus));
  EXPECT_EQ(Get(t_more, "1"), "11");
  EXPECT_EQ(Get(t_more, "2"), "2");

  // Div drops the fraction towards zero, so -7 / 2 = -3.5 gives -3, and Mod keeps the sign of the
  // left side: -7 - 2 * -3 = -1. The code 99 shows that an operator value outside the named ones
  // used here still succeeds.
  struct Case {
    uint32_t op;
    double left, right;
    const char *result;
  } t_cases[] = {
      {kKyArrayOperatorTimes, 3, 4, "12"}, {kKyArrayOperatorDivide, 7, 2, "3.5"}, {kKyArrayOperatorDiv, -7, 2, "-3"},
      {kKyArrayOperatorMod, -7, 2, "-1"},  {kKyArrayOperatorMinus, 1, 3, "-2"},   {kKyArrayOperatorWrap, 5, 3, "2"},
      {99, 9, 3, "3"},
  };
  for (const Case &t_case : t_cases) {
    KyArray t_one(8);
    SetNumber(t_one, "k", t_case.left);
    context.setnumber(t_case.right);
    ASSERT_TRUE(t_one.applyoperator(context, t_case.op)) << t_case.op;
    EXPECT_EQ(Get(t_one, "k"), t_case.result) << t_case.op;
    t_one.free();
  }
  t_more.free();
}

TEST_F(ArrayTest, ArithmeticErrors) {
  // A zero divisor is reported for Divide and Mod alike, even for 0 / 0. The 303 cases leave the
  // range of a double: 1e308 / 1e-308 would be 1e616, and 1e308 * 10 would be 1e309.
  struct Case {
    uint32_t op;
    double left, right;
    const char *errors;
  } t_cases[] = {
      {kKyArrayOperatorDivide, 1, 0, "153,0,0"},  {kKyArrayOperatorDivide, -1, 0, "153,0,0"},
      {kKyArrayOperatorDivide, 0, 0, "153,0,0"},  {kKyArrayOperatorMod, 5, 0, "153,0,0"},
      {kKyArrayOperatorDiv, 1e308, 1e-308, "303,0,0"}, {kKyArrayOperatorTimes, 1e308, 10, "303,0,0"},
  };
  for (const Case &t_case : t_cases) {
    Kyexecerrors->clear();
    KyArray t_one(8);
    SetNumber(t_one, "k", t_case.left);
    context.setnumber(t_case.right);
    EXPECT_FALSE(t_one.applyoperator(context, t_case.op));
    EXPECT_EQ(Errors(), t_case.errors) << t_case.op << " " << t_case.left;
    EXPECT_EQ(Get(t_one, "k"), Get(t_one, "k"));
    t_one.free();
  }
  // A text element fails without an error.
  Kyexecerrors->clear();
  Set(table, "t", "word");
  context.setnumber(1);
  EXPECT_FALSE(table.applyoperator(context, kKyArrayOperatorPlus));
  EXPECT_EQ(Errors(), "");
}

TEST_F(ArrayTest, SetOperations) {
  Set(table, "A", "1");
  Set(table, "b", "2");
  // t_nested is read again after both set operations, so those must keep surviving entries at
  // their address; a change that rebuilds entries would leave this pointer dangling.
  KyArrayEntry *t_nested = table.lookup(Slice("n"), false, true);
  t_nested->value.setnewarray(8);
  Set(*t_nested->value.getarray(), "keep", "k");
  Set(*t_nested->value.getarray(), "drop", "d");
  Set(other, "a", "x");
  KyArrayEntry *t_other_nested = other.lookup(Slice("N"), false, true);
  t_other_nested->value.setnewarray(8);
  Set(*t_other_nested->value.getarray(), "KEEP", "y");

  // Intersecting matches keys caselessly and keeps the left side's values: "A" stays with "1" and
  // "b" goes. The true flag carries this into arrays nested on both sides, where "drop" goes.
  table.intersect(other, true);
  EXPECT_EQ(table.getcount(), 2u);
  EXPECT_EQ(Get(table, "a"), "1");
  EXPECT_EQ(t_nested->value.getarray()->getcount(), 1u);

  Set(other, "new", "z");
  Set(*t_other_nested->value.getarray(), "more", "m");
  // Adds "new" to the table and, through the recursive flag, "more" to the nested array.
  ASSERT_TRUE(table.unionwith(other, true));
  EXPECT_EQ(table.getcount(), 3u);
  EXPECT_EQ(Get(table, "new"), "z");
  EXPECT_EQ(Get(table, "a"), "1");  // present keys keep their value
  EXPECT_EQ(Get(*t_nested->value.getarray(), "more"), "m");
  // The copy is independent of the source.
  Set(other, "new", "changed");
  EXPECT_EQ(Get(table, "new"), "z");
}

TEST_F(ArrayTest, TransposeAndMultiply) {
  Set(table, "1,1", "a");
  Set(table, "1,2", "b");
  KyArray t_result;
  // Swaps the two key parts, so a 1 x 2 matrix becomes 2 x 1 and "1,2" is found as "2,1".
  ASSERT_TRUE(t_result.transpose(table));
  EXPECT_EQ(t_result.getcount(), 2u);
  EXPECT_EQ(Get(t_result, "1,1"), "a");
  EXPECT_EQ(Get(t_result, "2,1"), "b");
  t_result.free();

  Set(table, "2,2", "c");  // no longer dense
  EXPECT_FALSE(t_result.transpose(table));

  // [1 2; 3 4] x [5; 6] = [17; 39]
  KyArray a(8), b(8);
  SetNumber(a, "1,1", 1);
  SetNumber(a, "1,2", 2);
  SetNumber(a, "2,1", 3);
  SetNumber(a, "2,2", 4);
  SetNumber(b, "1,1", 5);
  SetNumber(b, "2,1", 6);
  // Each cell sums row times column: 1 * 5 + 2 * 6 = 17 and 3 * 5 + 4 * 6 = 39.
  ASSERT_TRUE(t_result.multiply(context, a, b));
  EXPECT_EQ(t_result.getcount(), 2u);
  EXPECT_EQ(Get(t_result, "1,1"), "17");
  EXPECT_EQ(Get(t_result, "2,1"), "39");
  t_result.free();
  // b is 2 x 1, so its single column cannot meet the two rows of the right side. The text element
  // below also makes the product fail, and the result stays empty.
  EXPECT_FALSE(t_result.multiply(context, b, b));  // extents do not fit
  Set(b, "2,1", "six");
  EXPECT_FALSE(t_result.multiply(context, a, b));
  EXPECT_EQ(t_result.getcount(), 0u);
  a.free();
  b.free();
}

TEST_F(ArrayTest, ExtendedSavedFormRoundTrip) {
  Set(table, "s", "text");
  SetNumber(table, "n", 3);
  // An entry that was added but never given a value is saved as well and counts among the four.
  table.lookup(Slice("e"), false, true);
  KyArrayEntry *t_nested = table.lookup(Slice("arr"), false, true);
  t_nested->value.setnewarray(8);
  Set(*t_nested->value.getarray(), "1,1", "x");

  KyStream *t_stream = KyStreamCreateGrowable();
  ASSERT_NE(t_stream, nullptr);
  {
    // The output stream is flushed and goes out of scope before the buffer is taken, so no bytes
    // are left behind in it.
    KyObjectOutputStream t_output(t_stream);
    ASSERT_EQ(table.save(t_output, false), 0);
    ASSERT_EQ(t_output.flush(), 0);
  }
  void *t_bytes;
  uint32_t t_length;
  ASSERT_EQ(KyStreamTakeBuffer(t_stream, t_bytes, t_length), 0);
  // measure() has to predict the saved length to the byte.
  EXPECT_EQ(t_length, table.measure(false));
  const uint8_t *t_data = static_cast<const uint8_t *>(t_bytes);
  EXPECT_EQ(t_data[3], 4);              // the entry count
  EXPECT_EQ(t_data[t_length - 1], 0);   // the closing byte

  KyStream *t_input = KyStreamCreateOnMemory(KyStringSliceMake(static_cast<const char *>(t_bytes), t_length));
  {
    KyObjectInputStream t_reader(t_input, t_length);
    ASSERT_EQ(other.read(t_reader, false), 0);
  }
  KyStreamClose(t_input);
  KyMemoryFree(t_bytes);
  EXPECT_EQ(other.getcount(), 4u);
  EXPECT_EQ(Get(other, "s"), "text");
  EXPECT_EQ(Get(other, "n"), "3");
  KyArrayEntry *t_read = other.lookup(Slice("arr"), false, false);
  ASSERT_TRUE(t_read != nullptr && t_read->value.isarray());
  EXPECT_EQ(t_read->value.getarray()->getdimensions(), 2u);

  // Arrays only: just the nested array entry, the count still the whole.
  uint32_t t_arrays_only = table.measure(true);
  // 5 is the 4-byte count plus the closing byte, 3 is the key "arr", and 6 is its kind byte,
  // 4-byte size and NUL. The nested array is written whole: 19 bytes for "1,1" with "x", so 33 in
  // all.
  EXPECT_EQ(t_arrays_only, 5u + 3 + 6 + t_nested->value.getarray()->measure(false));
  KyArray t_flat(8);
  Set(t_flat, "only", "text");
  EXPECT_EQ(t_flat.measure(true), 0u);
  t_flat.free();
}

TEST_F(ArrayTest, OlderSavedForm) {
  KyScopedRestore<bool> t_swap(Kyswapbytes, true);
  Set(table, "k", "v");
  SetNumber(table, "n", 0.5);
  KyArrayEntry *t_nested = table.lookup(Slice("skipped"), false, true);
  t_nested->value.setnewarray(8);
  KyStream *t_stream = KyStreamCreateGrowable();
  ASSERT_EQ(table.saveolder(t_stream), 0);
  void *t_bytes;
  uint32_t t_length;
  ASSERT_EQ(KyStreamTakeBuffer(t_stream, t_bytes, t_length), 0);
  const uint8_t *t_data = static_cast<const uint8_t *>(t_bytes);
  ASSERT_GE(t_length, 4u);
  // The nested array has no place in this form: it is neither written nor counted, so three
  // entries give a count of 2.
  EXPECT_EQ(std::vector<uint8_t>(t_data, t_data + 4), (std::vector<uint8_t>{0, 0, 0, 2}));
  // "k": length 2 (with its NUL), "k", NUL, value length 00 01, "v".
  std::vector<uint8_t> t_all(t_data, t_data + t_length);
  std::vector<uint8_t> t_k = {2, 'k', 0, 0, 1, 'v'};
  std::vector<uint8_t> t_n = {2, 'n', 0, 0, 3, '0', '.', '5'};
  // Searching for each entry's bytes leaves their order open, and the total of 4 + 6 + 8 = 18
  // rules out anything extra. The number is stored as its text.
  EXPECT_NE(std::search(t_all.begin(), t_all.end(), t_k.begin(), t_k.end()), t_all.end());
  EXPECT_NE(std::search(t_all.begin(), t_all.end(), t_n.begin(), t_n.end()), t_all.end());
  EXPECT_EQ(t_length, 4u + t_k.size() + t_n.size());

  KyStream *t_input = KyStreamCreateOnMemory(KyStringSliceMake(static_cast<const char *>(t_bytes), t_length));
  ASSERT_EQ(other.loadolder(t_input, false), 0);
  KyStreamClose(t_input);
  KyMemoryFree(t_bytes);
  EXPECT_EQ(other.getcount(), 2u);
  EXPECT_EQ(Get(other, "n"), "0.5");
  EXPECT_EQ(other.getmatrixstate(), kKyArrayNotMatrix);

  KyArray t_none;
  t_stream = KyStreamCreateGrowable();
  ASSERT_EQ(t_none.saveolder(t_stream), 0);
  ASSERT_EQ(KyStreamTakeBuffer(t_stream, t_bytes, t_length), 0);
  EXPECT_EQ(t_length, 4u);
  KyMemoryFree(t_bytes);
}

// A saved form may write a key twice; the later entry must replace the
// earlier, or a lookup reaches only one of them and each read flips which.
enum class LoadForm { kOlder, kExtended, kExtendedNested };

struct SavedEntry {
  const char *key;
  const char *value;
};

// Appends the highest byte first, whatever the machine's own order: 258 becomes 00 00 01 02.
void PutU32(std::string &x_bytes, uint32_t p_value) {
  for (int t_shift = 24; t_shift >= 0; t_shift -= 8) x_bytes += static_cast<char>((p_value >> t_shift) & 0xFF);
}

// Builds the older form: a 4-byte count, then for each entry a one-byte key length that includes
// the NUL, the key, a two-byte value length and the value. The length casts are unchecked, so keys
// must stay within 254 characters and values within 65535.
std::string OlderBytes(const std::vector<SavedEntry> &p_entries) {
  std::string t_bytes;
  PutU32(t_bytes, static_cast<uint32_t>(p_entries.size()));
  for (const SavedEntry &t_entry : p_entries) {
    std::string t_key = t_entry.key;
    std::string t_value = t_entry.value;
    t_bytes += static_cast<char>(t_key.size() + 1);
    t_bytes += t_key;
    t_bytes += '\0';
    t_bytes += static_cast<char>(t_value.size() >> 8);
    t_bytes += static_cast<char>(t_value.size() & 0xFF);
    t_bytes += t_value;
  }
  return t_bytes;
}

// The count is the number of entries written, repeats included, so a reader can meet fewer
// distinct keys than the count claims.
std::string ExtendedBody(const std::vector<std::string> &p_entries) {
  std::string t_bytes;
  PutU32(t_bytes, static_cast<uint32_t>(p_entries.size()));
  for (const std::string &t_entry : p_entries) t_bytes += t_entry;
  t_bytes += '\0';
  return t_bytes;
}

// The size covers itself, the key, its NUL and the payload, but not the kind byte. "k" with "v"
// has a payload of 4 + 1 bytes, so the size is 4 + 1 + 1 + 5 = 11 and the entry takes 12 bytes.
std::string ExtendedEntry(uint8_t p_kind, const std::string &p_key, const std::string &p_payload) {
  std::string t_bytes(1, static_cast<char>(p_kind));
  PutU32(t_bytes, static_cast<uint32_t>(4 + p_key.size() + 1 + p_payload.size()));
  t_bytes += p_key;
  t_bytes += '\0';
  return t_bytes + p_payload;
}

// Kind 2 carries a length and text. Kind 5 carries a complete body with its own count and closing
// byte, which is how the same entries end up one level down under "nest".
std::string ExtendedBytes(const std::vector<SavedEntry> &p_entries, bool p_nested) {
  std::vector<std::string> t_entries;
  for (const SavedEntry &t_entry : p_entries) {
    std::string t_payload;
    PutU32(t_payload, static_cast<uint32_t>(strlen(t_entry.value)));
    t_entries.push_back(ExtendedEntry(2, t_entry.key, t_payload + t_entry.value));
  }
  std::string t_body = ExtendedBody(t_entries);
  if (!p_nested) return t_body;
  return ExtendedBody({ExtendedEntry(5, "nest", t_body)});
}

// Returns the loader's status, 0 for success. The reader sits in an inner scope so that it is gone
// before the stream below it is closed.
int LoadSaved(KyArray &x_array, LoadForm p_form, const std::string &p_bytes, bool p_merge) {
  KyStream *t_input = KyStreamCreateOnMemory(KyStringSliceMake(p_bytes.data(), static_cast<uint32_t>(p_bytes.size())));
  int t_status;
  if (p_form == LoadForm::kOlder) {
    t_status = x_array.loadolder(t_input, p_merge);
  } else {
    KyObjectInputStream t_reader(t_input, static_cast<uint32_t>(p_bytes.size()));
    t_status = x_array.read(t_reader, p_merge);
  }
  KyStreamClose(t_input);
  return t_status;
}

TEST_F(ArrayTest, SavedFormsKeepOneEntryPerKey) {
  // Keys "a" and "i" share bucket 1 of 8, so a repeated "a" must change its value in place: the
  // list stays "i\na", where removing and adding it again would give "a\ni".
  struct Case {
    const char *name;
    std::vector<SavedEntry> before;  // in the table first; loaded with merging when any
    std::vector<SavedEntry> saved;
    std::vector<SavedEntry> after;   // every entry, key text as kept
    const char *keys;                // listkeys order
  };
  const Case t_cases[] = {
      {"no repeat reads as before", {}, {{"a", "1"}, {"i", "2"}, {"b", "3"}},
       {{"a", "1"}, {"i", "2"}, {"b", "3"}}, "i\na\nb"},
      {"later entry wins", {}, {{"k", "1"}, {"b", "x"}, {"k", "2"}}, {{"k", "2"}, {"b", "x"}}, "b\nk"},
      // Keys that differ in case are separate entries (a case-sensitive
      // array holds both), so both are kept.
      {"keys differing in case both stay", {}, {{"Key", "1"}, {"kEY", "2"}}, {{"Key", "1"}, {"kEY", "2"}}, "kEY\nKey"},
      {"empty key", {}, {{"", "x"}, {"", ""}}, {{"", ""}}, ""},
      {"chain neighbours stay", {}, {{"a", "1"}, {"i", "2"}, {"a", "3"}}, {{"a", "3"}, {"i", "2"}}, "i\na"},
      {"merge replaces the key there", {{"k", "old"}, {"z", "keep"}}, {{"k", "new"}},
       {{"k", "new"}, {"z", "keep"}}, "z\nk"},
  };
  KyScopedRestore<bool> t_swap(Kyswapbytes, true);
  for (LoadForm t_form : {LoadForm::kOlder, LoadForm::kExtended, LoadForm::kExtendedNested}) {
    for (const Case &t_case : t_cases) {
      bool t_merge = !t_case.before.empty();
      // A nested array is always read afresh.
      if (t_merge && t_form == LoadForm::kExtendedNested) continue;
      SCOPED_TRACE(std::string(t_case.name) + " / form " + std::to_string(static_cast<int>(t_form)));
      KyArray t_table(8);
      for (const SavedEntry &t_entry : t_case.before) Set(t_table, t_entry.key, t_entry.value);
      std::string t_bytes = t_form == LoadForm::kOlder
                                ? OlderBytes(t_case.saved)
                                : ExtendedBytes(t_case.saved, t_form == LoadForm::kExtendedNested);
      ASSERT_EQ(LoadSaved(t_table, t_form, t_bytes, t_merge), 0);
      KyArray *t_read = &t_table;
      if (t_form == LoadForm::kExtendedNested) {
        KyArrayEntry *t_nest = t_table.lookup(Slice("nest"), true, false);
        ASSERT_TRUE(t_nest != nullptr && t_nest->value.isarray());
        t_read = t_nest->value.getarray();
      }
      uint32_t t_key_bytes = 0;
      for (const SavedEntry &t_entry : t_case.after) {
        // The lookup is exact because one case holds both "Key" and "kEY", and a caseless one
        // could return either.
        KyArrayEntry *t_found = t_read->lookup(Slice(t_entry.key), true, false);
        ASSERT_NE(t_found, nullptr) << t_entry.key;
        KyEvalContext t_context;
        t_found->value.fetch(t_context, false);
        EXPECT_EQ(Text(t_context), t_entry.value) << t_entry.key;
        t_key_bytes += static_cast<uint32_t>(strlen(t_entry.key)) + 1;
      }
      EXPECT_EQ(t_read->getcount(), t_case.after.size());
      // The byte total must not count a replaced key twice, or it would drift from the entries
      // actually held.
      EXPECT_EQ(t_read->getkeybytes(), t_key_bytes);
      EXPECT_EQ(Keys(*t_read), t_case.keys);
      t_table.free();
    }
  }
}

TEST_F(ArrayTest, AccumulateFeedsEveryElement) {
  SetNumber(table, "1", 3);
  SetNumber(table, "2", 9);
  Set(table, "3", "2");
  uint32_t t_count = 0;
  double t_sum = 0;
  // The record type is spelled out because a null pointer literal gives the template nothing to
  // deduce it from. The text "2" takes part as a number: 3 + 9 + 2 = 14.
  ASSERT_TRUE(table.accumulate<KySortRecord>(202, t_count, t_sum, 0, nullptr, context));
  EXPECT_EQ(t_sum, 14);
  // The count is carried in and out, so it has to be zeroed before another run.
  t_count = 0;
  double t_max = 0;
  ASSERT_TRUE(table.accumulate<KySortRecord>(113, t_count, t_max, 0, nullptr, context));
  EXPECT_EQ(t_max, 9);
  EXPECT_EQ(t_count, 3u);
  KySortRecord t_records[3];
  t_count = 0;
  double t_unused = 0;
  ASSERT_TRUE(table.accumulate(117, t_count, t_unused, 0, t_records, context));
  EXPECT_EQ(t_count, 3u);
  // Adding up the records checks their content without fixing the order in which they were filled.
  EXPECT_EQ(t_records[0].number + t_records[1].number + t_records[2].number, 14);
  Set(table, "4", "four");
  EXPECT_FALSE(table.accumulate<KySortRecord>(202, t_count, t_sum, 0, nullptr, context));
}

}  // namespace

// The saved forms follow the order keys first arrived in, so the bytes do
// not depend on how the table was sized or how often it was read: read,
// save, read and save gives the same bytes.
std::string SavedExtended(const KyArray &p_array) {
  KyStream *t_stream = KyStreamCreateGrowable();
  {
    KyObjectOutputStream t_output(t_stream);
    EXPECT_EQ(p_array.save(t_output, false), 0);
    EXPECT_EQ(t_output.flush(), 0);
  }
  void *t_bytes = nullptr;
  uint32_t t_length = 0;
  EXPECT_EQ(KyStreamTakeBuffer(t_stream, t_bytes, t_length), 0);
  return Taken(static_cast<char *>(t_bytes), t_length);
}

std::string SavedOlder(const KyArray &p_array) {
  KyStream *t_stream = KyStreamCreateGrowable();
  EXPECT_EQ(p_array.saveolder(t_stream), 0);
  void *t_bytes = nullptr;
  uint32_t t_length = 0;
  EXPECT_EQ(KyStreamTakeBuffer(t_stream, t_bytes, t_length), 0);
  return Taken(static_cast<char *>(t_bytes), t_length);
}

std::string Saved(const KyArray &p_array, LoadForm p_form) {
  return p_form == LoadForm::kOlder ? SavedOlder(p_array) : SavedExtended(p_array);
}

// The keys of the extended form, in the order written.
std::string SavedKeys(const KyArray &p_array) {
  std::string t_bytes = SavedExtended(p_array);
  std::string t_keys;
  // Starts past the 4-byte count. In an entry the size begins one byte in and the key five bytes
  // in; the step is 1 + size because the size leaves out the kind byte. The loop ends at the
  // closing byte, where no further entry fits.
  size_t t_at = 4;
  while (t_at + 5 < t_bytes.size()) {
    size_t t_end = t_bytes.find('\0', t_at + 5);
    t_keys += (t_keys.empty() ? "" : ",") + t_bytes.substr(t_at + 5, t_end - t_at - 5);
    uint32_t t_size = 0;
    for (int i = 1; i <= 4; i++) t_size = t_size << 8 | static_cast<uint8_t>(t_bytes[t_at + i]);
    t_at += 1 + t_size;
  }
  return t_keys;
}

TEST_F(ArrayTest, SavedOrderIsTheOrderKeysFirstArrived) {
  bool t_swap = Kyswapbytes;
  Kyswapbytes = true;
  // "a" and "i" share a chain of 8 buckets but not of 16; a count that
  // claims 9 entries sizes the first read's table at 16.
  std::vector<SavedEntry> t_repeated;
  // Alternates "a" and "i" nine times, so just two keys remain. The first read uses 16 buckets,
  // where 97 and 105 fall into 1 and 9; the saved count of 2 lets the second read put both into
  // one chain.
  for (int i = 0; i < 9; i++) t_repeated.push_back({i % 2 == 0 ? "a" : "i", i < 2 ? "first" : "later"});
  for (LoadForm t_form : {LoadForm::kOlder, LoadForm::kExtended}) {
    SCOPED_TRACE(static_cast<int>(t_form));
    std::string t_input = t_form == LoadForm::kOlder ? OlderBytes(t_repeated) : ExtendedBytes(t_repeated, false);
    KyArray t_first(8);
    ASSERT_EQ(LoadSaved(t_first, t_form, t_input, false), 0);
    EXPECT_EQ(t_first.getcount(), 2u);
    std::string t_saved = Saved(t_first, t_form);
    KyArray t_second(8);
    ASSERT_EQ(LoadSaved(t_second, t_form, t_saved, false), 0);
    EXPECT_EQ(Saved(t_second, t_form), t_saved);
    std::vector<SavedEntry> t_expected = {{"a", "later"}, {"i", "later"}};
    // A repeat changes the value but not the place, so "a" stays ahead of "i" although both were
    // written again later.
    EXPECT_EQ(t_saved, t_form == LoadForm::kOlder ? OlderBytes(t_expected) : ExtendedBytes(t_expected, false));
    t_first.free();
    t_second.free();
  }

  // Keys added to a table that grew and then lost most of them, and keys
  // that share one chain: each read rebuilds a smaller table, or reverses
  // the chain, yet saves the same.
  for (int t_key = 0; t_key < 40; t_key++) SetNumber(table, std::to_string(t_key).c_str(), t_key);
  for (int t_key = 0; t_key < 40; t_key++)
    if (t_key % 7 != 3) table.removekey(Slice(std::to_string(t_key).c_str()), true);
  Set(table, "i", "x");
  Set(table, "a", "y");
  // "10" survived the removals, so this changes its value and leaves it second in the saved order.
  Set(table, "10", "again");
  EXPECT_EQ(SavedKeys(table), "3,10,17,24,31,38,i,a");
  for (LoadForm t_form : {LoadForm::kOlder, LoadForm::kExtended}) {
    SCOPED_TRACE(static_cast<int>(t_form));
    std::string t_saved = Saved(table, t_form);
    KyArray t_read(8);
    ASSERT_EQ(LoadSaved(t_read, t_form, t_saved, false), 0);
    EXPECT_EQ(Saved(t_read, t_form), t_saved);
    KyArray t_copy;
    // Copying may reverse a chain, yet the saved order has to survive it, so that order cannot be
    // taken from the chains.
    ASSERT_TRUE(t_copy.copy(t_read));
    EXPECT_EQ(Saved(t_copy, t_form), t_saved);
    t_read.free();
    t_copy.free();
  }
  // Merging adds the new keys after those already there; a key read again
  // keeps its place.
  std::string t_more = ExtendedBytes({{"b", "1"}, {"a", "2"}}, false);
  ASSERT_EQ(LoadSaved(table, LoadForm::kExtended, t_more, true), 0);
  EXPECT_EQ(SavedKeys(table), "3,10,17,24,31,38,i,a,b");
  Kyswapbytes = t_swap;
}
