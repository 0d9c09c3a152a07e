// Date and time conversion: the English vocabulary, the calendar rules,
// reading (scan), writing (expand), the form dispatch and the routines of
// the date functions. The convert command is in convert.cpp.
#include "builtins/dates.h"

#include <cstdio>
#include <cstring>

#include "core/eval_context.h"
#include "core/number_text.h"
#include "platform/host/charclass.h"
#include "script/expression.h"
#include "script/global_properties.h"

// In the formats "%" and a letter stand for a field. "#" after "%" drops zero padding in writing
// and is passed over in reading. A leading "!" makes reading strict, a leading "^" makes only the
// literals strict, and neither is written. Weekdays start at Sunday because KyDateTimeWeekday
// answers 1 for it. IsEnglish knows this table by its address, so a copy would not count as
// English.
const KyLocaleDates Kyenglishlocaledates = {
    {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
    {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"},
    {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November",
     "December"},
    {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
    "^%#m/%#d/%y",
    "%a, %b %#d, %#Y",
    "%A, %B %#d, %#Y",
    "!%#I:%M %p",
    "!%#I:%M:%S %p",
    "!%H:%M",
    "!%H:%M:%S",
    "AM",
    "PM",
};

const char kKyDateInternetFormat[] = "!%a, %#d %b %Y %H:%M:%S %z";
// Year, month, day, hour, minute, second and weekday. In reading, the weekday must be present as a
// number, yet its value is dropped.
const char kKyDateItemsFormat[] = "!%#Y,%#m,%#d,%#H,%#M,%#S,%#w";

namespace {

const uint8_t kMonthLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// The largest value of seconds the any-form reading takes (the last second
// of the year 3000).
constexpr double kLastSeconds = 32535244799.0;

// p_month must be at least 1, since 0 would index before the table. KyDateTimeValidate tests the
// month first, and KyDateTimeNormalize brings it into 1 to 12 before asking.
int32_t MonthLength(int32_t p_year, int32_t p_month) {
  if (p_month == 2 && KyDateTimeIsLeapYear(p_year)) return 29;
  return kMonthLengths[(p_month - 1) % 12];
}

// Carries x into [0, p_base) and answers what was carried out of it.
int32_t Carry(int32_t &x, int32_t p_base) {
  // Division rounds toward zero, so a negative remainder borrows one more unit: -5 seconds in base
  // 60 first give carry 0 and rest -5, which become -1 and 55.
  int32_t t_carry = x / p_base;
  x %= p_base;
  if (x < 0) {
    x += p_base;
    t_carry--;
  }
  return t_carry;
}

bool IsBlank(char c) { return KyCharIsSpace(static_cast<uint8_t>(c)); }

// ---------------------------------------------------------------------------
// The scan

struct Cursor {
  const char *text;
  uint32_t left;
  void advance(uint32_t n) {
    text += n;
    left -= n;
  }
  void skipspaces() {
    while (left != 0 && *text == ' ') advance(1);
  }
  void skipwhite() {
    while (left != 0 && IsBlank(*text)) advance(1);
  }
};

// The longest of p_count names that is a caseless prefix of the text,
// trying them in order (the first that matches wins). -1 when none does.
int32_t MatchName(Cursor &x_cursor, const char *const *p_names, int32_t p_count) {
  for (int32_t i = 0; i < p_count; i++) {
    uint32_t t_length = static_cast<uint32_t>(strlen(p_names[i]));
    // An empty name would match anywhere, so it is passed over. The length test keeps the
    // comparison inside the text.
    if (t_length == 0 || t_length > x_cursor.left) continue;
    bool t_match = true;
    for (uint32_t j = 0; j < t_length && t_match; j++)
      t_match = KyCharFold(static_cast<uint8_t>(x_cursor.text[j])) == KyCharFold(static_cast<uint8_t>(p_names[i][j]));
    if (t_match) {
      x_cursor.advance(t_length);
      return i;
    }
  }
  return -1;
}

bool MatchWord(Cursor &x_cursor, const char *p_word) { return MatchName(x_cursor, &p_word, 1) == 0; }

// An optional sign and at least one digit; r_chars is how many characters
// were read.
bool ReadNumber(Cursor &x_cursor, int32_t &r_value, uint32_t &r_chars) {
  Cursor t_cursor = x_cursor;
  bool t_negative = false;
  if (t_cursor.left != 0 && (*t_cursor.text == '+' || *t_cursor.text == '-')) {
    t_negative = *t_cursor.text == '-';
    t_cursor.advance(1);
  }
  // Growth stops once the value reaches 100000000, so it is at most 999999999 and still fits
  // int32_t with its sign. Later digits are consumed but not counted in.
  int64_t t_value = 0;
  uint32_t t_digits = 0;
  while (t_cursor.left != 0 && *t_cursor.text >= '0' && *t_cursor.text <= '9') {
    // Digits past what a field can mean only need to stay bounded.
    if (t_value < 100000000) t_value = t_value * 10 + (*t_cursor.text - '0');
    t_cursor.advance(1);
    t_digits++;
  }
  if (t_digits == 0) return false;
  r_chars = static_cast<uint32_t>(t_cursor.text - x_cursor.text);
  r_value = static_cast<int32_t>(t_negative ? -t_value : t_value);
  x_cursor = t_cursor;
  return true;
}

// The format moved on to its next "%" (or its end).
const char *NextField(const char *p_format) {
  while (*p_format != '\0' && *p_format != '%') p_format++;
  return p_format;
}

// Whether a later "%" of the format has at least three more characters
// after it: the field it starts is not the format's last.
bool LaterFieldIsNotLast(const char *p_format) {
  // In "%#d, %#Y" the first "%" has seven characters after it, so the answer is true. In "/%y"
  // only "y" follows, so it is false.
  for (const char *p = p_format; *p != '\0'; p++)
    if (*p == '%' && strlen(p + 1) >= 3) return true;
  return false;
}

// Gathers the fields of one scan before they are accepted. offset is in minutes. pm is only noted;
// the 12 hours are added once the whole format has matched, so the order of hour and word does not
// matter.
struct ScanState {
  KyDateTime date;
  uint32_t found;
  int32_t offset;
  bool pm;
};

enum FieldResult { kFieldRead, kFieldSkipped, kFieldFailed };

// Names, the PM word and the year are dealt with in the first switch, while plain numbers are read
// there and stored by the second. A letter it does not know counts as read and consumes nothing.
FieldResult ScanField(char p_letter, Cursor &x_cursor, ScanState &x_state, const KyLocaleDates &p_table,
                      bool p_lenient_names, bool p_skip_fields, uint16_t p_cutoff) {
  int32_t t_value;
  uint32_t t_chars;
  switch (p_letter) {
    case 'A':
    case 'a': {
      const char *const *t_first = p_letter == 'A' ? p_table.weekdays : p_table.abbreviated_weekdays;
      const char *const *t_second = p_letter == 'A' ? p_table.abbreviated_weekdays : p_table.weekdays;
      // The weekday is consumed but neither kept nor checked against the date. Lenient names allow
      // the other length too, so "Mon" can stand where "Monday" is expected.
      if (MatchName(x_cursor, t_first, 7) >= 0 || (p_lenient_names && MatchName(x_cursor, t_second, 7) >= 0))
        return kFieldRead;
      return p_skip_fields ? kFieldSkipped : kFieldFailed;
    }
    case 'B':
    case 'b': {
      const char *const *t_first = p_letter == 'B' ? p_table.months : p_table.abbreviated_months;
      const char *const *t_second = p_letter == 'B' ? p_table.abbreviated_months : p_table.months;
      int32_t t_month = MatchName(x_cursor, t_first, 12);
      if (t_month < 0 && p_lenient_names) t_month = MatchName(x_cursor, t_second, 12);
      // Unlike a weekday or a year, a month cannot be left out, not even in a lenient scan.
      if (t_month < 0) return kFieldFailed;
      x_state.date.month = t_month + 1;
      x_state.found |= kKyDateFoundMonth;
      return kFieldRead;
    }
    case 'p':
      if (MatchWord(x_cursor, p_table.pm)) {
        x_state.pm = true;
        return kFieldRead;
      }
      if (MatchWord(x_cursor, p_table.am) || *p_table.am == '\0') return kFieldRead;
      return kFieldFailed;
    case 'Y':
    case 'y':
      if (!ReadNumber(x_cursor, t_value, t_chars)) return p_skip_fields ? kFieldSkipped : kFieldFailed;
      // Only a year written with at most two characters gets a century. With a cutoff of 35, "34"
      // becomes 2034 and "35" becomes 1935, while "0034" stays the year 34.
      if (t_value >= 0 && t_value < 100 && t_chars <= 2) t_value += t_value < p_cutoff ? 2000 : 1900;
      x_state.date.year = t_value;
      x_state.found |= kKyDateFoundYear;
      return kFieldRead;
    case 'd':
    case 'm':
    case 'H':
    case 'J':
    case 'I':
    case 'M':
    case 'S':
    case 'w':
    case 'z':
      if (!ReadNumber(x_cursor, t_value, t_chars)) return kFieldFailed;
      break;
    default:
      return kFieldRead;
  }
  auto t_store = [&](int32_t &r_field, uint32_t p_bit) {
    r_field = t_value;
    x_state.found |= p_bit;
  };
  switch (p_letter) {
    case 'd': t_store(x_state.date.day, kKyDateFoundDay); break;
    case 'm': t_store(x_state.date.month, kKyDateFoundMonth); break;
    case 'I':
      // 12 o'clock is hour 0 until the PM word adds 12.
      if (t_value == 12) t_value = 0;
      t_store(x_state.date.hour, kKyDateFoundHour);
      break;
    case 'H':
    case 'J': t_store(x_state.date.hour, kKyDateFoundHour); break;
    case 'M': t_store(x_state.date.minute, kKyDateFoundMinute); break;
    case 'S': t_store(x_state.date.second, kKyDateFoundSecond); break;
    // Hours and minutes arrive run together: "-0530" is read as -530, its magnitude splits into 5
    // * 60 + 30, and the offset is -330 minutes.
    case 'z': {
      int32_t t_magnitude = t_value < 0 ? -t_value : t_value;
      int32_t t_minutes = t_magnitude / 100 * 60 + t_magnitude % 100;
      x_state.offset = t_value < 0 ? -t_minutes : t_minutes;
      break;
    }
    default:
      break;
  }
  return kFieldRead;
}

// Month and day come together, as do hour and minute; a year needs a month and a second needs a
// minute. The year may be missing, and so may the whole date or the whole time, which Complete
// then fills in.
bool FoundFieldsAgree(uint32_t p_found) {
  auto has = [p_found](uint32_t p_bit) { return (p_found & p_bit) != 0; };
  if (has(kKyDateFoundYear) && !has(kKyDateFoundMonth)) return false;
  if (has(kKyDateFoundMonth) != has(kKyDateFoundDay)) return false;
  if (has(kKyDateFoundSecond) && !has(kKyDateFoundMinute)) return false;
  if (has(kKyDateFoundHour) != has(kKyDateFoundMinute)) return false;
  return true;
}

// ---------------------------------------------------------------------------
// Expansion

bool AppendNumber(KyEvalContext &x_context, int32_t p_value, int p_width, bool p_padded, bool p_sign) {
  char t_text[32];
  int64_t t_magnitude = p_value < 0 ? -static_cast<int64_t>(p_value) : p_value;
  const char *t_sign = p_value < 0 ? "-" : (p_sign ? "+" : "");
  // The width covers the digits alone and the sign goes in front: -530 with width 4 gives "-0530".
  // Unpadded numbers use width 1, so 5 stays "5".
  int t_length = snprintf(t_text, sizeof t_text, "%s%0*lld", t_sign, p_padded ? p_width : 1,
                          static_cast<long long>(t_magnitude));
  return t_length > 0 && x_context.appendchars(t_text, static_cast<uint32_t>(t_length));
}

const char *Name(const char *const *p_names, int32_t p_count, int32_t p_index) {
  return p_index >= 0 && p_index < p_count ? p_names[p_index] : "";
}

// The vocabulary a form code names, with the code's vocabulary part taken
// off.
const KyLocaleDates &TableOf(const KyEvalContext &p_context, int32_t &x_form) {
  // The system codes lie above the English ones, so they must be tested first. A code with neither
  // part leaves x_form alone and follows the useSystemDate setting.
  if (x_form >= kKyDateFormSystem) {
    x_form -= kKyDateFormSystem;
    return KyWindowsGetLocaleDates();
  }
  if (x_form >= kKyDateFormEnglish) {
    x_form -= kKyDateFormEnglish;
    return Kyenglishlocaledates;
  }
  return p_context.getusesystemdate() ? KyWindowsGetLocaleDates() : Kyenglishlocaledates;
}

bool IsEnglish(const KyLocaleDates &p_table) { return &p_table == &Kyenglishlocaledates; }

bool TextOf(KyEvalContext &x_context, KyStringSlice &r_text) {
  if (x_context.getformat() == kKyValueFormatArray) return false;
  if (!x_context.ensurestring()) return false;
  r_text = x_context.getstring();
  return true;
}

// Fields not found come from now (the date) or are zero (the time).
void Complete(KyDateTime &x_date, uint32_t p_found) {
  // The clock is read only when some part of the date is missing. "March 5" gets the current year,
  // and a time alone gets today's date.
  uint32_t t_date_bits = kKyDateFoundYear | kKyDateFoundMonth | kKyDateFoundDay;
  if ((p_found & t_date_bits) != t_date_bits) {
    KyDateTime t_now;
    KyWindowsLocalTime(t_now);
    if ((p_found & kKyDateFoundYear) == 0) x_date.year = t_now.year;
    if ((p_found & kKyDateFoundMonth) == 0) x_date.month = t_now.month;
    if ((p_found & kKyDateFoundDay) == 0) x_date.day = t_now.day;
  }
  if ((p_found & kKyDateFoundHour) == 0) {
    x_date.hour = 0;
    x_date.minute = 0;
    x_date.second = 0;
    x_date.offset = 0;
  } else if ((p_found & kKyDateFoundSecond) == 0) {
    x_date.second = 0;
  }
}

// Validation has to follow completion: "February 29" without a year is accepted only if the
// current year is a leap year. It also catches an hour pushed out of range, such as 13 with a PM
// word, which became 25.
bool CompleteToUniversal(KyDateTime &x_date, uint32_t p_found) {
  Complete(x_date, p_found);
  return KyDateTimeValidate(x_date) && KyWindowsLocalToUniversal(x_date);
}

// A strict scan of a whole text with one of the English formats.
bool ScanWhole(const KyEvalContext &p_context, const char *p_format, const KyStringSlice &p_text,
               KyDateTime &r_date) {
  const char *t_text = p_text.chars;
  uint32_t t_left = p_text.length;
  uint32_t t_found = 0;
  KyDateTime t_date = {};
  if (!KyDateTimeScan(false, Kyenglishlocaledates, p_context.getcenturycutoff(), p_format, t_text, t_left, t_date,
                      t_found) ||
      t_left != 0)
    return false;
  r_date = t_date;
  return true;
}

// Normalizes instead of validating, so items may run over: "2024,1,32,0,0,0,0" is February 1,
// 2024. The items are local time, hence the last step.
bool ReadDateItems(const KyEvalContext &p_context, const KyStringSlice &p_text, KyDateTime &r_date) {
  if (!ScanWhole(p_context, kKyDateItemsFormat, p_text, r_date)) return false;
  KyDateTimeNormalize(r_date);
  return KyWindowsLocalToUniversal(r_date);
}

bool ReadInternet(const KyEvalContext &p_context, const KyStringSlice &p_text, KyDateTime &r_date) {
  if (!ScanWhole(p_context, kKyDateInternetFormat, p_text, r_date) || !KyDateTimeValidate(r_date)) return false;
  // Taking the offset off gives universal time directly: 10:00 +0200 has an offset of 120, the
  // minute becomes -120, and normalizing makes it 08:00. The borrow may also change the day.
  r_date.minute -= r_date.offset;
  r_date.offset = 0;
  KyDateTimeNormalize(r_date);
  return true;
}

// One date or time form read from the cursor (a time form through all the
// time formats, a date form leniently with its format).
bool ScanForm(const KyEvalContext &p_context, int32_t p_form, const char *&x_text, uint32_t &x_left,
              KyDateTime &x_date, uint32_t &x_found) {
  const char *t_format;
  const KyLocaleDates *t_table;
  if (KyDateTimeGetFormat(p_context, p_form, t_format, t_table))
    return KyDateTimeScanTime(p_context, *t_table, x_text, x_left, x_date, x_found);
  return KyDateTimeScan(true, *t_table, p_context.getcenturycutoff(), t_format, x_text, x_left, x_date, x_found);
}

// Tries a number, then dateItems, then internet, and last a mix of one date and one time in either
// order. A text that parses as a number is settled there and never reaches the other readings.
bool ReadAnyForm(const KyEvalContext &p_context, const KyStringSlice &p_text, KyDateTime &r_date) {
  double t_seconds;
  if (KyNumberParseReal(p_text, t_seconds, p_context.getconvertoctals())) {
    // Written as a negated test so that a NaN is refused as well.
    if (!(t_seconds >= 0 && t_seconds <= kLastSeconds)) return false;
    return KyWindowsSecondsToUniversal(t_seconds, r_date);
  }
  if (ReadDateItems(p_context, p_text, r_date)) return true;
  if (ReadInternet(p_context, p_text, r_date)) return true;

  const KyLocaleDates &t_table = p_context.getusesystemdate() ? KyWindowsGetLocaleDates() : Kyenglishlocaledates;
  const char *t_text = p_text.chars;
  uint32_t t_left = p_text.length;
  while (t_left != 0 && IsBlank(*t_text)) {
    t_text++;
    t_left--;
  }
  KyDateTime t_date = {};
  uint32_t t_found = 0;
  bool t_have_date = false, t_have_time = false;
  uint16_t t_cutoff = p_context.getcenturycutoff();
  // A pass takes at most one date and one time. In "3:15 PM 1/2/24" no English date format fits at
  // first, the time is read, and the second pass reads the date. A pass that reads nothing fails,
  // so the loop cannot run for ever.
  while (t_left != 0) {
    bool t_matched = false;
    if (!t_have_date) {
      const char *t_formats[3] = {t_table.long_date, t_table.abbreviated_date, t_table.short_date};
      for (const char *t_format : t_formats) {
        if (KyDateTimeScan(true, t_table, t_cutoff, t_format, t_text, t_left, t_date, t_found)) {
          t_have_date = t_matched = true;
          break;
        }
      }
    }
    if (!t_have_time && t_left != 0 &&
        KyDateTimeScanTime(p_context, t_table, t_text, t_left, t_date, t_found))
      t_have_time = t_matched = true;
    if (!t_matched && t_left != 0) return false;
    if (t_have_date && t_have_time && t_left != 0) return false;
  }
  if (!t_have_date && !t_have_time) return false;
  if (!CompleteToUniversal(t_date, t_found)) return false;
  r_date = t_date;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// The calendar

bool KyDateTimeIsLeapYear(int32_t p_year) { return (p_year % 4 == 0 && p_year % 100 != 0) || p_year % 400 == 0; }

// Answers 1 for Sunday to 7 for Saturday. January and February count as months 13 and 14 of the
// year before, which puts the leap day at the end. January 1, 2024 uses y 2023 and m 13; the sum
// is 2549, its remainder by 7 is 1, and the answer is 2, Monday.
int32_t KyDateTimeWeekday(const KyDateTime &p_date) {
  int32_t y = p_date.month <= 2 ? p_date.year - 1 : p_date.year;
  int32_t m = p_date.month <= 2 ? p_date.month + 12 : p_date.month;
  int32_t t_sum = (6 * m + 6) / 10 + p_date.day + y / 400 + 2 * m + y / 4 + y - y / 100 + 1;
  int32_t t_day = t_sum % 7;
  if (t_day < 0) t_day += 7;
  return t_day + 1;
}

// Goes from the smallest unit up, so that a carry from the seconds can ripple to the year. It
// works downward too, which ReadInternet needs after subtracting an offset.
void KyDateTimeNormalize(KyDateTime &x_date) {
  x_date.minute += Carry(x_date.second, 60);
  x_date.hour += Carry(x_date.minute, 60);
  x_date.day += Carry(x_date.hour, 24);
  // Months are carried counting from 0: 13 becomes 12, carries one year and ends as 1. This must
  // come before the day loops, as MonthLength needs a month from 1 to 12.
  x_date.month -= 1;
  x_date.year += Carry(x_date.month, 12);
  x_date.month += 1;
  // Days step a month at a time; a day far out of range is not a date any
  // script writes, so it is bounded rather than walked for ever.
  if (x_date.day > 400000 || x_date.day < -400000) x_date.day = x_date.day > 0 ? 400000 : -400000;
  // Day 0 is the last day of the month before: March 0, 2024 goes to month 2 and gains 29 days,
  // giving February 29.
  while (x_date.day <= 0) {
    if (--x_date.month == 0) {
      x_date.month = 12;
      x_date.year--;
    }
    x_date.day += MonthLength(x_date.year, x_date.month);
  }
  while (x_date.day > MonthLength(x_date.year, x_date.month)) {
    x_date.day -= MonthLength(x_date.year, x_date.month);
    if (++x_date.month == 13) {
      x_date.month = 1;
      x_date.year++;
    }
  }
}

// Tests the month before the day because MonthLength indexes its table by month. A second of 60 is
// refused; year and offset have no limits here.
bool KyDateTimeValidate(const KyDateTime &p_date) {
  if (p_date.month < 1 || p_date.month > 12) return false;
  if (p_date.day < 1 || p_date.day > MonthLength(p_date.year, p_date.month)) return false;
  return p_date.hour >= 0 && p_date.hour <= 23 && p_date.minute >= 0 && p_date.minute <= 59 &&
         p_date.second >= 0 && p_date.second <= 59;
}

// ---------------------------------------------------------------------------
// Scan and expand

bool KyDateTimeScan(bool p_lenient, const KyLocaleDates &p_table, uint16_t p_century_cutoff, const char *p_format,
                    const char *&x_text, uint32_t &x_remaining, KyDateTime &x_date, uint32_t &x_found) {
  // Everything runs on copies, and the caller's variables change only after the whole format has
  // matched. Callers count on this to try one format after another from the same place.
  const char *f = p_format;
  // The first switch lets a weekday or a year be absent, the second lets punctuation differ. The
  // mark at the head of the format can only tighten what p_lenient allows.
  bool t_skip_fields = p_lenient, t_skip_literals = p_lenient;
  if (*f == '!') {
    t_skip_fields = t_skip_literals = false;
    f++;
  } else if (*f == '^') {
    t_skip_literals = false;
    f++;
  }
  bool t_lenient_names = t_skip_fields;
  Cursor t_cursor = {x_text, x_remaining};
  // Starts from the caller's date so that a time scan keeps the date read before it. found starts
  // at 0, because the agreement test concerns only the fields of this format.
  ScanState t_state = {x_date, 0, 0, false};
  while (*f != '\0') {
    if (*f == '%' && f[1] != '%') {
      f++;
      if (*f == '#') f++;
      char t_letter = *f;
      if (t_letter != '\0') f++;
      t_cursor.skipspaces();
      FieldResult t_result = ScanField(t_letter, t_cursor, t_state, p_table, t_lenient_names, t_skip_fields,
                                       p_century_cutoff);
      if (t_result == kFieldFailed) return false;
      // The literals behind an absent field go with it: for "March 5, 2024" in "%A, %B %#d, %#Y"
      // the weekday is missing, and the scan resumes at "%B", past the comma.
      if (t_result == kFieldSkipped) {
        f = NextField(f);
        t_cursor.skipwhite();
      }
      continue;
    }
    if (*f == '%') f++;  // "%%" reads one "%"
    // A blank in the format matches any number of blanks, even none, so "3:15PM" fits "%M %p" as
    // well.
    if (IsBlank(*f)) {
      t_cursor.skipwhite();
      while (IsBlank(*f)) f++;
      continue;
    }
    if (t_cursor.left != 0 && *t_cursor.text == *f) {
      t_cursor.advance(1);
      f++;
      continue;
    }
    // A literal that does not match may still be passed over when only the last field follows. In
    // "1/2" against "^%#m/%#d/%y" the second slash is missing and "^" forbids lenient literals,
    // but just "%y" remains, so the text reads as January 2 with no year.
    bool t_skip = t_skip_literals || (t_skip_fields && !LaterFieldIsNotLast(f));
    if (!t_skip) return false;
    if (t_cursor.left != 0) t_cursor.advance(1);
    f = NextField(f);
    t_cursor.skipwhite();
  }
  // A format must end at a blank or at the end of the text, so "3:15 PMx" is refused. Text after a
  // blank stays for the next scan.
  if (t_cursor.left != 0 && !IsBlank(*t_cursor.text)) return false;
  t_cursor.skipwhite();
  if (!FoundFieldsAgree(t_state.found)) return false;
  // "I" has turned 12 into 0, so 12 PM gives 12 and 12 AM gives 0.
  if (t_state.pm) t_state.date.hour += 12;
  t_state.date.offset = t_state.offset;
  x_date = t_state.date;
  x_found |= t_state.found;
  x_text = t_cursor.text;
  x_remaining = t_cursor.left;
  return true;
}

bool KyDateTimeScanTime(const KyEvalContext &p_context, const KyLocaleDates &p_table, const char *&x_text,
                        uint32_t &x_remaining, KyDateTime &x_date, uint32_t &x_found) {
  // English times are accepted whatever the vocabulary. The inner call gets the English table, so
  // it does not recurse again.
  if (!IsEnglish(p_table) &&
      KyDateTimeScanTime(p_context, Kyenglishlocaledates, x_text, x_remaining, x_date, x_found))
    return true;
  // The 12-hour formats must come before the 24-hour ones. "3:15 PM" would satisfy "!%H:%M" up to
  // the blank, giving hour 3 and leaving "PM" unread.
  const char *t_formats[4] = {p_table.long_time12, p_table.short_time12, p_table.long_time24, p_table.short_time24};
  for (const char *t_format : t_formats)
    if (KyDateTimeScan(true, p_table, p_context.getcenturycutoff(), t_format, x_text, x_remaining, x_date, x_found))
      return true;
  return false;
}

// Appends to what the context already holds, so callers empty it first, and KyDateTimeFormat can
// join two forms. The weekday is computed from the date, not taken from the caller.
bool KyDateTimeExpand(KyEvalContext &x_context, const KyDateTime &p_date, const KyLocaleDates &p_table,
                      const char *p_format) {
  const char *f = p_format;
  if (*f == '!' || *f == '^') f++;
  int32_t t_weekday = KyDateTimeWeekday(p_date);
  bool t_ok = true;
  for (; *f != '\0' && t_ok; f++) {
    if (*f != '%') {
      t_ok = x_context.appendchars(f, 1);
      continue;
    }
    f++;
    bool t_padded = true;
    if (*f == '#') {
      t_padded = false;
      f++;
    }
    // A format ending in "%" stops here, since the loop's step would otherwise move past the
    // terminating zero.
    if (*f == '\0') break;
    int32_t t_hour12 = p_date.hour % 12;
    switch (*f) {
      case 'A': t_ok = x_context.appendcstring(Name(p_table.weekdays, 7, t_weekday - 1)); break;
      case 'a': t_ok = x_context.appendcstring(Name(p_table.abbreviated_weekdays, 7, t_weekday - 1)); break;
      case 'B': t_ok = x_context.appendcstring(Name(p_table.months, 12, p_date.month - 1)); break;
      case 'b': t_ok = x_context.appendcstring(Name(p_table.abbreviated_months, 12, p_date.month - 1)); break;
      case 'd': t_ok = AppendNumber(x_context, p_date.day, 2, t_padded, false); break;
      case 'm': t_ok = AppendNumber(x_context, p_date.month, 2, t_padded, false); break;
      case 'Y': t_ok = AppendNumber(x_context, p_date.year, 4, t_padded, false); break;
      case 'y': t_ok = AppendNumber(x_context, p_date.year % 100, 2, t_padded, false); break;
      case 'H': t_ok = AppendNumber(x_context, p_date.hour, 2, t_padded, false); break;
      // "J" runs from 0 to 11 and "I" from 1 to 12: midnight is 0 for the one and 12 for the
      // other.
      case 'J': t_ok = AppendNumber(x_context, t_hour12, 2, t_padded, false); break;
      case 'I': t_ok = AppendNumber(x_context, t_hour12 == 0 ? 12 : t_hour12, 2, t_padded, false); break;
      case 'M': t_ok = AppendNumber(x_context, p_date.minute, 2, t_padded, false); break;
      case 'S': t_ok = AppendNumber(x_context, p_date.second, 2, t_padded, false); break;
      case 'p': t_ok = x_context.appendcstring(p_date.hour >= 12 ? p_table.pm : p_table.am); break;
      case 'w': t_ok = AppendNumber(x_context, t_weekday, 1, false, false); break;
      // The reverse of the reading in ScanField: -330 minutes become 5 * 100 + 30, that is 530,
      // and are written as "-0530". Zero gives "+0000".
      case 'z': {
        int32_t t_minutes = p_date.offset < 0 ? -p_date.offset : p_date.offset;
        int32_t t_hhmm = t_minutes / 60 * 100 + t_minutes % 60;
        t_ok = AppendNumber(x_context, p_date.offset < 0 ? -t_hhmm : t_hhmm, 4, true, true);
        break;
      }
      case '%': t_ok = x_context.appendchars("%", 1); break;
      default: break;
    }
  }
  return t_ok;
}

// ---------------------------------------------------------------------------
// Forms

bool KyDateTimeGetFormat(const KyEvalContext &p_context, int32_t p_form, const char *&r_format,
                         const KyLocaleDates *&r_table) {
  // TableOf takes the vocabulary part off this copy, so the cases below see plain codes. The
  // answer is true for a time form, which tells ScanForm to try all the time formats and not just
  // r_format.
  int32_t t_form = p_form;
  r_table = &TableOf(p_context, t_form);
  switch (t_form) {
    case kKyDateFormInternet:
    case kKyDateFormInternetDate:
      r_format = kKyDateInternetFormat;
      r_table = &Kyenglishlocaledates;
      return false;
    case kKyDateFormDateItems:
      r_format = kKyDateItemsFormat;
      r_table = &Kyenglishlocaledates;
      return false;
    case kKyDateFormTime:
    case kKyDateFormShortTime:
    case kKyDateFormAbbreviatedTime:
      r_format = Kytwelvehourtime ? r_table->short_time12 : r_table->short_time24;
      return true;
    case kKyDateFormLongTime:
      r_format = Kytwelvehourtime ? r_table->long_time12 : r_table->long_time24;
      return true;
    case kKyDateFormAbbreviatedDate:
      r_format = r_table->abbreviated_date;
      return false;
    case kKyDateFormLongDate:
      r_format = r_table->long_date;
      return false;
    default:
      r_format = r_table->short_date;
      return false;
  }
}

// Whatever the form, the date comes out in universal time, so KyDateTimeFormat need not know how
// it was read. r_date may hold a half-finished date when the answer is false.
bool KyDateTimeParse(KyEvalContext &x_context, int32_t p_form, int32_t p_second_form, KyDateTime &r_date) {
  KyStringSlice t_text;
  if (!TextOf(x_context, t_text) || t_text.length == 0) return false;
  if (p_form == kKyDateFormAny) return ReadAnyForm(x_context, t_text, r_date);
  int32_t t_base = p_form % kKyDateFormEnglish;
  switch (t_base) {
    case kKyDateFormSeconds: {
      double t_seconds;
      if (!KyNumberParseReal(t_text, t_seconds, x_context.getconvertoctals())) return false;
      return KyWindowsSecondsToUniversal(t_seconds, r_date);
    }
    case kKyDateFormDateItems:
      return ReadDateItems(x_context, t_text, r_date);
    case kKyDateFormInternet:
    case kKyDateFormInternetDate:
      return ReadInternet(x_context, t_text, r_date);
    default:
      break;
  }
  const char *t_cursor = t_text.chars;
  uint32_t t_left = t_text.length;
  while (t_left != 0 && IsBlank(*t_cursor)) {
    t_cursor++;
    t_left--;
  }
  KyDateTime t_date = {};
  uint32_t t_found = 0;
  // The second form goes on where the first stopped, and both add to t_found. Completion waits for
  // both, so that one form can supply what the other lacks.
  if (!ScanForm(x_context, p_form, t_cursor, t_left, t_date, t_found)) return false;
  if (p_second_form != kKyDateFormAny && !ScanForm(x_context, p_second_form, t_cursor, t_left, t_date, t_found))
    return false;
  if (t_left != 0 || !CompleteToUniversal(t_date, t_found)) return false;
  r_date = t_date;
  return true;
}

// Replaces the context's value with text in local time, or with a number for seconds, where the
// second form is ignored.
bool KyDateTimeFormat(KyEvalContext &x_context, int32_t p_form, int32_t p_second_form, const KyDateTime &p_date) {
  if (p_form % kKyDateFormEnglish == kKyDateFormSeconds) {
    double t_seconds;
    if (!KyWindowsDateTimeToSeconds(p_date, t_seconds)) return false;
    x_context.setnumber(t_seconds);
    return true;
  }
  int32_t t_base = p_form % kKyDateFormEnglish;
  // The internet form already holds both date and time, so a second form is dropped. dateItems in
  // second place is dropped too.
  if (t_base == kKyDateFormInternet || t_base == kKyDateFormInternetDate ||
      p_second_form % kKyDateFormEnglish == kKyDateFormDateItems)
    p_second_form = kKyDateFormAny;
  KyDateTime t_local = p_date;
  if (!KyWindowsUniversalToLocal(t_local)) return false;
  x_context.setstaticchars("", 0);
  const char *t_format;
  const KyLocaleDates *t_table;
  KyDateTimeGetFormat(x_context, p_form, t_format, t_table);
  if (!KyDateTimeExpand(x_context, t_local, *t_table, t_format)) return false;
  if (p_second_form == kKyDateFormAny) return true;
  KyDateTimeGetFormat(x_context, p_second_form, t_format, t_table);
  return x_context.appendchars(" ", 1) && KyDateTimeExpand(x_context, t_local, *t_table, t_format);
}

bool KyDateTimeConvert(KyEvalContext &x_context, int32_t p_from, int32_t p_from_second, int32_t p_to,
                       int32_t p_to_second) {
  KyDateTime t_date;
  bool t_read = KyDateTimeParse(x_context, p_from, p_from_second, t_date);
  // The text has been read by now, so it can go. A text that was not a date thus leaves the value
  // empty.
  x_context.clear();
  return t_read && KyDateTimeFormat(x_context, p_to, p_to_second, t_date);
}

bool KyDateTimeTextToSeconds(const KyEvalContext &p_settings, const KyStringSlice &p_text, double &r_seconds) {
  KyEvalContext t_value;
  KyEvalContextCopySettings(t_value, p_settings);
  t_value.setstaticslice(p_text);
  KyDateTime t_date;
  return KyDateTimeParse(t_value, kKyDateFormAny, kKyDateFormAny, t_date) &&
         KyWindowsDateTimeToSeconds(t_date, r_seconds);
}

// A text counts as a date only if it can be carried all the way to seconds, so failing to read it
// and failing to convert it both give false.
bool KyDateTimeIsDate(const KyEvalContext &p_settings, const KyStringSlice &p_text) {
  double t_seconds;
  return KyDateTimeTextToSeconds(p_settings, p_text, t_seconds);
}

// ---------------------------------------------------------------------------
// The routines of the date functions

namespace {

// The vocabulary of a function's form code: 2001 and up the user's, 1001
// to 2000 English, lower codes by useSystemDate.
const KyLocaleDates &FunctionTable(const KyEvalContext &p_context, int32_t &x_form) {
  // The bounds are exclusive here, unlike in TableOf: a code equal to kKyDateFormSystem falls to
  // the test below and counts as English.
  if (x_form > kKyDateFormSystem) {
    x_form -= kKyDateFormSystem;
    return KyWindowsGetLocaleDates();
  }
  if (x_form > kKyDateFormEnglish) {
    x_form -= kKyDateFormEnglish;
    return Kyenglishlocaledates;
  }
  return p_context.getusesystemdate() ? KyWindowsGetLocaleDates() : Kyenglishlocaledates;
}

bool ExpandNow(KyEvalContext &x_context, const KyLocaleDates &p_table, const char *p_format) {
  KyDateTime t_now;
  KyWindowsLocalTime(t_now);
  x_context.setstaticchars("", 0);
  return KyDateTimeExpand(x_context, t_now, p_table, p_format);
}

// One entry per line, with no line end after the last. The short form gives the numbers from 1 to
// p_count instead of names, and a code other than short or abbreviated gives full names.
bool NameList(KyEvalContext &x_context, int32_t p_form, const char *const *p_full, const char *const *p_short,
              int32_t p_count) {
  x_context.setstaticchars("", 0);
  for (int32_t i = 0; i < p_count; i++) {
    if (i != 0 && !x_context.appendchars("\n", 1)) return false;
    bool t_ok = p_form == kKyDateFormShort ? x_context.appendint(i + 1)
                                           : x_context.appendcstring(p_form == kKyDateFormAbbreviated ? p_short[i]
                                                                                                      : p_full[i]);
    if (!t_ok) return false;
  }
  return true;
}

}  // namespace

bool KyDateTimeGetDate(int32_t p_form, KyEvalContext &x_context) {
  int32_t t_form = p_form;
  const KyLocaleDates &t_table = FunctionTable(x_context, t_form);
  switch (t_form) {
    case kKyDateFormAbbreviated:
      return ExpandNow(x_context, t_table, t_table.abbreviated_date);
    case kKyDateFormLong:
      return ExpandNow(x_context, t_table, t_table.long_date);
    case kKyDateFormInternet:
      return ExpandNow(x_context, Kyenglishlocaledates, kKyDateInternetFormat);
    default:
      return ExpandNow(x_context, t_table, t_table.short_date);
  }
}

bool KyDateTimeGetTime(int32_t p_form, KyEvalContext &x_context) {
  int32_t t_form = p_form;
  const KyLocaleDates &t_table = FunctionTable(x_context, t_form);
  if (t_form == kKyDateFormInternet) return ExpandNow(x_context, Kyenglishlocaledates, kKyDateInternetFormat);
  const char *t_format;
  if (t_form == kKyDateFormLong)
    t_format = Kytwelvehourtime ? t_table.long_time12 : t_table.long_time24;
  else
    t_format = Kytwelvehourtime ? t_table.short_time12 : t_table.short_time24;
  return ExpandNow(x_context, t_table, t_format);
}

bool KyDateTimeGetMonthNames(int32_t p_form, KyEvalContext &x_context) {
  int32_t t_form = p_form;
  const KyLocaleDates &t_table = FunctionTable(x_context, t_form);
  // Tested after FunctionTable has taken off the vocabulary part, so that a bare vocabulary is not
  // mistaken for a kind.
  if (t_form == 0) t_form = kKyDateFormLong;
  return NameList(x_context, t_form, t_table.months, t_table.abbreviated_months, 12);
}

bool KyDateTimeGetWeekdayNames(int32_t p_form, KyEvalContext &x_context) {
  int32_t t_form = p_form;
  const KyLocaleDates &t_table = FunctionTable(x_context, t_form);
  if (t_form == 0) t_form = kKyDateFormLong;
  return NameList(x_context, t_form, t_table.weekdays, t_table.abbreviated_weekdays, 7);
}

bool KyDateTimeGetDateFormat(int32_t p_form, KyEvalContext &x_context) {
  int32_t t_form = p_form;
  // Codes outside the English range take the user's table whatever useSystemDate says, unlike in
  // FunctionTable.
  bool t_english = t_form >= kKyDateFormEnglish && t_form < kKyDateFormSystem;
  const KyLocaleDates &t_table = t_english ? Kyenglishlocaledates : KyWindowsGetLocaleDates();
  t_form %= kKyDateFormEnglish;
  const char *t_format = t_form == kKyDateFormAbbreviated ? t_table.abbreviated_date
                         : t_form == kKyDateFormLong      ? t_table.long_date
                                                          : t_table.short_date;
  // The mark only steers reading, so it is no part of the answer.
  if (*t_format == '!' || *t_format == '^') t_format++;
  return x_context.copycstring(t_format);
}

bool KyBuiltinDateServices::isdate(const KyEvalContext &p_settings, const KyStringSlice &p_text) {
  return KyDateTimeIsDate(p_settings, p_text);
}

// A function code not named here is answered as a request for the date format.
bool KyBuiltinDateServices::dateform(KyFunctionCode p_function, int32_t p_form, KyEvalContext &x_context) {
  switch (p_function) {
    case kKyFunctionDate: return KyDateTimeGetDate(p_form, x_context);
    case kKyFunctionTime: return KyDateTimeGetTime(p_form, x_context);
    case kKyFunctionMonthNames: return KyDateTimeGetMonthNames(p_form, x_context);
    case kKyFunctionWeekdayNames: return KyDateTimeGetWeekdayNames(p_form, x_context);
    default: return KyDateTimeGetDateFormat(p_form, x_context);
  }
}
