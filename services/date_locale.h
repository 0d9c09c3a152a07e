// Dates, times and the user's locale vocabulary, from the C library: the
// current time, the conversions between local time, universal time and
// seconds since 1970 (localtime_r, mktime and timegm under TZ), and the
// day and month names, date and time formats and AM/PM words of LC_TIME
// (nl_langinfo), turned into the engine's %-format syntax
// (builtins/dates.h describes it) and into native Windows-1252 text.
//
// The locale record is built on first use and kept for the run; a later
// change of the locale is not seen (tests rebuild it with
// KyLocaleDatesReset).
//
// Main thread only.
#ifndef KY_SERVICES_DATE_LOCALE_H
#define KY_SERVICES_DATE_LOCALE_H

#include <cstdint>

// A date and time; the offset is the distance from universal time in
// minutes, east positive. A universal date has offset 0.
struct KyDateTime {
  int32_t year;    // full, e.g. 2024
  int32_t month;   // 1-12
  int32_t day;     // 1-31
  int32_t hour;    // 0-23
  int32_t minute;
  int32_t second;
  int32_t offset;
};

// The 47 texts of one vocabulary, in this order.
struct KyLocaleDates {
  const char *weekdays[7];  // Sunday first
  const char *abbreviated_weekdays[7];
  const char *months[12];
  const char *abbreviated_months[12];
  const char *short_date;
  const char *abbreviated_date;
  const char *long_date;
  const char *short_time12;
  const char *long_time12;
  const char *short_time24;
  const char *long_time24;
  const char *am;
  const char *pm;
};

// Now, local, with its offset.
void KyWindowsLocalTime(KyDateTime &r_date);
// The fields read as local time (out-of-range fields roll over; summer
// time decided by the C library) become the same instant in universal time.
// False when the C library refuses the date.
bool KyWindowsLocalToUniversal(KyDateTime &x_date);
// The fields read as universal time (out-of-range fields roll over) become
// that instant in local time, with its offset.
bool KyWindowsUniversalToLocal(KyDateTime &x_date);
// The fields read as universal time, as seconds since 1970.
bool KyWindowsDateTimeToSeconds(const KyDateTime &p_date, double &r_seconds);
// Seconds rounded to the nearest whole second (adding 0.5, truncating) as
// universal time. False for seconds no date of the C library can hold.
bool KyWindowsSecondsToUniversal(double p_seconds, KyDateTime &r_date);

// The user's vocabulary (LC_TIME), built on first use.
const KyLocaleDates &KyWindowsGetLocaleDates();
// Forgets the record so that the next use reads the locale again.
void KyLocaleDatesReset();

// Whether the locale of a category (LC_TIME, LC_COLLATE) reads and writes
// UTF-8, as its name says ("de_DE.UTF-8", "C.utf8"). CODESET would answer
// for LC_CTYPE only.
bool KyLocaleIsUtf8(int p_category);

// A C library date or time format (strftime's fields) in the engine's
// syntax, into r_out (p_size bytes, always terminated): %e becomes %#d, %k
// %#H, %l %#I, %-x %#x, %D %F %T %R and %r their expansions, %h %b, %P
// %p; fields the engine has no counterpart for are left out.
void KyLocaleFormatConvert(const char *p_format, char *r_out, uint32_t p_size);

// One character of UTF-16 text as a native byte: one unit (0-127 and
// 160-255 are their own byte, the others through the Windows-1252 table),
// or a base letter (65-122) and a combining mark (U+0300 to U+0327)
// composed. False for anything else, or a character the code page lacks.
bool KyUnicodeToNativeChar(const uint16_t *p_chars, uint32_t p_count, uint8_t &r_byte);

#endif
