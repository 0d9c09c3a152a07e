// Date and time conversion run as script text: a table of convert cases
// under two time zones (one with summer time), the English and a second
// locale's vocabulary, the calendar rules, and the "invalid date" answer.
#include "builtins/dates.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "builtins/control.h"
#include "builtins/functions.h"
#include "builtins/put.h"
#include "builtins/text_functions.h"
#include "core/eval_context.h"
#include "script/global_properties.h"
#include "services/date_locale.h"
#include "support/comma_locale.h"
#include "support/script_harness.h"
#include "support/test_text.h"

namespace {

// Sets TZ for the life of the object.
class ZoneScope {
 public:
  // The old value is copied into a string before setenv runs, because the pointer from getenv may
  // no longer be valid after the environment changes. m_had keeps an unset TZ apart from an empty
  // one. tzset makes the C library take up the new zone.
  explicit ZoneScope(const char *p_zone) {
    const char *t_old = getenv("TZ");
    m_had = t_old != nullptr;
    if (m_had) m_old = t_old;
    setenv("TZ", p_zone, 1);
    tzset();
  }
  // Puts back exactly what was there: a TZ that was not set is removed, not left as an empty
  // value, which would itself select a zone.
  ~ZoneScope() {
    if (m_had)
      setenv("TZ", m_old.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool m_had;
  std::string m_old;
};

// Fixture that runs a convert command inside a small handler and returns the global g, the
// container most cases convert.
class DatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KyControlRegisterStatements();
    KyPutRegisterStatements();
    KyFunctionsRegister();
    KyTextFunctionsRegister();
    KyDatesRegisterStatement();
    // Scripts in these tests set the twelveHourTime, which changes a global, so its value is saved
    // here and put back in TearDown.
    m_twelve = Kytwelvehourtime;
  }
  void TearDown() override { Kytwelvehourtime = m_twelve; }

  // Runs the body; g and the result afterwards.
  std::string run(const std::string &p_body, std::string *r_result = nullptr) {
    // g is declared at script level, so the body can use it without a declaration. A body that
    // does not parse records a failure and returns "<parse>", which no case expects, so the
    // caller's comparison fails as well.
    if (!harness.load("global g\non t\n" + p_body + "\nend t\n")) {
      ADD_FAILURE() << "does not parse: " << p_body << "\n" << harness.parseerrors();
      return "<parse>";
    }
    KyScriptOutcome t_out = harness.call("t");
    EXPECT_EQ(t_out.status, kKyExecStatusNormal) << p_body << "\n" << t_out.execerrors;
    if (r_result != nullptr) *r_result = t_out.result;
    return harness.global("g");
  }

  KyScriptHarness harness;
  bool m_twelve;
};

struct ConvertCase {
  const char *value;
  const char *forms;  // what follows the value in the convert command
  const char *utc;    // the answer with TZ at universal time
  const char *berlin; // the answer in Europe/Berlin (CET, CEST in summer)
};

// The last of the date items is the weekday with Sunday as 1, so Friday, January 5, 2024 ends in
// 6. February 30 in a full item list rolls over to March 1, and the weekday given there is
// ignored. Berlin is 3600 seconds ahead in winter and 7200 in summer: July noon is 1719835200 in
// UTC and 1719828000 there. October 27, 2024 is the day the clocks go back, so noon already
// differs by 3600. Half a second rounds up to 1.
const ConvertCase kCases[] = {
    {"1/5/24", "to dateItems", "2024,1,5,0,0,0,6", "2024,1,5,0,0,0,6"},
    {"1/5/50", "to dateItems", "1950,1,5,0,0,0,5", "1950,1,5,0,0,0,5"},
    {"1/5/24", "from short date to long date", "Friday, January 5, 2024", "Friday, January 5, 2024"},
    {"2024,2,30,0,0,0,1", "to long date", "Friday, March 1, 2024", "Friday, March 1, 2024"},
    {"1/1/70", "to seconds", "0", "-3600"},
    {"Tue, 1 Jan 2002 10:00:00 +0100", "to seconds", "1009875600", "1009875600"},
    {"Tue, 1 Jan 2002 10:00:00 +0100", "from internet date to dateItems", "2002,1,1,9,0,0,3", "2002,1,1,10,0,0,3"},
    // Summer and winter noon.
    {"7/1/24 12:00", "to seconds", "1719835200", "1719828000"},
    {"1/15/24 12:00", "to seconds", "1705320000", "1705316400"},
    {"1719835200", "to internet date", "Mon, 1 Jul 2024 12:00:00 +0000", "Mon, 1 Jul 2024 14:00:00 +0200"},
    {"0", "to internet date", "Thu, 1 Jan 1970 00:00:00 +0000", "Thu, 1 Jan 1970 01:00:00 +0100"},
    {"0.5", "from seconds to dateItems", "1970,1,1,0,0,1,5", "1970,1,1,1,0,1,5"},
    {"13:00", "to time", "1:00 PM", "1:00 PM"},
    {"12:30 AM", "to long time", "12:30:00 AM", "12:30:00 AM"},
    {"Friday, January 5, 2024 1:30 PM", "to dateItems", "2024,1,5,13,30,0,6", "2024,1,5,13,30,0,6"},
    {"Jan 5, 2024", "to abbreviated date", "Fri, Jan 5, 2024", "Fri, Jan 5, 2024"},
    {"1/5/24", "to short date and long time", "1/5/24 12:00:00 AM", "1/5/24 12:00:00 AM"},
    {"10/27/24 12:00", "to seconds", "1730030400", "1730026800"},
};

TEST_F(DatesTest, ConvertTableUnderTwoZones) {
  for (const char *t_zone : {"UTC", "Europe/Berlin"}) {
    // Made inside the loop, so the old zone is restored before the next one is set.
    ZoneScope t_scope(t_zone);
    bool t_berlin = std::string(t_zone) != "UTC";
    for (const ConvertCase &t_case : kCases) {
      std::string t_result;
      std::string t_g = run(std::string("put \"") + t_case.value + "\" into g\nconvert g " + t_case.forms, &t_result);
      EXPECT_EQ(t_g, t_berlin ? t_case.berlin : t_case.utc) << t_zone << ": " << t_case.value << " " << t_case.forms;
      // An empty result is how convert reports success; a failure would leave "invalid date"
      // there.
      EXPECT_EQ(t_result, "") << t_case.value;
    }
  }
}

TEST_F(DatesTest, TimesFollowTwelveHourTime) {
  ZoneScope t_scope("UTC");
  // The setting governs writing only: "1:05 PM" is still read with the setting off, and "00:30"
  // below is read with it on.
  EXPECT_EQ(run("set the twelveHourTime to false\nput \"1:05 PM\" into g\nconvert g to long time"), "13:05:00");
  EXPECT_EQ(run("set the twelveHourTime to false\nput \"12:30 AM\" into g\nconvert g to time"), "00:30");
  EXPECT_EQ(run("set the twelveHourTime to true\nput \"00:30\" into g\nconvert g to time"), "12:30 AM");
}

TEST_F(DatesTest, NoDateLeavesTheContainerAndSaysSo) {
  ZoneScope t_scope("UTC");
  // The first number is one second above the limit checked below. The three-item "2024,2,30" is
  // refused, while the full seven-item list with the same date is accepted in the table above.
  // Text left over after a valid date and time also refuses the whole value.
  for (const char *t_value : {"banana", "32535244800", "13/45/24", "2024,2,30", "1/5/24 13:00 junk", ""}) {
    std::string t_result;
    std::string t_g = run(std::string("put \"") + t_value + "\" into g\nconvert g to seconds", &t_result);
    EXPECT_EQ(t_g, t_value);
    EXPECT_EQ(t_result, "invalid date") << t_value;
  }
  // The largest seconds the any-form reading takes (the end of the year
  // 3000 eight hours west of universal time).
  EXPECT_EQ(run("put 32535244799 into g\nconvert g to dateItems"), "3001,1,1,7,59,59,5");
  // A number is seconds.
  EXPECT_EQ(run("put 1 into g\nconvert g to dateItems"), "1970,1,1,0,0,1,5");
  // An expression goes to "it".
  EXPECT_EQ(run("convert \"1/5/24\" to dateItems\nput it into g"), "2024,1,5,0,0,0,6");
  // A failed convert of an expression leaves "it" untouched, just as it leaves a container.
  EXPECT_EQ(run("put \"x\" into it\nconvert \"nope\" to dateItems\nput it into g"), "x");
}

TEST_F(DatesTest, MissingYearIsThisYear) {
  ZoneScope t_scope("UTC");
  time_t t_now = time(nullptr);
  struct tm t_tm;
  // UTC is read here because the script also runs in UTC; tm_year counts from 1900, hence the sum
  // below.
  gmtime_r(&t_now, &t_tm);
  std::string t_g = run("put \"1/5\" into g\nconvert g to dateItems");
  EXPECT_EQ(t_g.substr(0, t_g.find(',')), std::to_string(t_tm.tm_year + 1900));
}

TEST_F(DatesTest, CenturyCutoffSetsTheCentury) {
  ZoneScope t_scope("UTC");
  // With the cutoff at 60 the year 50 falls in 2050; the table above, which does not set it, reads
  // the same text as 1950.
  EXPECT_EQ(run("set the centuryCutoff to 60\nput \"1/5/50\" into g\nconvert g to dateItems"), "2050,1,5,0,0,0,4");
}

TEST_F(DatesTest, CalendarRules) {
  // The three years cover the rule's branches: 2024 divides by 4, 2000 by 400, and 1900 by 100 but
  // not by 400.
  EXPECT_TRUE(KyDateTimeIsLeapYear(2024));
  EXPECT_TRUE(KyDateTimeIsLeapYear(2000));
  EXPECT_FALSE(KyDateTimeIsLeapYear(1900));
  EXPECT_EQ(KyDateTimeWeekday(KyDateTime{2024, 1, 5, 0, 0, 0, 0}), 6);
  EXPECT_EQ(KyDateTimeWeekday(KyDateTime{1970, 1, 1, 0, 0, 0, 0}), 5);
  EXPECT_EQ(KyDateTimeWeekday(KyDateTime{2000, 2, 29, 0, 0, 0, 0}), 3);
  // Every field but the year is out of range, so a carry must pass from the seconds up to the
  // year.
  KyDateTime t_date = {2024, 13, 0, 25, -1, 61, 0};
  KyDateTimeNormalize(t_date);
  // Month 13 is January 2025; day 0 steps back to December 31; hour 25 and
  // the minutes carry forward a day.
  EXPECT_EQ(t_date.year, 2025);
  EXPECT_EQ(t_date.month, 1);
  EXPECT_EQ(t_date.day, 1);
  EXPECT_EQ(t_date.hour, 1);
  // 61 seconds leave 1 and carry a minute, and -1 + 1 is 0, so nothing is borrowed from the hour.
  EXPECT_EQ(t_date.minute, 0);
  EXPECT_EQ(t_date.second, 1);
  // Validation refuses an impossible day and does not roll it over as normalizing does.
  EXPECT_FALSE(KyDateTimeValidate(KyDateTime{2023, 2, 29, 0, 0, 0, 0}));
  EXPECT_TRUE(KyDateTimeValidate(KyDateTime{2024, 2, 29, 23, 59, 59, 0}));
}

// The user's vocabulary: names and formats from LC_TIME, read under
// useSystemDate, while internet dates stay English.
TEST_F(DatesTest, SecondLocaleVocabulary) {
  const char *t_locale = KyTestCommaLocale();
  if (t_locale == nullptr) GTEST_SKIP() << "no German locale is installed and localedef could not make one";
  // A null locale only asks for the current name. It is copied because later setlocale calls may
  // overwrite the returned string.
  std::string t_saved = setlocale(LC_TIME, nullptr);
  ASSERT_NE(setlocale(LC_TIME, t_locale), nullptr);
  // Has to follow the change of locale, so that names and formats are taken from the new one.
  KyLocaleDatesReset();
  ZoneScope t_scope("Europe/Berlin");
  // The expected month holds its umlaut as the single byte E4, not as a UTF-8 pair.
  EXPECT_EQ(run("set the useSystemDate to true\nput \"3.3.2024\" into g\nconvert g to long date"),
            "Sonntag 3 M\xE4rz 2024");
  // The words "system" and "english" pick a vocabulary for each side of one convert.
  EXPECT_EQ(run("put \"3.3.2024\" into g\nconvert g from system short date to english long date"),
            "Sunday, March 3, 2024");
  EXPECT_EQ(run("set the useSystemDate to true\nput \"1/5/24\" into g\nconvert g from english date to dateItems"),
            "2024,1,5,0,0,0,6");
  EXPECT_EQ(run("set the useSystemDate to true\nput 0 into g\nconvert g to internet date"),
            "Thu, 1 Jan 1970 01:00:00 +0100");
  EXPECT_EQ(run("set the useSystemDate to true\nput \"13:15\" into g\nconvert g to long time"), "13:15:00");
  KyEvalContext t_names;
  ASSERT_TRUE(KyDateTimeGetMonthNames(2002, t_names));
  EXPECT_EQ(std::string(t_names.getstring().chars, 3), "Jan");
  // The list begins with Sunday here too, in line with weekday number 1.
  ASSERT_TRUE(KyDateTimeGetWeekdayNames(2003, t_names));
  EXPECT_EQ(std::string(t_names.getstring().chars, 7), "Sonntag");
  ASSERT_TRUE(KyDateTimeGetDateFormat(2001, t_names));
  EXPECT_EQ(std::string(t_names.getstring().chars, t_names.getstring().length), "%d.%m.%Y");
  setlocale(LC_TIME, t_saved.c_str());
  // Repeated once the old locale is back, so German names do not reach later tests.
  KyLocaleDatesReset();
}

TEST_F(DatesTest, FunctionRoutinesInEnglish) {
  KyEvalContext t_value;
  ASSERT_TRUE(KyDateTimeGetMonthNames(1001, t_value));
  EXPECT_EQ(std::string(t_value.getstring().chars, t_value.getstring().length),
            "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12");
  ASSERT_TRUE(KyDateTimeGetWeekdayNames(1002, t_value));
  EXPECT_EQ(std::string(t_value.getstring().chars, t_value.getstring().length), "Sun\nMon\nTue\nWed\nThu\nFri\nSat");
  ASSERT_TRUE(KyDateTimeGetDateFormat(1003, t_value));
  EXPECT_EQ(std::string(t_value.getstring().chars, t_value.getstring().length), "%A, %B %#d, %#Y");
  // The current time has no fixed text to compare with, so the test only asks that it parses as an
  // internet date.
  ASSERT_TRUE(KyDateTimeGetDate(1004, t_value));
  // Now, written as an internet date that reads back.
  KyDateTime t_date;
  EXPECT_TRUE(KyDateTimeParse(t_value, kKyDateFormInternetDate, kKyDateFormAny, t_date));
}

}  // namespace

namespace {

TEST_F(DatesTest, ConvertParseErrors) {
  struct Case {
    const char *line;
    int code;
  };
  // "short" alone gives the same error as no form at all, since it only qualifies a date or time
  // that must follow; an unknown word has its own code.
  const Case kCases[] = {
      {"convert g", kKyParseErrorConvertNoTo},
      {"convert g to", kKyParseErrorConvertNoForm},
      {"convert g to banana", kKyParseErrorConvertBadForm},
      {"convert g to short", kKyParseErrorConvertNoForm},
      {"convert g to and date", kKyParseErrorConvertAnd},
      {"convert g from date to", kKyParseErrorConvertNoForm},
  };
  for (const Case &t_case : kCases) {
    EXPECT_FALSE(harness.load(std::string("global g\non t\n") + t_case.line + "\nend t\n")) << t_case.line;
    // The expected code only has to be among the first few, since other errors may be listed with
    // it.
    EXPECT_TRUE(HasErrorCode(FirstErrorCodes(harness.parseerrors(), 4), t_case.code))
        << t_case.line << "\n" << harness.parseerrors();
  }
}

}  // namespace
