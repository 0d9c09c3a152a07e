/*
 * Checks reading numbers from text and writing them back: the integer and real scanners, the typed
 * wrappers for single values, pairs and quads, the format patterns and the formatter. Parsers get
 * their text as a pointer and a length with no NUL behind it, and results are compared with tables
 * of cases. Output variables are often preset to a value no case expects, which shows whether a
 * failed call wrote to them. Formatted text comes back in a heap buffer that the test must free.
 */
#include "core/number_text.h"

#include <gtest/gtest.h>

#include "support/comma_locale.h"

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "core/memory.h"
#include "platform/host/charclass.h"

namespace {

// The text in a heap block of exactly its length, with no NUL after it, so
// that AddressSanitizer catches any read past the end.
class ExactText {
 public:
  // Allocates at least one byte, so empty text still has a pointer that is not null while its
  // length is 0.
  explicit ExactText(const std::string &p_text)
      : m_length(static_cast<uint32_t>(p_text.size())), m_bytes(new char[p_text.size() ? p_text.size() : 1]) {
    memcpy(m_bytes.get(), p_text.data(), p_text.size());
  }
  // The slice borrows the block. A temporary ExactText passed straight into a call lives until the
  // end of that full expression, which is long enough for the parse.
  KyStringSlice slice() const { return KyStringSliceMake(m_bytes.get(), m_length); }
  const char *chars() const { return m_bytes.get(); }
  uint32_t length() const { return m_length; }

 private:
  uint32_t m_length;
  std::unique_ptr<char[]> m_bytes;
};

struct IntegerCase {
  std::string text;
  char delimiter;
  // With rounding, a half goes away from zero: 2.5 gives 3 and -2.5 gives -3. Without it, a
  // fraction is accepted only when its digits are all zeros.
  bool round;
  bool octal;
  bool done;
  int32_t value;
  const char *rest;  // what is left on success
};

TEST(NumberParseInteger, ScannerTable) {
  // The decimal limit lies a little below the 32-bit one: 2147483640 is read, while 2147483641 is
  // refused although it would fit. Hexadecimal has no such limit and keeps the low 32 bits, so
  // 0xFFFFFFFF gives -1. The octal flag reads "012" as 10, but "09" falls back to decimal because
  // 9 is no octal digit. A delimiter after white space is consumed behind a whole number, as in
  // "12 , 34", yet stays in the rest after a rounded fraction, as in "2.5 ,3".
  const IntegerCase t_cases[] = {
      {" 12 ", 0, false, false, true, 12, ""},
      {"12 34", 0, false, false, true, 12, "34"},
      {"+7", 0, false, false, true, 7, ""},
      {"-7", 0, false, false, true, -7, ""},
      {"", 0, false, false, false, 0, ""},
      {"  \t\n", 0, false, false, false, 0, ""},
      {"-", 0, false, false, false, 0, ""},
      {"0x1F", 0, false, false, true, 31, ""},
      {"0X1f", 0, false, false, true, 31, ""},
      {"0xFFFFFFFF", 0, false, false, true, -1, ""},
      {"0x100000010", 0, false, false, true, 16, ""},  // modulo 2^32
      {"-0x80000000", 0, false, false, true, INT32_MIN, ""},
      {"0x", 0, false, false, false, 0, ""},
      {"0xg", 0, false, false, false, 0, ""},
      {"1f", 0, false, false, false, 0, ""},
      {"012", 0, false, false, true, 12, ""},
      {"012", 0, false, true, true, 10, ""},
      {"09", 0, false, true, true, 9, ""},
      {"0", 0, false, true, true, 0, ""},
      {"2147483640", 0, false, false, true, 2147483640, ""},
      {"2147483641", 0, false, false, false, 0, ""},
      {"2147483647", 0, false, false, false, 0, ""},
      {"-2147483640", 0, false, false, true, -2147483640, ""},
      {"99999999999", 0, false, false, false, 0, ""},
      {"5.000", 0, false, false, true, 5, ""},
      {"5.5", 0, false, false, false, 0, ""},
      {"5.0001", 0, false, false, false, 0, ""},
      {"5. x", 0, false, false, true, 5, "x"},
      {"2.5", 0, true, false, true, 3, ""},
      {"2.49", 0, true, false, true, 2, ""},
      {"-2.5", 0, true, false, true, -3, ""},
      {"2.", 0, true, false, true, 2, ""},
      {".", 0, true, false, false, 0, ""},
      {".5", 0, true, false, true, 1, ""},
      {".5", 0, false, false, false, 0, ""},
      {"12,34", ',', false, false, true, 12, "34"},
      {"12 , 34", ',', false, false, true, 12, "34"},
      {"2.5,3", ',', true, false, true, 3, "3"},
      {"2.5 ,3", ',', true, false, true, 3, ",3"},
      {"12,34", 0, false, false, false, 0, ""},
      // A NUL is an ordinary byte, and no delimiter means none, not NUL.
      {std::string("1\0", 2), 0, false, false, false, 0, ""},
      {std::string("1\0" "2", 3), '\0', false, false, false, 0, ""},
  };
  for (const IntegerCase &t_case : t_cases) {
    SCOPED_TRACE("text \"" + t_case.text + "\"");
    ExactText t_text(t_case.text);
    const char *t_cursor = t_text.chars();
    uint32_t t_length = t_text.length();
    // Starts as the opposite of the expected answer, so a scan that forgot to set it would fail
    // the check.
    bool t_done = !t_case.done;
    int32_t t_value =
        KyNumberParseInteger(t_cursor, t_length, t_case.delimiter, t_done, t_case.round, t_case.octal);
    EXPECT_EQ(t_done, t_case.done);
    EXPECT_EQ(t_value, t_case.value);
    if (t_case.done) {
      // On success pointer and length have moved together, past the number and the white space or
      // delimiter taken with it.
      EXPECT_EQ(std::string(t_cursor, t_length), t_case.rest);
    } else {
      // A failed scan leaves the cursor where it was.
      EXPECT_EQ(t_cursor, t_text.chars());
      EXPECT_EQ(t_length, t_text.length());
    }
  }
}

TEST(NumberParseInteger, WhiteSpaceIsTheNativeTableClass) {
  // The no-break space is white space until the start-up takes it out.
  ExactText t_text("\xA0" "5\xA0");
  double t_value = 0;
  // The class table is shared by the whole process. It is reset here to get a known start, and
  // again at the end so that later tests see the native classes.
  KyCharClassReset();
  EXPECT_TRUE(KyNumberParseReal(t_text.slice(), t_value, false));
  EXPECT_EQ(t_value, 5);
  KyCharClassSetSpace(0xA0, false);
  EXPECT_FALSE(KyNumberParseReal(t_text.slice(), t_value, false));
  KyCharClassReset();
}

struct RealCase {
  std::string text;
  bool octal;
  bool number;
  // Checked on refusal too: "12 34" is no number as a whole but still yields 12, the part read
  // before the trouble, while "1+2" yields 0.
  double value;
};

TEST(NumberParseReal, RealTable) {
  // Forms that the C library's strtod accepts are refused here: "inf", "nan" and hexadecimal with
  // a fraction or an exponent. An exponent without digits makes the text invalid, though the value
  // before it is kept, so "1e" yields 1. Values too big for the integer scanner, such as
  // 99999999999, are read as reals, and the octal flag turns "012" into 10 but leaves "0.5" alone.
  const RealCase t_cases[] = {
      {" 12 ", false, true, 12},
      {"12 34", false, false, 12},
      {"1e5", false, true, 100000},
      {"1.5E-2", false, true, 0.015},
      {" -2.25 ", false, true, -2.25},
      {".5", false, true, 0.5},
      {"-.5", false, true, -0.5},
      {"5.", false, true, 5},
      {".", false, false, 0},
      {"", false, false, 0},
      {"--5", false, false, 0},
      {"+-5", false, false, 0},
      {"1+2", false, false, 0},
      {"1e", false, false, 1},
      {"1e+", false, false, 1},
      {"abc", false, false, 0},
      {"99999999999", false, true, 99999999999.0},
      {"-2147483648", false, true, -2147483648.0},
      {"0x1F", false, true, 31},
      {"0x", false, false, 0},
      {"0x1.8p1", false, false, 0},
      {"-0x1p3", false, false, 0},
      {"inf", false, false, 0},
      {"-infinity", false, false, 0},
      {"nan", false, false, 0},
      {"012", false, true, 12},
      {"012", true, true, 10},
      {"09", true, true, 9},
      {"0.5", true, true, 0.5},
      {std::string("1.5\0", 4), false, false, 1.5},
      {std::string("\0" "1", 2), false, false, 0},
  };
  for (const RealCase &t_case : t_cases) {
    SCOPED_TRACE("text \"" + t_case.text + "\"");
    ExactText t_text(t_case.text);
    // Matches no expected value, so a refused text must still have its output written.
    double t_value = -12345;
    EXPECT_EQ(KyNumberParseReal(t_text.slice(), t_value, t_case.octal), t_case.number);
    EXPECT_DOUBLE_EQ(t_value, t_case.value);
  }
}

TEST(NumberParseReal, LongTextIsReadWholeAndNeverPastItsEnd) {
  // A long number is not cut into a shorter one...
  ExactText t_small("0." + std::string(390, '0') + "1e390");
  double t_value = 0;
  EXPECT_TRUE(KyNumberParseReal(t_small.slice(), t_value, false));
  EXPECT_DOUBLE_EQ(t_value, 0.1);

  // ...and what follows a long number still counts.
  EXPECT_FALSE(KyNumberParseReal(ExactText(std::string(400, '1') + "x").slice(), t_value, false));
  EXPECT_FALSE(KyNumberParseReal(ExactText("5" + std::string(400, ' ') + "x").slice(), t_value, false));
  EXPECT_TRUE(KyNumberParseReal(ExactText("5" + std::string(400, ' ')).slice(), t_value, false));
  EXPECT_EQ(t_value, 5);

  ExactText t_huge(std::string(100000, '7'));
  const char *t_cursor = t_huge.chars();
  uint32_t t_length = t_huge.length();
  bool t_done = true;
  KyNumberParseInteger(t_cursor, t_length, 0, t_done, false, false);
  EXPECT_FALSE(t_done);
  EXPECT_TRUE(KyNumberParseReal(t_huge.slice(), t_value, false));
  // Too large for a double, yet still a number: the result is infinity and the parse succeeds,
  // while the integer scanner refuses the same text.
  EXPECT_TRUE(std::isinf(t_value));

  // A slice that ends inside a longer text reads only its own bytes.
  std::string t_longer = "1.5e3";
  // Three bytes are "1.5"; reading on to the exponent would give 1500.
  EXPECT_TRUE(KyNumberParseReal(KyStringSliceMake(t_longer.data(), 3), t_value, false));
  EXPECT_EQ(t_value, 1.5);
}

TEST(NumberParseReal, WithDelimiterMovesPastNumberAndOneDelimiter) {
  struct Case {
    std::string text;
    bool done;
    double value;
    const char *rest;
  } t_cases[] = {
      {"3,4", true, 3, "4"},
      {"1.5 , 2", true, 1.5, " 2"},  // white space after the delimiter stays
      {"1.5e3,,2", true, 1500, ",2"},
      {"-.25", true, -0.25, ""},
      {"12abc", true, 12, "abc"},
      {"1+2", false, 0, ""},
      {"  ", false, 0, ""},
  };
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE("text \"" + t_case.text + "\"");
    ExactText t_text(t_case.text);
    const char *t_cursor = t_text.chars();
    uint32_t t_length = t_text.length();
    bool t_done = !t_case.done;
    double t_value = KyNumberParseRealWithDelimiter(t_cursor, t_length, ',', t_done, false);
    EXPECT_EQ(t_done, t_case.done);
    EXPECT_DOUBLE_EQ(t_value, t_case.value);
    if (t_case.done) {
      EXPECT_EQ(std::string(t_cursor, t_length), t_case.rest);
    } else {
      // After a failure the caller can try the same text in another way, since the cursor has not
      // moved.
      EXPECT_EQ(t_cursor, t_text.chars());
    }
  }
}

TEST(NumberParseTyped, SixteenAndThirtyTwoBitFields) {
  struct Case {
    const char *text;
    bool ok;
    int16_t value;
  } t_int16[] = {
      {"2.5", true, 3},   {"-2.5", true, -3},  {"2.49", true, 2},    {"2.", true, 2},
      {" 7 ", true, 7},   {"7 8", false, 0},   {"2.9x", false, 0},   {"40000", true, -25536},
      {"", false, 0},     {"x", false, 0},
  };
  for (const Case &t_case : t_int16) {
    SCOPED_TRACE(t_case.text);
    int16_t t_value = 99;
    EXPECT_EQ(KyNumberParseInt16(ExactText(t_case.text).slice(), t_value), t_case.ok);
    // The 99 must survive a refusal, so callers may preset a default and ignore the answer.
    EXPECT_EQ(t_value, t_case.ok ? t_case.value : 99);
  }

  uint16_t t_u16 = 0;
  EXPECT_TRUE(KyNumberParseUInt16(ExactText("65535").slice(), t_u16));
  EXPECT_EQ(t_u16, 65535);
  // -1 wraps to 65535, the same low 16 bits.
  EXPECT_TRUE(KyNumberParseUInt16(ExactText("-1").slice(), t_u16));
  EXPECT_EQ(t_u16, 65535);
  EXPECT_TRUE(KyNumberParseUInt16(ExactText("1.5").slice(), t_u16));
  EXPECT_EQ(t_u16, 2);

  int32_t t_i32 = 0;
  EXPECT_TRUE(KyNumberParseInt32(ExactText("5.000").slice(), t_i32));
  EXPECT_EQ(t_i32, 5);
  // The 32-bit readers do not round: "5.000" passes because its fraction is zero, "5.5" is
  // refused.
  EXPECT_FALSE(KyNumberParseInt32(ExactText("5.5").slice(), t_i32));
  EXPECT_FALSE(KyNumberParseInt32(ExactText("5 6").slice(), t_i32));
  EXPECT_TRUE(KyNumberParseInt32(ExactText("-2147483640").slice(), t_i32));
  EXPECT_EQ(t_i32, -2147483640);

  uint32_t t_u32 = 0;
  EXPECT_TRUE(KyNumberParseUInt32(ExactText("0xFFFFFFFF").slice(), t_u32));
  EXPECT_EQ(t_u32, 0xFFFFFFFFu);
  // The scanner's signed decimal limit applies to the unsigned reader as well, so values this
  // large can be given only in hexadecimal. The output keeps its earlier value.
  EXPECT_FALSE(KyNumberParseUInt32(ExactText("3000000000").slice(), t_u32));
  EXPECT_EQ(t_u32, 0xFFFFFFFFu);
}

TEST(NumberParseTyped, PairsAndRectangles) {
  struct Case {
    const char *text;
    bool ok;
    int16_t a, b;
  } t_pairs[] = {
      {"3,4", true, 3, 4},       {" 3 , 4 ", true, 3, 4}, {"3.5,4.5", true, 4, 5}, {"-3,-4", true, -3, -4},
      {"3", false, 0, 0},        {"3,", false, 0, 0},     {"3,4,", false, 0, 0},   {"3,4,5", false, 0, 0},
      {"3,x", false, 0, 0},      {"", false, 0, 0},
  };
  for (const Case &t_case : t_pairs) {
    SCOPED_TRACE(t_case.text);
    int16_t t_a = 99, t_b = 99;
    EXPECT_EQ(KyNumberParsePair(ExactText(t_case.text).slice(), t_a, t_b), t_case.ok);
    // Both outputs stay untouched on refusal, even where the first field alone was readable, as in
    // "3,x".
    EXPECT_EQ(t_a, t_case.ok ? t_case.a : 99);
    EXPECT_EQ(t_b, t_case.ok ? t_case.b : 99);
  }

  int16_t t_r[4] = {0, 0, 0, 0};
  EXPECT_TRUE(KyNumberParseQuad(ExactText("10, 20, 300, 400").slice(), t_r[0], t_r[1], t_r[2], t_r[3]));
  EXPECT_EQ(t_r[0], 10);
  EXPECT_EQ(t_r[1], 20);
  EXPECT_EQ(t_r[2], 300);
  EXPECT_EQ(t_r[3], 400);
  // 65535 wraps to -1 in a signed 16-bit field, and 4.5 rounds to 5.
  EXPECT_TRUE(KyNumberParseQuad(ExactText("-1,-2,65535,4.5").slice(), t_r[0], t_r[1], t_r[2], t_r[3]));
  EXPECT_EQ(t_r[2], -1);
  EXPECT_EQ(t_r[3], 5);
  EXPECT_FALSE(KyNumberParseQuad(ExactText("1,2,3").slice(), t_r[0], t_r[1], t_r[2], t_r[3]));
  EXPECT_FALSE(KyNumberParseQuad(ExactText("1,2,3,4,5").slice(), t_r[0], t_r[1], t_r[2], t_r[3]));
  EXPECT_FALSE(KyNumberParseQuad(ExactText("1,2,3,4,").slice(), t_r[0], t_r[1], t_r[2], t_r[3]));
  // Still the value from the last text that was accepted; the three refused ones wrote nothing.
  EXPECT_EQ(t_r[0], -1);
}

struct PatternCase {
  const char *pattern;
  // The width counts the whole pattern including the point, trailing the places after the point,
  // and force those places that are always shown. So "0.00##" has width 6, trailing 4 and force 2.
  uint16_t width, trailing, force;
  const char *canonical;  // what the three values write back as
};

TEST(NumberFormatPattern, ReadAndWrittenBack) {
  // Writing back puts width - trailing - 1 zeros before the point, or width zeros when there are
  // no places. The text can therefore change: "0.#0#" reads as 5, 1, 0 and comes back with 5 - 1 -
  // 1 = 3 zeros as "000.#". A lone point at the end is dropped, and a leading # becomes 0.
  const PatternCase t_cases[] = {
      {"0.######", 8, 6, 0, "0.######"},
      {"0.00", 4, 2, 2, "0.00"},
      {"0.00##", 6, 4, 2, "0.00##"},
      {"#.##", 4, 2, 0, "0.##"},
      {"000", 3, 0, 0, "000"},
      {"0.", 1, 0, 0, "0"},
      {"", 0, 0, 0, ""},
      {".##", 3, 2, 0, ".##"},
      {"0.#0#", 5, 1, 0, "000.#"},
      {"0.0#x", 5, 2, 1, "00.0#"},
  };
  for (const PatternCase &t_case : t_cases) {
    SCOPED_TRACE(t_case.pattern);
    uint16_t t_width = 1, t_trailing = 1, t_force = 1;
    KyNumberFormatParse(ExactText(t_case.pattern).slice(), t_width, t_trailing, t_force);
    EXPECT_EQ(t_width, t_case.width);
    EXPECT_EQ(t_trailing, t_case.trailing);
    EXPECT_EQ(t_force, t_case.force);

    char *t_text = nullptr;
    uint32_t t_length = 0;
    // Allocates the text and passes ownership to the caller, who frees it with KyMemoryFree.
    ASSERT_TRUE(KyNumberFormatPatternText(t_width, t_trailing, t_force, t_text, t_length));
    EXPECT_STREQ(t_text, t_case.canonical);
    EXPECT_EQ(t_length, strlen(t_case.canonical));
    KyMemoryFree(t_text);
  }
}

TEST(NumberFormatPattern, FieldsAreHeldAtSixteenBits) {
  // 70002 characters, more than a 16-bit field holds. The width must stop at 65535; wrapping would
  // leave 4466.
  std::string t_pattern = "0." + std::string(70000, '#');
  uint16_t t_width, t_trailing, t_force;
  KyNumberFormatParse(ExactText(t_pattern).slice(), t_width, t_trailing, t_force);
  EXPECT_EQ(t_width, 65535);
  EXPECT_EQ(t_trailing, 65535);
  EXPECT_EQ(t_force, 0);

  char *t_text = nullptr;
  uint32_t t_length = 0;
  ASSERT_TRUE(KyNumberFormatPatternText(65535, 65535, 65535, t_text, t_length));
  // The places use up the whole width, so no zero stands before the point: one point and 65535
  // digits.
  EXPECT_EQ(t_length, 65536u);
  EXPECT_EQ(strlen(t_text), 65536u);
  KyMemoryFree(t_text);
  ASSERT_TRUE(KyNumberFormatPatternText(65535, 0, 0, t_text, t_length));
  EXPECT_EQ(t_length, 65535u);
  KyMemoryFree(t_text);
}

// Starts with no buffer and a capacity of 0, so the formatter has to allocate one. The returned
// length leaves out the closing NUL, and the buffer is freed here after its text is copied.
std::string Format(double p_value, uint16_t p_width, uint16_t p_trailing, uint16_t p_force) {
  char *t_buffer = nullptr;
  uint32_t t_capacity = 0;
  uint32_t t_length = KyNumberFormat(t_buffer, t_capacity, p_value, p_width, p_trailing, p_force);
  EXPECT_GE(t_capacity, kKyNumberBufferSize);
  EXPECT_EQ(t_length, strlen(t_buffer));
  std::string t_text(t_buffer, t_length);
  KyMemoryFree(t_buffer);
  return t_text;
}

TEST(NumberFormat, FormatsTable) {
  struct Case {
    double value;
    uint16_t width, trailing, force;
    const char *text;
  } t_cases[] = {
      {1.0 / 3.0, 8, 6, 0, "0.333333"},
      {2, 8, 6, 0, "2"},
      {0.5, 8, 6, 0, "0.5"},
      {-2, 8, 6, 0, "-2"},
      {1234.5678, 8, 6, 0, "1234.5678"},
      {123456789.125, 8, 6, 0, "123456789.125"},
      {1e20, 8, 6, 0, "100000000000000000000"},
      {0, 8, 6, 0, "0"},
      {1e-7, 8, 6, 0, "0"},
      {-0.0000001, 8, 6, 0, "0"},
      {-1e-16, 8, 6, 0, "0"},
      {-0.0, 8, 6, 0, "0"},
      {1, 4, 2, 2, "1.00"},
      {1.5, 4, 2, 2, "1.50"},
      {-1.5, 4, 2, 2, "-1.50"},
      {-0.001, 4, 2, 2, "0.00"},
      {1.25, 6, 4, 2, "1.25"},
      {1.2, 6, 4, 2, "1.20"},
      {5, 2, 0, 0, "05"},
      {7, 3, 0, 0, "007"},
      {-7, 3, 0, 0, "-07"},
      {-0.4, 1, 0, 0, "0"},
      {0.75, 4, 2, 0, "0.75"},
      {0.7, 0, 2, 0, "0.7"},
      {3.7, 0, 0, 0, "4"},
  };
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(t_case.text);
    EXPECT_EQ(Format(t_case.value, t_case.width, t_case.trailing, t_case.force), t_case.text);
  }
}

// Whole numbers take a direct path; it must give exactly the printf text.
TEST(NumberFormat, WholeNumbersMatchThePrintfForm) {
  const double t_values[] = {0, 1, -1, 7, -7, 10, 99, 100, -100, 65535, 2147483647, -2147483648.0, 1e14, -1e14,
                             999999999999999.0, 123456789012345.0};
  for (double t_value : t_values)
    for (uint16_t t_width : {0, 1, 2, 3, 8, 12, 20})
      for (uint16_t t_trailing : {0, 1, 2, 6})
        for (uint16_t t_force : {0, 1, 2, 6}) {
          // Trimming can keep only digits that were printed, so forcing more places than there are
          // is left out.
          if (t_force > t_trailing) continue;
          // The widest text needs 23 characters: a sign, 15 digits, the point and 6 places.
          char t_expected[128];
          snprintf(t_expected, sizeof t_expected, "%0*.*f", t_width, t_trailing, t_value);
          // The reference text goes through the same trimming, so the comparison covers how the
          // digits, padding and sign are produced.
          KyNumberFormatTrim(t_expected, t_trailing, t_force);
          SCOPED_TRACE(testing::Message() << t_value << " " << t_width << "/" << t_trailing << "/" << t_force);
          EXPECT_EQ(Format(t_value, t_width, t_trailing, t_force), t_expected);
        }
}

TEST(NumberFormat, HugeWidthAndTrailingGrowTheBuffer) {
  std::string t_wide = Format(5, 65535, 0, 0);
  EXPECT_EQ(t_wide.size(), 65535u);
  EXPECT_EQ(t_wide, std::string(65534, '0') + "5");

  std::string t_long = Format(1.0 / 3.0, 8, 65535, 65535);
  // "0." and 65535 places make 65537 characters, more than the width of 8, which is a minimum and
  // does not cut. The negative value below has a sign as well, hence 65538.
  EXPECT_EQ(t_long.size(), 65537u);
  EXPECT_EQ(t_long.compare(0, 10, "0.33333333"), 0);

  EXPECT_EQ(Format(-1.0 / 3.0, 65535, 65535, 65535).size(), 65538u);
  EXPECT_EQ(Format(1.5, 65535, 2, 2).size(), 65535u);
  std::string t_large = Format(1e308, 8, 65535, 0);
  // 1e308 has 309 digits before the point; its places are all zeros, none is forced, and the point
  // goes with them.
  EXPECT_EQ(t_large.size(), 309u);

  // A buffer handed in is reused when large enough and grown when not.
  char *t_buffer = nullptr;
  uint32_t t_capacity = 0;
  ASSERT_GT(KyNumberFormat(t_buffer, t_capacity, 2, 8, 6, 0), 0u);
  EXPECT_EQ(t_capacity, kKyNumberBufferSize);
  // 1000 characters and a NUL do not fit the first buffer. The call may replace the pointer, so
  // t_buffer has to be read again after each call.
  EXPECT_EQ(KyNumberFormat(t_buffer, t_capacity, 2, 1000, 0, 0), 1000u);
  EXPECT_GT(t_capacity, 1000u);
  EXPECT_EQ(KyNumberFormat(t_buffer, t_capacity, 0.25, 8, 6, 0), 4u);
  EXPECT_STREQ(t_buffer, "0.25");
  KyMemoryFree(t_buffer);
}

TEST(NumberFormat, TrimKeepsForcedDigits) {
  struct Case {
    const char *before;
    uint16_t precision, force;
    const char *after;
  } t_cases[] = {
      {"2.500", 3, 0, "2.5"}, {"2.000", 3, 0, "2"},  {"2.000", 3, 2, "2.00"}, {"2.000", 0, 0, "2.000"},
      {"100", 2, 0, "100"},   {"10.10", 2, 0, "10.1"}, {"0.000", 3, 3, "0.000"},
  };
  for (const Case &t_case : t_cases) {
    // Trimming edits the text in place, so it needs a writable copy of the literal.
    char t_text[16];
    strcpy(t_text, t_case.before);
    KyNumberFormatTrim(t_text, t_case.precision, t_case.force);
    EXPECT_STREQ(t_text, t_case.after) << t_case.before;
  }
}

TEST(NumberFormat, DecimalPointIsAPeriodInEveryLocale) {
  const char *t_found = KyTestCommaLocale();
  if (t_found == nullptr) GTEST_SKIP() << "no locale with another decimal point can be had";
  // Copied into a string because later setlocale calls may overwrite the text behind the returned
  // pointer.
  std::string t_saved = setlocale(LC_NUMERIC, nullptr);
  ASSERT_NE(setlocale(LC_NUMERIC, t_found), nullptr);
  std::string t_text = Format(1.25, 8, 6, 0);
  double t_value = 0;
  bool t_parsed = KyNumberParseReal(ExactText("1.25").slice(), t_value, false);
  bool t_comma = KyNumberParseReal(ExactText("1,25").slice(), t_value, false);
  // Put back before the checks, so that neither they nor later tests run under the other locale.
  setlocale(LC_NUMERIC, t_saved.c_str());
  EXPECT_EQ(t_text, "1.25");
  EXPECT_TRUE(t_parsed);
  EXPECT_FALSE(t_comma);
}

TEST(NumberWrap, WrapsIntoOneToN) {
  struct Case {
    double x, n, wrapped;
  } t_cases[] = {
      {5, 3, 2}, {3, 3, 3}, {1, 3, 1}, {0, 3, 0}, {-1, 3, -1}, {-4, 3, -1}, {-3, 3, -3}, {5, -3, 2}, {4.5, 2, 2.5},
  };
  for (const Case &t_case : t_cases) {
    EXPECT_DOUBLE_EQ(KyNumberWrap(t_case.x, t_case.n), t_case.wrapped) << t_case.x << " wrap " << t_case.n;
  }
}

}  // namespace
