/*
 * Checks the conversions between UTF-8, UTF-16 units, Windows-1252 and BSTRs. The two low-level
 * converters work in two passes, and Decode and Encode run both: a call with a null buffer
 * measures, a second one writes, with sizes counted in bytes. Further tests give them buffers too
 * small for the text and units at odd addresses. The allocating converters hand back terminated
 * blocks through a reference; the tests free BSTRs with KyBSTRFree and the rest with KyMemoryFree.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/text_encoding.h"

namespace {

using Units = std::vector<uint16_t>;

// Measures first, then decodes into exactly that many bytes. The vector has one unit more than
// needed, set to 0xAAAA as a guard: for e acute t_needed is 2, so unit 0 takes the text and unit 1
// must stay untouched.
Units Decode(const std::string &p_bytes) {
  uint32_t t_needed = KyUtf8Decode(p_bytes.data(), static_cast<uint32_t>(p_bytes.size()), nullptr, 0);
  Units t_units(t_needed / 2 + 1, 0xAAAA);
  uint32_t t_written =
      KyUtf8Decode(p_bytes.data(), static_cast<uint32_t>(p_bytes.size()), t_units.data(), t_needed);
  EXPECT_EQ(t_written, t_needed);
  EXPECT_EQ(t_units.back(), 0xAAAA);  // nothing beyond the measured size
  t_units.resize(t_written / 2);
  return t_units;
}

// The byte length is passed apart from the units, so a case can end the input in the middle of a
// unit or a pair. One extra byte guards the end, as in Decode.
std::string Encode(const Units &p_units, uint32_t p_byte_length) {
  uint32_t t_needed = KyUtf8Encode(p_units.data(), p_byte_length, nullptr, 0);
  std::string t_bytes(t_needed + 1, '\x55');
  uint32_t t_written = KyUtf8Encode(p_units.data(), p_byte_length, &t_bytes[0], t_needed);
  EXPECT_EQ(t_written, t_needed);
  EXPECT_EQ(t_bytes.back(), '\x55');
  t_bytes.resize(t_written);
  return t_bytes;
}

// The bytes are read as unsigned char because a signed 0xE9 would be widened and print as
// FFFFFFE9. Two digits, a blank and the NUL fill the buffer exactly.
std::string Hex(const std::string &p_bytes) {
  std::string t_text;
  char t_buffer[4];
  for (unsigned char c : p_bytes) {
    snprintf(t_buffer, sizeof t_buffer, "%02X ", c);
    t_text += t_buffer;
  }
  return t_text;
}

}  // namespace

TEST(TextEncoding, DecodeWellFormedAndMalformed) {
  struct Case {
    std::string bytes;
    Units units;
  };
  // The pair comes from U+1F600: less 0x10000 that leaves 0xF600, whose upper ten bits, 0x3D, give
  // 0xD83D and whose lower ten, 0x200, give 0xDE00. After a bad lead byte decoding resumes at the
  // very next byte, so good text behind it survives.
  const Case kCases[] = {
      {"A", {0x41}},
      {"\xC3\xA9", {0x00E9}},
      {"\xE2\x82\xAC", {0x20AC}},
      {"\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
      {"\x41\x80\x42", {0x41, 0x42}},      // a stray continuation byte is dropped
      {"\xC3", {}},                        // cut off at the end
      {"a\xE2\x82", {0x61}},               // cut off after one continuation
      {"\xF0\x9F\x98", {}},
      {"\xE2\x41\x42", {0x41, 0x42}},      // wrong continuation: one byte skipped
      {"\xE2\x82\x41", {0x41}},            // the lead goes, then the stray byte
      {"\xF8\x88\x80\x80\x80Z", {0x5A}},   // 11111xxx never leads
      {"\xFF\xFE", {}},
      {"\xC0\x80", {0x0000}},              // overlong forms pass
      {"\xED\xA0\x80", {0xD800}},          // so do encoded surrogates
      {"\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},
      {std::string("x\0y", 3), {0x78, 0x00, 0x79}},
  };
  for (const Case &c : kCases) EXPECT_EQ(Decode(c.bytes), c.units) << Hex(c.bytes);
  EXPECT_EQ(KyUtf8Decode("\xC3\xA9", 2, nullptr, 0), 2u);
  EXPECT_EQ(KyUtf8Decode("\xF0\x9F\x98\x80", 4, nullptr, 0), 4u);
}

TEST(TextEncoding, DecodeNeverWritesPastTheCapacity) {
  // "a", e acute, a pair, "b": 2 + 2 + 4 + 2 bytes of UTF-16.
  const std::string kText = "a\xC3\xA9\xF0\x9F\x98\x80" "b";
  const struct {
    uint32_t capacity;
    uint32_t written;
  } kCases[] = {{1, 0}, {2, 2}, {3, 2}, {4, 4}, {5, 4}, {6, 4}, {7, 4}, {8, 8}, {9, 8}, {10, 10}, {64, 10}};
  // Writing stops at the first character that does not fit, even if a later one would. At capacity
  // 6, two bytes are free after "a" and e acute; "b" would fit there, but the pair before it needs
  // four, so the answer is 4.
  for (const auto &c : kCases) {
    std::vector<uint8_t> t_buffer(80, 0xCC);
    uint32_t t_written = KyUtf8Decode(kText.data(), static_cast<uint32_t>(kText.size()),
                                      reinterpret_cast<uint16_t *>(t_buffer.data()), c.capacity);
    EXPECT_EQ(t_written, c.written) << "capacity " << c.capacity;
    // Starting at c.written and not at the capacity also shows that no terminator is added.
    for (size_t i = c.written; i < t_buffer.size(); i++)
      ASSERT_EQ(t_buffer[i], 0xCC) << "capacity " << c.capacity << " byte " << i;
  }
}

TEST(TextEncoding, EncodeSurrogatesAndOddLengths) {
  struct Case {
    Units units;
    uint32_t byte_length;
    std::string bytes;
  };
  // A surrogate without its partner is coded as three bytes of its own: 0xD83D becomes ED A0 BD, a
  // form that KyUtf8Decode accepts.
  const Case kCases[] = {
      {{0x41}, 2, "A"},
      {{0x7F, 0x80}, 4, "\x7F\xC2\x80"},
      {{0x7FF, 0x800}, 4, "\xDF\xBF\xE0\xA0\x80"},
      {{0xFFFF}, 2, "\xEF\xBF\xBF"},
      {{0xD83D, 0xDE00}, 4, "\xF0\x9F\x98\x80"},
      {{0x41, 0xD800}, 4, "A\xED\xA0\x80"},                // a lone high surrogate at the end
      {{0xDE00, 0xD83D}, 4, "\xED\xB8\x80\xED\xA0\xBD"},   // the wrong order is two units
      {{0xD83D, 0x41}, 4, "\xED\xA0\xBD" "A"},
      {{0xD83D, 0xDE00}, 2, "\xED\xA0\xBD"},               // the pair's second half lies outside the input
      {{0x41, 0x42}, 3, "A"},                              // a trailing odd byte is ignored
      {{0x41}, 1, ""},
      {{0x00, 0x41}, 4, std::string("\0A", 2)},
  };
  for (const Case &c : kCases) EXPECT_EQ(Hex(Encode(c.units, c.byte_length)), Hex(c.bytes));
}

TEST(TextEncoding, EncodeNeverWritesPastTheCapacity) {
  // "A" (1), e acute (2), euro (3), a pair (4).
  const Units kUnits = {0x41, 0xE9, 0x20AC, 0xD83D, 0xDE00};
  const struct {
    uint32_t capacity;
    uint32_t written;
  } kCases[] = {{1, 1}, {2, 1}, {3, 3}, {5, 3}, {6, 6}, {9, 6}, {10, 10}, {40, 10}};
  // At capacity 9 three bytes are left for the pair, enough for one half coded alone. The pair
  // must not be split, so the result stays at 6.
  for (const auto &c : kCases) {
    std::vector<char> t_buffer(48, '\x55');
    uint32_t t_written = KyUtf8Encode(kUnits.data(), 10, t_buffer.data(), c.capacity);
    EXPECT_EQ(t_written, c.written) << "capacity " << c.capacity;
    for (size_t i = c.written; i < t_buffer.size(); i++)
      ASSERT_EQ(t_buffer[i], '\x55') << "capacity " << c.capacity << " byte " << i;
  }
}

TEST(TextEncoding, UnalignedUnitsConvert) {
  alignas(4) uint8_t t_buffer[16] = {};
  uint16_t *t_odd = reinterpret_cast<uint16_t *>(t_buffer + 1);
  ASSERT_EQ(KyUtf8Decode("\xC3\xA9z", 3, t_odd, 8), 4u);
  char t_bytes[8] = {};
  ASSERT_EQ(KyUtf8Encode(t_odd, 4, t_bytes, sizeof t_bytes), 3u);
  // KyUtf8Encode adds no NUL; the zeroed buffer supplies the one this comparison needs.
  EXPECT_STREQ(t_bytes, "\xC3\xA9z");
}

TEST(TextEncoding, AllocatingConvertersRoundTrip) {
  const char *kTexts[] = {"", "plain", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"};
  for (const char *t_text : kTexts) {
    uint16_t *t_wide = nullptr;
    ASSERT_TRUE(KyUtf8CStringToWide(t_text, t_wide));
    char *t_back = nullptr;
    ASSERT_TRUE(KyWideCStringToUtf8(t_wide, t_back));
    EXPECT_STREQ(t_back, t_text);
    KyMemoryFree(t_wide);
    KyMemoryFree(t_back);
  }
  uint16_t *t_wide = nullptr;
  ASSERT_TRUE(KyUtf8CStringToWide("\xC3\xA9\xF0\x9F\x98\x80", t_wide));
  EXPECT_EQ(t_wide[0], 0x00E9);
  EXPECT_EQ(t_wide[1], 0xD83D);
  EXPECT_EQ(t_wide[2], 0xDE00);
  EXPECT_EQ(t_wide[3], 0x0000);
  KyMemoryFree(t_wide);

  const uint16_t kUnits[] = {0x68, 0x69, 0xD800};
  char *t_text = nullptr;
  // This count is in units, where KyUtf8Encode takes bytes. The array has no terminator, so the
  // count alone ends the text.
  ASSERT_TRUE(KyWideCharsToUtf8(kUnits, 2, t_text));
  EXPECT_STREQ(t_text, "hi");
  KyMemoryFree(t_text);
  ASSERT_TRUE(KyWideCharsToUtf8(kUnits, 3, t_text));
  EXPECT_STREQ(t_text, "hi\xED\xA0\x80");
  KyMemoryFree(t_text);
}

TEST(TextEncoding, Utf8ToWindows1252) {
  struct Case {
    const char *utf8;
    const char *native;
  };
  // Some literals are split because a hex escape takes in every hex digit after it, so a 5 or a
  // "b" would become part of the escape. U+0085 turns to "?" because byte 0x85 stands for another
  // character, the ellipsis.
  const Case kCases[] = {
      {"caf\xC3\xA9", "caf\xE9"},
      {"\xE2\x82\xAC" "5", "\x80" "5"},               // euro sign, from the 0x80-0x9F row
      {"\xC5\x92\xC5\xA0\xC5\xB8", "\x8C\x8A\x9F"},   // OE, S caron, Y diaeresis
      {"\xC2\xA0\xC3\xBF", "\xA0\xFF"},               // Latin-1 maps to itself
      {"\xE4\xB8\xAD", "?"},                          // no best fit: "?"
      {"a\xF0\x9F\x98\x80" "b", "a?b"},               // a pair is one character
      {"\xC2\x81\xC2\x9D", "\x81\x9D"},                 // unassigned bytes round-trip
      {"\xC2\x85", "?"},                              // other C1 controls are not in the code page
      {"\xED\xA0\x80" "x", "?x"},                     // a lone surrogate is a "?" too
      {"a\x80\xC3", "a"},                             // malformed bytes vanish
      {"", ""},
  };
  for (const Case &c : kCases) {
    char *t_native = nullptr;
    ASSERT_TRUE(KyUtf8CStringToWindows1252(c.utf8, t_native));
    EXPECT_EQ(Hex(t_native), Hex(c.native)) << Hex(c.utf8);
    KyMemoryFree(t_native);
  }
}

TEST(TextEncoding, Windows1252ToUtf8) {
  struct Case {
    const char *native;
    const char *utf8;
  };
  const Case kCases[] = {
      {"caf\xE9", "caf\xC3\xA9"},
      {"\x80", "\xE2\x82\xAC"},
      {"\x8C\x9F", "\xC5\x92\xC5\xB8"},
      {"\xA0\xFF", "\xC2\xA0\xC3\xBF"},
      {"\x81", "\xC2\x81"},  // unassigned bytes pass as the control of their value
      {"", ""},
  };
  for (const Case &c : kCases) {
    char *t_utf8 = nullptr;
    ASSERT_TRUE(KyWindows1252CStringToUtf8(c.native, t_utf8));
    EXPECT_EQ(Hex(t_utf8), Hex(c.utf8)) << Hex(c.native);
    KyMemoryFree(t_utf8);
  }
}

TEST(TextEncoding, BSTRCarriesBytesAsUnits) {
  KyBSTR t_bstr = nullptr;
  ASSERT_TRUE(KyCStringToBSTR("A\xE9", t_bstr));
  EXPECT_EQ(KyBSTRLength(t_bstr), 2u);
  EXPECT_EQ(t_bstr[0], 0x41);
  EXPECT_EQ(t_bstr[1], 0xE9);  // unsigned, never sign-extended
  EXPECT_EQ(t_bstr[2], 0x00);
  char *t_back = nullptr;
  ASSERT_TRUE(KyBSTRToCString(t_bstr, t_back));
  EXPECT_STREQ(t_back, "A\xE9");
  KyMemoryFree(t_back);
  KyBSTRFree(t_bstr);

  // Null in either direction gives an allocated empty string, which still has to be freed.
  ASSERT_TRUE(KyCStringToBSTR(nullptr, t_bstr));
  EXPECT_EQ(KyBSTRLength(t_bstr), 0u);
  EXPECT_EQ(t_bstr[0], 0);
  KyBSTRFree(t_bstr);
  ASSERT_TRUE(KyBSTRToCString(nullptr, t_back));
  EXPECT_STREQ(t_back, "");
  KyMemoryFree(t_back);

  // Only the low byte of each unit survives.
  KyBSTR t_wide = KyBSTRAllocate(2);
  ASSERT_NE(t_wide, nullptr);
  // Cutting to the low byte is no code page conversion: the euro sign becomes 0xAC here, where
  // KyUtf8CStringToWindows1252 gives 0x80.
  t_wide[0] = 0x20AC;
  t_wide[1] = 0x0141;
  ASSERT_TRUE(KyBSTRToCString(t_wide, t_back));
  EXPECT_STREQ(t_back, "\xAC\x41");
  KyMemoryFree(t_back);
  KyBSTRFree(t_wide);
}
