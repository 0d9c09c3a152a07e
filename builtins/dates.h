// Date and time conversion: reading any date or time form into a universal
// KyDateTime, writing one in a form, the convert command, and the routines
// behind the date, time, monthNames, weekdayNames and dateFormat functions.
//
// Forms (KyDateForm codes): 5 seconds since 1970, 6 dateItems
// ("year,month,day,hour,minute,second,weekday"), 8, 9 and 10 the short,
// abbreviated and long time, 12, 13 and 14 the short, abbreviated and long
// date, 15 the internet date; 0 (reading only) any form. Adding 1000 picks
// the English vocabulary (Kyenglishlocaledates), 2000 the user's
// (services/date_locale.h); without either the useSystemDate setting picks.
// The internet and dateItems forms are always English.
//
// A format is text with fields: "%", an optional "#" (no zero padding when
// writing) and a letter: A a weekday name (full, abbreviated), B b month
// name, d m Y y day, month, year (4 digits), year modulo 100, H J I hour
// 0-23, modulo 12, modulo 12 with 0 shown as 12, M S minute and second, p
// the AM or PM word, w weekday number (Sunday 1), z offset as signed hhmm,
// %% a percent sign. A first "!" makes a format strict; a first "^" lets a
// lenient reading leave trailing fields out.
//
// Reading failures are answers (false, and "invalid date" from convert),
// never errors. Main thread only.
#ifndef KY_BUILTINS_DATES_H
#define KY_BUILTINS_DATES_H

#include <cstdint>
#include <memory>

#include "core/string_slice.h"
#include "script/chunk.h"
#include "script/date_services.h"
#include "script/statement.h"
#include "script/variable_expression.h"
#include "services/date_locale.h"

class KyEvalContext;

// The date-form codes.
enum KyDateForm : int32_t {
  kKyDateFormAny = 0,
  kKyDateFormShort = 1,
  kKyDateFormAbbreviated = 2,
  kKyDateFormLong = 3,
  kKyDateFormInternet = 4,
  kKyDateFormSeconds = 5,
  kKyDateFormDateItems = 6,
  kKyDateFormTime = 7,
  kKyDateFormShortTime = 8,
  kKyDateFormAbbreviatedTime = 9,
  kKyDateFormLongTime = 10,
  kKyDateFormDate = 11,
  kKyDateFormShortDate = 12,
  kKyDateFormAbbreviatedDate = 13,
  kKyDateFormLongDate = 14,
  kKyDateFormInternetDate = 15,
  kKyDateFormEnglish = 1000,
  kKyDateFormSystem = 2000,
};

// Found-field bits of a scan.
enum : uint32_t {
  kKyDateFoundYear = 1,
  kKyDateFoundMonth = 2,
  kKyDateFoundDay = 4,
  kKyDateFoundHour = 8,
  kKyDateFoundMinute = 16,
  kKyDateFoundSecond = 32,
};

extern const KyLocaleDates Kyenglishlocaledates;
extern const char kKyDateInternetFormat[];
extern const char kKyDateItemsFormat[];

// The context's value read with the from-forms and, when that works,
// written in the to-forms (the context is emptied first). False when the
// value is no date; the context is then empty.
bool KyDateTimeConvert(KyEvalContext &x_context, int32_t p_from, int32_t p_from_second, int32_t p_to,
                       int32_t p_to_second);
// The context's value (a number in its text form) as a universal date.
bool KyDateTimeParse(KyEvalContext &x_context, int32_t p_form, int32_t p_second_form, KyDateTime &r_date);
// A universal date in the forms, into the context.
bool KyDateTimeFormat(KyEvalContext &x_context, int32_t p_form, int32_t p_second_form, const KyDateTime &p_date);
// The format and vocabulary of a form; true for a time form.
bool KyDateTimeGetFormat(const KyEvalContext &p_context, int32_t p_form, const char *&r_format,
                         const KyLocaleDates *&r_table);
// Reads the text at the cursor against the format; on success the cursor
// and the remaining length move past what was read (and the white space
// after it), the fields found are stored in x_date (the offset always) and
// their bits added to x_found. On failure nothing changes.
bool KyDateTimeScan(bool p_lenient, const KyLocaleDates &p_table, uint16_t p_century_cutoff, const char *p_format,
                    const char *&x_text, uint32_t &x_remaining, KyDateTime &x_date, uint32_t &x_found);
// A time in any of the vocabulary's time formats (English ones first).
bool KyDateTimeScanTime(const KyEvalContext &p_context, const KyLocaleDates &p_table, const char *&x_text,
                        uint32_t &x_remaining, KyDateTime &x_date, uint32_t &x_found);
// The date written with the format, appended to the context's text. False
// when memory runs out.
bool KyDateTimeExpand(KyEvalContext &x_context, const KyDateTime &p_date, const KyLocaleDates &p_table,
                      const char *p_format);

void KyDateTimeNormalize(KyDateTime &x_date);
bool KyDateTimeValidate(const KyDateTime &p_date);
bool KyDateTimeIsLeapYear(int32_t p_year);
// 1 Sunday to 7 Saturday.
int32_t KyDateTimeWeekday(const KyDateTime &p_date);

// The current date and time, the names and the date formats, into the
// context (form codes 1 short, 2 abbreviated, 3 long, 4 internet, with 1000
// or 2000 added to pick the vocabulary).
bool KyDateTimeGetDate(int32_t p_form, KyEvalContext &x_context);
bool KyDateTimeGetTime(int32_t p_form, KyEvalContext &x_context);
bool KyDateTimeGetMonthNames(int32_t p_form, KyEvalContext &x_context);
bool KyDateTimeGetWeekdayNames(int32_t p_form, KyEvalContext &x_context);
bool KyDateTimeGetDateFormat(int32_t p_form, KyEvalContext &x_context);

// A text in any form as seconds since 1970 (the dateTime sort key).
bool KyDateTimeTextToSeconds(const KyEvalContext &p_settings, const KyStringSlice &p_text, double &r_seconds);

// Whether the text reads as a date in any form ("is a date").
bool KyDateTimeIsDate(const KyEvalContext &p_settings, const KyStringSlice &p_text);

// The expressions' way to the date conversion.
class KyBuiltinDateServices : public KyDateServices {
 public:
  bool isdate(const KyEvalContext &p_settings, const KyStringSlice &p_text) override;
  bool dateform(KyFunctionCode p_function, int32_t p_form, KyEvalContext &x_context) override;
};

// Parse and execution errors of convert.
enum : uint16_t {
  kKyParseErrorConvertAnd = 58,
  kKyParseErrorConvertBadContainer = 59,
  kKyParseErrorConvertNoForm = 60,
  kKyParseErrorConvertBadForm = 61,
  kKyParseErrorConvertNoTo = 62,
  kKyErrorConvertBadContainer = 122,
  kKyErrorConvertStore = 123,
};

// convert <container or expression> [from <forms>] to <forms>
class KyConvert : public KyStatement {
 public:
  KyConvert();
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

  int32_t getfrom() const { return m_from; }
  int32_t getfromsecond() const { return m_from_second; }
  int32_t getto() const { return m_to; }
  int32_t gettosecond() const { return m_to_second; }

 private:
  KyParseStatus parseforms(KyScriptCursor &p_cursor, int32_t &r_first, int32_t &r_second);

  std::unique_ptr<KyChunk> m_container;
  std::unique_ptr<KyExpression> m_source;
  std::unique_ptr<KyVariableExpression> m_it;
  int32_t m_from;
  int32_t m_from_second;
  int32_t m_to;
  int32_t m_to_second;
};

void KyDatesRegisterStatement();

#endif
