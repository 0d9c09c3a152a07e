// The C library's clock, zones and vocabulary as the engine sees them: the
// conversions under a zone with summer time, the rounding of seconds, the
// format conversion and the native character of UTF-16 text.
#include "services/date_locale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Pins the zone to New York for each test that uses it. The plain tests below leave TZ as they
// find it.
class DateLocaleZone : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pointer from getenv belongs to the environment, so the text is copied into m_old before
    // setenv can overwrite it.
    const char *t_old = getenv("TZ");
    m_had = t_old != nullptr;
    if (m_had) m_old = t_old;
    setenv("TZ", "America/New_York", 1);
    // The C library takes up a changed TZ when tzset runs, so both SetUp and TearDown call it
    // after their change.
    tzset();
  }
  void TearDown() override {
    // An unset TZ and an empty one mean different things to the C library, so m_had decides
    // between putting back and removing.
    if (m_had)
      setenv("TZ", m_old.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  bool m_had = false;
  std::string m_old;
};

TEST_F(DateLocaleZone, LocalAndUniversalBothWays) {
  // Noon in July is summer time (four hours west), in January standard
  // time (five).
  KyDateTime t_july = {2024, 7, 1, 12, 0, 0, 0};
  ASSERT_TRUE(KyWindowsLocalToUniversal(t_july));
  EXPECT_EQ(t_july.hour, 16);
  EXPECT_EQ(t_july.offset, 0);
  ASSERT_TRUE(KyWindowsUniversalToLocal(t_july));
  EXPECT_EQ(t_july.hour, 12);
  EXPECT_EQ(t_july.offset, -240);
  // 22:00 on 31 January plus five hours is 03:00 on 1 February, so the carry must pass through
  // hour, day and month.
  KyDateTime t_january = {2024, 1, 31, 22, 0, 0, 0};
  ASSERT_TRUE(KyWindowsLocalToUniversal(t_january));
  EXPECT_EQ(t_january.month, 2);
  EXPECT_EQ(t_january.day, 1);
  EXPECT_EQ(t_january.hour, 3);
  // Fields out of range roll over.
  KyDateTime t_rolled = {2024, 12, 31, 23, 59, 60, 0};
  // 23:59:60 rolls over to midnight UTC on 1 January 2025, and five hours west of that is 19:00 on
  // 31 December 2024.
  ASSERT_TRUE(KyWindowsUniversalToLocal(t_rolled));
  EXPECT_EQ(t_rolled.year, 2024);
  EXPECT_EQ(t_rolled.hour, 19);
  EXPECT_EQ(t_rolled.offset, -300);
  KyDateTime t_far = {2000000, 1, 1, 0, 0, 0, 0};
  EXPECT_FALSE(KyWindowsLocalToUniversal(t_far));
}

TEST(DateLocale, SecondsRoundToWholeSeconds) {
  KyDateTime t_date;
  // Half a second rounds up to 1, while 86399.4 rounds down and stays at 23:59:59 instead of
  // reaching the next day.
  ASSERT_TRUE(KyWindowsSecondsToUniversal(0.5, t_date));
  EXPECT_EQ(t_date.second, 1);
  EXPECT_EQ(t_date.year, 1970);
  ASSERT_TRUE(KyWindowsSecondsToUniversal(86399.4, t_date));
  EXPECT_EQ(t_date.hour, 23);
  EXPECT_EQ(t_date.second, 59);
  double t_seconds;
  ASSERT_TRUE(KyWindowsDateTimeToSeconds(KyDateTime{2024, 2, 29, 0, 0, 0, 0}, t_seconds));
  EXPECT_EQ(t_seconds, 1709164800.0);
  EXPECT_FALSE(KyWindowsSecondsToUniversal(1e300, t_date));
  EXPECT_FALSE(KyWindowsSecondsToUniversal(0.0 / 0.0, t_date));
}

TEST(DateLocale, FormatsOfTheCLibraryBecomeEngineFormats) {
  struct Case {
    const char *from;
    const char *to;
  };
  // %e becomes %#d, %r and %T are spelled out, the E and O modifiers drop away, and %Z vanishes
  // but leaves the space before it.
  const Case kFormats[] = {
      {"%m/%d/%y", "%m/%d/%y"},        {"%d.%m.%Y", "%d.%m.%Y"},       {"%e %B %Y", "%#d %B %Y"},
      {"%-m/%-d/%Y", "%#m/%#d/%Y"},    {"%I:%M:%S %p", "%I:%M:%S %p"}, {"%r", "%I:%M:%S %p"},
      {"%T", "%H:%M:%S"},              {"%Y年%m月%d日", "%Y年%m月%d日"}, {"%H:%M:%S %Z", "%H:%M:%S "},
      {"%Ey %Od", "%y %d"},            {"100%%", "100%%"},
  };
  for (const Case &t_case : kFormats) {
    char t_out[64];
    KyLocaleFormatConvert(t_case.from, t_out, sizeof t_out);
    EXPECT_STREQ(t_out, t_case.to) << t_case.from;
  }
}

TEST(DateLocale, NativeCharacterOfUnicodeText) {
  struct Case {
    uint16_t chars[2];
    uint32_t count;
    bool ok;
    uint8_t byte;
  };
  // A base letter with a combining accent counts as one character: 0x41 with 0x300 gives 0xC0. A
  // count of 3 is refused although its first two units would combine.
  const Case kCases[] = {
      {{0x41, 0}, 1, true, 0x41},      {{0xE9, 0}, 1, true, 0xE9},     {{0x20AC, 0}, 1, true, 0x80},
      {{0x0152, 0}, 1, true, 0x8C},    {{0x0100, 0}, 1, false, 0},     {{0x41, 0x300}, 2, true, 0xC0},
      {{0x65, 0x301}, 2, true, 0xE9},  {{0x41, 0x41}, 2, false, 0},    {{0x31, 0x300}, 2, false, 0},
      {{0x41, 0x300}, 3, false, 0},
  };
  for (const Case &t_case : kCases) {
    uint8_t t_byte = 0;
    EXPECT_EQ(KyUnicodeToNativeChar(t_case.chars, t_case.count, t_byte), t_case.ok) << t_case.chars[0];
    if (t_case.ok) {
      EXPECT_EQ(t_byte, t_case.byte) << t_case.chars[0];
    }
  }
}

}  // namespace
