// The C library's clock, time zones and LC_TIME vocabulary.
#include "services/date_locale.h"

#include <langinfo.h>
#include <locale.h>
#include <strings.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>

#include "core/cstring.h"
#include "core/memory.h"
#include "core/text_encoding.h"
#include "core/unicode.h"
#include "services/system.h"

namespace {

// Years the conversions accept: far beyond any date a script means, and
// well inside what struct tm and time_t hold.
constexpr int32_t kYearLimit = 1000000;
// Seconds of the same span.
constexpr double kSecondsLimit = 3.0e13;

// Only the year is range-checked, which keeps the subtraction of 1900 from overflowing; the other
// fields pass unchecked so that mktime and timegm can roll them over. The date's own offset is
// ignored, and the memset leaves tm_isdst at 0.
bool ToTm(const KyDateTime &p_date, struct tm &r_tm) {
  if (p_date.year > kYearLimit || p_date.year < -kYearLimit) return false;
  memset(&r_tm, 0, sizeof r_tm);
  r_tm.tm_year = p_date.year - 1900;
  r_tm.tm_mon = p_date.month - 1;
  r_tm.tm_mday = p_date.day;
  r_tm.tm_hour = p_date.hour;
  r_tm.tm_min = p_date.minute;
  r_tm.tm_sec = p_date.second;
  return true;
}

void FromTm(const struct tm &p_tm, int32_t p_offset, KyDateTime &r_date) {
  r_date.year = p_tm.tm_year + 1900;
  r_date.month = p_tm.tm_mon + 1;
  r_date.day = p_tm.tm_mday;
  r_date.hour = p_tm.tm_hour;
  r_date.minute = p_tm.tm_min;
  r_date.second = p_tm.tm_sec;
  r_date.offset = p_offset;
}

// tm_gmtoff is in seconds east of universal time, so 19800 becomes an offset of 330 minutes. On
// failure r_date is left as it was, which KyWindowsUniversalToLocal relies on to keep its argument
// intact.
bool LocalAt(time_t p_time, KyDateTime &r_date) {
  struct tm t_tm;
  if (localtime_r(&p_time, &t_tm) == nullptr) return false;
  FromTm(t_tm, static_cast<int32_t>(t_tm.tm_gmtoff / 60), r_date);
  return true;
}

// ---------------------------------------------------------------------------
// Format conversion

struct Writer {
  char *out;
  uint32_t size;
  uint32_t used;
  void put(const char *p_text) {
    // One byte is held back for the terminator, which is written even when nothing fits, so size
    // must be at least 1.
    for (; *p_text != '\0' && used + 1 < size; p_text++) out[used++] = *p_text;
    out[used] = '\0';
  }
};

// The engine's field for one strftime letter; null when it has none.
const char *FieldFor(char p_letter, bool p_unpadded) {
  switch (p_letter) {
    case 'a': return "%a";
    case 'A': return "%A";
    case 'b':
    case 'h': return "%b";
    case 'B': return "%B";
    case 'd': return p_unpadded ? "%#d" : "%d";
    // These letters are unpadded by definition, so a "-" flag makes no difference to them.
    case 'e': return "%#d";
    case 'm': return p_unpadded ? "%#m" : "%m";
    case 'y': return p_unpadded ? "%#y" : "%y";
    case 'Y': return p_unpadded ? "%#Y" : "%Y";
    case 'H': return p_unpadded ? "%#H" : "%H";
    case 'k': return "%#H";
    case 'I': return p_unpadded ? "%#I" : "%I";
    case 'l': return "%#I";
    case 'M': return p_unpadded ? "%#M" : "%M";
    case 'S': return p_unpadded ? "%#S" : "%S";
    case 'p':
    case 'P': return "%p";
    case 'D': return "%m/%d/%y";
    case 'F': return "%Y-%m-%d";
    case 'T': return "%H:%M:%S";
    case 'R': return "%H:%M";
    case 'r': return "%I:%M:%S %p";
    case 'n':
    // Line breaks and tabs become a plain space.
    case 't': return " ";
    case '%': return "%%";
    default: return nullptr;
  }
}

// ---------------------------------------------------------------------------
// The locale record

constexpr uint32_t kFormatSize = 256;

// Owns the strings that dates points into. The order of texts is that of KyLocaleDates: 0-37
// names, 38-44 the seven formats, 45 AM, 46 PM.
struct LocaleStore {
  bool built = false;
  KyLocaleDates dates;
  KyOwnedBlock<char> texts[47];  // what the record points at
  char formats[7][kFormatSize];
};

LocaleStore s_store;

// A locale text in native bytes: UTF-8 texts are converted, others
// (Latin-1 and the like) taken as they are.
KyOwnedBlock<char> NativeText(const char *p_text, bool p_utf8) {
  if (p_text == nullptr) p_text = "";
  char *t_copy = nullptr;
  // If the conversion fails, the raw bytes are copied instead; null comes back only when that copy
  // fails too, and KyWindowsGetLocaleDates then puts in an empty string.
  if (p_utf8 && KyUtf8CStringToWindows1252(p_text, t_copy)) return KyOwnedBlock<char>(t_copy);
  if (KyCStringClone(p_text, t_copy)) return KyOwnedBlock<char>(t_copy);
  return nullptr;
}

// The converted format with its seconds field (and the separator before
// it) left out.
void DropSeconds(char *x_format) {
  char *t_seconds = strstr(x_format, "%S");
  if (t_seconds == nullptr) t_seconds = strstr(x_format, "%#S");
  if (t_seconds == nullptr) return;
  char *t_start = t_seconds;
  // "%H:%M:%S" loses ":%S" and becomes "%H:%M". A space stays, and the M and % tests keep the step
  // back from eating part of a neighbouring field.
  if (t_start > x_format && t_start[-1] != ' ' && t_start[-1] != 'M' && t_start[-1] != '%') t_start--;
  char *t_end = t_seconds + (t_seconds[1] == '#' ? 3 : 2);
  // The ranges overlap, hence memmove; the extra byte carries the terminator, so "%I:%M:%S %p"
  // closes up to "%I:%M %p".
  memmove(t_start, t_end, strlen(t_end) + 1);
}

// The order of day, month and year in a converted short date: 'D' day
// first, 'Y' year first, else month first.
char DateOrder(const char *p_format) {
  const char *d = nullptr, *m = nullptr, *y = nullptr;
  for (const char *p = p_format; *p != '\0'; p++) {
    if (*p != '%') continue;
    const char *q = p[1] == '#' ? p + 2 : p + 1;
    if ((*q == 'd') && d == nullptr) d = p;
    if ((*q == 'm' || *q == 'b' || *q == 'B') && m == nullptr) m = p;
    if ((*q == 'y' || *q == 'Y') && y == nullptr) y = p;
  }
  // A missing field counts as coming last. "%Y-%m-%d" gives 'Y', "%d.%m.%Y" gives 'D', and
  // "%m/%d/%y" or a format with none of the fields gives 'M'.
  if (y != nullptr && (d == nullptr || y < d) && (m == nullptr || y < m)) return 'Y';
  if (d != nullptr && (m == nullptr || d < m)) return 'D';
  return 'M';
}

// Swaps full day and month names for short ones. Each change replaces one letter with another, so
// the text keeps its length and can be edited in place.
void Abbreviate(char *x_format) {
  for (char *p = x_format; *p != '\0'; p++) {
    if (*p != '%') continue;
    char *q = p[1] == '#' ? p + 2 : p + 1;
    if (*q == 'A') *q = 'a';
    if (*q == 'B') *q = 'b';
  }
}

// p_prefix then p_text into a format slot, cut to fit.
void Compose(char *r_slot, const char *p_prefix, const char *p_text) {
  Writer t_writer = {r_slot, kFormatSize, 0};
  r_slot[0] = '\0';
  t_writer.put(p_prefix);
  t_writer.put(p_text);
}

// Slots 0 to 6 follow the record's order from short_date to long_time24, because
// KyWindowsGetLocaleDates copies them by index. Reordering either side would mix up the formats.
void BuildFormats(LocaleStore &x_store) {
  char (*f)[kFormatSize] = x_store.formats;
  char t_converted[kFormatSize];
  KyLocaleFormatConvert(nl_langinfo(D_FMT), t_converted, sizeof t_converted);
  Compose(f[0], "^", t_converted);
  // The C library has no long date; it follows the short date's order.
  switch (DateOrder(t_converted)) {
    case 'Y':
      Compose(f[2], "", "%Y %B %#d %A");
      break;
    case 'D':
      Compose(f[2], "", "%A %#d %B %Y");
      break;
    default:
      Compose(f[2], "", "%A, %B %#d, %Y");
      break;
  }
  memcpy(f[1], f[2], kFormatSize);
  Abbreviate(f[1]);

  const char *t_ampm = nl_langinfo(T_FMT_AMPM);
  const char *t_am = nl_langinfo(AM_STR);
  // Locales without AM and PM words have no 12-hour clock.
  bool t_twelve = t_ampm != nullptr && *t_ampm != '\0' && t_am != nullptr && *t_am != '\0';
  char t_long12[kFormatSize], t_long24[kFormatSize];
  // Without AM/PM words the 12-hour slots take the ordinary time format, so "%H:%M:%S" yields
  // "!%H:%M:%S" and, with the seconds dropped, "!%H:%M".
  KyLocaleFormatConvert(t_twelve ? t_ampm : nl_langinfo(T_FMT), t_long12, sizeof t_long12);
  KyLocaleFormatConvert(nl_langinfo(T_FMT), t_long24, sizeof t_long24);
  Compose(f[4], "!", t_long12);
  Compose(f[3], "!", t_long12);
  DropSeconds(f[3]);
  Compose(f[6], "!", t_long24);
  Compose(f[5], "!", t_long24);
  DropSeconds(f[5]);
}

// The pointers in dates are not cleared; they dangle until the next build overwrites them, and
// clearing built is what forces that build.
void FreeStore(LocaleStore &x_store) {
  if (!x_store.built) return;
  for (KyOwnedBlock<char> &t_text : x_store.texts) t_text.reset();
  x_store.built = false;
}

}  // namespace

void KyLocaleFormatConvert(const char *p_format, char *r_out, uint32_t p_size) {
  Writer t_writer = {r_out, p_size, 0};
  // This must come before any write, since even an empty result needs one byte for its terminator.
  if (p_size == 0) return;
  r_out[0] = '\0';
  if (p_format == nullptr) return;
  for (const char *p = p_format; *p != '\0'; p++) {
    if (*p != '%') {
      char t_literal[2] = {*p, '\0'};
      t_writer.put(t_literal);
      continue;
    }
    p++;
    bool t_unpadded = false;
    // Flags and modifiers: "-" drops the padding, the rest change nothing
    // the engine can show.
    while (*p == '-' || *p == '_' || *p == '0' || *p == '^' || *p == '#' || *p == 'E' || *p == 'O') {
      // Flags can be stacked: "%-Ey" sets t_unpadded, skips the E and ends up as "%#y".
      if (*p == '-') t_unpadded = true;
      p++;
    }
    // A format ending in a bare "%" stops here; otherwise the loop's increment would step past the
    // terminator.
    if (*p == '\0') break;
    const char *t_field = FieldFor(*p, t_unpadded);
    // Only the field itself disappears when it has no counterpart; literals around it stay, so
    // "%H:%M %Z" becomes "%H:%M " with its trailing space.
    if (t_field != nullptr) t_writer.put(t_field);
  }
}

void KyWindowsLocalTime(KyDateTime &r_date) {
  // floor rounds down on both sides of 1970, where a plain cast would round negative times up
  // towards zero.
  time_t t_now = static_cast<time_t>(std::floor(static_cast<double>(KySystemGetTime())));
  if (!LocalAt(t_now, r_date)) r_date = KyDateTime{1970, 1, 1, 0, 0, 0, 0};
}

bool KyWindowsLocalToUniversal(KyDateTime &x_date) {
  struct tm t_tm;
  if (!ToTm(x_date, t_tm)) return false;
  // Lets mktime work out whether summer time applies; the 0 left by ToTm would declare the fields
  // to be standard time.
  t_tm.tm_isdst = -1;
  errno = 0;
  time_t t_time = mktime(&t_tm);
  // -1 is also a real answer, the second before 1970 began, so only errno, cleared just before the
  // call, tells a failure from it.
  if (t_time == static_cast<time_t>(-1) && errno != 0) return false;
  struct tm t_universal;
  if (gmtime_r(&t_time, &t_universal) == nullptr) return false;
  FromTm(t_universal, 0, x_date);
  return true;
}

bool KyWindowsUniversalToLocal(KyDateTime &x_date) {
  struct tm t_tm;
  if (!ToTm(x_date, t_tm)) return false;
  errno = 0;
  // timegm reads the fields as universal time whatever TZ says; LocalAt then applies the zone. Two
  // hours east, 12:00 becomes 14:00 with offset 120.
  time_t t_time = timegm(&t_tm);
  if (t_time == static_cast<time_t>(-1) && errno != 0) return false;
  return LocalAt(t_time, x_date);
}

bool KyWindowsDateTimeToSeconds(const KyDateTime &p_date, double &r_seconds) {
  struct tm t_tm;
  if (!ToTm(p_date, t_tm)) return false;
  errno = 0;
  time_t t_time = timegm(&t_tm);
  if (t_time == static_cast<time_t>(-1) && errno != 0) return false;
  // Midnight on 2 January 1970 gives 86400.
  r_seconds = static_cast<double>(t_time);
  return true;
}

bool KyWindowsSecondsToUniversal(double p_seconds, KyDateTime &r_date) {
  // Checked before the cast, because converting a NaN, an infinity or a value too large for time_t
  // is undefined.
  if (!std::isfinite(p_seconds) || std::fabs(p_seconds) > kSecondsLimit) return false;
  time_t t_time = static_cast<time_t>(p_seconds + 0.5);
  struct tm t_tm;
  if (gmtime_r(&t_time, &t_tm) == nullptr) return false;
  FromTm(t_tm, 0, r_date);
  return true;
}

const KyLocaleDates &KyWindowsGetLocaleDates() {
  LocaleStore &t_store = s_store;
  if (t_store.built) return t_store.dates;
  static const nl_item kNames[38] = {
      DAY_1,   DAY_2,   DAY_3,   DAY_4,   DAY_5,   DAY_6,   DAY_7,   ABDAY_1, ABDAY_2, ABDAY_3,
      ABDAY_4, ABDAY_5, ABDAY_6, ABDAY_7, MON_1,   MON_2,   MON_3,   MON_4,   MON_5,   MON_6,
      MON_7,   MON_8,   MON_9,   MON_10,  MON_11,  MON_12,  ABMON_1, ABMON_2, ABMON_3, ABMON_4,
      ABMON_5, ABMON_6, ABMON_7, ABMON_8, ABMON_9, ABMON_10, ABMON_11, ABMON_12};
  // Has to run before the loop that copies t_store.formats into texts 38-44.
  BuildFormats(t_store);
  // LC_TIME's texts come in its own codeset, which need not be LC_CTYPE's.
  bool t_utf8 = KyLocaleIsUtf8(LC_TIME);
  for (uint32_t i = 0; i < 38; i++) t_store.texts[i] = NativeText(nl_langinfo(kNames[i]), t_utf8);
  for (uint32_t i = 0; i < 7; i++) t_store.texts[38 + i] = NativeText(t_store.formats[i], t_utf8);
  t_store.texts[45] = NativeText(nl_langinfo(AM_STR), t_utf8);
  t_store.texts[46] = NativeText(nl_langinfo(PM_STR), t_utf8);
  // Fills the record as a flat array of pointers, which works only while it holds nothing but
  // those 47 pointers in the order of texts; the assertion catches a changed size but not a
  // changed order.
  const char **t_slots = reinterpret_cast<const char **>(&t_store.dates);
  static_assert(sizeof(KyLocaleDates) == 47 * sizeof(const char *), "47 texts, nothing else");
  for (uint32_t i = 0; i < 47; i++) t_slots[i] = t_store.texts[i] != nullptr ? t_store.texts[i].get() : "";
  t_store.built = true;
  return t_store.dates;
}

// Text pointers taken from the record before this call are no longer valid after it.
void KyLocaleDatesReset() { FreeStore(s_store); }

bool KyLocaleIsUtf8(int p_category) {
  // A null name only queries the current locale and changes nothing.
  const char *t_name = setlocale(p_category, nullptr);
  const char *t_dot = t_name != nullptr ? strchr(t_name, '.') : nullptr;
  if (t_dot == nullptr) return false;
  // Only the start of the codeset is compared, ignoring case, so a name with a modifier such as
  // "de_DE.UTF-8@euro" matches as well.
  return strncasecmp(t_dot + 1, "utf-8", 5) == 0 || strncasecmp(t_dot + 1, "utf8", 4) == 0;
}

bool KyUnicodeToNativeChar(const uint16_t *p_chars, uint32_t p_count, uint8_t &r_byte) {
  if (p_count == 1) {
    uint16_t t_char = p_chars[0];
    // 128-159 are excluded because Windows-1252 puts other characters there: the euro sign,
    // U+20AC, is byte 0x80 and is found through the table.
    if (t_char <= 127 || (t_char >= 160 && t_char <= 255)) {
      r_byte = static_cast<uint8_t>(t_char);
      return true;
    }
    return KyUnicodeToWindows1252(t_char, r_byte);
  }
  // For example, "e" followed by U+0301 composes to 0xE9. The range test only filters; whether the
  // pair has a byte is decided by the composing call.
  if (p_count == 2 && p_chars[0] >= 65 && p_chars[0] <= 122 && p_chars[1] >= 0x300 && p_chars[1] <= 0x327)
    return KyUnicodeComposeToWindows1252(p_chars[0], p_chars[1], r_byte);
  return false;
}
