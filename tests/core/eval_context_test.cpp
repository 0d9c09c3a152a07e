/*
 * Puts values into KyEvalContext objects and reads them back as text, number, array or format tag,
 * checking when one form is turned into another and what happens when that fails. The fixture
 * creates the global error lists and empties the execution errors before each test, so the lines
 * Errors() returns were added by the getters and setters under test. Settings such as delimiters
 * and number format live in the context beside the value, and several tests check whether they
 * travel with it. Ownership is followed through the address of the text buffer: a borrowed text
 * has none, and a moved one keeps its address.
 */
#include "core/eval_context.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/error_list.h"
#include "core/memory.h"
#include "core/screen_types.h"
#include "core/variable_value.h"
#include "support/test_text.h"

namespace {

// Copies the text by its length, so the result stays valid when the error list changes later.
// Lines read as code, line, position and offending text, for example "300,3,7,abc", with a newline
// between lines and none after the last.
std::string Errors() {
  KyStringSlice t_text = Kyexecerrors->gettext();
  return std::string(t_text.chars, t_text.length);
}

class EvalContextTest : public ::testing::Test {
 protected:
  // The flag and the error list are globals that outlive a test. Both are put back here, since a
  // set flag or a leftover line would change what a later test finds in Errors().
  void SetUp() override {
    ASSERT_TRUE(KyErrorListsCreate());
    Kyerrorsignored = false;
    Kyexecerrors->clear();
  }
};

TEST_F(EvalContextTest, FreshContextHasTheDefaultSettingsAndIsEmpty) {
  KyEvalContext t_context;
  EXPECT_EQ(t_context.getformat(), kKyValueFormatEmpty);
  EXPECT_TRUE(t_context.isempty());
  // Starts at -1 so that a getter which returns true without storing anything is caught: an empty
  // context has to read as 0.
  double t_number = -1;
  // The last three arguments are the line, the position and the error code to report if the value
  // is not a number. They play no part in a successful read.
  EXPECT_TRUE(t_context.getreal(t_number, 1, 1, 300));
  EXPECT_EQ(t_number, 0);
  EXPECT_EQ(t_context.getnumberformatwidth(), 8);
  EXPECT_EQ(t_context.getnumberformattrailing(), 6);
  EXPECT_EQ(t_context.getnumberformatforce(), 0);
  EXPECT_EQ(t_context.getcenturycutoff(), 35);
  EXPECT_FALSE(t_context.getconvertoctals());
  EXPECT_FALSE(t_context.getcasesensitive());
  EXPECT_FALSE(t_context.getwholematches());
  EXPECT_FALSE(t_context.getusesystemdate());
  EXPECT_FALSE(t_context.getuseunicode());
  EXPECT_EQ(t_context.getitemdelimiter(), ',');
  EXPECT_EQ(t_context.getcolumndelimiter(), '\t');
  EXPECT_EQ(t_context.getlinedelimiter(), '\n');
  EXPECT_EQ(t_context.getrowdelimiter(), '\n');
  // Writes the pattern for these settings into the context as its text, replacing the empty value.
  // The defaults give "0.######", which is 8 characters with 6 optional decimals.
  ASSERT_TRUE(KyNumberFormatToString(t_context, t_context.getnumberformatwidth(),
                                     t_context.getnumberformattrailing(), t_context.getnumberformatforce()));
  EXPECT_EQ(Text(t_context), "0.######");
}

TEST_F(EvalContextTest, NumbersGetTheirTextLazilyUnderTheNumberFormat) {
  // A null pattern leaves the default format in place. The cases cover rounding noise (0.1 + 0.2
  // prints as 0.3), a tiny negative number that must not print as "-0", zero padding on either
  // side of the point, and a number too large for a 64-bit integer.
  struct Case {
    double number;
    const char *pattern;
    const char *text;
  } t_cases[] = {
      {0.1 + 0.2, nullptr, "0.3"}, {0.1 + 0.2, "0.00", "0.30"}, {-1e-16, nullptr, "0"},
      {1.0 / 3, nullptr, "0.333333"}, {2, nullptr, "2"},         {5, "00", "05"},
      {1e20, nullptr, "100000000000000000000"},
  };
  for (const Case &t_case : t_cases) {
    // A new context for each case keeps the pattern of one case from leaking into the next.
    KyEvalContext t_context;
    if (t_case.pattern != nullptr) {
      // setnumberformat reads the pattern from the context's own text, so the pattern has to be
      // stored first and the number afterwards, which then replaces the pattern as the value.
      t_context.setstaticcstring(t_case.pattern);
      t_context.setnumberformat();
    }
    t_context.setnumber(t_case.number);
    // No text exists yet at this point. Asking for it below makes the conversion happen, and the
    // format moves from Number to Both.
    EXPECT_EQ(t_context.getformat(), kKyValueFormatNumber);
    EXPECT_EQ(Text(t_context), t_case.text) << t_case.number;
    EXPECT_EQ(t_context.getformat(), kKyValueFormatBoth);
    // The number keeps its full precision: 0.1 + 0.2 is still the unrounded double although its
    // text says 0.3.
    EXPECT_EQ(t_context.getnumber(), t_case.number);
  }
  KyEvalContext t_context;
  // The "no number" marker has no text form. The conversion reports failure and leaves the format
  // at Number, so the context does not claim a text it lacks.
  t_context.setnumber(kKyNoNumber);
  EXPECT_FALSE(t_context.numtostring());
  EXPECT_EQ(t_context.getformat(), kKyValueFormatNumber);
}

TEST_F(EvalContextTest, StringsGetTheirNumberOnDemand) {
  KyEvalContext t_context;
  // With octal conversion off a leading zero means nothing, so "012" is twelve.
  t_context.setstaticcstring("012");
  ASSERT_TRUE(t_context.stringtonumber());
  EXPECT_EQ(t_context.getnumber(), 12);
  EXPECT_EQ(t_context.getformat(), kKyValueFormatBoth);
  EXPECT_EQ(Text(t_context), "012");  // the text stays as it was

  t_context.setconvertoctals(true);
  // The text is stored anew because the context already carries 12 as its number. With octals on,
  // "012" now reads as 1 * 8 + 2 = 10.
  t_context.setstaticcstring("012");
  ASSERT_TRUE(t_context.stringtonumber());
  EXPECT_EQ(t_context.getnumber(), 10);

  // Two numbers with a space between them are not one number. The failed conversion leaves the
  // value a plain string.
  t_context.setstaticcstring("12 34");
  EXPECT_FALSE(t_context.stringtonumber());
  EXPECT_EQ(t_context.getformat(), kKyValueFormatString);
  // Empty text converts successfully and counts as 0, in line with the fresh context above.
  t_context.setstaticcstring("");
  ASSERT_TRUE(t_context.stringtonumber());
  EXPECT_EQ(t_context.getnumber(), 0);
}

TEST_F(EvalContextTest, IntegerSettersGiveTextAndNumber) {
  KyEvalContext t_context;
  ASSERT_TRUE(t_context.setint(-5));
  EXPECT_EQ(t_context.getformat(), kKyValueFormatBoth);
  EXPECT_EQ(t_context.getnumber(), -5);
  EXPECT_EQ(Text(t_context), "-5");
  // The largest 64-bit value has more digits than a double can hold exactly, so its text must be
  // made from the integer and not from the stored number.
  ASSERT_TRUE(t_context.setuint64(18446744073709551615ull));
  EXPECT_EQ(Text(t_context), "18446744073709551615");
  // Unlike setint, this setter stores just the number. The text is left to be made on demand.
  t_context.setuintnumber(7);
  EXPECT_EQ(t_context.getformat(), kKyValueFormatNumber);
  ASSERT_TRUE(t_context.setreal(2.5, 0, 3, 1));
  EXPECT_EQ(Text(t_context), "2.5");
  ASSERT_TRUE(t_context.setreal(2.0, 0, 3, 0));
  EXPECT_EQ(Text(t_context), "2");
}

TEST_F(EvalContextTest, GeometryAndColourSetters) {
  KyEvalContext t_context;
  ASSERT_TRUE(t_context.setpoint(-3, 4));
  EXPECT_EQ(Text(t_context), "-3,4");
  // The structure holds position and size, but the text gives left, top, right and bottom: 10 + 30
  // = 40 and 20 + 40 = 60.
  KyRectangle t_rect = {10, 20, 30, 40};
  ASSERT_TRUE(t_context.setrectangle(t_rect));
  EXPECT_EQ(Text(t_context), "10,20,40,60");
  // Takes position and size too, so the right edge is -5 + 10 = 5 and the bottom edge 0 + 3 = 3.
  ASSERT_TRUE(t_context.setrectangle32(-5, 0, 10, 3));
  EXPECT_EQ(Text(t_context), "-5,0,5,3");
  // One byte per channel from high to low: 0x10 is 16, 0x20 is 32 and 0x30 is 48.
  ASSERT_TRUE(t_context.setpixel(0x102030));
  EXPECT_EQ(Text(t_context), "16,32,48");
  // The three middle values are 16-bit channels which the text reduces to 8 bits. Both bytes of
  // each channel are equal, so 0xFFFF gives 255, 0x8080 gives 128 and 0x0101 gives 1 whether the
  // reduction takes the high byte or divides by 257.
  KyColor t_color = {0, 0xFFFF, 0x8080, 0x0101, 0};
  ASSERT_TRUE(t_context.setcolor(t_color));
  EXPECT_EQ(Text(t_context), "255,128,1");
  // A given name takes the place of the three numbers in the text.
  ASSERT_TRUE(t_context.setcolorname(t_color, "LightBlue"));
  EXPECT_EQ(Text(t_context), "LightBlue");
}

TEST_F(EvalContextTest, NumericGettersRoundHalfAwayFromZeroAndKeepTheLowBits) {
  KyEvalContext t_context;
  uint16_t t_u16 = 0;
  t_context.setstaticcstring("2.5");
  ASSERT_TRUE(t_context.getuint16(t_u16, 1, 1, 300));
  EXPECT_EQ(t_u16, 3);
  // -2.5 rounds away from zero to -3, whose low 16 bits read as 65533 in an unsigned variable.
  t_context.setstaticcstring("-2.5");
  ASSERT_TRUE(t_context.getuint16(t_u16, 1, 1, 300));
  EXPECT_EQ(t_u16, static_cast<uint16_t>(-3));
  int32_t t_i32 = 0;
  // This is one below the smallest 32-bit integer. Adding 2^32 = 4294967296 gives 2147483647, the
  // value expected below.
  t_context.setnumber(-2147483649.0);  // wraps to the low 32 bits
  ASSERT_TRUE(t_context.getint32(t_i32, 1, 1, 300));
  EXPECT_EQ(t_i32, 2147483647);
  // roundtouint does not wrap as the getters do: a negative number is held at 0.
  t_context.setnumber(-1.0);
  EXPECT_EQ(t_context.roundtouint(), 0u);
  t_context.setnumber(2.5);
  EXPECT_EQ(t_context.roundtouint(), 3u);
}

TEST_F(EvalContextTest, NumericGetterOfTextAddsNotANumberThenTheCallersError) {
  KyEvalContext t_context;
  t_context.setstaticcstring("abc");
  // 99 is a marker: a failed getter must leave the caller's variable as it was.
  int32_t t_value = 99;
  EXPECT_FALSE(t_context.getint32(t_value, 3, 7, 300));
  EXPECT_EQ(t_value, 99);
  EXPECT_EQ(t_context.getformat(), kKyValueFormatString);
  // One failure adds two lines with the same line, position and text. 622 is the getter's own
  // report and 300 is the code the caller passed in.
  EXPECT_EQ(Errors(), "622,3,7,abc\n300,3,7,abc");
}

TEST_F(EvalContextTest, BooleansAreExactlyTrueOrFalseInAnyCase) {
  KyEvalContext t_context;
  bool t_value = false;
  t_context.setstaticcstring("TRUE");
  ASSERT_TRUE(t_context.getboolean(t_value, 1, 1, 200));
  EXPECT_TRUE(t_value);
  t_context.setstaticcstring("False");
  ASSERT_TRUE(t_context.getboolean(t_value, 1, 1, 200));
  EXPECT_FALSE(t_value);
  // The comparison ignores case but not spaces, so a single leading blank is enough to refuse the
  // text.
  t_context.setstaticcstring(" true");
  EXPECT_FALSE(t_context.getboolean(t_value, 2, 3, 200));
  // A number is no boolean, not even 1. The error line still shows its text, so the number is
  // converted for the report.
  t_context.setnumber(1);
  EXPECT_FALSE(t_context.getboolean(t_value, 2, 4, 200));
  // One line per failure here, where the numeric getters add two.
  EXPECT_EQ(Errors(), "200,2,3, true\n200,2,4,1");
}

TEST_F(EvalContextTest, ConcatPutsItsOwnDelimiterKinds) {
  KyEvalContext t_context;
  // Set to something other than a comma to show that the comma delimiter below is a literal comma
  // and not the item delimiter of the context.
  t_context.setitemdelimiterchar(';');
  t_context.setstaticcstring("a");
  ASSERT_TRUE(t_context.concatcstring("b", kKyConcatDelimiterComma, false));
  EXPECT_EQ(Text(t_context), "a,b");
  // The last argument marks the first item of a list, which gets no delimiter in front. "c"
  // therefore joins "b" directly.
  ASSERT_TRUE(t_context.concatcstring("c", kKyConcatDelimiterComma, true));
  EXPECT_EQ(Text(t_context), "a,bc");
  // A null string adds nothing of its own, but its delimiter is still written.
  ASSERT_TRUE(t_context.concatcstring(nullptr, kKyConcatDelimiterLineFeed, false));
  ASSERT_TRUE(t_context.concatuint(7, kKyConcatDelimiterTab, false));
  ASSERT_TRUE(t_context.concatint(-2, kKyConcatDelimiterSpace, false));
  ASSERT_TRUE(t_context.concatreal(0.5, kKyConcatDelimiterNone, false));
  EXPECT_EQ(Text(t_context), "a,bc\n\t7 -20.5");
  // This delimiter is a real zero byte inside the text. The expected string needs its length
  // spelled out, because a C string would end there: 13 bytes so far, the zero and "x" make 15.
  ASSERT_TRUE(t_context.concatcstring("x", kKyConcatDelimiterNul, false));
  EXPECT_EQ(Text(t_context), std::string("a,bc\n\t7 -20.5\0x", 15));
  // 300 letters, the dash and the digit make 302 bytes, added behind the 15 already there. The
  // formatted length is not known beforehand, so long output must not be cut.
  ASSERT_TRUE(t_context.appendformat("%s-%d", std::string(300, 'z').c_str(), 5));
  EXPECT_EQ(Text(t_context).size(), 15u + 302u);
}

TEST_F(EvalContextTest, AppendingTheContextsOwnTextToItselfIsSafe) {
  KyEvalContext t_context;
  // copycstring gives the context a buffer of its own, which matters here: the slices taken below
  // point into memory that the context may have to reallocate.
  ASSERT_TRUE(t_context.copycstring("abc"));
  // The text doubles on each pass, so eight passes give 3 * 2^8 = 768 bytes. The slice still
  // points at the old block when the buffer grows, so the old bytes must stay readable until they
  // have been copied.
  for (int i = 0; i < 8; i++) {
    KyStringSlice t_own = t_context.getstring();
    ASSERT_TRUE(t_context.appendslice(t_own));  // grows past the buffer
  }
  EXPECT_EQ(Text(t_context).size(), 3u * 256);
  EXPECT_EQ(Text(t_context).substr(0, 6), "abcabc");
  // Replacing with a slice of the text being replaced.
  ASSERT_TRUE(t_context.copycstring("hello world"));
  KyStringSlice t_part = t_context.getstring();
  t_part.length = 5;
  // Replaces bytes 6 up to but not including 11, which is "world", with the first five bytes of
  // the same text.
  ASSERT_TRUE(t_context.replace(t_part, 6, 11));
  EXPECT_EQ(Text(t_context), "hello hello");
  // Copying the own text into itself.
  KyStringSlice t_tail = t_context.getstring();
  t_tail.chars += 6;
  t_tail.length = 5;
  // Source and destination overlap in one buffer: "hello" moves from offset 6 to the start.
  ASSERT_TRUE(t_context.copyslice(t_tail));
  EXPECT_EQ(Text(t_context), "hello");
}

TEST_F(EvalContextTest, InPlaceEdits) {
  KyEvalContext t_context;
  // The length is passed because the text contains a zero byte. The carriage return and line feed
  // pair becomes one line feed, the lone carriage return becomes another, and the zero byte turns
  // into a space. The source is a literal, which must not be written to, so the edit needs a copy.
  t_context.setstaticchars("\r\n\rA\0", 5);
  ASSERT_TRUE(t_context.crlftolf());
  EXPECT_EQ(Text(t_context), std::string("\n\nA ", 4));

  // This direction makes the text longer: two line feeds turn 4 bytes into 6.
  t_context.setstaticcstring("a\nb\n");
  ASSERT_TRUE(t_context.lftocrlf());
  EXPECT_EQ(Text(t_context), "a\r\nb\r\n");

  t_context.setstaticcstring("hello");
  // The end index is exclusive, so 1 to 4 keeps three bytes.
  t_context.substring(1, 4);
  EXPECT_EQ(Text(t_context), "ell");
  // Drops the first byte and keeps the rest; the argument is where the tail starts, not how long
  // it is.
  t_context.tail(1);
  EXPECT_EQ(Text(t_context), "ll");
  // Adds three bytes at the end and returns a pointer, which is null on failure.
  ASSERT_NE(t_context.pad('x', 3), nullptr);
  EXPECT_EQ(Text(t_context), "llxxx");
  // Puts two dashes in front of the byte at index 1. The bytes behind it have to move up first.
  ASSERT_TRUE(t_context.insert(1, '-', 2));
  EXPECT_EQ(Text(t_context), "l--lxxx");
  ASSERT_TRUE(t_context.replacechar('x', 'y'));
  EXPECT_EQ(Text(t_context), "l--lyyy");
  ASSERT_TRUE(t_context.upper());
  EXPECT_EQ(Text(t_context), "L--LYYY");
  t_context.setstaticcstring("\xC9T\xC9");  // É T É in the native code page
  ASSERT_TRUE(t_context.lower());
  EXPECT_EQ(Text(t_context), "\xE9t\xE9");
  const char *t_cstring = t_context.getcstring();
  ASSERT_NE(t_cstring, nullptr);
  EXPECT_STREQ(t_cstring, "\xE9t\xE9");
  EXPECT_TRUE(t_context.ownsstring());
}

TEST_F(EvalContextTest, CopyValueBorrowsTheSourcesText) {
  KyEvalContext t_source;
  ASSERT_TRUE(t_source.copycstring("shared"));
  t_source.setcasesensitive(true);
  KyEvalContext t_copy;
  // The copy points at the source's bytes and has no buffer of its own, so the source must stay
  // alive and unchanged while the copy uses them. The settings come along too, as the case flag
  // shows.
  t_copy.copyvalue(t_source);
  EXPECT_FALSE(t_copy.ownsstring());
  EXPECT_EQ(t_copy.getbufferpointer(), nullptr);
  EXPECT_EQ(Text(t_copy), "shared");
  EXPECT_TRUE(t_copy.getcasesensitive());
  // Gives the copy its own bytes, which ends its dependence on the source.
  ASSERT_TRUE(t_copy.ownstring());
  EXPECT_TRUE(t_copy.ownsstring());
  EXPECT_EQ(Text(t_copy), "shared");
}

// An array of one element.
bool MakeArray(KyVariableValue &x_value) {
  KyEvalContext t_element;
  t_element.setnumber(1);
  return x_value.storeelement(t_element, KyStringSliceMake("k", 1));
}

// Moves hand the buffer and the array over: each block has exactly one
// owner afterwards (the sanitizer build catches a double free or a leak).
TEST_F(EvalContextTest, MovesHandTheValueAndItsBlocksOver) {
  KyEvalContext t_source;
  ASSERT_TRUE(t_source.copycstring("moved"));
  t_source.setcasesensitive(true);
  // The address identifies the block. Finding the same address in the target proves that the text
  // was handed over and not copied.
  const char *t_block = t_source.getbufferpointer();
  ASSERT_NE(t_block, nullptr);

  KyEvalContext t_moved(std::move(t_source));
  EXPECT_EQ(t_moved.getbufferpointer(), t_block);
  EXPECT_EQ(Text(t_moved), "moved");
  EXPECT_TRUE(t_moved.getcasesensitive());
  // A moved-from context is left in a defined state, empty and without a buffer, so its destructor
  // has nothing to free.
  EXPECT_EQ(t_source.getbufferpointer(), nullptr);
  EXPECT_TRUE(t_source.isempty());

  // Assignment frees what the target owned, array included.
  KyVariableValue *t_array;
  ASSERT_TRUE(KyVariableValueCreate(t_array));
  ASSERT_TRUE(MakeArray(*t_array));
  KyEvalContext t_target;
  // Passing true makes the context the owner of the array, so the assignment below must free it
  // before taking the text.
  t_target.setarray(t_array, true);
  t_target = std::move(t_moved);
  EXPECT_EQ(t_target.getbufferpointer(), t_block);
  EXPECT_EQ(t_moved.getbufferpointer(), nullptr);
  // Moving a context onto itself must not free the buffer first, or the text would be lost. The
  // reference names the same object.
  KyEvalContext &t_same = t_target;
  t_target = std::move(t_same);
  EXPECT_EQ(Text(t_target), "moved");

  ASSERT_TRUE(KyVariableValueCreate(t_array));
  ASSERT_TRUE(MakeArray(*t_array));
  KyEvalContext t_holder;
  t_holder.setarray(t_array, true);
  KyEvalContext t_receiver(std::move(t_holder));
  EXPECT_EQ(t_receiver.getarray(), t_array);
  EXPECT_TRUE(t_receiver.ownsarrayflag());
  // The flag must be cleared in the source as well; if both contexts kept it, both destructors
  // would free the same array.
  EXPECT_FALSE(t_holder.ownsarrayflag());
  EXPECT_EQ(t_holder.getarray(), nullptr);
}

TEST_F(EvalContextTest, TakeValueKeepsTheSettingsOfBoth) {
  KyEvalContext t_source;
  ASSERT_TRUE(t_source.copycstring("text"));
  t_source.setcasesensitive(true);
  KyEvalContext t_target;
  ASSERT_TRUE(t_target.copycstring("old"));
  t_target.setitemdelimiterchar(';');
  const char *t_block = t_source.getbufferpointer();
  // Hands over the value and its buffer but no settings, unlike a move. The target keeps its ';'
  // and its case setting, and the source keeps its own.
  t_target.takevalue(t_source);
  EXPECT_EQ(Text(t_target), "text");
  EXPECT_EQ(t_target.getbufferpointer(), t_block);
  EXPECT_FALSE(t_target.getcasesensitive());
  EXPECT_EQ(t_target.getitemdelimiter(), ';');
  EXPECT_TRUE(t_source.getcasesensitive());
  EXPECT_TRUE(t_source.isempty());
  EXPECT_EQ(t_source.getbufferpointer(), nullptr);

  // The buffer itself can be taken out, leaving the context empty.
  char *t_taken = t_target.takebuffer();
  EXPECT_EQ(t_taken, t_block);
  EXPECT_TRUE(t_target.isempty());
  EXPECT_EQ(t_target.getbufferpointer(), nullptr);
  // takebuffer passes ownership to the caller, so the block has to be freed here.
  KyMemoryFree(t_taken);
}

TEST_F(EvalContextTest, DelimiterSettersTakeExactlyOneByte) {
  KyEvalContext t_context;
  t_context.setstaticcstring("ab");
  // Two bytes are refused: the old delimiter stays, and the error carries the line and position
  // passed in along with the text.
  EXPECT_FALSE(t_context.setitemdelimiter(4, 2));
  EXPECT_EQ(t_context.getitemdelimiter(), ',');
  EXPECT_EQ(Errors(), ErrorLine(kKyErrorBadDelimiter, 4, 2, "ab"));
  t_context.setstaticcstring(";");
  ASSERT_TRUE(t_context.setitemdelimiter(4, 2));
  EXPECT_EQ(t_context.getitemdelimiter(), ';');
  // The number is turned into its text "5" first. That is one byte, so it is a valid delimiter.
  t_context.setnumber(5);
  ASSERT_TRUE(t_context.setlinedelimiter(1, 1));
  EXPECT_EQ(t_context.getlinedelimiter(), '5');
}

TEST_F(EvalContextTest, BufferHoldsWhatIsAskedFor) {
  KyEvalContext t_context;
  for (uint32_t t_size : {10u, 256u, 257u}) {
    ASSERT_NE(t_context.getbuffer(t_size), nullptr);
    EXPECT_GE(t_context.getcapacity(), t_size);
  }
  // Bytes can be written straight into the buffer, but they become the value when usebuffertext is
  // called. It takes no length, so the text must end with the zero byte that strcpy writes.
  strcpy(t_context.getbuffer(512), "made here");
  t_context.usebuffertext();
  EXPECT_EQ(Text(t_context), "made here");
}

TEST_F(EvalContextTest, ArraysOwnedByTheContextAreFreedWithIt) {
  // Lives on the stack and outside the inner block, so a context that borrows it must not free it.
  KyVariableValue t_variable;
  KyEvalContext t_key;
  t_key.setstaticcstring("k");
  ASSERT_TRUE(t_variable.storeelement(t_key, KyStringSliceMake("k", 1)));
  {
    KyEvalContext t_context;
    t_context.setarray(&t_variable, false);
    EXPECT_EQ(t_context.getarray(), &t_variable);
    EXPECT_FALSE(t_context.isempty());
    ASSERT_TRUE(t_context.ownarray());  // a deep copy the context frees
    EXPECT_NE(t_context.getarray(), &t_variable);
    EXPECT_TRUE(t_context.ownsarrayflag());
    // Clearing leaves the String format, whereas a fresh context starts as Empty.
    t_context.clear();
    EXPECT_EQ(t_context.getarray(), nullptr);
    EXPECT_EQ(t_context.getformat(), kKyValueFormatString);
  }
  EXPECT_TRUE(t_variable.isarray());  // the borrowed original is untouched
}

TEST_F(EvalContextTest, UnicodeConversions) {
  KyEvalContext t_context;
  // The literal is split because "A" would otherwise be read as another hex digit of the escape.
  // In the native code page 0x80 is the euro sign, U+20AC, so its UTF-16 unit differs from its
  // byte.
  t_context.setstaticchars("\x80" "A\xE9", 3);
  ASSERT_TRUE(t_context.nativetounicode());
  KyStringSlice t_wide = t_context.getstring();
  ASSERT_EQ(t_wide.length, 6u);
  // The text is a run of bytes with no promise of 16-bit alignment, so the units are copied out
  // before they are read.
  uint16_t t_units[3];
  memcpy(t_units, t_wide.chars, 6);
  EXPECT_EQ(t_units[0], 0x20AC);
  EXPECT_EQ(t_units[1], 0x41);
  EXPECT_EQ(t_units[2], 0xE9);
  ASSERT_TRUE(t_context.trynative());
  EXPECT_EQ(Text(t_context), "\x80" "A\xE9");

  // U+4E2D has no native counterpart. trynative then refuses and leaves the 4 bytes of UTF-16
  // alone, so the caller can still choose another encoding.
  uint16_t t_han[2] = {0x4E2D, 0x41};
  t_context.copybytes(t_han, 4);
  EXPECT_FALSE(t_context.trynative());
  EXPECT_EQ(t_context.getstring().length, 4u);
  ASSERT_TRUE(t_context.convertunicode(false, false));  // to UTF-8
  EXPECT_EQ(Text(t_context), "\xE4\xB8\xAD" "A");
  ASSERT_TRUE(t_context.convertunicode(false, true));  // back to UTF-16
  EXPECT_EQ(t_context.getstring().length, 4u);
  // This conversion accepts loss where trynative does not: the character without a counterpart
  // becomes "?".
  ASSERT_TRUE(t_context.unicodetonative());
  EXPECT_EQ(Text(t_context), "?A");
}

}  // namespace
