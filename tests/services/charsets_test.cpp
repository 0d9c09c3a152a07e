// The system's character sets: the language table, code pages, and the
// conversions through them (our own table for the native set, iconv for
// the others), with what happens to text a set cannot hold.
#include "services/charsets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/eval_context.h"

namespace {

std::vector<uint16_t> ToUnits(const std::string &p_bytes, uint8_t p_charset) {
  uint32_t t_size = KySystemNativeToUnicode(p_bytes.data(), static_cast<uint32_t>(p_bytes.size()), nullptr, 0,
                                            p_charset);
  std::vector<uint16_t> t_units(t_size / 2);
  if (t_size != 0) {
    EXPECT_EQ(KySystemNativeToUnicode(p_bytes.data(), static_cast<uint32_t>(p_bytes.size()), t_units.data(), t_size,
                                      p_charset),
              t_size);
  }
  return t_units;
}

std::string ToBytes(const std::vector<uint16_t> &p_units, uint8_t p_charset) {
  const uint32_t t_length = static_cast<uint32_t>(p_units.size() * 2);
  uint32_t t_size = KySystemUnicodeToNative(p_units.data(), t_length, nullptr, 0, p_charset);
  std::string t_bytes(t_size, '\0');
  if (t_size != 0) {
    EXPECT_EQ(KySystemUnicodeToNative(p_units.data(), t_length, &t_bytes[0], t_size, p_charset), t_size);
  }
  return t_bytes;
}

TEST(SystemCharsets, LanguagesAndCodePages) {
  EXPECT_EQ(KySystemLanguageFromCharset(2), 0x411);
  EXPECT_EQ(KySystemLanguageFromCharset(17), 0x400);
  EXPECT_EQ(KySystemLanguageFromCharset(99), 0);
  EXPECT_EQ(KySystemCharsetFromLanguage(0x10419), 7);  // only the low 16 bits count
  EXPECT_EQ(KySystemCharsetFromLanguage(0x409), 0);
  EXPECT_EQ(KySystemCharsetFromLanguage(0x999), 0);
  EXPECT_EQ(KySystemCodePageFromCharset(2), 932u);
  EXPECT_EQ(KySystemCodePageFromCharset(13), 936u);
  // The user's default, and the fallback of a set the table lacks.
  EXPECT_EQ(KySystemCodePageFromCharset(17), 1252u);
  EXPECT_EQ(KySystemCodePageFromCharset(15), 1252u);
}

TEST(SystemCharsets, ConvertsThroughTheCodePages) {
  EXPECT_EQ(ToUnits("\x80" "e", 0), (std::vector<uint16_t>{0x20AC, 'e'}));
  EXPECT_EQ(ToUnits("\x82\xA0", 2), (std::vector<uint16_t>{0x3042}));
  EXPECT_EQ(ToUnits("\xB0\xA1", 13), (std::vector<uint16_t>{0x554A}));
  EXPECT_EQ(ToUnits("\xE0", 6), (std::vector<uint16_t>{0x05D0}));
  EXPECT_EQ(ToBytes({0x3042, 'x'}, 2), "\x82\xA0x");
  EXPECT_EQ(ToBytes({0x0416}, 7), "\xC6");
  // What the target lacks: U+FFFD one way, "?" the other, one at a time.
  EXPECT_EQ(ToUnits("a\x82", 2), (std::vector<uint16_t>{'a', 0xFFFD}));
  EXPECT_EQ(ToBytes({0x3042, 'b'}, 7), "?b");
  EXPECT_EQ(ToBytes({0x4E00}, 0), "?");
  // A result that does not fit the buffer gives 0.
  uint16_t t_one;
  EXPECT_EQ(KySystemNativeToUnicode("ab", 2, &t_one, 2, 0), 0u);
  EXPECT_EQ(KySystemNativeToUnicode("\x82\xA0\x82\xA2", 4, &t_one, 2, 2), 0u);
}

TEST(SystemCharsets, RoundingAndPlatformAnswers) {
  KyEvalContext t_value;
  t_value.setnumber(2.5);
  EXPECT_EQ(t_value.roundtouint(), 3u);
  EXPECT_EQ(t_value.roundtoint(), 3);
  t_value.setnumber(-1.2);
  EXPECT_EQ(t_value.roundtouint(), 0u);
  EXPECT_EQ(t_value.roundtoint(), -1);
  t_value.setnumber(-2.5);
  EXPECT_EQ(t_value.roundtoint(), -3);
  t_value.setnumber(1e20);
  EXPECT_EQ(t_value.roundtoint(), INT32_MAX);
  EXPECT_TRUE(KySystemIsNan(std::nan("")));
  EXPECT_FALSE(KySystemIsNan(1.0));
  EXPECT_FALSE(KySystemIsTerminal(-1));
}

}  // namespace
