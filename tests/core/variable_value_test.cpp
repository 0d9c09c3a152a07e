/*
 * Pins down how a KyVariableValue behaves as it moves between its empty, string, number, combined
 * and array forms. Values are filled directly or from a KyEvalContext, changed, and then read back
 * through a context, as element text or as encoded bytes. Much of the weight is on aliasing, where
 * the source of an operation lies inside the value being changed. The encoding tests compare exact
 * bytes and feed malformed input to the decoder. Tests on the shared fixture rely on its setup to
 * reset the global error list and the abort flag, while the storage checks at the end run without
 * it.
 */
#include "core/variable_value.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/assert.h"
#include "core/error_list.h"
#include "core/memory.h"
#include "support/test_text.h"

namespace {

KyStringSlice Slice(const char *p_text) { return KyStringSliceFromCString(p_text); }

// The encoder hands over a buffer that the caller must release with KyMemoryFree, so the bytes are
// copied into a vector first. EXPECT is used because the ASSERT macros return without a value and
// do not compile in a function that returns one.
std::vector<uint8_t> Encode(const KyVariableValue &p_value) {
  char *t_bytes = nullptr;
  uint32_t t_length = 0;
  EXPECT_TRUE(KyVariableValueEncodeToBytes(p_value, t_bytes, t_length));
  std::vector<uint8_t> t_result(t_bytes, t_bytes + t_length);
  KyMemoryFree(t_bytes);
  return t_result;
}

// Element text of an array value, or "<none>".
std::string Element(KyVariableValue &p_value, const char *p_key) {
  // A context of its own leaves the fixture's context alone, which may still be borrowing text
  // that a test is about to use.
  KyEvalContext t_context;
  if (!p_value.fetchelementifpresent(t_context, Slice(p_key), false)) return "<none>";
  // Arrays are answered before Text is called, since an array has no text of its own to give.
  if (t_context.getformat() == kKyValueFormatArray) return "<array>";
  return Text(t_context);
}

// A target that is not yet an array becomes one. A failed ASSERT leaves only this helper, and the
// calling test carries on.
void Put(KyVariableValue &x_value, const char *p_key, const char *p_text) {
  KyEvalContext t_context;
  t_context.setstaticcstring(p_text);
  ASSERT_TRUE(x_value.storeelement(t_context, Slice(p_key)));
}

class VariableValueTest : public ::testing::Test {
 protected:
  // The error lists must exist before Kyexecerrors is used. The resets matter because these are
  // globals: the failed append test leaves an error in the list and Kyabortrequested set.
  void SetUp() override {
    ASSERT_TRUE(KyErrorListsCreate());
    Kyerrorsignored = false;
    Kyexecerrors->clear();
    Kyabortrequested = false;
  }
  // Outlives the values local to a test body. After a borrowing fetch it points into such a value,
  // so it must be refilled before it is read again once that value has changed.
  KyEvalContext context;
};

// The second argument of fetch chooses between borrowing (false) and copying (true). Comparing
// pointers, not just contents, is what tells the two apart.
TEST_F(VariableValueTest, FetchGivesEachFormItsContextForm) {
  KyVariableValue t_value;
  ASSERT_TRUE(t_value.fetch(context, false));
  // An empty value reads as both forms at once, the number 0 and the text "", so either use works
  // without a conversion.
  EXPECT_EQ(context.getformat(), kKyValueFormatBoth);
  EXPECT_EQ(context.getnumber(), 0);
  EXPECT_EQ(context.getstring().length, 0u);

  ASSERT_TRUE(t_value.setstring(Slice("abc")));
  ASSERT_TRUE(t_value.fetch(context, false));
  EXPECT_EQ(context.getformat(), kKyValueFormatString);
  EXPECT_EQ(context.getstring().chars, t_value.getstring().chars);  // borrowed
  ASSERT_TRUE(t_value.fetch(context, true));
  EXPECT_NE(context.getstring().chars, t_value.getstring().chars);  // copied
  EXPECT_EQ(Text(context), "abc");

  t_value.setnumber(2.5);
  ASSERT_TRUE(t_value.fetch(context, false));
  EXPECT_EQ(context.getformat(), kKyValueFormatNumber);
  EXPECT_EQ(Text(context), "2.5");

  ASSERT_TRUE(t_value.setnewarray(8));
  ASSERT_TRUE(t_value.fetch(context, false));
  // The context refers to the value that holds the array, not to the array storage inside it.
  EXPECT_EQ(context.getarray(), &t_value);
  ASSERT_TRUE(t_value.fetch(context, true));
  EXPECT_NE(context.getarray(), &t_value);
  // A copied array belongs to the context, which has to release it; a borrowed one stays with its
  // value.
  EXPECT_TRUE(context.ownsarrayflag());
}

TEST_F(VariableValueTest, StoreTakesEveryContextForm) {
  KyVariableValue t_value;
  // setint yields text and number together, so the stored value has "42" and 42 at once. With
  // setnumber the value gets the number form alone, as the 3 below shows.
  context.setint(42);
  ASSERT_TRUE(t_value.store(context));
  EXPECT_EQ(t_value.getformat(), kKyValueFormatBoth);
  EXPECT_EQ(Text(t_value), "42");
  EXPECT_EQ(t_value.getrawnumber(), 42);
  context.setnumber(3);
  ASSERT_TRUE(t_value.store(context));
  EXPECT_EQ(t_value.getformat(), kKyValueFormatNumber);
  context.setstaticcstring("text");
  ASSERT_TRUE(t_value.store(context));
  EXPECT_EQ(t_value.getformat(), kKyValueFormatString);
  EXPECT_NE(t_value.getstring().chars, context.getstring().chars);  // a copy
  // A context that was never filled is a valid source and empties the target, here dropping the
  // text stored before.
  KyEvalContext t_empty;
  ASSERT_TRUE(t_value.store(t_empty));
  EXPECT_EQ(t_value.getformat(), kKyValueFormatEmpty);
}

TEST_F(VariableValueTest, StoringAValueIntoItselfOrItsElementsIsSafe) {
  KyVariableValue a;
  Put(a, "1", "one");
  Put(a, "2", "two");

  // a = a, with the context borrowing a's own array.
  a.fetch(context, false);
  // The source array is the one the store would release first, so the contents have to be secured
  // before the old storage goes.
  ASSERT_TRUE(a.store(context));
  EXPECT_EQ(Element(a, "1"), "one");
  EXPECT_EQ(a.getarray()->getcount(), 2u);

  // a[1] = a: the element gets a copy of a as it was.
  a.fetch(context, false);
  // The copy must be complete before element "1" is replaced; otherwise the element would end up
  // holding a half-changed array or itself. The inner array therefore still has "one" under its
  // own key "1".
  ASSERT_TRUE(a.storeelement(context, Slice("1")));
  KyVariableValue *t_inner = nullptr;
  ASSERT_TRUE(a.lookupelement(context, Slice("1"), t_inner));
  ASSERT_TRUE(t_inner->isarray());
  EXPECT_EQ(Element(*t_inner, "1"), "one");
  EXPECT_EQ(Element(*t_inner, "2"), "two");
  EXPECT_EQ(Element(a, "2"), "two");

  // a[1] = a[1][2]: text from inside the element being replaced.
  ASSERT_TRUE(t_inner->fetchelement(context, Slice("2"), false));
  // The borrowed "two" belongs to the nested array that this store throws away, so the text must
  // be taken before the element is cleared.
  ASSERT_TRUE(a.storeelement(context, Slice("1")));
  EXPECT_EQ(Element(a, "1"), "two");

  // a = a[2]: the text lies inside the array being freed.
  ASSERT_TRUE(a.fetchelement(context, Slice("2"), false));
  ASSERT_TRUE(a.store(context));
  EXPECT_EQ(a.getformat(), kKyValueFormatString);
  EXPECT_EQ(Text(a), "two");

  // put x into x["k"]: x's text becomes an element of x.
  KyVariableValue x;
  ASSERT_TRUE(x.setstring(Slice("hello")));
  x.fetch(context, false);
  // Turning x into an array gives up its string buffer, yet the context still points into that
  // buffer. The text has to survive the conversion to arrive under "k".
  ASSERT_TRUE(x.storeelement(context, Slice("k")));
  ASSERT_TRUE(x.isarray());
  EXPECT_EQ(x.getarray()->getcount(), 1u);
  EXPECT_EQ(Element(x, "k"), "hello");

  // put x after x["k"] and x["k"] after itself.
  ASSERT_TRUE(x.fetchelement(context, Slice("k"), false));
  // Source and target are the same buffer. Growing it from 5 to 10 characters may move the block,
  // which would leave the borrowed slice pointing at freed memory unless the append allows for it.
  ASSERT_TRUE(x.appendelement(context, Slice("k")));
  EXPECT_EQ(Element(x, "k"), "hellohello");
}

TEST_F(VariableValueTest, CopiesAreDeepAndIndependent) {
  KyVariableValue a;
  Put(a, "x", "1");
  KyVariableValue *t_nested;
  // Looking up a missing key adds an empty element and returns a pointer to it, which the next
  // line turns into a nested array.
  ASSERT_TRUE(a.lookupelement(context, Slice("n"), t_nested));
  Put(*t_nested, "deep", "d");
  a.setflags(kKyValueFlagTemporary);

  KyVariableValue b;
  b.setflags(kKyValueFlagCounted);
  ASSERT_TRUE(b.copy(a));
  // Flags describe the value that carries them, not its contents: the source's Temporary flag is
  // not taken over and the target's own Counted flag is cleared.
  EXPECT_EQ(b.getflags(), 0);
  KyVariableValue *t_copy_nested;
  ASSERT_TRUE(b.lookupelement(context, Slice("n"), t_copy_nested));
  EXPECT_NE(t_copy_nested, t_nested);
  // Writing through the copy and reading through the original shows that nested arrays are
  // duplicated as well, not shared.
  Put(*t_copy_nested, "deep", "changed");
  EXPECT_EQ(Element(*t_nested, "deep"), "d");

  // assign over a value that holds the source.
  KyVariableValue *t_element;
  ASSERT_TRUE(b.lookupelement(context, Slice("n"), t_element));
  // The source lives inside the array that b gives up. Its contents must be detached before that
  // array is released, after which only the nested keys remain and "x" is gone.
  ASSERT_TRUE(b.assign(*t_element));
  EXPECT_EQ(Element(b, "deep"), "changed");
  EXPECT_EQ(Element(b, "x"), "<none>");

  KyVariableValue c;
  c.setflags(kKyValueFlagCounted);
  ASSERT_TRUE(c.setstring(Slice("swap")));
  c.exchange(b);
  EXPECT_EQ(c.getflags(), kKyValueFlagCounted);  // flags stay where they are
  EXPECT_TRUE(c.isarray());
  EXPECT_EQ(Text(b), "swap");
}

TEST_F(VariableValueTest, ConversionsInPlace) {
  KyVariableValue t_value;
  // Converting an empty value gives a plain string, while a number keeps its numeric form beside
  // the new text and becomes Both. An array has no text form and turns into an empty string.
  ASSERT_TRUE(t_value.tostring(context));
  EXPECT_EQ(t_value.getformat(), kKyValueFormatString);
  t_value.setnumber(0.25);
  ASSERT_TRUE(t_value.tostring(context));
  EXPECT_EQ(t_value.getformat(), kKyValueFormatBoth);
  EXPECT_EQ(Text(t_value), "0.25");
  Put(t_value, "k", "v");
  ASSERT_TRUE(t_value.tostring(context));
  EXPECT_EQ(t_value.getformat(), kKyValueFormatString);
  EXPECT_EQ(Text(t_value), "");

  ASSERT_TRUE(t_value.setstring(Slice("0x10")));
  // Hexadecimal text is accepted, so "0x10" becomes 16 and the text stays beside it. The failed
  // conversion of "x1" leaves the value a string.
  ASSERT_TRUE(t_value.tonumber(context));
  EXPECT_EQ(t_value.getformat(), kKyValueFormatBoth);
  EXPECT_EQ(t_value.getrawnumber(), 16);
  ASSERT_TRUE(t_value.setstring(Slice("x1")));
  EXPECT_FALSE(t_value.tonumber(context));
  EXPECT_EQ(t_value.getformat(), kKyValueFormatString);
  // Starts at -1 so that the 0 expected from the empty string cannot be mistaken for a variable
  // that was never written.
  double t_number = -1;
  EXPECT_FALSE(t_value.getnumber(context, t_number));
  t_value.setemptystring();
  ASSERT_TRUE(t_value.getnumber(context, t_number));
  EXPECT_EQ(t_number, 0);
}

TEST_F(VariableValueTest, AppendGivesNumbersTheirTextFirst) {
  KyVariableValue t_value;
  t_value.setnumber(1);
  context.setstaticcstring("b");
  // The number 1 first becomes the text "1" and then takes the "b". The appended 0.5 is likewise
  // converted to text, giving "1b0.5".
  ASSERT_TRUE(t_value.append(context));
  EXPECT_EQ(Text(t_value), "1b");
  context.setnumber(0.5);
  ASSERT_TRUE(t_value.append(context));
  EXPECT_EQ(Text(t_value), "1b0.5");
  // put x after x
  t_value.fetch(context, false);
  // The context borrows the very buffer that grows here, so the append has to cope with its source
  // moving.
  ASSERT_TRUE(t_value.append(context));
  EXPECT_EQ(Text(t_value), "1b0.51b0.5");
  KyVariableValue t_array;
  Put(t_array, "k", "v");
  t_array.fetch(context, false);
  ASSERT_TRUE(t_value.append(context));  // an array appends nothing
  EXPECT_EQ(Text(t_value), "1b0.51b0.5");
}

TEST_F(VariableValueTest, AppendReserveAndTruncateText) {
  KyVariableValue t_value;
  ASSERT_TRUE(t_value.appendtext(Slice("0123456789")));
  std::string t_hundred(100, 'x');
  ASSERT_TRUE(t_value.appendtext(KyStringSliceMake(t_hundred.data(), 100)));
  EXPECT_EQ(Text(t_value), "0123456789" + t_hundred);
  // Writes a NUL after the last character without counting it: the length stays 10 + 100 = 110 and
  // the NUL sits at index 110.
  ASSERT_TRUE(t_value.terminate());
  EXPECT_EQ(t_value.getstring().length, 110u);
  EXPECT_EQ(t_value.getstring().chars[110], '\0');

  char *t_buffer = nullptr;
  uint32_t t_length = 0;
  // Returns the buffer and the length in use. The caller may write behind that length directly,
  // but the new characters count only after truncate sets the length.
  ASSERT_TRUE(t_value.reservebuffer(1000, t_buffer, t_length));
  EXPECT_EQ(t_length, 110u);
  EXPECT_GE(t_value.getcapacity(), 1000u);
  memcpy(t_buffer + 110, "!!", 2);
  // truncate can also raise the length within the reserved block, here from 110 to 112. Characters
  // 108 and 109 are the last two x's, so the tail reads "xx!!". A length of 5000 exceeds the block
  // and is refused.
  ASSERT_TRUE(t_value.truncate(112));
  EXPECT_EQ(Text(t_value).substr(108), "xx!!");
  EXPECT_FALSE(t_value.truncate(5000));

  KyVariableValue t_number;
  ASSERT_TRUE(t_number.setnumberwithtext("3.0", 3));
  // The value counts as a number only, although its buffer keeps the spelling "3.0".
  EXPECT_EQ(t_number.getformat(), kKyValueFormatNumber);
  EXPECT_STREQ(t_number.getbufferpointer(), "3.0");
}

// Growth by a fixed step would copy a long text once per step: 16 MB built
// 4 KB at a time must move to a new block only a few times per doubling.
TEST_F(VariableValueTest, LongAppendsGrowTheBlockGeometrically) {
  KyVariableValue t_value;
  std::string t_piece(4096, 'a');
  uint32_t t_moves = 0;
  const char *t_block = nullptr;
  for (int i = 0; i < 4096; i++) {
    ASSERT_TRUE(t_value.appendtext(KyStringSliceMake(t_piece.data(), 4096)));
    // The first append counts as a move, since t_block starts null. From 4 KB to 16 MB is 12
    // doublings, so the limit of 30 allows about two and a half moves for each, against up to 4096
    // with a fixed step.
    if (t_value.getbufferpointer() != t_block) t_moves++;
    t_block = t_value.getbufferpointer();
  }
  EXPECT_EQ(t_value.getstring().length, 4096u * 4096u);
  EXPECT_LE(t_moves, 30u);
}

TEST_F(VariableValueTest, SetStringReusesALargeEnoughBuffer) {
  KyVariableValue t_value;
  ASSERT_TRUE(t_value.setstring(Slice("a longer text")));
  const char *t_buffer = t_value.getbufferpointer();
  ASSERT_TRUE(t_value.setstring(Slice("short")));
  EXPECT_EQ(t_value.getbufferpointer(), t_buffer);
  EXPECT_EQ(Text(t_value), "short");
  // A slice of its own text.
  KyStringSlice t_own = t_value.getstring();
  t_own.chars += 2;
  t_own.length = 3;
  // Source and destination overlap: characters 2 to 4 of "short" move to positions 0 to 2 of the
  // same buffer, which a copy that assumes separate blocks may garble.
  ASSERT_TRUE(t_value.setstring(t_own));
  EXPECT_EQ(Text(t_value), "ort");
  t_value.setstaticstring(Slice("borrowed"));
  // Static text is only referred to, so the value has no buffer of its own afterwards. An empty
  // string needs none either, yet still has the string form.
  EXPECT_EQ(t_value.getbufferpointer(), nullptr);
  KyVariableValue t_empty;
  ASSERT_TRUE(t_empty.setstring(Slice("")));
  EXPECT_EQ(t_empty.getformat(), kKyValueFormatString);
  EXPECT_EQ(t_empty.getbufferpointer(), nullptr);
}

TEST_F(VariableValueTest, ElementsTurnAValueIntoAnArrayOnDemand) {
  KyVariableValue t_value;
  ASSERT_TRUE(t_value.setstring(Slice("hello")));
  // Without adding nothing changes.
  KyArrayEntry *t_entry = reinterpret_cast<KyArrayEntry *>(1);
  ASSERT_TRUE(t_value.findelement(context, Slice("x"), false, t_entry));
  EXPECT_EQ(t_entry, nullptr);
  EXPECT_EQ(t_value.getformat(), kKyValueFormatString);
  // A missing element fetches successfully as an empty value, unlike fetchelementifpresent, which
  // reports the miss by returning false.
  ASSERT_TRUE(t_value.fetchelement(context, Slice("x"), false));
  EXPECT_EQ(context.getformat(), kKyValueFormatBoth);

  // A key taken from the value's own text survives the conversion.
  KyStringSlice t_key = t_value.getstring();
  t_key.length = 2;
  // The key "he" points into the text that is discarded when the string becomes an array, so it
  // must be copied into the entry before that buffer goes.
  ASSERT_TRUE(t_value.findelement(context, t_key, true, t_entry));
  ASSERT_NE(t_entry, nullptr);
  EXPECT_EQ(std::string(t_entry->getkeychars(), t_entry->keylength), "he");

  KyVariableValue *t_indexed;
  // An integer index and its decimal text name the same element, so index 7 is found again under
  // the key "7".
  ASSERT_TRUE(t_value.lookupindexelement(7, true, t_indexed));
  t_indexed->setnumber(7);
  EXPECT_EQ(Element(t_value, "7"), "7");
  EXPECT_EQ(Element(t_value, "HE"), "");  // caseless by default

  context.setcasesensitive(true);
  EXPECT_FALSE(t_value.fetchelementifpresent(context, Slice("HE"), false));
  // Case sensitivity is taken from the context passed in. It has to be switched back, or the
  // lookup of "HE" below would miss "he" and leave no entry to remove.
  context.setcasesensitive(false);

  ASSERT_TRUE(t_value.removekey(context, Slice("7")));
  ASSERT_TRUE(t_value.findelement(context, Slice("HE"), false, t_entry));
  ASSERT_TRUE(t_value.removeelement(t_entry));
  EXPECT_EQ(t_value.getformat(), kKyValueFormatString);  // the last one went
  EXPECT_FALSE(t_value.removeelement(nullptr));
}

TEST_F(VariableValueTest, SplitAndCombineThroughTheValue) {
  KyVariableValue t_value;
  ASSERT_TRUE(t_value.setstring(Slice("a=1,b=2,a=3")));
  ASSERT_TRUE(t_value.split(',', '=', context));
  ASSERT_TRUE(t_value.isarray());
  // The key "a" occurs twice and the later item wins, so 3 replaces 1 and only two elements are
  // left to combine.
  EXPECT_EQ(Element(t_value, "a"), "3");
  EXPECT_EQ(Element(t_value, "b"), "2");
  ASSERT_TRUE(t_value.combine(';', ':', context));
  EXPECT_EQ(Text(t_value), "a:3;b:2");

  t_value.setemptystring();
  ASSERT_TRUE(t_value.split(',', '\0', context));
  EXPECT_EQ(t_value.getformat(), kKyValueFormatString);

  ASSERT_TRUE(t_value.setstring(Slice("a,b\nc,d")));
  ASSERT_TRUE(t_value.splitbycolumn(',', '\n', context));
  // Each element gathers one column over all rows: the rows "a,b" and "c,d" give "a\nc" under key
  // 1. Combining by column restores the original text.
  EXPECT_EQ(Element(t_value, "1"), "a\nc");
  ASSERT_TRUE(t_value.combinebycolumn(',', '\n', context));
  EXPECT_EQ(Text(t_value), "a,b\nc,d");

  ASSERT_TRUE(t_value.setstring(Slice("x,y")));
  ASSERT_TRUE(t_value.splitasset(',', context));
  ASSERT_TRUE(t_value.combineasset('|'));
  std::string t_set = Text(t_value);
  // Either order is accepted, because the text of a set depends on the order in which its keys are
  // visited.
  EXPECT_TRUE(t_set == "x|y" || t_set == "y|x") << t_set;

  ASSERT_TRUE(t_value.setstring(Slice("plain")));
  // Combining a value that is not an array succeeds and leaves an empty string; the former text is
  // not kept.
  ASSERT_TRUE(t_value.combine(',', '\0', context));
  EXPECT_EQ(Text(t_value), "");
}

TEST_F(VariableValueTest, ArithmeticOverAnArrayHoldingItsOperand) {
  KyVariableValue a;
  Put(a, "1", "5");
  KyVariableValue *t_nested;
  ASSERT_TRUE(a.lookupelement(context, Slice("x"), t_nested));
  Put(*t_nested, "1", "2");
  Put(*t_nested, "x", "3");
  // a + a["x"]: key "x" of the operand names the operand itself in a.
  t_nested->fetch(context, false);
  // Key "1" alone would give 5 + 2, but key "x" asks for an array plus 3, which has no result, so
  // the call fails. The operand is itself a["x"] and must come through unharmed.
  EXPECT_FALSE(a.applytoelements(context, kKyArrayOperatorPlus));
  // Looked up afresh, since the operation may have replaced the elements and left the earlier
  // pointer stale.
  ASSERT_TRUE(a.lookupelement(context, Slice("x"), t_nested));
  ASSERT_TRUE(t_nested->isarray());
  EXPECT_EQ(Element(*t_nested, "x"), "3");

  KyVariableValue b;
  Put(b, "1", "4");
  Put(b, "2", "6");
  b.fetch(context, false);
  // Each element is both target and operand, so it must be read before it is overwritten: 4 * 4 =
  // 16 and 6 * 6 = 36.
  ASSERT_TRUE(b.applytoelements(context, kKyArrayOperatorTimes));  // b * b
  EXPECT_EQ(Element(b, "1"), "16");
  EXPECT_EQ(Element(b, "2"), "36");

  KyVariableValue t_text;
  ASSERT_TRUE(t_text.setstring(Slice("7")));
  context.setnumber(2);
  // Without an array there are no elements to work on. The call still succeeds but leaves an empty
  // string, not 9.
  ASSERT_TRUE(t_text.applytoelements(context, kKyArrayOperatorPlus));
  EXPECT_EQ(t_text.getformat(), kKyValueFormatString);
  EXPECT_EQ(Text(t_text), "");
}

TEST_F(VariableValueTest, SetOperationsAndMatrices) {
  KyVariableValue a, b;
  Put(a, "1", "a");
  Put(a, "2", "b");
  Put(b, "2", "x");
  Put(b, "3", "y");
  KyVariableValue t_union;
  ASSERT_TRUE(t_union.unionwith(a, false));  // not an array: becomes a copy
  // Keys already present keep their value, so "2" stays "b" and only "3" is added. Intersection
  // likewise keeps the receiver's own value for a shared key.
  ASSERT_TRUE(t_union.unionwith(b, false));
  EXPECT_EQ(t_union.getarray()->getcount(), 3u);
  EXPECT_EQ(Element(t_union, "2"), "b");
  ASSERT_TRUE(a.intersect(b, false));
  EXPECT_EQ(a.getarray()->getcount(), 1u);
  EXPECT_EQ(Element(a, "2"), "b");

  // Union with an array holding this one.
  KyVariableValue *t_inner;
  ASSERT_TRUE(b.lookupelement(context, Slice("in"), t_inner));
  Put(*t_inner, "z", "1");
  // The receiver is an element of its own operand. The copy stored under "in" has to be made from
  // b without descending into the array that is being extended.
  ASSERT_TRUE(t_inner->unionwith(b, true));
  ASSERT_TRUE(b.lookupelement(context, Slice("in"), t_inner));
  EXPECT_EQ(Element(*t_inner, "2"), "x");
  EXPECT_EQ(Element(*t_inner, "in"), "<array>");

  KyVariableValue m;
  Put(m, "1,1", "a");
  Put(m, "1,2", "b");
  KyVariableValue t;
  ASSERT_TRUE(t.transpose(m));
  EXPECT_EQ(Element(t, "2,1"), "b");
  // With source and target the same, the old keys must not linger: "1,2" moves to "2,1" and is no
  // longer found under its former name.
  ASSERT_TRUE(m.transpose(m));  // in place
  EXPECT_EQ(Element(m, "2,1"), "b");
  EXPECT_EQ(Element(m, "1,2"), "<none>");
  KyVariableValue t_plain;
  // A source that is not an array fails and also costs the target its contents, leaving it a
  // string.
  EXPECT_FALSE(m.transpose(t_plain));
  EXPECT_EQ(m.getformat(), kKyValueFormatString);
}

// ---------------------------------------------------------------------------
// The value encoding

TEST_F(VariableValueTest, EncodingOfScalars) {
  KyVariableValue t_value;
  t_value.setnumber(1);
  // A number is the kind byte 4 followed by the eight bytes of the IEEE double, most significant
  // first; 1.0 is 3F F0 and six zero bytes.
  EXPECT_EQ(Encode(t_value), (std::vector<uint8_t>{4, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0}));
  t_value.setstaticstringandnumber(Slice(""), 0);
  // Empty text together with 0 is what an empty value reads as, so it shares the single byte 1.
  // With the number 2 the value is no longer empty and is written as a number.
  EXPECT_EQ(Encode(t_value), (std::vector<uint8_t>{1}));
  t_value.setstaticstringandnumber(Slice(""), 2);
  EXPECT_EQ(Encode(t_value)[0], 4);
  t_value.clear();
  EXPECT_EQ(Encode(t_value), (std::vector<uint8_t>{1}));
  t_value.setemptystring();
  EXPECT_EQ(Encode(t_value), (std::vector<uint8_t>{2}));
  ASSERT_TRUE(t_value.setstring(Slice("ab")));
  // The length takes four bytes, most significant first, and no NUL follows the text. An empty
  // string has its own kind 2 and so stays distinct from an empty value.
  EXPECT_EQ(Encode(t_value), (std::vector<uint8_t>{3, 0, 0, 0, 2, 'a', 'b'}));
}

TEST_F(VariableValueTest, EncodingOfAnArrayRoundTrips) {
  KyVariableValue a;
  Put(a, "name", "value");
  KyVariableValue *t_element;
  ASSERT_TRUE(a.lookupelement(context, Slice("n"), t_element));
  t_element->setnumber(-2.5);
  ASSERT_TRUE(a.lookupelement(context, Slice("e"), t_element));
  ASSERT_TRUE(a.lookupelement(context, Slice("nest"), t_element));
  Put(*t_element, "deep", "x");
  KyVariableValue *t_empty_nested;
  ASSERT_TRUE(a.lookupelement(context, Slice("hollow"), t_empty_nested));
  ASSERT_TRUE(t_empty_nested->setnewarray(8));

  std::vector<uint8_t> t_bytes = Encode(a);
  ASSERT_EQ(t_bytes[0], 5);
  // measure covers everything behind the leading kind byte, hence the extra 1.
  EXPECT_EQ(t_bytes.size(), 1u + a.getarray()->measure(false));

  KyVariableValue b;
  ASSERT_TRUE(KyVariableValueDecodeFromBytes(t_bytes.data(), static_cast<uint32_t>(t_bytes.size()), b));
  ASSERT_TRUE(b.isarray());
  EXPECT_EQ(b.getarray()->getcount(), 5u);
  EXPECT_EQ(Element(b, "name"), "value");
  EXPECT_EQ(Element(b, "n"), "-2.5");
  KyVariableValue *t_decoded;
  ASSERT_TRUE(b.lookupelement(context, Slice("e"), t_decoded));
  EXPECT_EQ(t_decoded->getformat(), kKyValueFormatEmpty);
  ASSERT_TRUE(b.lookupelement(context, Slice("hollow"), t_decoded));
  EXPECT_EQ(t_decoded->getformat(), kKyValueFormatEmpty);  // an empty nested array
  ASSERT_TRUE(b.lookupelement(context, Slice("nest"), t_decoded));
  EXPECT_EQ(Element(*t_decoded, "deep"), "x");
  // The empty nested array came back empty: kind 1 and no 5-byte body.
  EXPECT_EQ(Encode(b).size(), t_bytes.size() - 5);
}

TEST_F(VariableValueTest, DecodingHandMadeBytes) {
  // {"k": "v", "n": 1} with an unknown kind 9 entry skipped by its size.
  const uint8_t t_bytes[] = {5,    0,    0,   0,   3,                                   // count
                             2,    0,    0,   0,   11,  'k', 0, 0, 0, 0, 1, 'v',        // string
                             9,    0,    0,   0,   7,   'z', 'z', 0,                    // unknown
                             3,    0,    0,   0,   14,  'n', 0, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0,
                             0};
  KyVariableValue t_value;
  ASSERT_TRUE(KyVariableValueDecodeFromBytes(t_bytes, sizeof(t_bytes), t_value));
  // The header announces three entries but the unknown one is dropped. An entry's size includes
  // its own four bytes: the string entry has 4 + 2 for "k" and its NUL + 4 for the length + 1 for
  // "v" = 11, and the skipped one 4 + 3 = 7.
  EXPECT_EQ(t_value.getarray()->getcount(), 2u);
  EXPECT_EQ(Element(t_value, "k"), "v");
  EXPECT_EQ(Element(t_value, "n"), "1");

  const uint8_t t_empty_array[] = {5, 0, 0, 0, 0, 0};
  ASSERT_TRUE(KyVariableValueDecodeFromBytes(t_empty_array, sizeof(t_empty_array), t_value));
  // An array without entries decodes to an empty value, and the array held from the previous
  // decode is gone.
  EXPECT_EQ(t_value.getformat(), kKyValueFormatEmpty);

  // Each row breaks the format in one place, and the decoder must notice from the given length
  // before it reads past the end.
  struct Bad {
    std::vector<uint8_t> bytes;
  } t_bad[] = {
      {{}},                                        // nothing
      {{7}},                                       // unknown kind
      {{3, 0, 0, 0, 5, 'a', 'b'}},                 // length beyond the data
      {{3, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}},          // huge length
      {{4, 0x3F, 0xF0}},                           // truncated number
      {{5, 0x80, 0, 0, 0, 0}},                     // count with the top bit
      {{5, 0x7F, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0}},   // huge count, truncated entry
      {{5, 0, 0, 0, 1, 9, 0, 0, 0, 2, 0}},         // size below its own field
      {{5, 0, 0, 0, 1, 2, 0, 0, 0, 9, 'k', 0}},    // missing string payload
      {{5, 0, 0, 0, 1, 2, 0, 0, 0, 9, 'k'}},       // key without its NUL
      {{5, 0, 0, 0, 0}},                           // no closing byte
  };
  for (const Bad &t_case : t_bad) {
    KyVariableValue t_decoded;
    EXPECT_FALSE(KyVariableValueDecodeFromBytes(t_case.bytes.data(), static_cast<uint32_t>(t_case.bytes.size()),
                                                t_decoded))
        << t_case.bytes.size();
  }
}

TEST_F(VariableValueTest, DecodingCapsTheNestingDepth) {
  // Each level: an array of one entry (kind 5, empty key) holding the next.
  auto t_nested = [](uint32_t p_levels) {
    std::vector<uint8_t> t_bytes = {5};
    for (uint32_t i = 0; i < p_levels; i++) {
      // Ten bytes a level: a count of 1, the entry kind 5, four size bytes and the NUL of the
      // empty key. The closing bytes follow after the innermost array, so 50 levels make 1 + 500 +
      // 5 + 50 = 556 bytes.
      uint8_t t_level[] = {0, 0, 0, 1, 5, 0, 0, 0, 0, 0};
      t_bytes.insert(t_bytes.end(), t_level, t_level + sizeof(t_level));
    }
    t_bytes.insert(t_bytes.end(), {0, 0, 0, 0, 0});  // the innermost, empty
    for (uint32_t i = 0; i < p_levels; i++) t_bytes.push_back(0);
    return t_bytes;
  };
  std::vector<uint8_t> t_fine = t_nested(50);
  KyVariableValue t_value;
  EXPECT_TRUE(KyVariableValueDecodeFromBytes(t_fine.data(), static_cast<uint32_t>(t_fine.size()), t_value));
  // Five levels beyond the limit keep the test independent of whether the outermost array counts
  // as a level.
  std::vector<uint8_t> t_deep = t_nested(kKyArrayMaxDepth + 5);
  KyVariableValue t_refused;
  EXPECT_FALSE(KyVariableValueDecodeFromBytes(t_deep.data(), static_cast<uint32_t>(t_deep.size()), t_refused));
}

TEST_F(VariableValueTest, FailedAppendReportsOutOfMemoryOnce) {
  // The growth limit stands in for memory running out.
  KyVariableValue t_value;
  ASSERT_TRUE(t_value.setstring(Slice("x")));
  std::string t_big(16, 'y');
  // The slice claims almost 4 GB but only 16 bytes exist behind it, so the append must be refused
  // on its length before a single character is read.
  KyStringSlice t_huge = KyStringSliceMake(t_big.data(), 0xFFFF0000u);
  context.setstaticslice(t_huge);
  EXPECT_FALSE(t_value.append(context));
  EXPECT_TRUE(Kyabortrequested);
  EXPECT_FALSE(t_value.append(context));
  KyStringSlice t_errors = Kyexecerrors->gettext();
  // The second failure adds no further line, and the text "x" is left as it was before both
  // attempts.
  EXPECT_EQ(std::string(t_errors.chars, t_errors.length), "1,0,0");
  EXPECT_EQ(Text(t_value), "x");
}

// Reading the storage of another kind than the value holds is caught: an
// array has no text, and a string has no number until it is converted.
TEST(ValueStorageDeathTest, ReadingTheInactiveStorageIsCaught) {
  // With assertions off nothing would stop the process, so the death checks could not pass.
  if (!KyAssertionsEnabled()) GTEST_SKIP() << "assertions are off in this build";
  KyVariableValue t_value;
  ASSERT_TRUE(t_value.setnewarray(4));
  // The statement runs in a child process, so t_value is still intact here for the next check.
  EXPECT_DEATH(t_value.getstring(), "invariant failed: m_format != kKyValueFormatArray");
  EXPECT_DEATH(t_value.getrawnumber(), "invariant failed: m_format != kKyValueFormatArray");

  KyEvalContext t_context;
  t_context.setstaticcstring("12");
  EXPECT_DEATH(t_context.getnumber(), "invariant failed");
  // The conversion makes the number form active in place; only then is reading it allowed.
  ASSERT_TRUE(t_context.ensurenumber());
  EXPECT_EQ(t_context.getnumber(), 12);
}

}  // namespace
